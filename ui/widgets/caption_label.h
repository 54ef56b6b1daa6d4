// SPDX-License-Identifier: GPL-3.0-or-later
// SPDX-FileCopyrightText: 2026 Quillant <metronom@quillant.hu>

#pragma once

#include <QLabel>

namespace orv {

// A label as the window uses them: plain text on one line, drawn from the top.
// A self-sizing label takes the width and height of its text; a right-aligned
// one keeps its right edge and grows to the left. A fixed-size label cuts off
// what does not fit. A link label has the hand cursor and reports clicks.
class CaptionLabel final : public QLabel {
    Q_OBJECT
public:
    enum class Sizing { Fixed, ToText };

    CaptionLabel(QWidget* parent, Sizing sizing, Qt::Alignment alignment = Qt::AlignLeft);

    void setCaption(const QString& text);
    Sizing sizing() const { return sizing_; }
    void makeLink();

Q_SIGNALS:
    void clicked();

protected:
    void mousePressEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;

private:
    Sizing sizing_;
    bool pressed_ = false;
};

} // namespace orv
