#pragma once

#include "update/budgeted_parse.h"

#include <optional>
#include <string>
#include <string_view>

namespace orv {

// The outer HTML of the body element of a page, read as HTML5 from its bytes
// (UTF-8), as 8-bit text: one byte per character, Windows-1250 where the code
// page holds the character and "?" where it does not, each line break CR LF.
// Empty when the parse ran out of its budget. Throws Error when the document
// has no body element.
std::optional<std::string> BodyOuterHtmlOf(std::string_view pageBytes, ParseBudget budget = {});

// What the update service's answer says.
enum class UpdateVerdict { Yes, No, Failed };

// True when the 1-based characters from position on are exactly word.
bool WordAt(std::string_view text, std::size_t position, std::string_view word);

// "YES" at positions 9 to 11: a newer version; otherwise "NO" at 9 and 10: no
// newer version; otherwise the check failed. Case matters; what follows the
// word does not.
UpdateVerdict JudgeBodyOuterHtml(std::string_view outerHtml);

} // namespace orv
