// SPDX-License-Identifier: GPL-3.0-or-later
// SPDX-FileCopyrightText: 2026 Quillant <metronom@quillant.hu>

#pragma once

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

namespace orv {

// Splits the bytes of a text file into lines: a line ends at CR, LF, a pair
// CR LF, or NUL; a NUL ends the whole text. A break at the very end adds no
// empty line, while LF CR is two breaks with an empty line between them.
// Bytes are kept as they are (no code page conversion, no byte-order mark).
std::vector<std::string> SplitUiTextLines(std::string_view bytes);

// The texts the user reads (captions, messages, button captions, the title),
// held as Windows-1250 bytes and addressed by line number, so that the program
// is translated by editing one plain text file. Starts with the 26 built-in
// Hungarian texts; loading a file replaces them as a whole.
//
// The table keeps the file's bytes once and remembers where every 32nd line
// starts, so a file of a million short lines costs little more than its own
// size; a text is found by walking at most 31 lines from the nearest mark.
class UiTextTable {
public:
    // The 26 built-in texts, indices 0 to 25.
    UiTextTable();
    // The given texts, which hold no line breaks.
    explicit UiTextTable(const std::vector<std::string>& texts);

    // Text n, counted from 0, valid while the table is unchanged; throws
    // EListError(n) when there is no such line.
    std::string_view Text(int n) const;
    int Count() const { return count_; }

    // Replaces the texts by the lines of the file. The file is read whole and
    // closed before the lines are taken. Throws EFOpenError naming the full
    // path and the system's reason when the file cannot be opened or read;
    // the texts are then left as they were.
    void LoadFromFile(const std::string& path);

private:
    static constexpr int LinesPerMark = 32;

    void takeLines(std::string bytes);

    std::string bytes_;
    std::vector<std::size_t> marks_; // start of lines 0, 32, 64, ...
    int count_ = 0;
};

} // namespace orv
