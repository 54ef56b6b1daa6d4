#pragma once

#include "audio/click_player.h"
#include "audio/click_sound_cache.h"
#include "audio/midi_output.h"
#include "audio/sound_stream.h"
#include "audio/steady_clock.h"

#include <array>
#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace orv {

// The default MIDI output: the built-in General MIDI synthesizer. Every
// distinct note (program, key, velocity) is rendered once through FluidSynth,
// offline, and then played by mixing the rendered sound into one continuous
// output stream on the exact frame its time maps to (see ClickPlayer). No
// real-time synthesis runs; between notes the stream carries silence.
//
// A note-on's time is the nominal expiry of the window timer whose tick sent
// it (WindowTimer::handlingTickDue()), so a handler that ran late still
// places its click on the timer's grid; a note sent outside a tick takes the
// clock's present time. Every note is heard Latency after its time.
//
// Life cycle, all on the one thread that calls the MIDI operations (the UI
// thread in the program):
// - closed: open() checks for a readable SoundFont, then tries the streams in
//   order (the desktop's sound server, then the ALSA device) and blocks only
//   until one has answered (milliseconds). Without a SoundFont or any stream
//   it returns 0 and stays closed: every later message fails, silently.
// - opening/ready: open() returned a handle. The SoundFont loads on the render
//   thread at once, beside start-up; the stream becomes ready on its own
//   thread. Notes sent before it is ready are played once it is.
// - shortMsg() never waits: a note already rendered is placed at once (under
//   the stream's lock, well under a millisecond); one not rendered yet is
//   rendered on the render thread before anything else and placed from there,
//   on time when the render takes less than the latency's margin, otherwise
//   late but not lost. Neighbouring velocities of each note played are
//   rendered ahead, so that a volume step finds its notes ready.
// - close() stops the stream and the render thread (waits for a render in
//   progress, a few ms) and drops every rendered note.
// Failures (no server, a server that goes away) leave the output silent;
// nothing is reported.
//
// Only note-ons with a velocity sound; a note-on with velocity 0 (a note-off)
// and every other message except program change are ignored: each note is left
// to decay by itself. Percussion (channel 10) is not played.
class SampledSynthMidiOutput final : public MidiOutput {
public:
    // From a note's time to its first frame being heard. On PulseAudio a note
    // can be placed until the server's read position plus 10 ms, about 30 ms
    // before it is heard (PulseSoundStream), which leaves about 20 ms for a
    // handler that runs late on a busy machine or a note rendered when first
    // played (a few ms); on PipeWire's service the 40 ms queue leaves 10 ms.
    // Near what a desktop MIDI synthesizer has; the indicator is not delayed.
    static constexpr std::int64_t LatencyNs = 50'000'000;
    // Room for the rendered notes: about 180 woodblock notes of 110 ms.
    static constexpr std::size_t CacheBytes = 4u << 20;

    using StreamFactory = std::function<std::unique_ptr<SoundStream>()>;
    using Clock = std::function<std::int64_t()>;

    struct Options {
        std::vector<std::string> soundFonts = SoundFontSynth::defaultSoundFonts();
        // Tried in order; the first that opens plays.
        std::vector<StreamFactory> streams = DefaultStreams();
        // The steady clock in ns (CLOCK_MONOTONIC), for notes sent outside a tick.
        Clock clock = SteadyNowNs;
        std::int64_t latencyNs = LatencyNs;
        std::size_t cacheBytes = CacheBytes;
    };

    static std::vector<StreamFactory> DefaultStreams();

    SampledSynthMidiOutput();
    explicit SampledSynthMidiOutput(Options options);
    ~SampledSynthMidiOutput() override;

    MidiHandle open() override;
    bool shortMsg(MidiHandle handle, std::uint32_t message) override;
    void close(MidiHandle handle) override;

    // For tests and benchmarks, while open: the stream that plays, the
    // player's counts, the rendered notes, and waiting until every render
    // asked for so far is done and placed.
    SoundStream* stream() { return stream_.get(); }
    ClickPlayer::Counts counts() { return player_->counts(); }
    const ClickSoundCache* cache() const { return cache_.get(); }
    void settle();

private:
    static constexpr MidiHandle Handle = 1;
    static constexpr int Percussion = 9;

    void noteOn(int channel, int note, int velocity);

    Options options_;
    std::unique_ptr<SoundStream> stream_;
    std::unique_ptr<ClickPlayer> player_;
    std::unique_ptr<ClickSoundCache> cache_;
    std::array<int, 16> programs_{};
};

} // namespace orv
