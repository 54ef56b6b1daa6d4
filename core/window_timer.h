#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <type_traits>

namespace orv {

// A window timer with the rules the beat's phase rests on:
// - setting the enabled flag to its present value does nothing; enabling starts
//   the countdown from zero, disabling stops it;
// - setting the interval to its present value does nothing; a new interval on a
//   running timer restarts the countdown, on a stopped one it is only stored;
// - interval 1 ticks as soon as the backend allows; interval 0 never ticks.
// Backends (a kernel timer in the program, a virtual clock in tests) only
// count down; these rules are kept here, once for both.
class WindowTimer {
public:
    // A tick's handler gets the tick's nominal expiry, in nanoseconds of the
    // backend's clock (CLOCK_MONOTONIC in the program, virtual time in
    // tests): the timer's grid, not the moment the handler got to run, so
    // that the sound path can place a click where the beat was meant to be.
    using Handler = std::function<void(std::int64_t dueNs)>;

    virtual ~WindowTimer() = default;

    bool enabled() const { return enabled_; }
    unsigned interval() const { return interval_; }
    void setEnabled(bool enabled);
    void setInterval(unsigned intervalMs);
    void setOnTimer(Handler handler) { handler_ = std::move(handler); }
    // A handler that has no use for the tick's time.
    template <typename F, typename = std::enable_if_t<std::is_invocable_v<F&>>>
    void setOnTimer(F handler) {
        handler_ = [handler = std::move(handler)](std::int64_t) mutable { handler(); };
    }

    // How many times a countdown was started: a restart counts, a setting that
    // changes nothing does not.
    unsigned countdownStarts() const { return countdownStarts_; }
    // The period the backend counts down now; 0 while it is stopped.
    virtual unsigned countingPeriod() const = 0;

    // The nominal expiry of the next tick, in the handler's time base;
    // nothing while the timer does not count. Known from the moment the
    // countdown starts, so the beat can be planned ahead of its ticks. Ticks
    // that the backend merges (a busy UI thread) make it a time already past.
    virtual std::optional<std::int64_t> nextDueNs() const = 0;

    WindowTimer(const WindowTimer&) = delete;
    WindowTimer& operator=(const WindowTimer&) = delete;

protected:
    explicit WindowTimer(unsigned intervalMs = 500)
        : interval_(intervalMs) {}

    // Called by the backend each time the countdown elapses; dueNs is the
    // nominal expiry that elapsed (the latest one when several were merged).
    void fire(std::int64_t dueNs);
    bool counting() const { return enabled_ && interval_ > 0; }

    virtual void startCountdown(unsigned intervalMs) = 0;
    virtual void stopCountdown() = 0;

private:
    void restart();

    unsigned countdownStarts_ = 0;
    bool enabled_ = false;
    unsigned interval_;
    Handler handler_;
};

} // namespace orv
