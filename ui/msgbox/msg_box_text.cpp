// SPDX-License-Identifier: GPL-3.0-or-later
// SPDX-FileCopyrightText: 2026 Quillant <metronom@quillant.hu>

#include "ui/msgbox/msg_box_text.h"

#include "ui/widgets/fonts.h"

#include <QAccessibleWidget>
#include <QFontInfo>
#include <QPainter>
#include <QRegularExpression>
#include <algorithm>

namespace orv {
namespace {

constexpr int TextFlags = Qt::AlignLeft | Qt::AlignTop | Qt::TextShowMnemonic | Qt::TextExpandTabs;

// The font at the pixel height it is drawn with, as the design line height
// and baseline are figured from the pixel height.
QFont AtPixelSize(const QFont& font) {
    QFont pixels(font);
    pixels.setPixelSize(QFontInfo(font).pixelSize());
    return pixels;
}

// A line as drawn with access-key marks: "&" before a character is not
// drawn, "&&" draws one "&", a "&" at the end is not drawn.
QString WithoutAccessKeyMarks(const QString& line) {
    QString shown;
    shown.reserve(line.size());
    for (qsizetype i = 0; i < line.size(); ++i) {
        if (line[i] == QLatin1Char('&'))
            ++i;
        if (i < line.size())
            shown.append(line[i]);
    }
    return shown;
}

// The text to assistive technology: static text, read-only, named with the
// text as drawn, its rectangle the label's.
class MsgBoxTextAccessible final : public QAccessibleWidget {
public:
    explicit MsgBoxTextAccessible(MsgBoxText* text)
        : QAccessibleWidget(text, QAccessible::StaticText) {}

    QString text(QAccessible::Text t) const override {
        if (t == QAccessible::Name)
            return static_cast<const MsgBoxText*>(widget())->shownText();
        return QAccessibleWidget::text(t);
    }

    QAccessible::State state() const override {
        QAccessible::State s = QAccessibleWidget::state();
        s.readOnly = true;
        return s;
    }
};

QAccessibleInterface* MsgBoxTextAccessibleFactory(const QString&, QObject* object) {
    auto* text = qobject_cast<MsgBoxText*>(object);
    return text ? new MsgBoxTextAccessible(text) : nullptr;
}

} // namespace

MsgBoxText::MsgBoxText(QWidget* parent)
    : QWidget(parent) {
    [[maybe_unused]] static const bool factoryInstalled = [] {
        QAccessible::installFactory(MsgBoxTextAccessibleFactory);
        return true;
    }();
    setFocusPolicy(Qt::NoFocus);
}

QString MsgBoxText::shownText() const {
    QStringList shown;
    shown.reserve(lines_.size());
    for (const QString& line : lines_)
        shown.append(WithoutAccessKeyMarks(line));
    return shown.join(QLatin1Char('\n'));
}

void MsgBoxText::setText(const QString& text) {
    static const QRegularExpression lineBreak(QStringLiteral("\r\n|\r|\n"));
    lines_ = text.split(lineBreak);
    // An empty text, or a lone access-key mark, measures as one blank so that
    // the label keeps the height of a line.
    const bool blank = text.isEmpty() || text == QStringLiteral("&");
    const QFontMetrics metrics(font());
    int width = 0;
    for (const QString& line : lines_) {
        const QString measured = blank ? line + QLatin1Char(' ') : line;
        width = std::max(width, metrics.size(TextFlags, measured).width());
    }
    resize(width, lineHeight() * static_cast<int>(lines_.size()));
    update();
    QAccessibleEvent changed(this, QAccessible::NameChanged);
    QAccessible::updateAccessibility(&changed);
}

int MsgBoxText::lineHeight() const {
    return std::max(fontMetrics().height(), DesignLineHeight(AtPixelSize(font())));
}

void MsgBoxText::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.setPen(palette().color(QPalette::WindowText));
    const int shift = DesignBaselineShift(AtPixelSize(font()));
    const int height = lineHeight();
    for (int i = 0; i < lines_.size(); ++i)
        painter.drawText(QRect(0, i * height + shift, width(), height), TextFlags, lines_[i]);
}

} // namespace orv
