// SPDX-License-Identifier: GPL-3.0-or-later
// SPDX-FileCopyrightText: 2026 Quillant <metronom@quillant.hu>

// The built-in synthesizer as a MIDI output: opening on the first stream that
// answers, silence without a SoundFont or a stream, which messages sound, and
// notes sent before the stream plays. On a simulated server (see
// support/offline_sound_stream.h) with the real FluidSynth rendering.

#include "audio/sampled_synth_midi_output.h"
#include "support/offline_sound_stream.h"

#include <QTest>

using namespace orv;
using namespace orv::test;

namespace {

constexpr std::int64_t NsPerMs = 1'000'000;
constexpr std::uint32_t SelectWoodBlock = 0x73C1;
constexpr std::uint32_t Normal60 = 0x3C4691;

struct Fixture {
    explicit Fixture(std::vector<bool> answers = {true}, bool openingOnly = false,
                     std::vector<std::string> soundFonts = SoundFontSynth::defaultSoundFonts()) {
        SampledSynthMidiOutput::Options options;
        options.soundFonts = std::move(soundFonts);
        options.streams.clear();
        for (std::size_t i = 0; i < answers.size(); ++i)
            options.streams.push_back([this, i, answers, openingOnly] {
                tried.push_back(i);
                return std::make_unique<OfflineSoundStream>(answers[i], openingOnly);
            });
        options.clock = [this] { return nowMs * NsPerMs; };
        output = std::make_unique<SampledSynthMidiOutput>(options);
    }

    OfflineSoundStream& server() { return *static_cast<OfflineSoundStream*>(output->stream()); }

    // Runs the server to ms, letting renders finish on the way.
    void runTo(std::int64_t ms) {
        while (nowMs < ms) {
            nowMs = std::min(ms, nowMs + 10);
            output->settle();
            server().advanceTo(nowMs * NsPerMs);
        }
    }

    std::int64_t nowMs = 0;
    std::vector<std::size_t> tried;
    std::unique_ptr<SampledSynthMidiOutput> output;
};

bool SoundFontInstalled() {
    return !ReadableFiles(SoundFontSynth::defaultSoundFonts()).empty();
}

} // namespace

class SampledSynthOutputTest : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void initTestCase() {
        if (!SoundFontInstalled())
            QFAIL("no General MIDI SoundFont installed (timgm6mb-soundfont)");
    }

    void opensOnTheFirstStreamThatAnswers() {
        Fixture f({false, true, true});
        const MidiHandle handle = f.output->open();
        QVERIFY(handle != 0);
        f.output->settle();
        QCOMPARE(f.output->search(), SampledSynthMidiOutput::Search::Found);
        QCOMPARE(f.tried, (std::vector<std::size_t>{0, 1}));
        QCOMPARE(f.output->open(), MidiHandle{0}); // one output at a time
        QVERIFY(f.output->shortMsg(handle, SelectWoodBlock));
        QVERIFY(!f.output->shortMsg(handle + 1, Normal60));
        f.output->close(handle);
        QCOMPARE(f.output->search(), SampledSynthMidiOutput::Search::Closed);
        QVERIFY(!f.output->shortMsg(handle, Normal60));
        const MidiHandle again = f.output->open();
        QVERIFY(again != 0);
        QVERIFY(f.output->shortMsg(again, Normal60));
    }

    // Without a SoundFont there is nothing to play: no handle. Without a
    // stream the output is open but silent: it accepts every message.
    void withoutASoundFontOrAStreamItIsSilent() {
        Fixture noSoundFont({true}, false, {"/nonexistent/none.sf2"});
        QCOMPARE(noSoundFont.output->open(), MidiHandle{0});
        QVERIFY(noSoundFont.tried.empty()); // no stream is opened in vain
        QVERIFY(!noSoundFont.output->shortMsg(0, Normal60));

        Fixture noServer({false, false});
        const MidiHandle handle = noServer.output->open();
        QVERIFY(handle != 0);
        noServer.output->settle();
        QCOMPARE(noServer.output->search(), SampledSynthMidiOutput::Search::Silent);
        QCOMPARE(noServer.tried, (std::vector<std::size_t>{0, 1}));
        QVERIFY(noServer.output->stream() == nullptr);
        QVERIFY(noServer.output->shortMsg(handle, SelectWoodBlock));
        QVERIFY(noServer.output->shortMsg(handle, Normal60));
        QCOMPARE(noServer.output->counts().dropped, 0); // silent, not waiting
        noServer.output->close(handle);
        QVERIFY(!noServer.output->shortMsg(handle, Normal60));
    }

    // Only note-ons with a velocity sound, each on the frame of the clock's
    // time when sent outside a timer tick; no message is refused.
    void whatSounds() {
        Fixture f;
        const MidiHandle handle = f.output->open();
        f.output->settle();
        f.output->shortMsg(handle, SelectWoodBlock);
        f.runTo(1000);
        for (const std::uint32_t silent : {0x004691u, 0x004681u, 0x7F07B1u, 0x3C4699u})
            QVERIFY(f.output->shortMsg(handle, silent));
        f.runTo(1500);
        QVERIFY(f.server().onsets.empty());
        QVERIFY(f.output->shortMsg(handle, Normal60));
        f.runTo(2000);
        QCOMPARE(f.server().onsets.size(), std::size_t{1});
        const std::int64_t expected =
            OfflineSoundStream::FrameOf(1500 * NsPerMs + SampledSynthMidiOutput::LatencyNs);
        QVERIFY(f.server().onsets[0].frame - expected >= 0);
        QVERIFY(f.server().onsets[0].frame - expected < 4); // the note's own lead-in
    }

    // A note sent while the server still sets the stream up is played once
    // the stream plays: late, but not lost.
    void aNoteSentWhileOpeningIsPlayedLate() {
        Fixture f({true}, true);
        const MidiHandle handle = f.output->open();
        f.output->settle(); // the stream is chosen; the server still sets it up
        f.output->shortMsg(handle, SelectWoodBlock);
        f.output->shortMsg(handle, Normal60);
        f.output->settle();
        f.runTo(300);
        QVERIFY(f.server().onsets.empty());
        f.server().becomeReady();
        f.runTo(1000);
        QCOMPARE(f.server().onsets.size(), std::size_t{1});
        QCOMPARE(f.output->counts().late, 1);
    }

    void closesWhileRenderingAndWhenDestroyedOpen() {
        for (std::uint32_t i = 0; i < 3; ++i) {
            Fixture f;
            const MidiHandle handle = f.output->open();
            f.output->shortMsg(handle, SelectWoodBlock);
            f.output->shortMsg(handle, Normal60 + (i << 16));
            f.output->close(handle);
        }
        Fixture leftOpen;
        QVERIFY(leftOpen.output->open() != 0);
        leftOpen.output->shortMsg(1, Normal60);
    }
};

QTEST_GUILESS_MAIN(SampledSynthOutputTest)
#include "test_sampled_synth_output.moc"
