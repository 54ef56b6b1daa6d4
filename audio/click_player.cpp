// SPDX-License-Identifier: GPL-3.0-or-later
// SPDX-FileCopyrightText: 2026 Quillant <metronom@quillant.hu>

#include "audio/click_player.h"

#include <algorithm>
#include <cstdlib>

namespace orv {
namespace {

constexpr std::int64_t NsPerSecond = 1'000'000'000;

// x / NsPerSecond rounded to the nearest integer, halves up, for any sign.
std::int64_t RoundSeconds(std::int64_t x) {
    const std::int64_t shifted = x + NsPerSecond / 2;
    const std::int64_t quotient = shifted / NsPerSecond;
    return shifted % NsPerSecond < 0 ? quotient - 1 : quotient;
}

} // namespace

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

std::int64_t ClickPlayer::FrameAt(const SoundStream::Position& anchor, std::int64_t timeNs) {
    return anchor.frame + RoundSeconds((timeNs - anchor.timeNs) * SoundStream::Rate);
}

bool ClickPlayer::reanchor() {
    const auto position = stream_.position();
    if (!position)
        return false;
    if (anchor_ && !moved_ && !stream_.positionsTrusted())
        return false;
    if (anchor_) {
        const std::int64_t stray =
            std::llabs(FrameAt(*anchor_, position->timeNs) - position->frame);
        if (stray <= (moved_ ? MovedFrames : DriftFrames)) {
            moved_ = false;
            candidate_.reset();
            return false;
        }
    }
    if (!candidate_ || position->timeNs - candidate_->timeNs < ConfirmNs) {
        if (!candidate_)
            candidate_ = position;
        return false;
    }
    const bool agrees =
        std::llabs(FrameAt(*candidate_, position->timeNs) - position->frame) <= AgreeFrames;
    candidate_ = position;
    if (!agrees)
        return false;
    const bool had = anchor_.has_value();
    if (had)
        ++counts_.reanchors;
    anchor_ = position;
    shiftedFrames_ = 0;
    moved_ = false;
    candidate_.reset();
    return had;
}

void ClickPlayer::arrange(bool canRewrite) {
    if (stream_.state() != SoundStream::State::Ready)
        return;
    const std::int64_t writeIndex = stream_.writeIndex();
    const std::int64_t earliest = canRewrite ? stream_.firstRewritable() : writeIndex;
    std::int64_t rewriteFrom = writeIndex;
    if (reanchor()) {
        for (auto& note : notes_) {
            if (note.placed && note.frame >= earliest) {
                rewriteFrom = std::min(rewriteFrom, note.frame);
                note.placed = false;
            }
        }
    }
    if (!anchor_)
        return;
    for (auto& note : notes_) {
        if (note.placed)
            continue;
        note.frame = FrameAt(*anchor_, note.timeNs + latencyNs_);
        if (note.frame < earliest) {
            // While the stream fills, nothing queued can change; the note
            // waits for mayRewrite(), where it may still reach its frame.
            if (!canRewrite)
                continue;
            // A mapping taken from a server whose reports cannot be trusted
            // may put notes before the end of its queue: it moves later, once,
            // so that this note and every later one keep one grid.
            const std::int64_t shift = earliest - note.frame;
            if (!stream_.positionsTrusted() && shiftedFrames_ + shift <= MaxShiftFrames) {
                anchor_->frame += shift;
                shiftedFrames_ += shift;
                ++counts_.reanchors;
            } else {
                ++counts_.late;
            }
            note.frame = earliest;
        }
        note.placed = true;
        rewriteFrom = std::min(rewriteFrom, note.frame);
    }
    if (canRewrite && rewriteFrom < writeIndex)
        stream_.rewrite(rewriteFrom);
}

bool ClickPlayer::hasWork() const {
    return !anchor_ || moved_ || candidate_ ||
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
