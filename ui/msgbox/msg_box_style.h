// SPDX-License-Identifier: GPL-3.0-or-later
// SPDX-FileCopyrightText: 2026 Quillant <metronom@quillant.hu>

#pragma once

#include "platform/msg_sound.h"

#include <cstdint>
#include <optional>
#include <string_view>

namespace orv {

// A message-box style value taken apart: the caller passes the system message
// box's style values, and the dialog is built from these four parts.
struct MsgBoxStyle {
    bool setForeground = false;
    int defaultButton = 1; // 1 to 4
    MsgBoxIcon icon = MsgBoxIcon::None;
    std::string_view letters; // the button set, one letter a button
};

// Takes the parts off by thresholds in a fixed order (foreground flag, default
// button, icon, button set). A value that is not such a sum has no button set
// left over and gives nothing, so that a wrong style shows no dialog at all.
std::optional<MsgBoxStyle> DecodeMsgBoxStyle(std::int32_t style);

} // namespace orv
