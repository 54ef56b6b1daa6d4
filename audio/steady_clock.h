// SPDX-License-Identifier: GPL-3.0-or-later
// SPDX-FileCopyrightText: 2026 Quillant <metronom@quillant.hu>

#pragma once

#include <cstdint>
#include <time.h>

namespace orv {

// The steady clock the window timers run on (CLOCK_MONOTONIC), in ns: the
// time base of every note's time and of every stream position.
inline std::int64_t SteadyNowNs() {
    timespec now{};
    clock_gettime(CLOCK_MONOTONIC, &now);
    return std::int64_t{now.tv_sec} * 1'000'000'000 + now.tv_nsec;
}

} // namespace orv
