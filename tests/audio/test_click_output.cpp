// The MIDI words that the metronome's clicks become on the default output.

#include "audio/click_output.h"
#include "support/recording_midi_output.h"

#include <QByteArrayList>
#include <QTest>
#include <cstdio>

using namespace orv;

namespace {

// A click output on a recording device, with a volume slider the test moves.
struct Fixture {
    RecordingMidiOutput midi;
    MidiHandle handle = 0;
    int volume = 30;
    std::int64_t due = 0; // each click's nominal time: 1, 2, 3, ...
    ClickOutput clicks{midi, handle, [this] { return volume; }};

    Fixture() = default;
    Fixture(const Fixture&) = delete;
    Fixture& operator=(const Fixture&) = delete;

    // Runs a script of space-separated steps: "A" accent, "N" normal, "O"
    // off-beat, "v<n>" sets the volume to n.
    void run(const QByteArray& script) {
        for (const QByteArray& step : script.split(' ')) {
            if (step.startsWith('v'))
                volume = step.mid(1).toInt();
            else if (step == "A")
                clicks.click(Click::Accent, ++due);
            else if (step == "N")
                clicks.click(Click::Normal, ++due);
            else if (step == "O")
                clicks.click(Click::OffBeat, ++due);
            else
                QFAIL(("unknown step " + step).constData());
        }
    }

    // The words sent from index `from` on, as "0x3C4191" each.
    QByteArray sentWords(std::size_t from) const {
        QByteArrayList words;
        for (std::size_t i = from; i < midi.sent.size(); ++i) {
            char word[16];
            std::snprintf(word, sizeof word, "0x%06X", midi.sent[i].message);
            words << word;
        }
        return words.join(' ');
    }
};

constexpr std::uint32_t WoodBlockProgramChange = 0x73C1;

void row(const char* name, const QByteArray& script, const QByteArray& words) {
    QTest::newRow(name) << script << words;
}

} // namespace

class TestClickOutput : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void openSelectsTheWoodBlockOnce() {
        Fixture f;
        f.clicks.open();

        QCOMPARE(f.midi.opens, 1);
        QCOMPARE(f.handle, RecordingMidiOutput::Handle);
        QCOMPARE(f.midi.sent.size(), std::size_t{1});
        QCOMPARE(f.midi.sent[0].message, WoodBlockProgramChange);

        f.run("A N O A");
        QCOMPARE(f.midi.opens, 1);
        for (std::size_t i = 1; i < f.midi.sent.size(); ++i)
            QVERIFY(f.midi.sent[i].message != WoodBlockProgramChange);
    }

    void clickWords_data() {
        QTest::addColumn<QByteArray>("script");
        QTest::addColumn<QByteArray>("words");

        row("accent at the start volume", "A", "0x3C4191");
        row("normal at the start volume", "N", "0x3C4691");
        row("off-beat at the start volume", "O", "0x1E4691");
        row("3/4 bar with swing", "A O N O N O",
            "0x3C4191 0x1E4691 0x3C4691 0x1E4691 0x3C4691 0x1E4691");
        row("same note again, no note-off between", "N N", "0x3C4691 0x3C4691");
        row("volume 60 reaches velocity 120", "v60 A N O", "0x784191 0x784691 0x3C4691");
        row("volume 1", "v1 A N O", "0x024191 0x024691 0x014691");
        row("volume 0 silences the beat", "v0 A N A", "");
        row("volume 0 off-beat is a velocity-0 note-on", "v0 A O N O", "0x004691 0x004691");
        row("volume read at each click", "N v45 N v0 N O v2 N O",
            "0x3C4691 0x5A4691 0x004691 0x044691 0x024691");
    }

    void clickWords() {
        QFETCH(QByteArray, script);
        QFETCH(QByteArray, words);
        Fixture f;
        f.clicks.open();
        f.run(script);

        QCOMPARE(f.midi.sent.front().message, WoodBlockProgramChange);
        QCOMPARE(f.sentWords(1), words);
        // Each went out at once, with its click's nominal time.
        for (std::size_t i = 2; i < f.midi.sent.size(); ++i)
            QVERIFY(f.midi.sent[i].dueNs > f.midi.sent[i - 1].dueNs);
        QVERIFY(f.midi.forecasts.empty());
    }

    // The forecast becomes the note-ons the clicks will send at the volume
    // of the moment; it sends nothing, and the same forecast again is not
    // passed on.
    void forecastNotesAtTheVolumeNow() {
        using enum Click;
        using Messages = std::vector<TimedMessage>;
        Fixture f;
        f.clicks.open();
        const std::vector<ComingClick> coming{{Accent, 500}, {OffBeat, 832}};
        f.clicks.forecast(coming);
        f.clicks.forecast(coming);
        f.volume = 0;
        f.clicks.forecast(coming);
        f.clicks.forecast(std::vector<ComingClick>{{Normal, 1000}});
        f.volume = 60;
        f.clicks.forecast(std::vector<ComingClick>{{Normal, 1000}});
        f.clicks.forecast({});

        QCOMPARE(f.midi.forecasts,
                 (std::vector<Messages>{{{0x3C4191, 500}, {0x1E4691, 832}},
                                        {{0x004691, 832}}, // volume 0: no beat click
                                        {},
                                        {{0x784691, 1000}},
                                        {}}));
        QCOMPARE(f.midi.sent.size(), std::size_t{1}); // the program change only
    }

    void failedOpenLeavesEverySendSilent() {
        Fixture f;
        f.midi.failOpen = true;
        f.clicks.open();
        QCOMPARE(f.handle, MidiHandle{0});

        f.run("A N O v60 A N O");
        f.clicks.close();

        QCOMPARE(f.handle, MidiHandle{0});
        QVERIFY(f.midi.sent.empty());
        QCOMPARE(f.midi.closes, 1);
    }

    void closeSendsNothing() {
        Fixture f;
        f.clicks.open();
        f.run("A N");
        const auto sentBefore = f.midi.sent.size();

        f.clicks.close();

        QCOMPARE(f.midi.closes, 1);
        QVERIFY(!f.midi.isOpen);
        QCOMPARE(f.midi.sent.size(), sentBefore);
    }
};

QTEST_APPLESS_MAIN(TestClickOutput)
#include "test_click_output.moc"
