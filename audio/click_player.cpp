#include "audio/click_player.h"

#include <algorithm>

namespace orv {

ClickPlayer::ClickPlayer(SoundStream& stream, std::int64_t latencyNs)
    : stream_(stream)
    , latencyNs_(latencyNs) {
    notes_.reserve(MaxNotes);
}

void ClickPlayer::play(std::int64_t timeNs, std::shared_ptr<const ClickSound> sound) {
    SoundStreamLock lock(stream_);
    prune();
    if (notes_.size() == MaxNotes) {
        ++counts_.dropped;
        return;
    }
    notes_.push_back({timeNs, 0, false, std::move(sound)});
    arrange(true);
}

ClickPlayer::Counts ClickPlayer::counts() {
    SoundStreamLock lock(stream_);
    return counts_;
}

void ClickPlayer::discontinuity() {
    moved_ = true;
}

// The latency in use: the one asked for, or the stream's minimum latency plus
// the margin when that is longer; nothing until the stream's clock is known.
std::optional<std::int64_t> ClickPlayer::latency() {
    if (!latencyInUse_ && stream_.frameAt(0))
        latencyInUse_ = std::max(latencyNs_, stream_.minimumLatencyNs() + MarginNs);
    return latencyInUse_;
}

void ClickPlayer::arrange(bool canRewrite) {
    if (stream_.state() != SoundStream::State::Ready)
        return;
    const std::int64_t writeIndex = stream_.writeIndex();
    const std::int64_t earliest = canRewrite ? stream_.firstRewritable() : writeIndex;
    std::int64_t rewriteFrom = writeIndex;
    if (moved_) {
        moved_ = false;
        latencyInUse_.reset();
        ++counts_.reanchors;
        for (auto& note : notes_) {
            if (note.placed && note.frame >= earliest) {
                rewriteFrom = std::min(rewriteFrom, note.frame);
                note.placed = false;
            }
        }
    }
    const auto latency = this->latency();
    if (!latency)
        return;
    for (auto& note : notes_) {
        if (note.placed)
            continue;
        note.frame = *stream_.frameAt(note.timeNs + *latency);
        if (note.frame < earliest) {
            // While the stream fills, nothing queued can change; the note
            // waits for mayRewrite(), where it may still reach its frame.
            if (!canRewrite)
                continue;
            ++counts_.late;
            note.frame = earliest;
        }
        note.placed = true;
        rewriteFrom = std::min(rewriteFrom, note.frame);
    }
    if (canRewrite && rewriteFrom < writeIndex)
        stream_.rewrite(rewriteFrom);
}

bool ClickPlayer::hasWork() const {
    return moved_ ||
           std::any_of(notes_.begin(), notes_.end(), [](const Note& n) { return !n.placed; });
}

void ClickPlayer::mayRewrite() {
    if (hasWork())
        arrange(true);
}

void ClickPlayer::prune() {
    if (stream_.state() != SoundStream::State::Ready)
        return;
    const std::int64_t done = std::min(stream_.firstRewritable(), stream_.writeIndex());
    std::erase_if(notes_, [done](const Note& note) {
        return note.placed && note.frame + note.sound->frames() <= done;
    });
}

void ClickPlayer::fill(std::int64_t first, float* out, int frames) {
    if (hasWork())
        arrange(false);
    std::fill(out, out + std::int64_t{frames} * SoundStream::Channels, 0.0f);
    const std::int64_t end = first + frames;
    for (const auto& note : notes_) {
        if (!note.placed)
            continue;
        const ClickSound& sound = *note.sound;
        const std::int64_t from = std::max(first, note.frame);
        const std::int64_t to = std::min(end, note.frame + sound.frames());
        for (std::int64_t f = from; f < to; ++f) {
            const auto in = static_cast<std::size_t>((f - note.frame) * sound.channels);
            float* frame = out + (f - first) * SoundStream::Channels;
            frame[0] += sound.samples[in];
            frame[1] += sound.samples[in + static_cast<std::size_t>(sound.channels - 1)];
        }
    }
}

} // namespace orv
