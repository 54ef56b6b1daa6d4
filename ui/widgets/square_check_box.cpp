// SPDX-License-Identifier: GPL-3.0-or-later
// SPDX-FileCopyrightText: 2026 Quillant <metronom@quillant.hu>

#include "ui/widgets/square_check_box.h"

#include <QProxyStyle>
#include <QStyleFactory>
#include <QStyleOption>

namespace orv {
namespace {

// The widget's style with one change: a check box's click rectangle is the
// whole widget. The toolkit asks this rectangle both when it tests a click
// and when it tells assistive technology where the box is, so the two agree.
class WholeSquareStyle final : public QProxyStyle {
public:
    using QProxyStyle::QProxyStyle;

    QRect subElementRect(SubElement element, const QStyleOption* option,
                         const QWidget* widget) const override {
        if (element == SE_CheckBoxClickRect)
            return option->rect;
        return QProxyStyle::subElementRect(element, option, widget);
    }
};

} // namespace

SquareCheckBox::SquareCheckBox(QWidget* parent)
    : QCheckBox(parent) {
    // A style of the same kind as the widget's own, owned by the proxy; the
    // proxy belongs to the check box.
    auto* square = new WholeSquareStyle(QStyleFactory::create(style()->name()));
    square->setParent(this);
    setStyle(square);
}

} // namespace orv
