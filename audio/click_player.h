// SPDX-License-Identifier: GPL-3.0-or-later
// SPDX-FileCopyrightText: 2026 Quillant <metronom@quillant.hu>

#pragma once

#include "audio/click_sound.h"
#include "audio/sound_stream.h"

#include <cstdint>
#include <memory>
#include <optional>
#include <vector>

namespace orv {

// Plays rendered notes on a sound stream, each starting on the frame that its
// time plus a fixed latency maps to: frame = anchor frame +
// round((time + latency - anchor time) x rate), where the anchor is a
// position the stream reported (which frame is heard at which moment). A
// note is placed by rewriting the queued audio from its frame on, so the queue
// can stay long (a quarter second) without delaying any note. Between notes the
// queue is plain silence.
//
// The mapping is anchored once and kept, so every note keeps the same
// latency to the sample. Reported positions wobble by a few hundred
// microseconds (and wildly while a server settles a new stream), so a
// position becomes the anchor only when one reported at least ConfirmNs
// earlier predicts it to within AgreeFrames. The mapping is anchored again
// (confirmed the same way) only when the stream reports a discontinuity and
// the position really moved by more than MovedFrames, or when it strays by
// more than DriftFrames (a device whose clock runs apart from the system's).
// Notes not yet played then move with it. On a stream whose positions are not
// trusted (PipeWire's PulseAudio service, whose reports jump while its audio
// does not), strays are not followed; a note that would start before the end
// of the queue shows the mapping too early, and the mapping moves later by
// that much (MaxShiftFrames in all), so that the grid stays one.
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
    static constexpr std::int64_t ConfirmNs = 100'000'000;
    static constexpr std::int64_t AgreeFrames = SoundStream::Rate / 1000; // 1 ms
    static constexpr std::int64_t MovedFrames = SoundStream::Rate / 500;  // 2 ms
    static constexpr std::int64_t DriftFrames = SoundStream::Rate / 50;   // 20 ms
    // How far later the mapping may move, in all, on a stream whose
    // positions are not trusted.
    static constexpr std::int64_t MaxShiftFrames = SoundStream::Rate / 10; // 100 ms

    struct Counts {
        int late = 0;      // notes started after their frame
        int reanchors = 0; // times the mapping moved after the first anchor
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
    bool reanchor();
    static std::int64_t FrameAt(const SoundStream::Position& anchor, std::int64_t timeNs);
    void prune();

    SoundStream& stream_;
    const std::int64_t latencyNs_;
    std::vector<Note> notes_;
    std::optional<SoundStream::Position> anchor_;
    std::optional<SoundStream::Position> candidate_;
    bool moved_ = false;
    std::int64_t shiftedFrames_ = 0;
    Counts counts_;
};

} // namespace orv
