#pragma once

#include "core/window_timer.h"

#include <QTimer>
#include <memory>

namespace orv {

// The program's window timer: a precise QTimer on the UI thread, which also
// ticks inside modal dialogs' event loops.
class QtWindowTimer final : public WindowTimer {
public:
    explicit QtWindowTimer(unsigned intervalMs = 500);

protected:
    void startCountdown(unsigned intervalMs) override;
    void stopCountdown() override;

private:
    QTimer timer_;
};

std::unique_ptr<WindowTimer> MakeQtWindowTimer(unsigned intervalMs);

} // namespace orv
