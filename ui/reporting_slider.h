#pragma once

#include <QSlider>

namespace orv {

// A slider that reports the way the metronome's handlers expect: during user
// interaction after every movement (each drag step, key, page click and the end
// of a drag), even when the position did not change; when code sets the
// position, only if the clamped value differs from the present one.
class ReportingSlider final : public QSlider {
    Q_OBJECT
public:
    explicit ReportingSlider(QWidget* parent = nullptr);

    int position() const { return value(); }
    void setPosition(int position);

Q_SIGNALS:
    void changeReported();

protected:
    void keyPressEvent(QKeyEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void wheelEvent(QWheelEvent* event) override;
    void timerEvent(QTimerEvent* event) override;

private:
    template <typename Base> void reportAfter(Base&& handleEvent);
    bool moved_ = false;
};

} // namespace orv
