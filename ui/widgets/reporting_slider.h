// SPDX-License-Identifier: GPL-3.0-or-later
// SPDX-FileCopyrightText: 2026 Quillant <metronom@quillant.hu>

#pragma once

#include <QSlider>

namespace orv {

// A slider that reports the way the metronome's handlers expect. A user's
// movement reports after every step (each drag step, arrow or page key, click
// in the channel and its auto-repeat) and once more when the movement ends
// (key or mouse button released), even when the position did not change.
// Code that sets the position gets no report: setPosition says whether the
// clamped value changed, and the caller runs the handler itself.
class ReportingSlider final : public QSlider {
    Q_OBJECT
public:
    explicit ReportingSlider(QWidget* parent = nullptr);

    int position() const { return value(); }
    // Clamps to the range; true when the position changed.
    bool setPosition(int position);

Q_SIGNALS:
    void changeReported();

protected:
    void keyPressEvent(QKeyEvent* event) override;
    void keyReleaseEvent(QKeyEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void wheelEvent(QWheelEvent* event) override;
    void timerEvent(QTimerEvent* event) override;

private:
    // Runs the slider's own handling and reports each step it took; returns
    // whether it took one.
    template <typename Base> bool reportSteps(Base&& handleEvent);
    void endMovement();

    int steps_ = 0;
    bool keyMoving_ = false;
    bool mouseMoving_ = false;
};

} // namespace orv
