// SPDX-License-Identifier: GPL-3.0-or-later
// SPDX-FileCopyrightText: 2026 Quillant <metronom@quillant.hu>

// The answer's verdict, apart from the HTML parser, so that the window judges
// an answer without loading the parser.

#include "update/answer_page.h"

namespace orv {
namespace {

// True when the characters from position on (counted from 1) are exactly
// word.
bool WordAt(std::string_view text, std::size_t position, std::string_view word) {
    return position >= 1 && text.size() >= position - 1 + word.size() &&
           text.substr(position - 1, word.size()) == word;
}

} // namespace

UpdateVerdict JudgeBodyOuterHtml(std::string_view outerHtml) {
    if (WordAt(outerHtml, 9, "YES"))
        return UpdateVerdict::Yes;
    if (WordAt(outerHtml, 9, "NO"))
        return UpdateVerdict::No;
    return UpdateVerdict::Failed;
}

} // namespace orv
