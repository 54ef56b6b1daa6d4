// SPDX-License-Identifier: GPL-3.0-or-later
// SPDX-FileCopyrightText: 2026 Quillant <metronom@quillant.hu>

#pragma once

#include <cstddef>
#include <limits>
#include <string>
#include <string_view>
#include <vector>

namespace orv {

// Splits a delimited text into fields: blanks and control characters (codes
// 1 to 32) separate fields like the delimiter and are skipped around it; a
// field that starts with a double quote runs to the next lone double quote,
// two double quotes in a row standing for one; a delimiter at the very end
// adds one empty field. The text ends at its first zero byte. The list is
// emptied first. So "4,4,120,1", "4, 4, 120, 1" and "4 4 120 1" give the same
// four fields, "4,,120" gives an empty middle field and "" gives none.
// Splitting stops once the list holds maxFields fields, so that a reader that
// needs only the first few fields of a long text pays only for those.
void SplitDelimited(char delimiter, std::string_view text, std::vector<std::string>& list,
                    std::size_t maxFields = std::numeric_limits<std::size_t>::max());

} // namespace orv
