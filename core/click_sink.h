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

// The beat runs on two click timers (the beat and the swing off-beat), so at
// most two clicks are coming at once.
inline constexpr std::size_t MaxComingClicks = 2;

// Where the beat engine sends its clicks; the click output decides whether and
// how loud each one sounds.
class ClickSink {
public:
    virtual ~ClickSink() = default;
    // A click now, for the tick whose nominal expiry is dueNs (the window
    // timers' clock).
    virtual void click(Click kind, std::int64_t dueNs) = 0;
    // The next click of each running click timer, in time order, as known
    // now; it replaces the previous forecast. A sink that places sound ahead
    // prepares these and keeps them only while they stay forecast and until
    // click() confirms them; others ignore it.
    virtual void forecast(std::span<const ComingClick> coming) { static_cast<void>(coming); }
};

} // namespace orv
