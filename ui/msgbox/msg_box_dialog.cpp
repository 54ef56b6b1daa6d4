// SPDX-License-Identifier: GPL-3.0-or-later
// SPDX-FileCopyrightText: 2026 Quillant <metronom@quillant.hu>

#include "ui/msgbox/msg_box_dialog.h"

#include <QBitmap>
#include <QCloseEvent>
#include <QKeyEvent>

namespace orv {

MsgBoxButton::MsgBoxButton(QWidget* parent, const QString& caption, int modalResult, bool cancel)
    : QPushButton(caption, parent)
    , modalResult_(modalResult)
    , cancel_(cancel) {
    setAutoDefault(true);
}

QChar MsgBoxButton::accessKey() const {
    const QString caption = text();
    for (qsizetype i = 0; i + 1 < caption.size(); ++i) {
        if (caption[i] != QLatin1Char('&'))
            continue;
        if (caption[i + 1] != QLatin1Char('&'))
            return caption[i + 1];
        ++i;
    }
    return {};
}

// Alt and the access key arrive as the button's shortcut. They click at once,
// and the first button with that key in creation order, as a plain access key
// does, rather than the toolkit's delayed click or its cycling between buttons
// that share a key.
bool MsgBoxButton::event(QEvent* event) {
    if (event->type() == QEvent::Shortcut) {
        if (auto* dialog = qobject_cast<MsgBoxDialog*>(window()))
            dialog->pressAccessKey(accessKey());
        return true;
    }
    return QPushButton::event(event);
}

MsgBoxDialog::MsgBoxDialog(QWidget* owner)
    : QDialog(owner) {}

MsgBoxButton* MsgBoxDialog::addButton(const QString& caption, int modalResult, bool cancel) {
    auto* button = new MsgBoxButton(this, caption, modalResult, cancel);
    connect(button, &QPushButton::clicked, this, [this, modalResult] { done(modalResult); });
    buttons_.push_back(button);
    return button;
}

bool MsgBoxDialog::pressAccessKey(QChar key) {
    if (key.isNull())
        return false;
    for (MsgBoxButton* button : buttons_) {
        if (button->isEnabled() && button->accessKey().toUpper() == key.toUpper()) {
            button->click();
            return true;
        }
    }
    return false;
}

void MsgBoxDialog::keyPressEvent(QKeyEvent* event) {
    event->accept();
    const Qt::KeyboardModifiers modifiers = event->modifiers() & ~Qt::KeypadModifier;
    if (event->key() == Qt::Key_Escape) {
        if (modifiers != Qt::NoModifier)
            return;
        for (MsgBoxButton* button : buttons_) {
            if (button->cancel()) {
                button->click();
                return;
            }
        }
        return;
    }
    if (modifiers & (Qt::ControlModifier | Qt::MetaModifier) || event->text().isEmpty())
        return;
    pressAccessKey(event->text().front());
}

// The window menu has no Close command: a close request from the window
// system (the title bar, Alt+F4) is refused. Buttons end the dialog by done(),
// which does not ask here.
void MsgBoxDialog::closeEvent(QCloseEvent* event) {
    event->ignore();
}

void MsgBoxDialog::showEvent(QShowEvent* event) {
    QDialog::showEvent(event);
    if (transparentColor_)
        setMask(grab().createMaskFromColor(*transparentColor_, Qt::MaskInColor));
}

} // namespace orv
