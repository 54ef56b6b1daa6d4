#include "reporting_slider.h"

#include <algorithm>

namespace orv {

ReportingSlider::ReportingSlider(QWidget* parent)
    : QSlider(Qt::Horizontal, parent) {
    connect(this, &QAbstractSlider::actionTriggered, this, [this] { moved_ = true; });
    connect(this, &QAbstractSlider::sliderReleased, this, [this] { moved_ = true; });
}

void ReportingSlider::setPosition(int position) {
    const int clamped = std::clamp(position, minimum(), maximum());
    if (clamped == value())
        return;
    setValue(clamped);
    Q_EMIT changeReported();
}

template <typename Base> void ReportingSlider::reportAfter(Base&& handleEvent) {
    const bool outer = moved_;
    moved_ = false;
    handleEvent();
    const bool moved = moved_;
    moved_ = outer;
    if (moved)
        Q_EMIT changeReported();
}

void ReportingSlider::keyPressEvent(QKeyEvent* event) {
    reportAfter([&] { QSlider::keyPressEvent(event); });
}
void ReportingSlider::mousePressEvent(QMouseEvent* event) {
    reportAfter([&] { QSlider::mousePressEvent(event); });
}
void ReportingSlider::mouseMoveEvent(QMouseEvent* event) {
    reportAfter([&] { QSlider::mouseMoveEvent(event); });
}
void ReportingSlider::mouseReleaseEvent(QMouseEvent* event) {
    reportAfter([&] { QSlider::mouseReleaseEvent(event); });
}
void ReportingSlider::wheelEvent(QWheelEvent* event) {
    reportAfter([&] { QSlider::wheelEvent(event); });
}
void ReportingSlider::timerEvent(QTimerEvent* event) {
    reportAfter([&] { QSlider::timerEvent(event); });
}

} // namespace orv
