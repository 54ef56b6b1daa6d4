// SPDX-License-Identifier: GPL-3.0-or-later
// SPDX-FileCopyrightText: 2026 Quillant <metronom@quillant.hu>

#pragma once

class QWidget;

namespace orv {

// The program's active form: the window of this program that was activated
// last and is still shown, whatever application is in front now. Message
// dialogs belong to it, take its title when they have none and stand over
// it, also when the program is in the background. nullptr when no window of
// the program was ever activated or all of them are gone.
QWidget* ActiveForm();

// Starts following window activation; the first window shown should call it
// (the main window does) so that its activation is not missed. Safe to call
// again. Needs a QApplication.
void TrackActiveForm();

} // namespace orv
