#include "ui/widgets/square_check_box.h"

namespace orv {

SquareCheckBox::SquareCheckBox(QWidget* parent)
    : QCheckBox(parent) {}

bool SquareCheckBox::hitButton(const QPoint& pos) const {
    return rect().contains(pos);
}

} // namespace orv
