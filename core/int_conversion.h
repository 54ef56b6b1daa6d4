// SPDX-License-Identifier: GPL-3.0-or-later
// SPDX-FileCopyrightText: 2026 Quillant <metronom@quillant.hu>

#pragma once

#include <cstdint>
#include <optional>
#include <string>

namespace orv {

// The one rule by which typed and stored whole numbers are read: leading
// spaces (code 32 only), one optional sign, then decimal digits or a
// hexadecimal number after "$", "x", "X", "0x" or "0X", and nothing after.
// Decimal numbers must fit 32 bits signed; hexadecimal numbers may have up to
// 8 significant digits and are read as a 32-bit pattern, so 80000000 to
// FFFFFFFF are negative, and a "-" negates that value within 32 bits.
// Throws EConvertError naming the text when it is not such a number.
std::int32_t StrToInt(const std::string& text);

// The same rule without an exception: empty when the text is not a number.
std::optional<std::int32_t> TryStrToInt(const std::string& text);

// The low 32 bits of a number read as a signed 32-bit number, the way 32-bit
// arithmetic wraps around, without an overflow on the way.
constexpr std::int32_t WrapToInt32(std::int64_t value) {
    return static_cast<std::int32_t>(static_cast<std::uint32_t>(value & 0xFFFF'FFFF));
}

} // namespace orv
