// SPDX-License-Identifier: GPL-3.0-or-later
// SPDX-FileCopyrightText: 2026 Quillant <metronom@quillant.hu>

#pragma once

#include "core/metronome_state.h"

#include <cstdint>
#include <optional>

namespace orv {

// Milliseconds of a date-time counted from 1 January of year 1: only the
// differences of two such values mean anything. The product with the
// milliseconds of a day is rounded to the nearest whole millisecond, a half
// to the even neighbour. Defined for date-times a clock can give (finite,
// within some million years of 1899).
std::int64_t DateTimeToMs(double dateTime);

// The milliseconds between two date-times, never negative: the later one is
// always taken first.
std::int64_t MsBetween(double a, double b);

// Takes one press of the measuring button at the given date-time. Returns
// the number of presses the running measurement now holds (1 to 3), or 0 when
// this press was the fourth and completed the measurement.
int TakeTapPress(MetronomeState& state, double now);

// The tempo of a completed measurement: 60000 divided by the average of the
// three intervals, rounded half to even, not yet clamped to the slider's
// range. Empty when the average is 0, as when all four presses fell into one
// millisecond: such a measurement sets nothing.
std::optional<int> MeasuredTempo(const MetronomeState& state);

} // namespace orv
