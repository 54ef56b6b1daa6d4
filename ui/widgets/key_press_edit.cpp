// SPDX-License-Identifier: GPL-3.0-or-later
// SPDX-FileCopyrightText: 2026 Quillant <metronom@quillant.hu>

#include "ui/widgets/key_press_edit.h"

#include "platform/text_codec.h"

#include <QKeyEvent>
#include <QPainter>
#include <QValidator>

namespace orv {
namespace {

// Refuses typing past the limit while still letting the user shorten a longer
// text the program put there.
class TypingLimit final : public QValidator {
public:
    TypingLimit(QLineEdit* edit, int limit)
        : QValidator(edit)
        , limit_(limit)
        , length_(edit->text().size()) {
        connect(edit, &QLineEdit::textChanged, this,
                [this](const QString& text) { length_ = text.size(); });
    }
    State validate(QString& input, int&) const override {
        return input.size() > limit_ && input.size() > length_ ? Invalid : Acceptable;
    }

private:
    int limit_;
    qsizetype length_;
};

} // namespace

KeyPressEdit::KeyPressEdit(QWidget* parent)
    : QLineEdit(parent) {}

void KeyPressEdit::setTypingLimit(int characters) {
    setValidator(new TypingLimit(this, characters));
}

void KeyPressEdit::setFlatBorder() {
    flat_ = true;
    setFrame(false);
    setTextMargins(1, 1, 1, 1);
}

void KeyPressEdit::keyPressEvent(QKeyEvent* event) {
    const bool enter = event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter;
    if (onKeyPress_ && (enter || event->text().size() == 1)) {
        char key = EnterKey;
        if (!enter) {
            const auto bytes = ToCp1250(event->text());
            key = bytes && bytes->size() == 1 ? (*bytes)[0] : '?';
        }
        onKeyPress_(key);
        if (key == 0) {
            event->accept();
            return;
        }
    }
    QLineEdit::keyPressEvent(event);
}

void KeyPressEdit::paintEvent(QPaintEvent* event) {
    QLineEdit::paintEvent(event);
    if (!flat_)
        return;
    QPainter p(this);
    p.setPen(palette().color(QPalette::Dark));
    p.drawRect(rect().adjusted(0, 0, -1, -1));
}

} // namespace orv
