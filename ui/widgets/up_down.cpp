#include "ui/widgets/up_down.h"

#include <QAccessibleWidget>
#include <QToolButton>

namespace orv {
namespace {

// To assistive technology the arrows are a spin box holding the position
// between the minimum and the maximum; only the arrows change it.
class UpDownAccessible final : public QAccessibleWidget, public QAccessibleValueInterface {
public:
    explicit UpDownAccessible(UpDown* upDown)
        : QAccessibleWidget(upDown, QAccessible::SpinBox) {}

    void* interface_cast(QAccessible::InterfaceType type) override {
        if (type == QAccessible::ValueInterface)
            return static_cast<QAccessibleValueInterface*>(this);
        return QAccessibleWidget::interface_cast(type);
    }

    QString text(QAccessible::Text t) const override {
        if (t == QAccessible::Value)
            return QString::number(upDown()->position());
        return QAccessibleWidget::text(t);
    }

    QVariant currentValue() const override { return upDown()->position(); }
    // The position is the arrows' to change, as for a user without a screen
    // reader: a value set from outside is not taken.
    void setCurrentValue(const QVariant&) override {}
    QVariant maximumValue() const override { return upDown()->maximum(); }
    QVariant minimumValue() const override { return upDown()->minimum(); }
    QVariant minimumStepSize() const override { return 1; }

private:
    const UpDown* upDown() const { return static_cast<const UpDown*>(widget()); }
};

QAccessibleInterface* UpDownAccessibleFactory(const QString&, QObject* object) {
    auto* upDown = qobject_cast<UpDown*>(object);
    return upDown ? new UpDownAccessible(upDown) : nullptr;
}

} // namespace

UpDown::UpDown(QWidget* parent, int minimum, int maximum, int position)
    : QWidget(parent)
    , minimum_(minimum)
    , maximum_(maximum)
    , position_(position)
    , up_(new QToolButton(this))
    , down_(new QToolButton(this)) {
    [[maybe_unused]] static const bool factoryInstalled = [] {
        QAccessible::installFactory(UpDownAccessibleFactory);
        return true;
    }();
    setFocusPolicy(Qt::NoFocus);
    // Qt's own names of the two actions, in the user's language where Qt has one.
    up_->setAccessibleName(QAccessibleActionInterface::tr("Increase"));
    down_->setAccessibleName(QAccessibleActionInterface::tr("Decrease"));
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
    QAccessibleValueChangeEvent changed(this, position_);
    QAccessible::updateAccessibility(&changed);
    Q_EMIT clicked(direction);
}

} // namespace orv
