// SPDX-License-Identifier: GPL-3.0-or-later
// SPDX-FileCopyrightText: 2026 Quillant <metronom@quillant.hu>

#pragma once

#include <array>
#include <string>
#include <string_view>

namespace orv {

// A name in the form in which names compare without regard to case: every
// Windows-1250 letter that has an upper-case partner in the code page is
// replaced by it (a-z, and also á, ő, ű, š, ž, ł, ą, ...), every other byte
// stays. Rock and ROCK, Ő and ő fold to the same bytes.
std::string FoldName(std::string_view name);
// The folded form of every byte, for loops over many names.
const std::array<char, 256>& FoldTable();

} // namespace orv
