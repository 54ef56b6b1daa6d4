#include "update/answer_page.h"

#include "core/errors.h"
#include "platform/text_codec.h"
#include "update/html_serializer.h"

#include <QString>

namespace orv {
namespace {

// UTF-8 to 8-bit text, one byte per character.
std::string EightBit(const std::string& utf8) {
    const QString text = QString::fromUtf8(utf8);
    if (auto whole = ToCp1250(text))
        return *std::move(whole);
    std::string out;
    out.reserve(static_cast<std::size_t>(text.size()));
    for (qsizetype i = 0; i < text.size(); ++i) {
        const qsizetype length =
            text[i].isHighSurrogate() && i + 1 < text.size() && text[i + 1].isLowSurrogate() ? 2
                                                                                             : 1;
        const auto one = ToCp1250(text.mid(i, length));
        out += one && one->size() == 1 ? (*one)[0] : '?';
        i += length - 1;
    }
    return out;
}

} // namespace

std::optional<std::string> BodyOuterHtmlOf(std::string_view pageBytes, ParseBudget budget) {
    const auto document = ParsedDocument::Parse(pageBytes, budget);
    if (!document)
        return std::nullopt;
    const GumboNode* body = BodyOf(document->document());
    if (!body)
        throw Error("The loaded page has no body element");
    return EightBit(OuterHtml(*body));
}

bool WordAt(std::string_view text, std::size_t position, std::string_view word) {
    return position >= 1 && text.size() >= position - 1 + word.size() &&
           text.substr(position - 1, word.size()) == word;
}

UpdateVerdict JudgeBodyOuterHtml(std::string_view outerHtml) {
    if (WordAt(outerHtml, 9, "YES"))
        return UpdateVerdict::Yes;
    if (WordAt(outerHtml, 9, "NO"))
        return UpdateVerdict::No;
    return UpdateVerdict::Failed;
}

} // namespace orv
