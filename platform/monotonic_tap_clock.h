// SPDX-License-Identifier: GPL-3.0-or-later
// SPDX-FileCopyrightText: 2026 Quillant <metronom@quillant.hu>

#pragma once

#include "core/tap_clock.h"

#include <chrono>
#include <cstdint>

namespace orv {

// Tap tempo's clock: the local date and time at start-up, carried on by the
// steady system clock in whole milliseconds. A daylight-saving change or a
// clock adjustment during the run moves nothing, so the intervals between
// presses are always the time that really passed.
class MonotonicTapClock final : public TapClock {
public:
    MonotonicTapClock();
    double Now() override;

private:
    std::int64_t startMs_; // local date and time at start, ms since 30 December 1899
    std::chrono::steady_clock::time_point start_;
};

// A count of milliseconds since 30 December 1899 as a date-time value: whole
// days plus the time of day as the fraction.
double MsToDateTime(std::int64_t ms);

} // namespace orv
