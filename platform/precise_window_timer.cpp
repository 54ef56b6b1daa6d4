#include "platform/precise_window_timer.h"

#include "core/errors.h"
#include "platform/monotonic_clock.h"

#include <cstdint>
#include <sys/timerfd.h>
#include <time.h>
#include <unistd.h>

namespace orv {
namespace {

timespec Millis(unsigned ms) {
    return {static_cast<time_t>(ms / 1000), static_cast<long>(ms % 1000) * 1'000'000L};
}

timespec Nanos(std::int64_t ns) {
    return {static_cast<time_t>(ns / 1'000'000'000), static_cast<long>(ns % 1'000'000'000)};
}

} // namespace

PreciseWindowTimer::PreciseWindowTimer(unsigned intervalMs)
    : WindowTimer(intervalMs)
    , fd_(timerfd_create(CLOCK_MONOTONIC, TFD_NONBLOCK | TFD_CLOEXEC)) {
    if (fd_ < 0)
        return;
    notifier_ = std::make_unique<QSocketNotifier>(fd_, QSocketNotifier::Read);
    QObject::connect(notifier_.get(), &QSocketNotifier::activated, [this] { expired(); });
}

PreciseWindowTimer::~PreciseWindowTimer() {
    notifier_.reset();
    if (fd_ >= 0)
        close(fd_);
}

void PreciseWindowTimer::startCountdown(unsigned intervalMs) {
    if (fd_ < 0)
        throw EOutOfResources();
    // Armed at an absolute first expiry, so that every tick's nominal time on
    // the kernel's grid is known: first + (n - 1) x period.
    periodNs_ = std::int64_t{intervalMs} * 1'000'000;
    firstDueNs_ = MonotonicNowNs() + periodNs_;
    expirations_ = 0;
    const itimerspec period{Millis(intervalMs), Nanos(firstDueNs_)};
    // Arming also clears expirations that were not read yet.
    if (timerfd_settime(fd_, TFD_TIMER_ABSTIME, &period, nullptr) != 0)
        throw EOutOfResources();
}

void PreciseWindowTimer::stopCountdown() {
    if (fd_ < 0)
        return;
    const itimerspec off{};
    timerfd_settime(fd_, 0, &off, nullptr);
}

unsigned PreciseWindowTimer::countingPeriod() const {
    itimerspec armed{};
    if (fd_ < 0 || timerfd_gettime(fd_, &armed) != 0)
        return 0;
    if (armed.it_value.tv_sec == 0 && armed.it_value.tv_nsec == 0)
        return 0; // disarmed
    return static_cast<unsigned>(armed.it_interval.tv_sec * 1000 +
                                 armed.it_interval.tv_nsec / 1'000'000);
}

std::optional<std::int64_t> PreciseWindowTimer::nextDueNs() const {
    if (fd_ < 0 || !counting())
        return std::nullopt;
    return firstDueNs_ + expirations_ * periodNs_;
}

void PreciseWindowTimer::expired() {
    std::uint64_t expirations = 0;
    if (read(fd_, &expirations, sizeof expirations) != sizeof expirations || expirations == 0)
        return; // disarmed or re-armed since the loop saw it
    expirations_ += static_cast<std::int64_t>(expirations);
    fire(firstDueNs_ + (expirations_ - 1) * periodNs_);
}

std::unique_ptr<WindowTimer> MakePreciseWindowTimer(unsigned intervalMs) {
    return std::make_unique<PreciseWindowTimer>(intervalMs);
}

} // namespace orv
