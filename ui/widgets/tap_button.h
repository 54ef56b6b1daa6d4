// SPDX-License-Identifier: GPL-3.0-or-later
// SPDX-FileCopyrightText: 2026 Quillant <metronom@quillant.hu>

#pragma once

#include <QPushButton>

namespace orv {

// The measuring button of tap tempo: reports every mouse press, of any
// button and the second press of a double click included, the moment it
// comes. It has no click report, so the keyboard cannot press it.
class TapButton final : public QPushButton {
    Q_OBJECT
public:
    TapButton(const QString& text, QWidget* parent);

Q_SIGNALS:
    void mouseDown();

protected:
    void mousePressEvent(QMouseEvent* event) override;
    void mouseDoubleClickEvent(QMouseEvent* event) override;
};

} // namespace orv
