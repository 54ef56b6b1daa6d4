// SPDX-License-Identifier: GPL-3.0-or-later
// SPDX-FileCopyrightText: 2026 Quillant <metronom@quillant.hu>

#include "store/exchange_file.h"

#include "core/errors.h"
#include "core/whole_file.h"
#include "platform/text_codec.h"

#include <QFile>
#include <QSaveFile>
#include <algorithm>
#include <sys/stat.h>
#include <unistd.h>

namespace orv {
namespace {

constexpr char Cr = '\r';
constexpr char Lf = '\n';
constexpr std::string_view LineEnd = "\r\n";
// What an exchange file cannot hold inside a line.
constexpr std::string_view LineBreaksAndZero("\r\n\0", 3);

bool WriteAll(QFileDevice& file, std::string_view bytes) {
    const auto size = static_cast<qint64>(bytes.size());
    return file.write(bytes.data(), size) == size;
}

// Writes the file's own content, keeping the file (and every name it has).
bool WriteInPlace(const QString& path, std::string_view bytes) {
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate))
        return false;
    return WriteAll(file, bytes) && file.flush() && ::fsync(file.handle()) == 0;
}

} // namespace

ExchangeLineReader::ExchangeLineReader(std::string_view bytes)
    : text_(bytes.substr(0, bytes.find('\0'))) {}

std::optional<std::string_view> ExchangeLineReader::next() {
    if (at_ >= text_.size())
        return std::nullopt;
    // A plain loop: find_first_of looks each byte up in the set of two.
    std::size_t end = at_;
    while (end < text_.size() && text_[end] != Cr && text_[end] != Lf)
        ++end;
    const std::string_view line = text_.substr(at_, end - at_);
    at_ = end;
    if (at_ < text_.size() && text_[at_] == Cr)
        ++at_;
    if (at_ < text_.size() && text_[at_] == Lf)
        ++at_;
    return line;
}

std::optional<ExchangeEntry> NextExchangeEntry(ExchangeLineReader& lines) {
    const auto name = lines.next();
    if (!name)
        return std::nullopt;
    const auto value = lines.next();
    if (!value)
        return std::nullopt;
    return ExchangeEntry{*name, *value};
}

bool IsExchangeFile(std::string_view bytes) {
    ExchangeLineReader lines(bytes);
    const auto first = lines.next();
    return first && *first == ExchangeMagic;
}

void ForEachExchangeEntry(
    std::string_view bytes,
    const std::function<void(const std::string& name, const std::string& value)>& entry) {
    ExchangeLineReader lines(bytes);
    if (!lines.next())
        return;
    while (const auto pair = NextExchangeEntry(lines))
        entry(std::string(pair->name), std::string(pair->value));
}

bool ExchangeFileCarries(std::string_view name, std::string_view value) {
    return name.size() <= MaxValueNameLength && value.size() <= MaxValueTextLength &&
           name.find_first_of(LineBreaksAndZero) == std::string_view::npos &&
           value.find_first_of(LineBreaksAndZero) == std::string_view::npos;
}

std::string ExportEntries(RegistryKey& key, const std::vector<std::string>& names) {
    std::string bytes;
    bytes.reserve(names.size() * 32);
    bytes.append(ExchangeMagic).append(LineEnd);
    for (const std::string& name : names) {
        if (!ExchangeFileCarries(name, {}))
            continue;
        const std::string value = key.readString(name);
        if (!ExchangeFileCarries(name, value))
            continue;
        bytes.append(name).append(LineEnd);
        bytes.append(value).append(LineEnd);
    }
    return bytes;
}

bool WriteExchangeFile(const std::string& path, std::string_view bytes) {
    // Opening a FIFO for writing would wait for a reader, and replacing it
    // or a device would turn it into a file: neither is opened.
    struct stat target {};
    const bool exists = ::stat(path.c_str(), &target) == 0;
    if (exists && !S_ISREG(target.st_mode))
        return false;
    const QString name = QFile::decodeName(QByteArray::fromStdString(path));
    if (exists && target.st_nlink > 1)
        return WriteInPlace(name, bytes);
    QSaveFile file(name);
    file.setDirectWriteFallback(true);
    if (!file.open(QIODevice::WriteOnly))
        return false;
    if (!WriteAll(file, bytes)) {
        file.cancelWriting();
        return false;
    }
    return file.commit();
}

std::optional<std::string> ReadImportFile(const std::string& path) {
    try {
        return ReadWholeFileUpTo(path, MaxImportFileSize);
    } catch (const EFOpenError& e) {
        // The error names the full path, then the system's reason, both in
        // the locale's encoding; everything else in it is ASCII.
        const std::string full = FullPath(path);
        const std::string text = e.what();
        const std::string head = EFOpenError(full, {}).what();
        if (text.compare(0, head.size(), head) != 0)
            throw;
        throw EFOpenError(LocaleTextAsCp1250(full), LocaleTextAsCp1250(text.substr(head.size())));
    }
}

} // namespace orv
