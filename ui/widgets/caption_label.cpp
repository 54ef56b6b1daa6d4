// SPDX-License-Identifier: GPL-3.0-or-later
// SPDX-FileCopyrightText: 2026 Quillant <metronom@quillant.hu>

#include "ui/widgets/caption_label.h"

#include "ui/widgets/fonts.h"

#include <QMouseEvent>

namespace orv {

CaptionLabel::CaptionLabel(QWidget* parent, Sizing sizing, Qt::Alignment alignment)
    : QLabel(parent)
    , sizing_(sizing) {
    setTextFormat(Qt::PlainText);
    setWordWrap(false);
    setAlignment(alignment | Qt::AlignTop);
    setContentsMargins(0, 0, 0, 0);
    setMargin(0);
    setIndent(0);
}

void CaptionLabel::setCaption(const QString& text) {
    setText(text);
    setContentsMargins(0, DesignBaselineShift(font()), 0, 0);
    if (sizing_ == Sizing::Fixed)
        return;
    const QFontMetrics metrics(font());
    // An empty caption still measures as one blank, so the label keeps a height.
    const int width = metrics.horizontalAdvance(text.isEmpty() ? QStringLiteral(" ") : text);
    const int right = x() + this->width();
    const int left = alignment() & Qt::AlignRight ? right - width : x();
    setGeometry(left, y(), width, DesignLineHeight(font()));
}

void CaptionLabel::makeLink() {
    setCursor(Qt::PointingHandCursor);
}

void CaptionLabel::mousePressEvent(QMouseEvent* event) {
    pressed_ = event->button() == Qt::LeftButton;
    event->accept();
}

void CaptionLabel::mouseReleaseEvent(QMouseEvent* event) {
    const bool click = pressed_ && event->button() == Qt::LeftButton &&
                       rect().contains(event->position().toPoint());
    pressed_ = false;
    event->accept();
    if (click)
        Q_EMIT clicked();
}

} // namespace orv
