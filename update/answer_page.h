// SPDX-License-Identifier: GPL-3.0-or-later
// SPDX-FileCopyrightText: 2026 Quillant <metronom@quillant.hu>

#pragma once

#include "update/budgeted_parse.h"

#include <optional>
#include <string>
#include <string_view>

namespace orv {

// The outer HTML of the body element of a page, read as HTML5 from its bytes
// (UTF-8; a leading byte order mark is dropped, as a browser drops it), as
// 8-bit text: one byte per character, Windows-1250 where the code page holds
// the character and "?" where it does not, each line break CR LF. Empty when
// the read ran out of its budget or was cancelled. Throws Error when the
// document has no body element.
std::optional<std::string> BodyOuterHtmlOf(std::string_view pageBytes,
                                           const ParseBudget& budget = {});

// What the update service's answer says.
enum class UpdateVerdict { Yes, No, Failed };

// The update check's rule, the one place it is written: "YES" at positions 9
// to 11 (counted from 1): a newer version; otherwise "NO" at 9 and 10: no
// newer version; otherwise the check failed. Case matters; what follows the
// word does not.
UpdateVerdict JudgeBodyOuterHtml(std::string_view outerHtml);

} // namespace orv
