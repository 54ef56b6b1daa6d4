// The synthesizer output's life cycle with a real FluidSynth audio driver (its
// "file" driver, which needs no sound device): opening while the SoundFont
// still loads beside it, messages sent meanwhile, and closing at any moment.

#include "audio/fluidsynth_midi_output.h"

#include <QDir>
#include <QTemporaryDir>
#include <QTest>

using namespace orv;

class FluidSynthOutputTest : public QObject {
    Q_OBJECT

    QTemporaryDir dir_;
    QString previous_;

    static FluidSynthMidiOutput::Options FileDriver() {
        FluidSynthMidiOutput::Options options;
        options.drivers = {"file"};
        return options;
    }

private Q_SLOTS:
    void initTestCase() {
        if (ReadableFiles(SoundFontSynth::defaultSoundFonts()).empty())
            QSKIP("no General MIDI SoundFont installed");
        // The file driver writes fluidsynth.wav into the current folder.
        previous_ = QDir::currentPath();
        QDir::setCurrent(dir_.path());
    }
    void cleanupTestCase() { QDir::setCurrent(previous_); }

    void opensAtOnceAndTakesMessagesWhileTheSoundFontLoads() {
        FluidSynthMidiOutput output(FileDriver());
        const MidiHandle handle = output.open();
        QVERIFY(handle != 0);
        QCOMPARE(output.driver(), std::string("file"));
        QVERIFY(output.shortMsg(handle, 0x73C1));   // waits for the SoundFont
        QVERIFY(output.shortMsg(handle, 0x3C4191)); // plays after it
        QVERIFY(output.shortMsg(handle, 0x004691));
        QVERIFY(!output.shortMsg(handle + 1, 0x3C4691));
        QCOMPARE(output.open(), MidiHandle{0}); // one output at a time
        output.close(handle);
        QVERIFY(!output.shortMsg(handle, 0x3C4691));
        QVERIFY(output.driver().empty());
    }

    void closesCleanlyWhileStillLoading() {
        for (int i = 0; i < 3; ++i) {
            FluidSynthMidiOutput output(FileDriver());
            const MidiHandle handle = output.open();
            QVERIFY(handle != 0);
            output.shortMsg(handle, 0x73C1);
            output.close(handle);
        }
        FluidSynthMidiOutput leftOpen(FileDriver());
        QVERIFY(leftOpen.open() != 0); // destroyed while loading
    }

    void reopensAfterClosing() {
        FluidSynthMidiOutput output(FileDriver());
        output.close(output.open());
        const MidiHandle again = output.open();
        QVERIFY(again != 0);
        QVERIFY(output.shortMsg(again, 0x3C4691));
        output.close(again);
    }
};

QTEST_GUILESS_MAIN(FluidSynthOutputTest)
#include "test_fluidsynth_output.moc"
