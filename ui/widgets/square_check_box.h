#pragma once

#include <QCheckBox>

namespace orv {

// A check box without a caption whose whole square answers clicks, not only
// the smaller box the style draws inside it.
class SquareCheckBox final : public QCheckBox {
    Q_OBJECT
public:
    explicit SquareCheckBox(QWidget* parent = nullptr);

protected:
    bool hitButton(const QPoint& pos) const override;
};

} // namespace orv
