// SPDX-License-Identifier: GPL-3.0-or-later
// SPDX-FileCopyrightText: 2026 Quillant <metronom@quillant.hu>

#pragma once

#include "ui/msgbox/mb.h"

class QWidget;

namespace orv {

// Where a message dialog stands, from its size and the position asked for.
void PlaceMsgBox(QWidget& dialog, TPosition position, QWidget* owner);

// Brings the dialog's owner window up before the dialog shows: restored when
// minimised, made the active window when it is not (then, if asked,
// minimised and restored once more, which some desktops need to raise it).
void ForceToForeground(QWidget* owner, bool minimizeRestore);

// The default button gets the focus the way a user would move it there: Tab
// presses queued to the first button, each moving the focus one button on in
// creation order and wrapping after the last, handled once the dialog runs.
void QueueTabPresses(QWidget* firstButton, int count);

} // namespace orv
