#include "support/virtual_clock.h"

#include "core/errors.h"

#include <algorithm>

namespace orv {

class VirtualTimer final : public WindowTimer {
public:
    VirtualTimer(VirtualClock& clock, unsigned intervalMs)
        : WindowTimer(intervalMs)
        , clock_(&clock) {}
    ~VirtualTimer() override {
        if (clock_)
            clock_->forget(this);
    }

    bool scheduled = false;
    VirtualClock::Millis due = 0;
    std::uint64_t sequence = 0;

    void detach() { clock_ = nullptr; }
    unsigned countingPeriod() const override { return scheduled ? period_ : 0; }
    std::optional<std::int64_t> nextDueNs() const override {
        if (!scheduled)
            return std::nullopt;
        return due * 1'000'000;
    }

    // Fires one tick. A periodic timer counts on from the tick's due time, so
    // its handler already sees the next expiry; a handler that stops or
    // restarts it replaces that.
    void tick() {
        scheduled = false;
        const auto firedDue = due;
        if (clock_ && counting())
            clock_->schedule(this, firedDue + interval());
        fire(firedDue * 1'000'000);
    }

protected:
    void startCountdown(unsigned intervalMs) override {
        if (clock_ && clock_->refuseTimers)
            throw EOutOfResources();
        if (clock_)
            clock_->schedule(this, clock_->now() + intervalMs);
        period_ = intervalMs;
    }
    void stopCountdown() override {
        if (clock_)
            clock_->unschedule(this);
    }

private:
    VirtualClock* clock_;
    unsigned period_ = 0;
};

VirtualClock::~VirtualClock() {
    for (auto* t : timers_)
        t->detach();
}

std::unique_ptr<WindowTimer> VirtualClock::createTimer(unsigned intervalMs) {
    auto timer = std::make_unique<VirtualTimer>(*this, intervalMs);
    timers_.push_back(timer.get());
    return timer;
}

void VirtualClock::schedule(VirtualTimer* timer, Millis due) {
    timer->scheduled = true;
    timer->due = due;
    timer->sequence = nextSequence_++;
}

void VirtualClock::unschedule(VirtualTimer* timer) {
    timer->scheduled = false;
    timer->sequence = nextSequence_++;
}

void VirtualClock::forget(VirtualTimer* timer) {
    timers_.erase(std::remove(timers_.begin(), timers_.end(), timer), timers_.end());
}

void VirtualClock::advance(Millis ms) {
    advanceTo(now_ + ms);
}

void VirtualClock::advanceTo(Millis time) {
    for (;;) {
        VirtualTimer* next = nullptr;
        for (auto* t : timers_) {
            if (!t->scheduled || t->due > time)
                continue;
            if (!next || t->due < next->due ||
                (t->due == next->due && t->sequence < next->sequence))
                next = t;
        }
        if (!next)
            break;
        now_ = std::max(now_, next->due);
        next->tick();
    }
    now_ = std::max(now_, time);
}

} // namespace orv
