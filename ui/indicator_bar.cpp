/*
 * Keeps maximum and position in range_ and copies both to a vertical, textless QProgressBar after
 * each change.
 */
#include "indicator_bar.h"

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
    // The range goes first because QProgressBar ignores a value outside its current range.
    QProgressBar::setRange(0, range_.maximum());
    QProgressBar::setValue(range_.position());
}

} // namespace orv
