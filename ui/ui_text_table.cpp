#include "ui_text_table.h"

#include "core/errors.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <memory>
#include <system_error>
#include <utility>

namespace orv {
namespace {

// The texts the window carries before a language file is loaded, in
// Windows-1250, by index. They are the window's design texts, and a few of
// them are spelt without ő and ű ("Hangero", "Muveletek") as designed; the
// shipped language file has the full spellings.
std::vector<std::string> BuiltInTexts() {
    return {
        "Gyakori temp\xF3jelz\xE9sek a zen\xE9"
        "ben",                                                                              // 0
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
        "Jel\xF6lje ki elosz\xF6r a t\xF6rlendo elemet a list\xE1"
        "b\xF3l!",                                                                 // 16
        "Biztosan t\xF6r\xF6lni szeretn\xE9 ezt a mentett be\xE1ll\xEDt\xE1st:",   // 17
        "Nincsenek mentett \xFCtembe\xE1ll\xEDt\xE1sok!",                          // 18
        "Nincs jogosults\xE1ga erre a helyre adatot menteni!",                     // 19
        "A bet\xF6lteni k\xEDv\xE1nt f\xE1jl nem \xE9rv\xE9nyes form\xE1tum\xFA!", // 20
        "Szeretn\xE9 fel\xFCl\xEDrni az esetleges azonos nevu \xFCtembe\xE1ll\xEDt\xE1sokat a "
        "bet\xF6lt\xF6ttekkel?", // 21
        "Rendben",               // 22
        "Igen",                  // 23
        "Nem",                   // 24
        "Orvanto",               // 25
    };
}

// The path as the user should see it in an error: absolute.
std::string FullPath(const std::string& path) {
    std::error_code error;
    const std::filesystem::path full = std::filesystem::absolute(path, error);
    return error ? path : full.string();
}

[[noreturn]] void FailToOpen(const std::string& path, int error) {
    throw EFOpenError(FullPath(path), std::strerror(error));
}

struct FileCloser {
    void operator()(std::FILE* file) const { std::fclose(file); }
};

// The whole file as bytes; throws EFOpenError when it cannot be opened or read.
std::string ReadWholeFile(const std::string& path) {
    std::unique_ptr<std::FILE, FileCloser> file(std::fopen(path.c_str(), "rb"));
    if (!file)
        FailToOpen(path, errno);
    std::string bytes;
    char buffer[65536];
    std::size_t got = 0;
    while ((got = std::fread(buffer, 1, sizeof buffer, file.get())) > 0)
        bytes.append(buffer, got);
    if (std::ferror(file.get()))
        FailToOpen(path, errno);
    return bytes;
}

bool EndsLine(char c) {
    return c == '\r' || c == '\n' || c == '\0';
}

} // namespace

std::vector<std::string> SplitUiTextLines(const std::string& bytes) {
    std::vector<std::string> lines;
    std::size_t pos = 0;
    while (pos < bytes.size() && bytes[pos] != '\0') {
        std::size_t end = pos;
        while (end < bytes.size() && !EndsLine(bytes[end]))
            ++end;
        lines.push_back(bytes.substr(pos, end - pos));
        pos = end;
        if (pos < bytes.size() && bytes[pos] == '\r')
            ++pos;
        if (pos < bytes.size() && bytes[pos] == '\n')
            ++pos;
    }
    return lines;
}

UiTextTable::UiTextTable()
    : texts_(BuiltInTexts()) {}

UiTextTable::UiTextTable(std::vector<std::string> texts)
    : texts_(std::move(texts)) {}

const std::string& UiTextTable::Text(int n) const {
    if (n < 0 || n >= Count())
        throw EListError(n);
    return texts_[static_cast<std::size_t>(n)];
}

void UiTextTable::LoadFromFile(const std::string& path) {
    const std::string bytes = ReadWholeFile(path);
    texts_ = SplitUiTextLines(bytes);
}

} // namespace orv
