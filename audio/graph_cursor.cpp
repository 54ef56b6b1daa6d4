// SPDX-License-Identifier: GPL-3.0-or-later
// SPDX-FileCopyrightText: 2026 Quillant <metronom@quillant.hu>

#include "audio/graph_cursor.h"

#include <cmath>

namespace orv {

bool CycleEnded(std::uint64_t durationTicks, std::uint32_t rateNum, std::uint32_t rateDenom,
                std::int64_t sinceStartNs) {
    if (rateNum == 0 || rateDenom == 0)
        return false;
    const long double cycleNs =
        static_cast<long double>(durationTicks) * rateNum * 1e9L / rateDenom;
    return static_cast<long double>(sinceStartNs) >= cycleNs;
}

GraphCursor::Step GraphCursor::cycle(std::uint64_t ticks, std::uint64_t durationTicks,
                                     std::uint32_t rateNum, std::uint32_t rateDenom,
                                     std::int64_t sinceStartNs) {
    Step step;
    if (CycleEnded(durationTicks, rateNum, rateDenom, sinceStartNs)) {
        step.lost = true;
        ++lost_;
    }
    if (expected_ != 0 && rateNum != 0 && rateDenom != 0) {
        if (ticks < expected_) {
            step.discontinuity = true;
        } else if (ticks > expected_) {
            const long double seconds =
                static_cast<long double>(ticks - expected_) * rateNum / rateDenom;
            if (seconds * 1e9L > static_cast<long double>(MaxSkipNs)) {
                step.discontinuity = true;
            } else {
                step.skipFrames = std::llround(seconds * Rate);
                ++skipped_;
            }
        }
    }
    expected_ = ticks + durationTicks;
    return step;
}

} // namespace orv
