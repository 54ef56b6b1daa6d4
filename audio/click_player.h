#pragma once

#include "audio/click_sound.h"
#include "audio/sound_stream.h"

#include <cstdint>
#include <memory>
#include <optional>
#include <vector>

namespace orv {

// Plays rendered notes on a sound stream, each starting on the frame heard
// at its time plus a fixed latency: frame = stream.frameAt(time + latency),
// the contract every stream keeps from its server's clock. A note is placed
// by rewriting the queued audio from its frame on, so the queue can stay long
// (a quarter second) without delaying any note. Between notes the queue is
// plain silence.
//
// The latency is the one asked for, or, on a stream that cannot play a note
// that soon (a Bluetooth or network sink, a long queue that takes no
// rewrites), that stream's minimum latency plus MarginNs: taken when the
// stream's clock is first known and after each step of it, and kept, so that
// the notes keep one grid. When the stream's clock moves in a step
// (Source::discontinuity()), notes not yet played move with it.
// A note whose frame has already passed the first rewritable frame (its render
// came too late) starts at that frame instead: late, but not lost.
//
// Threads: play() and counts() from any thread but the stream's (they take
// the stream's lock); fill() and discontinuity() are called by the stream
// with its lock held. Sounds are released only in play(), never on the
// stream's thread.
class ClickPlayer final : public SoundStream::Source {
public:
    // Notes kept at once (sounding or queued); more are dropped.
    static constexpr std::size_t MaxNotes = 64;
    // Kept beyond a stream's minimum latency, for a note that comes a little late.
    static constexpr std::int64_t MarginNs = 5'000'000;

    struct Counts {
        int late = 0;      // notes started after their frame
        int reanchors = 0; // times the stream's clock moved in a step
        int dropped = 0;   // notes dropped for want of room
    };

    ClickPlayer(SoundStream& stream, std::int64_t latencyNs);

    // Plays sound from the frame of timeNs + latency (steady clock, ns).
    void play(std::int64_t timeNs, std::shared_ptr<const ClickSound> sound);
    Counts counts();

    void fill(std::int64_t first, float* out, int frames) override;
    void mayRewrite() override;
    void discontinuity() override;

private:
    struct Note {
        std::int64_t timeNs = 0;
        std::int64_t frame = 0;
        bool placed = false;
        std::shared_ptr<const ClickSound> sound;
    };

    // An anchor to find or confirm, or a note to place.
    bool hasWork() const;
    void arrange(bool canRewrite);
    std::optional<std::int64_t> latency();
    void prune();

    SoundStream& stream_;
    const std::int64_t latencyNs_;
    std::vector<Note> notes_;
    std::optional<std::int64_t> latencyInUse_;
    bool moved_ = false;
    Counts counts_;
};

} // namespace orv
