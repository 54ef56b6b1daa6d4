#include "store/name_fold.h"

#include "platform/text_codec.h"

#include <array>

namespace orv {
namespace {

// The upper-case partner of each byte, taken from Unicode's case mapping of
// the byte's character; a byte keeps itself when its upper case is not in
// the code page (ß, µ) or is more than one character.
std::array<char, 256> BuildFoldTable() {
    std::array<char, 256> table{};
    for (int b = 0; b < 256; ++b) {
        const char byte = static_cast<char>(b);
        table[static_cast<std::size_t>(b)] = byte;
        const QString text = FromCp1250(std::string_view(&byte, 1));
        const QString upper = text.toUpper();
        if (upper == text || upper.size() != 1)
            continue;
        const auto back = ToCp1250(upper);
        if (back && back->size() == 1)
            table[static_cast<std::size_t>(b)] = (*back)[0];
    }
    return table;
}

} // namespace

std::string FoldName(std::string_view name) {
    static const std::array<char, 256> table = BuildFoldTable();
    std::string folded(name);
    for (char& c : folded)
        c = table[static_cast<unsigned char>(c)];
    return folded;
}

} // namespace orv
