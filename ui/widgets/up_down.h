// SPDX-License-Identifier: GPL-3.0-or-later
// SPDX-FileCopyrightText: 2026 Quillant <metronom@quillant.hu>

#pragma once

#include <QWidget>

class QToolButton;

namespace orv {

// Vertical up/down arrows holding a position between a minimum and a maximum.
// An arrow steps the position by one and reports the change; at the end of the
// range it does nothing and reports nothing (no wrapping). Takes no focus.
class UpDown final : public QWidget {
    Q_OBJECT
public:
    enum class Direction { Up, Down };

    UpDown(QWidget* parent, int minimum, int maximum, int position);

    int position() const { return position_; }
    int minimum() const { return minimum_; }
    int maximum() const { return maximum_; }

Q_SIGNALS:
    void clicked(Direction direction);

protected:
    void resizeEvent(QResizeEvent* event) override;

private:
    void step(Direction direction);

    int minimum_;
    int maximum_;
    int position_;
    QToolButton* up_;
    QToolButton* down_;
};

} // namespace orv
