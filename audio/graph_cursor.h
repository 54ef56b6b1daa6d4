// SPDX-License-Identifier: GPL-3.0-or-later
// SPDX-FileCopyrightText: 2026 Quillant <metronom@quillant.hu>

#pragma once

#include "audio/stream_clock.h"

#include <cstdint>

namespace orv {

// Whether a graph cycle durationTicks long (at rateNum/rateDenom seconds per
// tick) that started sinceStartNs ago has ended: audio or events written for
// it now are not heard.
bool CycleEnded(std::uint64_t durationTicks, std::uint32_t rateNum, std::uint32_t rateDenom,
                std::int64_t sinceStartNs);

// Keeps a PipeWire stream's frames on the graph's ticks, one cycle at a time.
//
// A cycle the stream missed (its thread starved on a loaded machine, or the
// driver woke late) shows as the ticks moving on by more than the last cycle:
// the stream skips as many of its own frames at once, before it writes this
// cycle, so that this cycle's frames and every later one are heard where its
// clock already says; only sound due inside the missed cycles is not heard
// there. Ticks that do not move on (a cycle read twice) or go back, or a jump
// longer than MaxSkipNs, belong to another clock: a discontinuity.
//
// A callback that comes after its cycle has ended still reads that cycle's
// ticks, but the graph has gone on without its audio: the cycle is lost
// (its frames are never heard), though later frames keep their places.
//
// Frames are counted at Rate; ticks at the graph's rate (rateNum/rateDenom
// seconds per tick), which may differ.
class GraphCursor {
public:
    static constexpr int Rate = StreamClock::Rate;
    static constexpr std::int64_t MaxSkipNs = 1'000'000'000;

    struct Step {
        std::int64_t skipFrames = 0; // frames to skip before this cycle's
        bool discontinuity = false;  // the ticks belong to another clock
        bool lost = false;           // this cycle's audio will not be heard
    };

    // One cycle: its ticks, its length in ticks, the graph's tick rate, and
    // how long ago (steady clock) the cycle started.
    Step cycle(std::uint64_t ticks, std::uint64_t durationTicks, std::uint32_t rateNum,
               std::uint32_t rateDenom, std::int64_t sinceStartNs);
    void reset() { *this = GraphCursor{}; }

    // Jumps skipped and cycles lost so far.
    int skippedCycles() const { return skipped_; }
    int lostCycles() const { return lost_; }

private:
    std::uint64_t expected_ = 0; // 0: no cycle yet
    int skipped_ = 0;
    int lost_ = 0;
};

} // namespace orv
