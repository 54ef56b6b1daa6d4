// SPDX-License-Identifier: GPL-3.0-or-later
// SPDX-FileCopyrightText: 2026 Quillant <metronom@quillant.hu>

#pragma once

namespace orv {

// Where tap tempo reads the time of a press: a date-time value (days since
// 30 December 1899, the time of day as the fraction) with millisecond
// resolution. The program's clock runs steadily, so that a clock adjustment
// between two presses cannot make a false tempo; tests set the time.
class TapClock {
public:
    virtual ~TapClock() = default;
    virtual double Now() = 0;
};

} // namespace orv
