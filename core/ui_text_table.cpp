// SPDX-License-Identifier: GPL-3.0-or-later
// SPDX-FileCopyrightText: 2026 Quillant <metronom@quillant.hu>

#include "core/ui_text_table.h"

#include "core/errors.h"
#include "core/whole_file.h"

#include <algorithm>
#include <utility>

namespace orv {
namespace {
// The texts the window carries before a language file is loaded, in
// Windows-1250, by index. A few of them are spelt without ő and ű
// ("Hangero", "Muveletek"), as the window has always carried them before its
// texts are loaded; the shipped language file has the full spellings.
std::vector<std::string> BuiltInTexts() {
    return {
        "Gyakori temp\xF3jelz\xE9sek a zen\351ben",                                         // 0
        "Temp\xF3:",                                                                        // 1
        "\xDCtemmutat\xF3:",                                                                // 2
        "Hangero:",                                                                         // 3
        "Jelenlegi \xFCtembe\xE1ll\xEDt\xE1s ment\xE9se:",                                  // 4
        "N\xE9v:",                                                                          // 5
        "Ment\xE9s",                                                                        // 6
        "Muveletek",                                                                        // 7
        "Friss\xEDt\xE9s let\xF6lt\xE9se",                                                  // 8
        "Kijel\xF6lt \xFCtembe\xE1ll\xEDt\xE1s t\xF6rl\xE9se (Del)",                        // 9
        "\xDCtembe\xE1ll\xEDt\xE1sok kiment\xE9se",                                         // 10
        "\xDCtembe\xE1ll\xEDt\xE1sok bet\xF6lt\xE9se",                                      // 11
        "Mentett \xFCtembe\xE1ll\xEDt\xE1sok:",                                             // 12
        "Orvanto metron\xF3m \x96 Copyright \xA9 2011 Quillant",                            // 13
        "\xCDrja be a nevet, ami alatt az \xFCtembe\xE1ll\xEDt\xE1st menteni szeretn\xE9!", // 14
        "Ilyen nevu mentett \xFCtembe\xE1ll\xEDt\xE1s m\xE1r l\xE9tezik!",                  // 15
        "Jel\xF6lje ki elosz\xF6r a t\xF6rlendo elemet a list\341b\xF3l!",                  // 16
        "Biztosan t\xF6r\xF6lni szeretn\xE9 ezt a mentett be\xE1ll\xEDt\xE1st:",            // 17
        "Nincsenek mentett \xFCtembe\xE1ll\xEDt\xE1sok!",                                   // 18
        "Nincs jogosults\xE1ga erre a helyre adatot menteni!",                              // 19
        "A bet\xF6lteni k\xEDv\xE1nt f\xE1jl nem \xE9rv\xE9nyes form\xE1tum\xFA!",          // 20
        // NOLINTNEXTLINE(bugprone-suspicious-missing-comma): one text in two pieces
        "Szeretn\xE9 fel\xFCl\xEDrni az esetleges azonos nevu \xFCtembe\xE1ll\xEDt\xE1sokat a "
        "bet\xF6lt\xF6ttekkel?", // 21
        "Rendben",               // 22
        "Igen",                  // 23
        "Nem",                   // 24
        "Orvanto",               // 25
    };
}

bool EndsLine(char c) {
    return c == '\r' || c == '\n' || c == '\0';
}

// The end of the line starting at pos, and the start of the next one.
std::size_t LineEnd(std::string_view bytes, std::size_t pos) {
    while (pos < bytes.size() && !EndsLine(bytes[pos]))
        ++pos;
    return pos;
}

std::size_t NextLine(std::string_view bytes, std::size_t end) {
    if (end < bytes.size() && bytes[end] == '\r')
        ++end;
    if (end < bytes.size() && bytes[end] == '\n')
        ++end;
    return end;
}

// The text up to its first NUL.
std::string_view UpToNul(std::string_view bytes) {
    return bytes.substr(0, std::min(bytes.find('\0'), bytes.size()));
}

} // namespace

std::vector<std::string> SplitUiTextLines(std::string_view bytes) {
    bytes = UpToNul(bytes);
    std::vector<std::string> lines;
    for (std::size_t pos = 0; pos < bytes.size();) {
        const std::size_t end = LineEnd(bytes, pos);
        lines.emplace_back(bytes.substr(pos, end - pos));
        pos = NextLine(bytes, end);
    }
    return lines;
}

UiTextTable::UiTextTable()
    : UiTextTable(BuiltInTexts()) {}

UiTextTable::UiTextTable(const std::vector<std::string>& texts) {
    std::string bytes;
    for (const std::string& text : texts)
        bytes += text + '\n';
    takeLines(std::move(bytes));
}

std::string_view UiTextTable::Text(int n) const {
    if (n < 0 || n >= count_)
        throw EListError(n);
    const std::string_view bytes(bytes_);
    std::size_t pos = marks_[static_cast<std::size_t>(n / LinesPerMark)];
    for (int skip = n % LinesPerMark; skip > 0; --skip)
        pos = NextLine(bytes, LineEnd(bytes, pos));
    return bytes.substr(pos, LineEnd(bytes, pos) - pos);
}

void UiTextTable::LoadFromFile(const std::string& path) {
    takeLines(ReadWholeFile(path));
}

void UiTextTable::takeLines(std::string bytes) {
    bytes.resize(UpToNul(bytes).size());
    bytes.shrink_to_fit();
    std::vector<std::size_t> marks;
    int count = 0;
    for (std::size_t pos = 0; pos < bytes.size(); ++count) {
        if (count % LinesPerMark == 0)
            marks.push_back(pos);
        pos = NextLine(bytes, LineEnd(bytes, pos));
    }
    bytes_ = std::move(bytes);
    marks_ = std::move(marks);
    count_ = count;
}

} // namespace orv
