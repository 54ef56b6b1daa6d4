// SPDX-License-Identifier: GPL-3.0-or-later
// SPDX-FileCopyrightText: 2026 Quillant <metronom@quillant.hu>

#include "ui/widgets/reporting_slider.h"

#include <QKeyEvent>
#include <QMouseEvent>
#include <algorithm>

namespace orv {

ReportingSlider::ReportingSlider(QWidget* parent)
    : QSlider(Qt::Horizontal, parent) {
    // Every step of a movement, also one that leaves the position as it was.
    connect(this, &QAbstractSlider::actionTriggered, this, [this] { ++steps_; });
}

bool ReportingSlider::setPosition(int position) {
    const int clamped = std::clamp(position, minimum(), maximum());
    if (clamped == value())
        return false;
    setValue(clamped);
    return true;
}

template <typename Base> bool ReportingSlider::reportSteps(Base&& handleEvent) {
    const int outer = steps_;
    steps_ = 0;
    handleEvent();
    const int steps = steps_;
    steps_ = outer;
    for (int i = 0; i < steps; ++i)
        Q_EMIT changeReported();
    return steps > 0;
}

void ReportingSlider::endMovement() {
    Q_EMIT changeReported();
}

void ReportingSlider::keyPressEvent(QKeyEvent* event) {
    if (reportSteps([&] { QSlider::keyPressEvent(event); }))
        keyMoving_ = true;
}

void ReportingSlider::keyReleaseEvent(QKeyEvent* event) {
    QSlider::keyReleaseEvent(event);
    if (keyMoving_ && !event->isAutoRepeat()) {
        keyMoving_ = false;
        endMovement();
    }
}

void ReportingSlider::mousePressEvent(QMouseEvent* event) {
    const bool stepped = reportSteps([&] { QSlider::mousePressEvent(event); });
    if (stepped || isSliderDown())
        mouseMoving_ = true;
}

void ReportingSlider::mouseMoveEvent(QMouseEvent* event) {
    reportSteps([&] { QSlider::mouseMoveEvent(event); });
}

void ReportingSlider::mouseReleaseEvent(QMouseEvent* event) {
    reportSteps([&] { QSlider::mouseReleaseEvent(event); });
    if (mouseMoving_ && event->buttons() == Qt::NoButton) {
        mouseMoving_ = false;
        endMovement();
    }
}

// A wheel turn is a step and its own end.
void ReportingSlider::wheelEvent(QWheelEvent* event) {
    if (reportSteps([&] { QSlider::wheelEvent(event); }))
        endMovement();
}

// The auto-repeat of a press in the channel.
void ReportingSlider::timerEvent(QTimerEvent* event) {
    reportSteps([&] { QSlider::timerEvent(event); });
}

} // namespace orv
