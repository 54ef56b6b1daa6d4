/*
 * Splits a numeric message box style by subtracting its parts from the largest down: foreground
 * flag, default button, icon. What remains has to be the index of a button set, else there is no
 * result.
 */
#include "msg_box_style.h"

#include <array>

namespace orv {
namespace {

constexpr std::int32_t SetForeground = 0x10000;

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
    // For 0x124, 0x100 gives button 2, 0x20 the icon and the remaining 4 "yn". Ascending values
    // would match too early.
    for (const int button : {4, 3, 2}) {
        const std::int32_t value = (button - 1) * 0x100;
        if (style >= value) {
            decoded.defaultButton = button;
            style -= value;
            break;
        }
    }
    for (const int icon : {0x40, 0x30, 0x20, 0x10}) {
        if (style >= icon) {
            decoded.icon = icon;
            style -= icon;
            break;
        }
    }
    if (style < 0 || style >= static_cast<std::int32_t>(ButtonSets.size()))
        return std::nullopt;
    decoded.letters = ButtonSets[static_cast<std::size_t>(style)];
    return decoded;
}

} // namespace orv
