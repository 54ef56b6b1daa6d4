// SPDX-License-Identifier: GPL-3.0-or-later
// SPDX-FileCopyrightText: 2026 Quillant <metronom@quillant.hu>

#include "ui/widgets/tap_button.h"

namespace orv {

TapButton::TapButton(const QString& text, QWidget* parent)
    : QPushButton(text, parent) {}

void TapButton::mousePressEvent(QMouseEvent* event) {
    Q_EMIT mouseDown();
    QPushButton::mousePressEvent(event);
}

// A double click arrives as a press, a release, then this in place of the
// second press.
void TapButton::mouseDoubleClickEvent(QMouseEvent* event) {
    Q_EMIT mouseDown();
    QPushButton::mousePressEvent(event);
}

} // namespace orv
