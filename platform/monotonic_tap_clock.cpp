// SPDX-License-Identifier: GPL-3.0-or-later
// SPDX-FileCopyrightText: 2026 Quillant <metronom@quillant.hu>

#include "platform/monotonic_tap_clock.h"

#include <QDateTime>

namespace orv {
namespace {

constexpr std::int64_t MsPerDay = 86'400'000;

// Milliseconds from 30 December 1899 to now, on the local wall clock.
std::int64_t LocalMsSinceDateTimeZero() {
    const QDateTime now = QDateTime::currentDateTime();
    const QDateTime zero(QDate(1899, 12, 30), QTime(0, 0), Qt::UTC);
    // The local time read as if it were UTC, so that no zone rule applies.
    const QDateTime localAsUtc(now.date(), now.time(), Qt::UTC);
    return zero.msecsTo(localAsUtc);
}

} // namespace

MonotonicTapClock::MonotonicTapClock()
    : startMs_(LocalMsSinceDateTimeZero())
    , start_(std::chrono::steady_clock::now()) {}

double MonotonicTapClock::Now() {
    const auto elapsed = std::chrono::duration_cast<std::chrono::milliseconds>(
        std::chrono::steady_clock::now() - start_);
    return MsToDateTime(startMs_ + elapsed.count());
}

double MsToDateTime(std::int64_t ms) {
    const std::int64_t days = ms / MsPerDay;
    const std::int64_t msOfDay = ms % MsPerDay;
    return static_cast<double>(days) + static_cast<double>(msOfDay) / MsPerDay;
}

} // namespace orv
