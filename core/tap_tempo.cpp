// SPDX-License-Identifier: GPL-3.0-or-later
// SPDX-FileCopyrightText: 2026 Quillant <metronom@quillant.hu>

#include "core/tap_tempo.h"

#include "core/int_conversion.h"

#include <cmath>

namespace orv {
namespace {

constexpr std::int64_t MsPerDay = 86'400'000;
// 30 December 1899, day 0 of a date-time, is day 693594 counted from
// 1 January of year 1 as day 1.
constexpr std::int64_t DayOfDateTimeZero = 693'594;

// Nearest whole number, a half to the even neighbour, whatever rounding mode
// the floating-point unit is in.
double RoundHalfEven(double x) {
    const double below = std::floor(x);
    const double fraction = x - below;
    if (fraction > 0.5)
        return below + 1;
    if (fraction < 0.5)
        return below;
    return std::fmod(below, 2.0) == 0 ? below : below + 1;
}

} // namespace

std::int64_t DateTimeToMs(double dateTime) {
    const auto n = static_cast<std::int64_t>(RoundHalfEven(dateTime * MsPerDay));
    const std::int64_t days = n / MsPerDay;
    const std::int64_t msOfDay = n % MsPerDay;
    return (days + DayOfDateTimeZero) * MsPerDay + msOfDay;
}

std::int64_t MsBetween(double a, double b) {
    return a > b ? DateTimeToMs(a) - DateTimeToMs(b) : DateTimeToMs(b) - DateTimeToMs(a);
}

int TakeTapPress(MetronomeState& state, double now) {
    if (state.TapCount == 0) {
        state.TapTime1 = now;
        state.TapCount = 1;
        return 1;
    }
    if (state.TapCount == 1) {
        state.TapTime2 = now;
        state.TapCount = 2;
        return 2;
    }
    if (state.TapCount == 2) {
        state.TapTime3 = now;
        state.TapCount = 3;
        return 3;
    }
    state.TapTime4 = now;
    state.TapCount = 0;
    return 0;
}

std::optional<int> MeasuredTempo(const MetronomeState& state) {
    // Each interval is cut to 32 bits and the sum wraps around in 32 bits.
    const std::int32_t d1 = WrapToInt32(MsBetween(state.TapTime1, state.TapTime2));
    const std::int32_t d2 = WrapToInt32(MsBetween(state.TapTime2, state.TapTime3));
    const std::int32_t d3 = WrapToInt32(MsBetween(state.TapTime3, state.TapTime4));
    const std::int32_t sum = WrapToInt32(std::int64_t{d1} + d2 + d3);
    const double average = static_cast<double>(sum) / 3;
    if (average == 0)
        return std::nullopt;
    return static_cast<int>(RoundHalfEven(60000 / average));
}

} // namespace orv
