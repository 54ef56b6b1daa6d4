// SPDX-License-Identifier: GPL-3.0-or-later
// SPDX-FileCopyrightText: 2026 Quillant <metronom@quillant.hu>

#include "store/name_fold.h"

#include "platform/text_codec.h"

#include <QHash>
#include <array>

namespace orv {
namespace {

// The upper-case partner of each byte, taken from Unicode's simple case
// mapping of the byte's character; a byte keeps itself when its upper case is
// not in the code page (ß, µ). The five bytes the code page leaves undefined
// read as U+FFFD, which has no case.
std::array<char, 256> BuildFoldTable() {
    std::array<char16_t, 256> unicode{};
    QHash<char16_t, char> byteOf;
    for (int b = 0; b < 256; ++b) {
        const char byte = static_cast<char>(b);
        unicode[static_cast<std::size_t>(b)] =
            FromCp1250(std::string_view(&byte, 1)).at(0).unicode();
        byteOf.insert(unicode[static_cast<std::size_t>(b)], byte);
    }
    std::array<char, 256> table{};
    for (int b = 0; b < 256; ++b) {
        const char16_t own = unicode[static_cast<std::size_t>(b)];
        const char16_t upper = QChar(own).toUpper().unicode();
        table[static_cast<std::size_t>(b)] =
            upper == own ? static_cast<char>(b) : byteOf.value(upper, static_cast<char>(b));
    }
    return table;
}

} // namespace

const std::array<char, 256>& FoldTable() {
    static const std::array<char, 256> table = BuildFoldTable();
    return table;
}

std::string FoldName(std::string_view name) {
    const auto& table = FoldTable();
    std::string folded(name);
    for (char& c : folded)
        c = table[static_cast<unsigned char>(c)];
    return folded;
}

} // namespace orv
