#include "qt_window_timer.h"

namespace orv {

QtWindowTimer::QtWindowTimer(unsigned intervalMs)
    : WindowTimer(intervalMs) {
    timer_.setTimerType(Qt::PreciseTimer);
    QObject::connect(&timer_, &QTimer::timeout, [this] { fire(); });
}

void QtWindowTimer::startCountdown(unsigned intervalMs) {
    timer_.start(static_cast<int>(std::min<unsigned>(intervalMs, INT32_MAX)));
}

void QtWindowTimer::stopCountdown() {
    timer_.stop();
}

std::unique_ptr<WindowTimer> MakeQtWindowTimer(unsigned intervalMs) {
    return std::make_unique<QtWindowTimer>(intervalMs);
}

} // namespace orv
