// SPDX-License-Identifier: GPL-3.0-or-later
// SPDX-FileCopyrightText: 2026 Quillant <metronom@quillant.hu>

#include "ui/widgets/bevel_panel.h"

#include <QMouseEvent>
#include <QPainter>

namespace orv {
namespace {

// One-pixel 3-D frame: topLeft color on the top and left edges, bottomRight on the others.
void Frame3D(QPainter& p, QRect& r, const QColor& topLeft, const QColor& bottomRight) {
    p.setPen(topLeft);
    p.drawLine(r.left(), r.bottom(), r.left(), r.top());
    p.drawLine(r.left(), r.top(), r.right(), r.top());
    p.setPen(bottomRight);
    p.drawLine(r.right(), r.top(), r.right(), r.bottom());
    p.drawLine(r.right(), r.bottom(), r.left(), r.bottom());
    r.adjust(1, 1, -1, -1);
}

QColor Highlight(const QWidget* w) {
    return w->palette().color(QPalette::Light);
}
QColor Shadow(const QWidget* w) {
    return w->palette().color(QPalette::Dark);
}

} // namespace

BevelPanel::BevelPanel(QWidget* parent, Bevel bevel, const QColor& color)
    : QWidget(parent)
    , bevel_(bevel)
    , color_(color) {
    setAttribute(Qt::WA_OpaquePaintEvent);
    setFocusPolicy(Qt::NoFocus);
}

void BevelPanel::paintEvent(QPaintEvent*) {
    QPainter p(this);
    p.fillRect(rect(), color_);
    QRect r = rect();
    Frame3D(p, r, Highlight(this), Shadow(this));
    if (bevel_ == Bevel::RaisedLowered)
        Frame3D(p, r, Shadow(this), Highlight(this));
}

bool BevelPanel::onBareSurface(const QPoint& point) const {
    return rect().contains(point) && childAt(point) == nullptr;
}

void BevelPanel::mousePressEvent(QMouseEvent* event) {
    pressed_ = event->button() == Qt::LeftButton && onBareSurface(event->position().toPoint());
}

void BevelPanel::mouseReleaseEvent(QMouseEvent* event) {
    const bool click =
        pressed_ && event->button() == Qt::LeftButton && onBareSurface(event->position().toPoint());
    pressed_ = false;
    if (click)
        Q_EMIT clicked();
}

BevelFrame::BevelFrame(QWidget* parent)
    : QWidget(parent) {
    setAttribute(Qt::WA_TransparentForMouseEvents);
}

void BevelFrame::paintEvent(QPaintEvent*) {
    QPainter p(this);
    QRect r = rect();
    Frame3D(p, r, Shadow(this), Highlight(this));
}

} // namespace orv
