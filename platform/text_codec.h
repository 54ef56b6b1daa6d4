// SPDX-License-Identifier: GPL-3.0-or-later
// SPDX-FileCopyrightText: 2026 Quillant <metronom@quillant.hu>

#pragma once

#include <QString>
#include <optional>
#include <string>
#include <string_view>

namespace orv {

// Text inside the program is 8-bit Windows-1250; widgets show Unicode. These
// convert at the widget boundary and nowhere else.
QString FromCp1250(std::string_view bytes);
// Empty when the text holds a character Windows-1250 cannot hold, a lone
// UTF-16 surrogate (which a paste can carry) included: nothing is changed on
// the way in silently.
std::optional<std::string> ToCp1250(const QString& text);

// Text as Windows-1250, one byte per character, each character the code page
// cannot hold written as '?', as the system's 8-bit functions give it.
std::string ToCp1250Lossy(const QString& text);

// Text in the locale's encoding (file names, the system's messages; UTF-8
// here) as Windows-1250 for a message, as ToCp1250Lossy writes it.
std::string LocaleTextAsCp1250(std::string_view localeText);

} // namespace orv
