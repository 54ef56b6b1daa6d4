// SPDX-License-Identifier: GPL-3.0-or-later
// SPDX-FileCopyrightText: 2026 Quillant <metronom@quillant.hu>

#include "core/int_conversion.h"

#include "core/errors.h"

namespace orv {
namespace {

int HexDigitValue(char c) {
    if (c >= '0' && c <= '9')
        return c - '0';
    if (c >= 'A' && c <= 'F')
        return c - 'A' + 10;
    if (c >= 'a' && c <= 'f')
        return c - 'a' + 10;
    return -1;
}

// Reads the hexadecimal digits from pos to the end as a 32-bit pattern.
std::optional<std::uint32_t> ParseHexPattern(const std::string& text, std::size_t pos) {
    if (pos == text.size())
        return std::nullopt;
    std::uint32_t pattern = 0;
    int significantDigits = 0;
    for (; pos < text.size(); ++pos) {
        const int digit = HexDigitValue(text[pos]);
        if (digit < 0)
            return std::nullopt;
        if (pattern != 0 || digit != 0) {
            if (++significantDigits > 8)
                return std::nullopt;
        }
        pattern = (pattern << 4) | static_cast<std::uint32_t>(digit);
    }
    return pattern;
}

// Reads the decimal digits from pos to the end as a magnitude, refusing any
// magnitude beyond what a signed 32-bit number can carry with that sign.
std::optional<std::int64_t> ParseDecimalMagnitude(const std::string& text, std::size_t pos,
                                                  std::int64_t limit) {
    if (pos == text.size())
        return std::nullopt;
    std::int64_t magnitude = 0;
    for (; pos < text.size(); ++pos) {
        const char c = text[pos];
        if (c < '0' || c > '9')
            return std::nullopt;
        magnitude = magnitude * 10 + (c - '0');
        if (magnitude > limit)
            return std::nullopt;
    }
    return magnitude;
}

} // namespace

std::optional<std::int32_t> TryStrToInt(const std::string& text) {
    std::size_t pos = 0;
    while (pos < text.size() && text[pos] == ' ')
        ++pos;
    bool negative = false;
    if (pos < text.size() && (text[pos] == '+' || text[pos] == '-')) {
        negative = text[pos] == '-';
        ++pos;
    }

    std::size_t hexStart = std::string::npos;
    if (pos < text.size() && (text[pos] == '$' || text[pos] == 'x' || text[pos] == 'X'))
        hexStart = pos + 1;
    else if (pos + 1 < text.size() && text[pos] == '0' &&
             (text[pos + 1] == 'x' || text[pos + 1] == 'X'))
        hexStart = pos + 2;

    if (hexStart != std::string::npos) {
        const auto pattern = ParseHexPattern(text, hexStart);
        if (!pattern)
            return std::nullopt;
        // Negation works on the 32-bit pattern, as two's complement does:
        // "-$80000000" stays -2147483648 and "-$FFFFFFFF" gives 1.
        const auto magnitude = static_cast<std::int64_t>(*pattern);
        return WrapToInt32(negative ? -magnitude : magnitude);
    }

    const std::int64_t limit = negative ? 2147483648LL : 2147483647LL;
    const auto magnitude = ParseDecimalMagnitude(text, pos, limit);
    if (!magnitude)
        return std::nullopt;
    return static_cast<std::int32_t>(negative ? -*magnitude : *magnitude);
}

std::int32_t StrToInt(const std::string& text) {
    const auto value = TryStrToInt(text);
    if (!value)
        throw EConvertError(text);
    return *value;
}

} // namespace orv
