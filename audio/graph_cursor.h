// SPDX-License-Identifier: GPL-3.0-or-later
// SPDX-FileCopyrightText: 2026 Quillant <metronom@quillant.hu>

#pragma once

#include "audio/stream_clock.h"

#include <cstdint>

namespace orv {

// Keeps a PipeWire stream's frames on the graph's ticks, one cycle at a time.
//
// A cycle the stream missed (its thread starved on a loaded machine, or the
// driver woke late) shows as the ticks moving on by more than the last cycle:
// the stream skips as many of its own frames, so that every later frame is
// heard where its clock already says; only sound due inside the missed cycle
// is lost. But a callback that runs late in its cycle may read the time of
// the next cycle: its ticks run a cycle ahead and the next callback reads the
// same ticks again. So a jump is settled by the next cycle: the same ticks
// again mean nothing was missed; ticks in step after it mean the cycles were
// missed, and the skip is taken then. The time read by a cycle whose jump is
// not settled yet is not reported to the clock. Ticks going back otherwise, or
// a jump longer than MaxSkipNs, belong to another clock: a discontinuity.
//
// Frames are counted at Rate; ticks at the graph's rate (rateNum/rateDenom
// seconds per tick), which may differ.
class GraphCursor {
public:
    static constexpr int Rate = StreamClock::Rate;
    static constexpr std::int64_t MaxSkipNs = 1'000'000'000;

    struct Step {
        std::int64_t skipFrames = 0; // frames to skip before this cycle's
        bool reportTime = true;      // this cycle's time may go to the clock
        bool discontinuity = false;  // the ticks belong to another clock
    };

    // One cycle: its ticks, its length in ticks, the graph's tick rate.
    Step cycle(std::uint64_t ticks, std::uint64_t durationTicks, std::uint32_t rateNum,
               std::uint32_t rateDenom);
    void reset() { *this = GraphCursor{}; }

    // Cycles skipped, and late reads of the next cycle's time, so far.
    int skippedCycles() const { return skipped_; }
    int lateReads() const { return lateReads_; }

private:
    std::uint64_t expected_ = 0; // 0: no cycle yet
    std::uint64_t last_ = 0;
    std::int64_t pendingFrames_ = 0; // a jump waiting for the next cycle
    int skipped_ = 0;
    int lateReads_ = 0;
};

} // namespace orv
