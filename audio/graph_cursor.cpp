// SPDX-License-Identifier: GPL-3.0-or-later
// SPDX-FileCopyrightText: 2026 Quillant <metronom@quillant.hu>

#include "audio/graph_cursor.h"

#include <cmath>

namespace orv {

GraphCursor::Step GraphCursor::cycle(std::uint64_t ticks, std::uint64_t durationTicks,
                                     std::uint32_t rateNum, std::uint32_t rateDenom) {
    Step step;
    if (expected_ != 0 && rateNum != 0 && rateDenom != 0) {
        if (pendingFrames_ > 0) {
            if (ticks == last_) {
                // The cycle before read this one's time: nothing was missed,
                // and this cycle is where that one said.
                ++lateReads_;
                pendingFrames_ = 0;
                expected_ = ticks;
            } else {
                step.skipFrames = pendingFrames_;
                pendingFrames_ = 0;
                ++skipped_;
            }
        }
        if (ticks < expected_) {
            step.discontinuity = true;
        } else if (ticks > expected_) {
            const long double seconds =
                static_cast<long double>(ticks - expected_) * rateNum / rateDenom;
            if (seconds * 1e9L > static_cast<long double>(MaxSkipNs)) {
                step.discontinuity = true;
            } else {
                pendingFrames_ = std::llround(seconds * Rate);
                step.reportTime = false;
            }
        }
    }
    last_ = ticks;
    expected_ = ticks + durationTicks;
    return step;
}

} // namespace orv
