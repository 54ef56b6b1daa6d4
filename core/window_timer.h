#pragma once

#include <functional>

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
    using Handler = std::function<void()>;

    virtual ~WindowTimer() = default;

    bool enabled() const { return enabled_; }
    unsigned interval() const { return interval_; }
    void setEnabled(bool enabled);
    void setInterval(unsigned intervalMs);
    void setOnTimer(Handler handler) { handler_ = std::move(handler); }

    // How many times a countdown was started: a restart counts, a setting that
    // changes nothing does not.
    unsigned countdownStarts() const { return countdownStarts_; }
    // The period the backend counts down now; 0 while it is stopped.
    virtual unsigned countingPeriod() const = 0;

    WindowTimer(const WindowTimer&) = delete;
    WindowTimer& operator=(const WindowTimer&) = delete;

protected:
    explicit WindowTimer(unsigned intervalMs = 500)
        : interval_(intervalMs) {}

    // Called by the backend each time the countdown elapses.
    void fire();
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
