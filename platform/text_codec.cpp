// SPDX-License-Identifier: GPL-3.0-or-later
// SPDX-FileCopyrightText: 2026 Quillant <metronom@quillant.hu>

#include "platform/text_codec.h"

#include <QChar>
#include <algorithm>
#include <array>
#include <cerrno>
#include <iconv.h>
#include <utility>
#include <vector>

namespace orv {
namespace {

// Converts with iconv; empty when a character cannot be converted.
std::optional<std::string> Convert(const char* to, const char* from, const char* data,
                                   size_t size) {
    iconv_t cd = iconv_open(to, from);
    // iconv_open's failure value is (iconv_t)-1.
    if (cd == reinterpret_cast<iconv_t>(-1)) // NOLINT(performance-no-int-to-ptr)
        return std::nullopt;
    std::string out;
    std::vector<char> buffer(4 * size + 16);
    char* in = const_cast<char*>(data);
    size_t inLeft = size;
    bool ok = true;
    while (inLeft > 0) {
        char* outPtr = buffer.data();
        size_t outLeft = buffer.size();
        const size_t rc = iconv(cd, &in, &inLeft, &outPtr, &outLeft);
        out.append(buffer.data(), buffer.size() - outLeft);
        if (rc == static_cast<size_t>(-1) && errno != E2BIG) {
            ok = false;
            break;
        }
    }
    iconv_close(cd);
    if (!ok)
        return std::nullopt;
    return out;
}

// The upper half of Windows-1250 in Unicode, built once; the five bytes the code
// page leaves undefined show as U+FFFD, so that no text is lost around them.
const std::array<char16_t, 128>& UpperHalf() {
    static const std::array<char16_t, 128> table = [] {
        std::array<char16_t, 128> t{};
        for (std::size_t i = 0; i < t.size(); ++i) {
            const char byte = static_cast<char>(0x80 + i);
            const auto utf8 = Convert("UTF-16LE", "WINDOWS-1250", &byte, 1);
            t[i] = utf8 && utf8->size() == 2
                       ? static_cast<char16_t>(static_cast<unsigned char>((*utf8)[0]) |
                                               (static_cast<unsigned char>((*utf8)[1]) << 8))
                       : u'\uFFFD';
        }
        return t;
    }();
    return table;
}

} // namespace

QString FromCp1250(std::string_view bytes) {
    QString text;
    text.reserve(static_cast<qsizetype>(bytes.size()));
    for (char c : bytes) {
        const auto u = static_cast<unsigned char>(c);
        text.append(QChar(u < 0x80 ? char16_t{u} : UpperHalf()[u - 0x80]));
    }
    return text;
}

std::optional<std::string> ToCp1250(const QString& text) {
    // toUtf8() would turn a lone surrogate into a replacement character.
    if (!text.isValidUtf16())
        return std::nullopt;
    const QByteArray utf8 = text.toUtf8();
    return Convert("WINDOWS-1250", "UTF-8", utf8.constData(), static_cast<size_t>(utf8.size()));
}

std::string ToCp1250Lossy(const QString& text) {
    // The characters of the upper half with their bytes, by character; the
    // bytes the code page leaves undefined are not in it.
    static const auto byCharacter = [] {
        std::vector<std::pair<char16_t, char>> table;
        for (std::size_t i = 0; i < UpperHalf().size(); ++i)
            if (UpperHalf()[i] != u'\uFFFD')
                table.emplace_back(UpperHalf()[i], static_cast<char>(0x80 + i));
        std::sort(table.begin(), table.end());
        return table;
    }();
    std::string bytes;
    bytes.reserve(static_cast<std::size_t>(text.size()));
    for (qsizetype i = 0; i < text.size(); ++i) {
        const char16_t c = text[i].unicode();
        if (c < 0x80) {
            bytes.push_back(static_cast<char>(c));
            continue;
        }
        // A character beyond the 16-bit range is one character too.
        if (QChar::isHighSurrogate(c) && i + 1 < text.size() && text[i + 1].isLowSurrogate())
            ++i;
        const auto found = std::lower_bound(byCharacter.begin(), byCharacter.end(), c,
                                            [](const std::pair<char16_t, char>& entry,
                                               char16_t wanted) { return entry.first < wanted; });
        bytes.push_back(found != byCharacter.end() && found->first == c ? found->second : '?');
    }
    return bytes;
}

std::string LocaleTextAsCp1250(std::string_view localeText) {
    return ToCp1250Lossy(
        QString::fromLocal8Bit(localeText.data(), static_cast<qsizetype>(localeText.size())));
}

} // namespace orv
