#include "ui/msgbox/msg_box_text.h"

#include "ui/widgets/fonts.h"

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

} // namespace

MsgBoxText::MsgBoxText(QWidget* parent)
    : QWidget(parent) {
    setFocusPolicy(Qt::NoFocus);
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
