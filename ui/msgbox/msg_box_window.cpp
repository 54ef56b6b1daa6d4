// SPDX-License-Identifier: GPL-3.0-or-later
// SPDX-FileCopyrightText: 2026 Quillant <metronom@quillant.hu>

#include "ui/msgbox/msg_box_window.h"

#include <QApplication>
#include <QKeyEvent>
#include <QScreen>
#include <QWidget>
#include <algorithm>

namespace orv {

void PlaceMsgBox(QWidget& dialog, TPosition position, QWidget* owner) {
    const QScreen* screen = QGuiApplication::primaryScreen();
    if (!screen || position == TPosition::poDefault)
        return;
    const QSize size = dialog.size();
    const auto centredIn = [&size](const QRect& area) {
        return area.topLeft() +
               QPoint((area.width() - size.width()) / 2, (area.height() - size.height()) / 2);
    };
    const QRect desktop = screen->virtualGeometry();
    switch (position) {
    case TPosition::poDefault:
        return;
    case TPosition::poDesigned:
        dialog.move(0, 0);
        return;
    case TPosition::poDesktopCenter:
        dialog.move(centredIn(desktop));
        return;
    case TPosition::poOwnerFormCenter:
        if (owner) {
            const QPoint at = centredIn(owner->frameGeometry());
            dialog.move(std::max(at.x(), desktop.left()), std::max(at.y(), desktop.top()));
            return;
        }
        break;
    case TPosition::poScreenCenter:
        break;
    }
    dialog.move(centredIn(screen->geometry()));
}

void ForceToForeground(QWidget* owner, bool minimizeRestore) {
    if (!owner)
        return;
    if (owner->isMinimized())
        owner->setWindowState(owner->windowState() & ~Qt::WindowMinimized);
    if (QApplication::activeWindow() == owner)
        return;
    owner->raise();
    owner->activateWindow();
    if (minimizeRestore) {
        owner->setWindowState(owner->windowState() | Qt::WindowMinimized);
        owner->setWindowState(owner->windowState() & ~Qt::WindowMinimized);
    }
}

void QueueTabPresses(QWidget* firstButton, int count) {
    for (int i = 0; i < count; ++i) {
        QCoreApplication::postEvent(firstButton,
                                    new QKeyEvent(QEvent::KeyPress, Qt::Key_Tab, Qt::NoModifier));
        QCoreApplication::postEvent(firstButton,
                                    new QKeyEvent(QEvent::KeyRelease, Qt::Key_Tab, Qt::NoModifier));
    }
}

} // namespace orv
