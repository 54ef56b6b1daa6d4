// SPDX-License-Identifier: GPL-3.0-or-later
// SPDX-FileCopyrightText: 2026 Quillant <metronom@quillant.hu>

#include "ui/widgets/indicator_bar.h"

#include <algorithm>

namespace orv {

IndicatorBar::IndicatorBar(QWidget* parent)
    : QProgressBar(parent) {
    setOrientation(Qt::Vertical);
    setTextVisible(false);
    sync();
}

void IndicatorBar::setPosition(int position) {
    range_.setPosition(position);
    sync();
}

void IndicatorBar::setMaximum(int maximum) {
    range_.setMaximum(maximum);
    sync();
}

void IndicatorBar::sync() {
    // An empty range would make QProgressBar show a busy animation; a bar
    // whose maximum is 0 simply stays empty.
    QProgressBar::setRange(0, std::max(range_.maximum(), 1));
    QProgressBar::setValue(range_.position());
}

} // namespace orv
