// SPDX-License-Identifier: GPL-3.0-or-later
// SPDX-FileCopyrightText: 2026 Quillant <metronom@quillant.hu>

#include "ui/msgbox/msg_box_message_dialog.h"

#include "ui/msgbox/mb.h"

namespace orv {

int MsgBoxMessageDialog::show(const std::string& text, const std::string& caption,
                              std::int32_t style) {
    return ShowMsgBox(text, caption, true, style);
}

} // namespace orv
