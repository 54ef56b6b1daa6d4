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

} // namespace orv
