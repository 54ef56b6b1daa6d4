/*
 * Reads CLOCK_MONOTONIC as one nanosecond count: 2 s and 5 ns give 2'000'000'005.
 */
#include "platform/monotonic_clock.h"

#include <time.h>

namespace orv {

std::int64_t MonotonicNowNs() {
    timespec now{};
    clock_gettime(CLOCK_MONOTONIC, &now);
    return std::int64_t{now.tv_sec} * 1'000'000'000 + now.tv_nsec;
}

} // namespace orv
