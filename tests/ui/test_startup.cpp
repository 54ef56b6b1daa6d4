// SPDX-License-Identifier: GPL-3.0-or-later
// SPDX-FileCopyrightText: 2026 Quillant <metronom@quillant.hu>

// Start-up and shutdown of the main window: what creation, showing, the first
// paint and closing do, in virtual time, including a missing or short
// language.lng and a missing synthesizer.

#include "app/app_version.h"
#include "audio/alsa_sound_stream.h"
#include "audio/sampled_synth_midi_output.h"
#include "support/form_fixture.h"
#include "ui/msgbox/mb.h"
#include "ui/widgets/fonts.h"
#include "ui/widgets/indicator_bar.h"
#include "ui/widgets/shown_text.h"
#include "ui/widgets/text_list.h"

#include <QApplication>
#include <QCheckBox>
#include <QDir>
#include <QLabel>
#include <QLineEdit>
#include <QProcess>
#include <QPushButton>
#include <sys/stat.h>

using namespace orv;
using namespace orv::test;

namespace {

// MIDI short messages packed into one integer with the status in the lowest byte. 0x73C1 is status
// 0xC1, a program change on the second channel, with program 0x73 in the byte above. Both notes
// have status 0x91, note-on on the same channel, then the key, then velocity 0x3C; accent and
// normal differ in the key alone, 0x41 against 0x46.
constexpr std::uint32_t ProgramChange = 0x73C1;
constexpr std::uint32_t Accent30 = 0x3C4191;
constexpr std::uint32_t Normal30 = 0x3C4691;

} // namespace

// Each test builds its own FormFixture: its constructor creates the form and show() brings the
// first paint, so what creation does can be checked apart from what showing does. Beats follow
// f.clock, which starts at 0 and is moved with advance(). f.midi records opens, closes and the
// sent messages with their times, and f.errors collects the reports. Anything that must differ at
// creation, such as the language file or the output, goes in through the constructor; f.version is
// read later, on showing.
class StartupTest : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void initTestCase() { LoadProgramFonts(); }

    void creationOpensTheOutputAndSelectsTheWoodblock() {
        FormFixture f;
        QCOMPARE(f.midi.opens, 1);
        QCOMPARE(f.messages(), (std::vector<std::uint32_t>{ProgramChange}));
        // The bar is still 4/4 here; 3/4 comes with showing, so a test that skips show() must
        // expect four beats.
        QCOMPARE(f.form->state().BeatsPerBar, 4);
        QCOMPARE(f.form->state().NoteValue, 4);
        QVERIFY(!f.form->Ritmus().enabled());
        QVERIFY(f.errors.reports.empty());
    }

    void theFirstClickComesOneIntervalAfterTheFirstPaint() {
        FormFixture f;
        f.clock.advance(1000); // nothing ticks before the window is painted
        QCOMPARE(f.messages().size(), std::size_t{1});
        f.show();
        QCOMPARE(f.control<QLineEdit>("UtemEdit")->text(), QStringLiteral("3/4"));
        QCOMPARE(f.form->state().BeatsPerBar, 3);
        f.clock.advance(499);
        QCOMPARE(f.messages().size(), std::size_t{1});
        // Shown at 1000 with 500 ms between beats, the first click is due at 1500: 499 ms more
        // must stay silent and the next one sounds. The following 1000 ms bring the beats of 2000
        // and 2500, which end the 3/4 bar at indicator position 2.
        f.clock.advance(1);
        QCOMPARE(f.midi.sent.back().message, Accent30);
        QCOMPARE(f.midi.sent.back().time, 1500);
        QCOMPARE(f.control<IndicatorBar>("UtemSav")->position(), 0);
        f.clock.advance(1000);
        QCOMPARE(f.messages(),
                 (std::vector<std::uint32_t>{ProgramChange, Accent30, Normal30, Normal30}));
        QCOMPARE(f.control<IndicatorBar>("UtemSav")->position(), 2);
    }

    void repaintsNeitherRestartNorShiftTheBeat() {
        FormFixture f;
        f.show();
        // The repaints fall between beats, at 300 and 1200. If a paint restarted the interval, the
        // one at 300 would move the first note from 500 to 800.
        f.clock.advance(300);
        f.form->repaint();
        f.form->update();
        QApplication::processEvents();
        f.clock.advance(900);
        f.form->repaint();
        f.clock.advance(300);
        QCOMPARE(f.noteTimes(), (std::vector<std::int64_t>{500, 1000, 1500}));
    }

    void closingSendsNothingAndClosesTheOutput() {
        FormFixture f;
        f.show();
        f.clock.advance(1200);
        // The program change and the notes of 500 and 1000 have been sent by now. The count must
        // stay the same across close(), so no note-off or reset message may be added to closing.
        const auto sentBefore = f.midi.sent.size();
        f.form->close();
        QCOMPARE(f.midi.sent.size(), sentBefore);
        QCOMPARE(f.midi.closes, 1);
        QVERIFY(!f.midi.isOpen);
    }

    void showingGivesTheMessageDialogItsButtons() {
        FormFixture f;
        f.show();
        QCOMPARE(MsgBoxOkCaption, std::string("Rendben"));
        QCOMPARE(MsgBoxYesCaption, std::string("Igen"));
        QCOMPARE(MsgBoxNoCaption, std::string("Nem"));
        // The same width is the base for the room of the OK, Yes and No captions in
        // test_shipped_languages.cpp; a change here needs one there.
        QCOMPARE(MsgBoxButtonWidth, 86);
    }

    void theTitleCarriesTheProgramVersion_data() {
        QTest::addColumn<bool>("withNote");
        QTest::addColumn<QString>("title");
        QTest::newRow("shipped program") << true << QStringLiteral("Orvanto v2011.8.30.0");
        QTest::newRow("program without version note") << false << QStringLiteral("Orvanto v");
    }
    void theTitleCarriesTheProgramVersion() {
        QFETCH(bool, withNote);
        QFETCH(QString, title);
        QTemporaryDir dir;
        QString program = QStringLiteral(ORVANTO_BINARY_DIR "/bin/orvanto");
        if (!withNote) {
            const QString stripped = dir.filePath(QStringLiteral("orvanto"));
            // The version is read from the .note.package section, so a copy without it stands for
            // a build without the note. execute() returns the exit code of objcopy, or a negative
            // value if it cannot be started, so a missing tool fails the test here.
            QCOMPARE(QProcess::execute(QStringLiteral("objcopy"),
                                       {QStringLiteral("--remove-section"),
                                        QStringLiteral(".note.package"), program, stripped}),
                     0);
            program = stripped;
        }
        FormFixture f;
        QCOMPARE(f.form->windowTitle(), QStringLiteral("Orvanto"));
        // Must come before show(), which composes the title; until then the window has the bare
        // name. An unreadable version leaves nothing after the "v".
        f.version = GetAppVersion(program.toStdString());
        f.show();
        QCOMPARE(f.form->windowTitle(), title);
    }

    void aMissingLanguageFileGivesTwoReportsAndASilentBeat() {
        // nullopt means that no file exists, which is reported at creation. An empty QByteArray is
        // a file without lines, which is not.
        FormFixture f(std::nullopt);
        const std::string path =
            f.programFolder.filePath(QStringLiteral("language.lng")).toStdString();
        QCOMPARE(f.errors.reports.size(), std::size_t{1});
        QCOMPARE(f.errors.reports[0],
                 "Cannot open file \"" + path + "\". No such file or directory.");
        QCOMPARE(f.midi.opens, 0);
        // The built-in texts have indexes 0 to 25. Showing gets as far as index 48, the caption of
        // MessungsButton, and stops there with the second report; the title and the beat are set
        // up before that point.
        QCOMPARE(f.form->texts().Count(), 26);
        f.show();
        QCOMPARE(f.errors.reports.size(), std::size_t{2});
        QCOMPARE(f.errors.reports[1], std::string("List index out of bounds (48)."));
        // Shown with the built-in texts; the tap-tempo strip keeps its design captions.
        QCOMPARE(f.form->windowTitle(), QStringLiteral("Orvanto v2011.8.30.0"));
        QCOMPARE(f.control<QPushButton>("MessungsButton")->text(), QStringLiteral("Tempomessung"));
        QCOMPARE(f.control<QLineEdit>("UtemEdit")->text(), QStringLiteral("3/4"));
        // The beat runs from the first paint, silently.
        f.clock.advance(1000);
        QVERIFY(f.form->Ritmus().enabled());
        // Beats at 500 and 1000 were counted although the output was never opened: the counter
        // does not depend on a message being sent.
        QCOMPARE(f.form->state().BeatCounter, 2);
        QVERIFY(f.midi.sent.empty());
        f.form->close();
        QCOMPARE(f.errors.reports.size(), std::size_t{2});
    }

    // A language.lng that is no regular file is a file that cannot be read:
    // the file-open report at once (a FIFO without a writer would block the
    // open, a device would be read without end), then the built-in texts.
    void aLanguageFileThatIsNoRegularFileIsAnOpenError_data() {
        QTest::addColumn<QString>("kind");
        QTest::newRow("FIFO without a writer") << "fifo";
        QTest::newRow("link to an endless device") << "/dev/zero";
        QTest::newRow("folder") << "folder";
    }
    void aLanguageFileThatIsNoRegularFileIsAnOpenError() {
        QFETCH(QString, kind);
        QString languagePath;
        // The callback gets the path of language.lng before the form is created, so the odd file
        // is already there when the form tries to read it. A failing check inside the lambda
        // leaves the lambda only, and the test goes on.
        FormFixture f(std::nullopt, nullptr, [&](const QString& path) {
            languagePath = path;
            if (kind == QStringLiteral("fifo"))
                QCOMPARE(mkfifo(QFile::encodeName(path).constData(), 0600), 0);
            else if (kind == QStringLiteral("folder"))
                QVERIFY(QDir().mkdir(path));
            else
                QVERIFY(QFile::link(kind, path));
        });
        QCOMPARE(f.errors.reports.size(), std::size_t{1});
        // Only the start is compared, because the reason after it depends on the kind of file.
        QVERIFY2(f.errors.reports[0].starts_with("Cannot open file \"" +
                                                 languagePath.toStdString() + "\". "),
                 f.errors.reports[0].c_str());
        QCOMPARE(f.form->texts().Count(), 26);
        QCOMPARE(f.midi.opens, 0);
        f.show();
        QCOMPARE(f.form->windowTitle(), QStringLiteral("Orvanto v2011.8.30.0"));
    }

    // What cannot be seen is not measured or kept twice: a first line of
    // 20 MB is cut to what a caption can show, and a million lines are shown
    // by the hidden text list without an item each.
    void hugeLanguageFilesCostOnlyWhatCanBeShown() {
        QByteArray file = ShippedLanguageFile();
        file.prepend(QByteArray(20 * 1024 * 1024, 'W'));
        file.append(QByteArray(1'000'000, '\n'));
        FormFixture f(file);
        f.show();
        QVERIFY(f.errors.reports.empty());
        const auto* Label11 = f.control<QLabel>("Label11");
        QCOMPARE(Label11->text().size(), qsizetype{MaxShownTextLength});
        QCOMPARE(f.form->texts().Count(), 51 + 1'000'000);
        QCOMPARE(f.control<TextList>("NyelvLista")->count(), 51 + 1'000'000);
        QCOMPARE(f.control<TextList>("NyelvLista")->text(25), QStringLiteral("Orvanto"));
    }

    void anEmptyLanguageFileKeepsTheDesignCaptionsAndTheBeatStopped() {
        FormFixture f(QByteArray{});
        QVERIFY(f.errors.reports.empty());
        f.show();
        // Showing fails at the very first text, before the title, the 3/4 bar and the start of the
        // beat, so all three stay as creation left them.
        QCOMPARE(f.errors.reports, (std::vector<std::string>{"List index out of bounds (0)."}));
        QCOMPARE(f.form->windowTitle(), QStringLiteral("Orvanto"));
        QCOMPARE(f.control<QLabel>("TempoLabel")->text(), QStringLiteral("Tempo:"));
        QCOMPARE(f.control<QLineEdit>("UtemEdit")->text(), QStringLiteral("4/4"));
        f.clock.advance(3000);
        QVERIFY(!f.form->Ritmus().enabled());
        QCOMPARE(f.messages(), (std::vector<std::uint32_t>{ProgramChange}));
        // The next resume starts the beat.
        f.form->engine().ResumeBeat();
        // Resumed at 3000, the beat waits one full interval, as after a first paint: the first
        // note is at 3500.
        f.clock.advance(500);
        QCOMPARE(f.noteTimes(), (std::vector<std::int64_t>{3500}));
    }

    void aShortLanguageFileStopsShowingAtTheFirstMissingText_data() {
        QTest::addColumn<QByteArray>("file");
        QTest::addColumn<QString>("report");
        QTest::addColumn<bool>("beatStarts");
        // Indexes count from 0, so 26 and 48 lines both lack index 48, and 50 lines lack index 50;
        // the gap from 26 to 47 is not noticed on showing. With 13 lines index 13 is missing,
        // which is reached before the beat starts.
        QTest::newRow("26 lines") << FirstLines(26)
                                  << QStringLiteral("List index out of bounds (48).") << true;
        QTest::newRow("48 lines") << FirstLines(48)
                                  << QStringLiteral("List index out of bounds (48).") << true;
        QTest::newRow("50 lines") << FirstLines(50)
                                  << QStringLiteral("List index out of bounds (50).") << true;
        QTest::newRow("13 lines") << FirstLines(13)
                                  << QStringLiteral("List index out of bounds (13).") << false;
        QByteArray nul = ShippedLanguageFile();
        const qsizetype line30 = [&] {
            qsizetype at = 0;
            for (int n = 0; n < 30; ++n)
                at = nul.indexOf('\n', at) + 1;
            return at;
        }();
        // The text after the NUL is lost to the table, so index 48 is missing as in a short file.
        nul[line30 + 1] = '\0';
        QTest::newRow("NUL inside line 30")
            << nul << QStringLiteral("List index out of bounds (48).") << true;
    }
    void aShortLanguageFileStopsShowingAtTheFirstMissingText() {
        QFETCH(QByteArray, file);
        QFETCH(QString, report);
        QFETCH(bool, beatStarts);
        FormFixture f(file);
        f.show();
        // Comparing the whole list also proves that showing stops at the first missing text, with
        // no report for later ones.
        QCOMPARE(f.errors.reports, (std::vector<std::string>{report.toStdString()}));
        QCOMPARE(f.form->Ritmus().enabled(), beatStarts);
        QCOMPARE(f.midi.opens, 1);
    }

    void withoutASynthesizerTheMetronomeRunsSilentlyWithoutAMessage_data() {
        QTest::addColumn<QStringList>("soundFonts");
        QTest::addColumn<bool>("soundDevice");
        QTest::addColumn<bool>("opens"); // a SoundFont gives a handle, sound or not
        QTest::newRow("no SoundFont")
            << QStringList{QStringLiteral("/nonexistent/none.sf2")} << true << false;
        QTest::newRow("no sound device")
            << QStringList{QStringLiteral("/usr/share/sounds/sf2/TimGM6mb.sf2")} << false << true;
    }
    void withoutASynthesizerTheMetronomeRunsSilentlyWithoutAMessage() {
        QFETCH(QStringList, soundFonts);
        QFETCH(bool, soundDevice);
        QFETCH(bool, opens);
        SampledSynthMidiOutput::Options options;
        // Cleared so that the row's SoundFont is the only one to be found. In the same way the
        // single stream below replaces the list, leaving no other device to fall back on.
        options.soundFonts.clear();
        for (const auto& s : soundFonts)
            options.soundFonts.push_back(s.toStdString());
        if (!soundDevice)
            options.streams = {[] { return std::make_unique<AlsaSoundStream>("no-such-device"); }};
        // Declared before the fixture, which holds a pointer to it, so that it is destroyed after
        // the form.
        SampledSynthMidiOutput synth(options);
        FormFixture f(ShippedLanguageFile(), &synth);
        // A nonzero MidiOut needs the SoundFont but no working device, so the second row fails
        // here if its .sf2 file is not installed.
        QCOMPARE(f.form->state().MidiOut != 0, opens);
        f.show();
        QTest::mouseClick(f.control<QCheckBox>("SwingCheck"), Qt::LeftButton);
        f.clock.advance(3000);
        QCOMPARE(f.form->state().BeatCounter, 3);
        f.form->close();
        QVERIFY(f.errors.reports.empty());
    }
};

QTEST_MAIN(StartupTest)
#include "test_startup.moc"
