// SPDX-License-Identifier: GPL-3.0-or-later
// SPDX-FileCopyrightText: 2026 Quillant <metronom@quillant.hu>

#include "update/answer_page.h"

#include "core/errors.h"
#include "platform/text_codec.h"
#include "update/html_serializer.h"

#include <QString>
#include <algorithm>
#include <utility>
#include <vector>

namespace orv {
namespace {

constexpr std::string_view Utf8ByteOrderMark = "\xEF\xBB\xBF";

// UTF-8 to 8-bit text, one byte per character: Windows-1250 where the code
// page holds the character, "?" where it does not.
std::string EightBit(const std::string& utf8) {
    return ToCp1250Lossy(QString::fromUtf8(utf8.data(), static_cast<qsizetype>(utf8.size())));
}

} // namespace

std::optional<std::string> BodyOuterHtmlOf(std::string_view pageBytes, const ParseBudget& budget) {
    using Clock = std::chrono::steady_clock;
    const auto deadline = Clock::now() + budget.maxTime;
    // The byte order mark says how the page is encoded and is no part of it.
    if (pageBytes.substr(0, Utf8ByteOrderMark.size()) == Utf8ByteOrderMark)
        pageBytes.remove_prefix(Utf8ByteOrderMark.size());
    auto document = ParsedDocument::Parse(pageBytes, budget, deadline);
    if (!document)
        return std::nullopt;
    const GumboNode* body = BodyOf(document->document());
    if (!body)
        throw Error("The loaded page has no body element");
    const auto outer = OuterHtml(*body, [&](std::size_t written) {
        return written <= budget.maxOutputBytes && !budget.cancelled() && Clock::now() <= deadline;
    });
    // The parsed document is let go before the text is converted, so that
    // the two are never held at once.
    document.reset();
    if (!outer)
        return std::nullopt;
    return EightBit(*outer);
}

} // namespace orv
