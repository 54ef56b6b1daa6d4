#pragma once

#include <cstdint>

namespace orv {

// The program's one steady clock (CLOCK_MONOTONIC), in ns: the time base of
// the window timers' expiries, of every note's time and of every position a
// sound stream reports.
std::int64_t MonotonicNowNs();

} // namespace orv
