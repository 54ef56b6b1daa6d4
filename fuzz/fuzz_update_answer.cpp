// SPDX-License-Identifier: GPL-3.0-or-later
// SPDX-FileCopyrightText: 2026 Quillant <metronom@quillant.hu>

// The update service's answer, from its bytes to the verdict, as the hidden
// browser's reading thread reads it: the leading byte order mark dropped, the
// HTML5 parse and the writing out within their budget, the body's outer HTML
// as 8-bit text and the position test. Any bytes must give a verdict without
// a crash, a leak or undefined behaviour, the outer HTML must be well formed
// as the check reads it, and a byte order mark put before the page must
// change nothing.

#include "update/answer_page.h"

#include <cstdint>
#include <cstdlib>

using namespace orv;

namespace {

constexpr std::string_view ByteOrderMark = "\xEF\xBB\xBF";

void Require(bool condition) {
    if (!condition)
        std::abort();
}

bool StartsWith(const std::string& text, std::string_view prefix) {
    return text.compare(0, prefix.size(), prefix) == 0;
}

// The characters from position on, counted from 1; empty past the end.
std::string_view At(const std::string& text, std::size_t position, std::size_t length) {
    return position - 1 < text.size() ? std::string_view(text).substr(position - 1, length)
                                      : std::string_view();
}

bool EndsWith(const std::string& text, std::string_view suffix) {
    return text.size() >= suffix.size() &&
           text.compare(text.size() - suffix.size(), suffix.size(), suffix) == 0;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    // The hidden browser never reads more than a megabyte.
    if (size > (std::size_t{1} << 20))
        return 0;
    const std::string_view page(reinterpret_cast<const char*>(data), size);
    const auto outer = BodyOuterHtmlOf(page);
    if (!outer)
        return 0;
    Require((StartsWith(*outer, "<body") && EndsWith(*outer, "</body>")) ||
            (StartsWith(*outer, "<frameset") && EndsWith(*outer, "</frameset>")));
    for (std::size_t i = 0; i < outer->size(); ++i)
        Require((*outer)[i] != '\n' || (i > 0 && (*outer)[i - 1] == '\r'));
    const UpdateVerdict verdict = JudgeBodyOuterHtml(*outer);
    Require((verdict == UpdateVerdict::Yes) == (At(*outer, 9, 3) == "YES"));
    Require((verdict == UpdateVerdict::No) ==
            (At(*outer, 9, 3) != "YES" && At(*outer, 9, 2) == "NO"));

    if (!page.starts_with(ByteOrderMark)) {
        const auto marked = BodyOuterHtmlOf(std::string(ByteOrderMark) + std::string(page));
        // Either read may run out of its time budget on its own.
        Require(!marked || *marked == *outer);
    }
    return 0;
}
