#pragma once

#include <QString>
#include <optional>
#include <string>

namespace orv {

// Text inside the program is 8-bit Windows-1250; widgets show Unicode. These
// convert at the widget boundary and nowhere else.
QString FromCp1250(const std::string& bytes);
// Empty when the text holds a character Windows-1250 cannot hold.
std::optional<std::string> ToCp1250(const QString& text);

} // namespace orv
