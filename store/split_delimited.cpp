// SPDX-License-Identifier: GPL-3.0-or-later
// SPDX-FileCopyrightText: 2026 Quillant <metronom@quillant.hu>

#include "store/split_delimited.h"

namespace orv {
namespace {

constexpr char Quote = '"';

bool IsSeparatorBlank(char c) {
    const auto code = static_cast<unsigned char>(c);
    return code >= 1 && code <= 32;
}

std::size_t SkipBlanks(std::string_view text, std::size_t at) {
    while (at < text.size() && IsSeparatorBlank(text[at]))
        ++at;
    return at;
}

// The field that starts with the quote at text[at]: up to the next lone
// quote, two quotes standing for one; at moves past the closing quote.
std::string QuotedField(std::string_view text, std::size_t& at) {
    std::string field;
    for (++at; at < text.size(); ++at) {
        if (text[at] == Quote) {
            ++at;
            if (at == text.size() || text[at] != Quote)
                break;
        }
        field.push_back(text[at]);
    }
    return field;
}

// The field from text[at] up to the delimiter, a blank or the end.
std::string PlainField(std::string_view text, std::size_t& at, char delimiter) {
    const std::size_t start = at;
    while (at < text.size() && text[at] != delimiter && !IsSeparatorBlank(text[at]))
        ++at;
    return std::string(text.substr(start, at - start));
}

} // namespace

void SplitDelimited(char delimiter, std::string_view text, std::vector<std::string>& list,
                    std::size_t maxFields) {
    list.clear();
    text = text.substr(0, text.find('\0'));
    std::size_t at = SkipBlanks(text, 0);
    while (at < text.size() && list.size() < maxFields) {
        list.push_back(text[at] == Quote ? QuotedField(text, at) : PlainField(text, at, delimiter));
        at = SkipBlanks(text, at);
        if (at < text.size() && text[at] == delimiter) {
            if (at + 1 == text.size() && list.size() < maxFields)
                list.emplace_back();
            at = SkipBlanks(text, at + 1);
        }
    }
}

} // namespace orv
