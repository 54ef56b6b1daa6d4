#include "store/split_delimited.h"

namespace orv {
namespace {

constexpr char Quote = '"';

bool IsSeparatorBlank(char c) {
    const auto code = static_cast<unsigned char>(c);
    return code >= 1 && code <= 32;
}

} // namespace

void SplitDelimited(char delimiter, std::string_view text, std::vector<std::string>& list) {
    list.clear();
    text = text.substr(0, text.find('\0'));
    std::size_t at = 0;
    const auto skipBlanks = [&] {
        while (at < text.size() && IsSeparatorBlank(text[at]))
            ++at;
    };
    skipBlanks();
    while (at < text.size()) {
        std::string field;
        if (text[at] == Quote) {
            for (++at; at < text.size(); ++at) {
                if (text[at] == Quote) {
                    ++at;
                    if (at == text.size() || text[at] != Quote)
                        break;
                }
                field.push_back(text[at]);
            }
        } else {
            const std::size_t start = at;
            while (at < text.size() && text[at] != delimiter && !IsSeparatorBlank(text[at]))
                ++at;
            field.assign(text.substr(start, at - start));
        }
        list.push_back(std::move(field));
        skipBlanks();
        if (at < text.size() && text[at] == delimiter) {
            if (at + 1 == text.size())
                list.emplace_back();
            ++at;
            skipBlanks();
        }
    }
}

} // namespace orv
