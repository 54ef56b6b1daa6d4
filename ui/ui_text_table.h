#pragma once

#include <string>
#include <vector>

namespace orv {

// Splits the bytes of a text file into lines: a line ends at CR, LF, a pair
// CR LF, or NUL; a NUL ends the whole text. A break at the very end adds no
// empty line, while LF CR is two breaks with an empty line between them.
// Bytes are kept as they are (no code page conversion, no byte-order mark).
std::vector<std::string> SplitUiTextLines(const std::string& bytes);

// The texts the user reads (captions, messages, button captions, the title),
// held as Windows-1250 bytes and addressed by line number, so that the program
// is translated by editing one plain text file. Starts with the 26 built-in
// Hungarian texts; loading a file replaces them as a whole.
class UiTextTable {
public:
    // The 26 built-in texts, indices 0 to 25.
    UiTextTable();
    explicit UiTextTable(std::vector<std::string> texts);

    // Text n, counted from 0; throws EListError(n) when there is no such line.
    const std::string& Text(int n) const;
    int Count() const { return static_cast<int>(texts_.size()); }

    // Replaces the texts by the lines of the file. The file is read whole and
    // closed before the lines are taken. Throws EFOpenError naming the full
    // path and the system's reason when the file cannot be opened or read;
    // the texts are then left as they were.
    void LoadFromFile(const std::string& path);

private:
    std::vector<std::string> texts_;
};

} // namespace orv
