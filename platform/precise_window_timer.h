#pragma once

#include "core/window_timer.h"

#include <QSocketNotifier>
#include <cstdint>
#include <memory>

namespace orv {

// The program's window timer: a kernel timer (timerfd, CLOCK_MONOTONIC) watched
// by the UI thread's event loop, so ticks arrive on the UI thread, also inside
// modal dialogs' loops. The kernel keeps the period without drift and wakes the
// loop to the microsecond, where a QTimer's wait would be rounded to whole
// milliseconds. Ticks that fall due while the UI thread is busy are merged into
// one, as window timers do.
class PreciseWindowTimer final : public WindowTimer {
public:
    explicit PreciseWindowTimer(unsigned intervalMs = 500);
    ~PreciseWindowTimer() override;
    PreciseWindowTimer(const PreciseWindowTimer&) = delete;
    PreciseWindowTimer& operator=(const PreciseWindowTimer&) = delete;

    // The period the kernel timer is armed with, read back from the kernel.
    unsigned countingPeriod() const override;
    std::optional<std::int64_t> nextDueNs() const override;

protected:
    // Throws EOutOfResources when the system gives no timer.
    void startCountdown(unsigned intervalMs) override;
    void stopCountdown() override;

private:
    void expired();

    int fd_;
    std::int64_t firstDueNs_ = 0;
    std::int64_t periodNs_ = 0;
    std::int64_t expirations_ = 0;
    std::unique_ptr<QSocketNotifier> notifier_;
};

std::unique_ptr<WindowTimer> MakePreciseWindowTimer(unsigned intervalMs);

} // namespace orv
