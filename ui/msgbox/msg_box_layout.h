// SPDX-License-Identifier: GPL-3.0-or-later
// SPDX-FileCopyrightText: 2026 Quillant <metronom@quillant.hu>

#pragma once

#include <QPoint>
#include <QRect>
#include <QSize>
#include <optional>
#include <vector>

namespace orv {

// The class library's default button size; the spacing between the dialog's
// parts is half its height whatever size the buttons are given.
inline constexpr QSize DefaultMsgBoxButtonSize{75, 25};
inline constexpr int MsgBoxSpacing = DefaultMsgBoxButtonSize.height() / 2;

// Where the parts of a message dialog go, in its client coordinates.
struct MsgBoxLayout {
    QRect icon; // null when the dialog has no icon or picture
    QPoint text;
    std::vector<QPoint> buttons;
    QSize client;
};

// The dialog's arithmetic: the icon or picture in the top left corner, the
// text beside it (centred on the icon's height when lower), the buttons in
// rows of three (four above nine buttons, two rows of two for four) under the
// text, the first row centred under the text when the text is wide enough.
// All divisions truncate, as the dialog's figures depend on it.
MsgBoxLayout LayoutMsgBox(std::optional<QSize> icon, QSize text, int buttonCount, QSize button);

} // namespace orv
