// SPDX-License-Identifier: GPL-3.0-or-later
// SPDX-FileCopyrightText: 2026 Quillant <metronom@quillant.hu>

#pragma once

#include "core/message_dialog.h"

namespace orv {

// The program's questions and messages shown through its own message dialog
// (ShowMsgBox), always silent.
class MsgBoxMessageDialog final : public MessageDialog {
public:
    int show(const std::string& text, const std::string& caption, std::int32_t style) override;
};

} // namespace orv
