#pragma once

#include "core/window_timer.h"

#include <cstdint>
#include <memory>
#include <vector>

namespace orv {

class VirtualTimer;

// Virtual time for tests: timers made here count down only when the clock is
// advanced, and due ticks fire in time order (ties in the order they were
// scheduled). A tick handler may read now() and change any timer.
class VirtualClock {
public:
    using Millis = std::int64_t;

    VirtualClock() = default;
    VirtualClock(const VirtualClock&) = delete;
    VirtualClock& operator=(const VirtualClock&) = delete;
    ~VirtualClock();

    Millis now() const { return now_; }
    // While set, starting a countdown fails as when the system has no timer
    // left (EOutOfResources).
    bool refuseTimers = false;
    std::unique_ptr<WindowTimer> createTimer(unsigned intervalMs = 500);

    // Moves time forward by ms, firing every tick that falls due on the way.
    void advance(Millis ms);
    void advanceTo(Millis time);

private:
    friend class VirtualTimer;
    void schedule(VirtualTimer* timer, Millis due);
    void unschedule(VirtualTimer* timer);
    void forget(VirtualTimer* timer);

    Millis now_ = 0;
    std::uint64_t nextSequence_ = 0;
    std::vector<VirtualTimer*> timers_;
};

} // namespace orv
