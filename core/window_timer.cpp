/*
 * Turns changes of the enabled flag and interval into backend countdown starts and stops, and
 * passes ticks to the handler.
 */
#include "core/window_timer.h"

namespace orv {

void WindowTimer::setEnabled(bool enabled) {
    if (enabled == enabled_)
        return;
    enabled_ = enabled;
    restart();
}

void WindowTimer::setInterval(unsigned intervalMs) {
    if (intervalMs == interval_)
        return;
    interval_ = intervalMs;
    if (enabled_)
        restart();
}

void WindowTimer::restart() {
    stopCountdown();
    if (counting()) {
        ++countdownStarts_;
        startCountdown(interval_);
    }
}

void WindowTimer::fire(std::int64_t dueNs) {
    // A tick arriving after disabling, or with interval 0, is dropped.
    if (!counting() || !handler_)
        return;
    handler_(dueNs);
}

} // namespace orv
