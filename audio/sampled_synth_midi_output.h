// SPDX-License-Identifier: GPL-3.0-or-later
// SPDX-FileCopyrightText: 2026 Quillant <metronom@quillant.hu>

#pragma once

#include "audio/click_player.h"
#include "audio/click_sound_cache.h"
#include "audio/midi_output.h"
#include "audio/sound_stream.h"
#include "audio/soundfont_synth.h"
#include "core/click_sink.h"
#include "platform/monotonic_clock.h"

#include <array>
#include <condition_variable>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <span>
#include <string>
#include <thread>
#include <vector>

namespace orv {

// The default MIDI output: the built-in General MIDI synthesizer. Every
// distinct note (program, key, velocity) is rendered once through FluidSynth,
// offline, and then played by mixing the rendered sound into one continuous
// output stream on the exact frame its time maps to (see ClickPlayer). No
// real-time synthesis runs; between notes the stream carries silence.
//
// A note-on's time is the one it is sent with (shortMsgAt(): the nominal
// expiry of the window timer whose tick sent it), so a handler that ran late
// still places its click on the timer's grid; shortMsg() takes the clock's
// present time. Every note is heard Latency after its time.
//
// The beat's forecast (forecast()) places the coming notes ahead, well before
// their ticks, so that a click reaches its frame even when the UI thread or
// the stream's thread wakes late; the send of each confirms it and adds
// nothing, and a forecast that changes takes back what it no longer holds
// while it can still be rewritten (see ClickPlayer). A forecast note whose
// sound is not rendered yet is not placed ahead: it is rendered for the next
// time, and its send places it.
//
// Life cycle; the MIDI operations are called on one thread, the owner's (the
// UI thread in the program), and none of them waits on the sound server:
// - closed: open() checks for a readable SoundFont. Without one it returns 0
//   and stays closed: every later message fails, silently. With one it
//   returns a handle at once and starts the search for a stream on a thread
//   of its own (see the hand-offs below).
// - searching: the search thread tries the streams in order (the desktop's
//   sound server, then the ALSA device) until one opens. A stream whose
//   server took the connection and then failed or never answered ends the
//   search: the ALSA default device may lead to that same server through its
//   plugin and hang there too. Messages are accepted; notes sent while the
//   search runs are dropped (counted in counts().dropped), not kept to play
//   in a burst later. The SoundFont loads on the render thread meanwhile.
// - found: a stream was chosen; it becomes ready on its own thread. Notes
//   sent before it plays wait for it; once it does, the first of them that
//   missed its frame is played late, and the others, which would start on
//   the same frame as one doubled click, are dropped (counted).
// - silent: no stream opened (no server and no device, or a server that did
//   not answer). Messages are accepted and nothing sounds. There is no
//   retry.
// - shortMsg() never waits: a note already rendered is placed at once (under
//   the stream's lock, well under a millisecond); one not rendered yet is
//   rendered on the render thread before anything else and placed from there,
//   on time when the render takes less than the latency's margin, otherwise
//   late but not lost. Neighbouring velocities of each note played are
//   rendered ahead, so that a volume step finds its notes ready.
// - close() ends a search in progress (interrupting the server's connection
//   attempt), stops the stream and the render thread (waits for a render in
//   progress, a few ms, or for an ALSA device being opened) and drops every
//   rendered note.
// Failures (no SoundFont, no server, a server that goes away) leave the
// output silent; the user gets no message, the audio log a line.
//
// Threads and hand-offs:
// - owner -> search thread: the stream factories, read-only. close() sets the
//   stop flag and interrupts the stream being opened, under searchMutex_;
//   the search thread checks the flag under it before each stream.
// - search thread -> owner: the chosen stream and its player, published once
//   under searchMutex_ together with the search's state; they stay put until
//   close(), which joins the search thread before touching them.
// - owner -> render thread: notes to render (ClickSoundCache); render thread
//   -> stream: a rendered note placed by the player under the stream's lock.
//   close() ends the render thread before it closes the stream.
//
// Only note-ons with a velocity sound; a note-on with velocity 0 (a note-off)
// and every other message except program change are ignored: each note is left
// to decay by itself. Percussion (channel 10) is not played.
class SampledSynthMidiOutput final : public MidiOutput {
public:
    // From a note's time to its first frame being heard: the room for a
    // note placed at its send (the first beat after a start, a note rendered
    // when first played) to reach its frame. Near what a desktop MIDI
    // synthesizer has; the indicator is not delayed.
    static constexpr std::int64_t LatencyNs = 50'000'000;
    // Room for the rendered notes: about 180 woodblock notes of 110 ms.
    static constexpr std::size_t CacheBytes = 4u << 20;

    // Called on the search thread.
    using StreamFactory = std::function<std::unique_ptr<SoundStream>()>;
    using Clock = std::function<std::int64_t()>;

    struct Options {
        std::vector<std::string> soundFonts = SoundFontSynth::defaultSoundFonts();
        // Tried in order; the first that opens plays (see searching above).
        std::vector<StreamFactory> streams = DefaultStreams();
        // The steady clock in ns (CLOCK_MONOTONIC), for notes sent without a time.
        Clock clock = MonotonicNowNs;
        std::int64_t latencyNs = LatencyNs;
        std::size_t cacheBytes = CacheBytes;
        // Where the notes are rendered (RenderInProcess, or the render helper
        // process with the rendered notes kept in files).
        MakeClickRendering rendering = RenderInProcess;
    };

    // The native PipeWire stream, then the desktop's sound server through
    // libpulse, then the ALSA default device for a machine without either;
    // defined in the orvanto_sound_servers library, which links all three
    // (the program loads each from its module instead).
    static std::vector<StreamFactory> DefaultStreams();

    enum class Search { Closed, Searching, Found, Silent };

    SampledSynthMidiOutput();
    explicit SampledSynthMidiOutput(Options options);
    ~SampledSynthMidiOutput() override;

    MidiHandle open() override;
    bool shortMsg(MidiHandle handle, std::uint32_t message) override;
    bool shortMsgAt(MidiHandle handle, std::uint32_t message, std::int64_t dueNs) override;
    void forecast(MidiHandle handle, std::span<const TimedMessage> messages) override;
    void close(MidiHandle handle) override;

    // Where the search for a stream stands.
    Search search();

    // For tests and benchmarks, while open: the stream that plays (none while
    // searching or silent), the player's counts (plus the notes dropped while
    // searching), the rendered notes, and waiting until the search has ended
    // and every render asked for so far is done and placed.
    SoundStream* stream();
    ClickPlayer::Counts counts();
    const ClickSoundCache* cache() const { return cache_.get(); }
    void settle();

private:
    static constexpr MidiHandle Handle = 1;
    static constexpr int Percussion = 9;
    // The notes a forecast may hold: the beat's clicks of the coming ForecastNs.
    static constexpr std::size_t MaxForecast = MaxComingClicks;

    // The note a message sounds, with the program of its channel.
    std::optional<ClickKey> sounding(std::uint32_t message) const;
    void noteOn(const ClickKey& key, std::int64_t time);
    void searchStreams();
    ClickPlayer* player();

    Options options_;
    bool open_ = false;
    std::unique_ptr<ClickSoundCache> cache_;
    std::array<int, 16> programs_{};
    int droppedWhileSearching_ = 0;

    std::mutex searchMutex_;
    std::condition_variable searchEnded_;
    Search search_ = Search::Closed;
    bool stopSearch_ = false;
    SoundStream* trying_ = nullptr; // the stream whose open() runs
    std::unique_ptr<SoundStream> stream_;
    std::unique_ptr<ClickPlayer> player_;
    std::thread searcher_;
};

} // namespace orv
