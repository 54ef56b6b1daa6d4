#include "ui/widgets/caption_label.h"

#include "ui/widgets/fonts.h"

#include <QAccessibleWidget>
#include <QMouseEvent>

namespace orv {
namespace {

// A link label to assistive technology: a link named with its caption, whose
// press action clicks it as a mouse click does. The click comes as an event
// of its own, so that an action that opens a modal dialog answers at once.
class LinkAccessible final : public QAccessibleWidget {
public:
    explicit LinkAccessible(CaptionLabel* label)
        : QAccessibleWidget(label, QAccessible::Link) {}

    QString text(QAccessible::Text t) const override {
        if (t == QAccessible::Name)
            return label()->text();
        return QAccessibleWidget::text(t);
    }

    QStringList actionNames() const override { return {pressAction()}; }

    void doAction(const QString& action) override {
        if (action != pressAction() || !label()->isEnabled())
            return;
        QMetaObject::invokeMethod(label(), &CaptionLabel::clicked, Qt::QueuedConnection);
    }

    QStringList keyBindingsForAction(const QString&) const override { return {}; }

private:
    CaptionLabel* label() const { return static_cast<CaptionLabel*>(widget()); }
};

QAccessibleInterface* LinkAccessibleFactory(const QString&, QObject* object) {
    auto* label = qobject_cast<CaptionLabel*>(object);
    return label && label->isLink() ? new LinkAccessible(label) : nullptr;
}

} // namespace

// A link is a link from the start: assistive technology may ask for the
// label's interface as soon as it exists and keeps the one it got.
CaptionLabel::CaptionLabel(QWidget* parent, Sizing sizing, Qt::Alignment alignment, Kind kind)
    : QLabel(parent)
    , sizing_(sizing)
    , link_(kind == Kind::Link) {
    [[maybe_unused]] static const bool factoryInstalled = [] {
        QAccessible::installFactory(LinkAccessibleFactory);
        return true;
    }();
    if (link_)
        setCursor(Qt::PointingHandCursor);
    setTextFormat(Qt::PlainText);
    setWordWrap(false);
    setAlignment(alignment | Qt::AlignTop);
    setContentsMargins(0, 0, 0, 0);
    setMargin(0);
    setIndent(0);
}

void CaptionLabel::setCaption(const QString& text) {
    setText(text);
    setContentsMargins(0, DesignBaselineShift(font()), 0, 0);
    if (sizing_ == Sizing::Fixed)
        return;
    const QFontMetrics metrics(font());
    // An empty caption still measures as one blank, so the label keeps a height.
    const int width = metrics.horizontalAdvance(text.isEmpty() ? QStringLiteral(" ") : text);
    const int right = x() + this->width();
    const int left = alignment() & Qt::AlignRight ? right - width : x();
    setGeometry(left, y(), width, DesignLineHeight(font()));
}

void CaptionLabel::mousePressEvent(QMouseEvent* event) {
    pressed_ = event->button() == Qt::LeftButton;
    event->accept();
}

void CaptionLabel::mouseReleaseEvent(QMouseEvent* event) {
    const bool click = pressed_ && event->button() == Qt::LeftButton &&
                       rect().contains(event->position().toPoint());
    pressed_ = false;
    event->accept();
    if (click)
        Q_EMIT clicked();
}

} // namespace orv
