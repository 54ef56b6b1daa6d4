// SPDX-License-Identifier: GPL-3.0-or-later
// SPDX-FileCopyrightText: 2026 Quillant <metronom@quillant.hu>

#pragma once

#include <cstddef>
#include <cstdint>
#include <span>

namespace orv {

enum class Click { Accent, Normal, OffBeat };

// A click the beat will send if nothing changes first: its kind and the
// nominal time of the tick that will send it.
struct ComingClick {
    Click kind;
    std::int64_t dueNs;
    bool operator==(const ComingClick&) const = default;
};

// How far the forecast looks: each running click timer's ticks from its next
// one through ForecastNs after it. That is more than a sound stream queues
// (a second), so a click is known before the queue reaches its frame.
inline constexpr std::int64_t ForecastNs = 1'500'000'000;
// Ticks of one timer in a forecast, at most: the shortest beat is 200 ms
// (300 BPM), its next tick and seven more.
inline constexpr std::size_t MaxComingTicks = 8;
// The beat runs on two click timers (the beat and the swing off-beat).
inline constexpr std::size_t MaxComingClicks = 2 * MaxComingTicks;

// Where the beat engine sends its clicks; the click output decides whether and
// how loud each one sounds.
class ClickSink {
public:
    virtual ~ClickSink() = default;
    // A click now, for the tick whose nominal expiry is dueNs (the window
    // timers' clock).
    virtual void click(Click kind, std::int64_t dueNs) = 0;
    // The clicks of each running click timer over the coming ForecastNs, in
    // time order, as known now; it replaces the previous forecast. A sink
    // that places sound ahead prepares these and keeps them only while they
    // stay forecast and until click() confirms them; others ignore it.
    virtual void forecast(std::span<const ComingClick> coming) { static_cast<void>(coming); }
};

} // namespace orv
