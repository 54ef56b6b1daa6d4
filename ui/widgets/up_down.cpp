// SPDX-License-Identifier: GPL-3.0-or-later
// SPDX-FileCopyrightText: 2026 Quillant <metronom@quillant.hu>

#include "ui/widgets/up_down.h"

#include <QToolButton>

namespace orv {

UpDown::UpDown(QWidget* parent, int minimum, int maximum, int position)
    : QWidget(parent)
    , minimum_(minimum)
    , maximum_(maximum)
    , position_(position)
    , up_(new QToolButton(this))
    , down_(new QToolButton(this)) {
    setFocusPolicy(Qt::NoFocus);
    up_->setObjectName(QStringLiteral("Up"));
    down_->setObjectName(QStringLiteral("Down"));
    for (auto [button, arrow, direction] : {std::tuple{up_, Qt::UpArrow, Direction::Up},
                                            std::tuple{down_, Qt::DownArrow, Direction::Down}}) {
        button->setArrowType(arrow);
        button->setFocusPolicy(Qt::NoFocus);
        button->setAutoRepeat(true);
        connect(button, &QToolButton::clicked, this, [this, d = direction] { step(d); });
    }
}

void UpDown::resizeEvent(QResizeEvent*) {
    const int upHeight = height() / 2;
    up_->setGeometry(0, 0, width(), upHeight);
    down_->setGeometry(0, upHeight, width(), height() - upHeight);
}

void UpDown::step(Direction direction) {
    const int next = position_ + (direction == Direction::Up ? 1 : -1);
    if (next < minimum_ || next > maximum_)
        return;
    position_ = next;
    Q_EMIT clicked(direction);
}

} // namespace orv
