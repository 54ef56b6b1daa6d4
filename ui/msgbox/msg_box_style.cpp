// SPDX-License-Identifier: GPL-3.0-or-later
// SPDX-FileCopyrightText: 2026 Quillant <metronom@quillant.hu>

#include "ui/msgbox/msg_box_style.h"

#include <array>

namespace orv {
namespace {

constexpr std::int32_t SetForeground = 0x10000;
// Each default button after the first adds this much to the style.
constexpr std::int32_t DefaultButtonStep = 0x100;

// The button sets by their value: OK, OK/Cancel, Abort/Retry/Ignore,
// Yes/No/Cancel, Yes/No, Retry/Cancel.
constexpr std::array<std::string_view, 6> ButtonSets = {"o", "oc", "ari", "ync", "yn", "rc"};

} // namespace

std::optional<MsgBoxStyle> DecodeMsgBoxStyle(std::int32_t style) {
    MsgBoxStyle decoded;
    if (style >= SetForeground) {
        decoded.setForeground = true;
        style -= SetForeground;
    }
    for (const int button : {4, 3, 2}) {
        const std::int32_t value = (button - 1) * DefaultButtonStep;
        if (style >= value) {
            decoded.defaultButton = button;
            style -= value;
            break;
        }
    }
    for (const MsgBoxIcon icon :
         {MsgBoxIcon::Asterisk, MsgBoxIcon::Exclamation, MsgBoxIcon::Question, MsgBoxIcon::Hand}) {
        const auto value = static_cast<std::int32_t>(icon);
        if (style >= value) {
            decoded.icon = icon;
            style -= value;
            break;
        }
    }
    if (style < 0 || style >= static_cast<std::int32_t>(ButtonSets.size()))
        return std::nullopt;
    decoded.letters = ButtonSets[static_cast<std::size_t>(style)];
    return decoded;
}

} // namespace orv
