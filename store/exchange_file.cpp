#include "store/exchange_file.h"

#include "core/errors.h"
#include "core/whole_file.h"

#include <QFile>
#include <QSaveFile>

namespace orv {
namespace {

constexpr char Cr = '\r';
constexpr char Lf = '\n';
constexpr std::string_view LineEnd = "\r\n";

} // namespace

ExchangeLineReader::ExchangeLineReader(std::string_view bytes)
    : text_(bytes.substr(0, bytes.find('\0'))) {}

std::optional<std::string_view> ExchangeLineReader::next() {
    if (at_ >= text_.size())
        return std::nullopt;
    const std::size_t end = std::min(text_.find_first_of("\r\n", at_), text_.size());
    const std::string_view line = text_.substr(at_, end - at_);
    at_ = end;
    if (at_ < text_.size() && text_[at_] == Cr)
        ++at_;
    if (at_ < text_.size() && text_[at_] == Lf)
        ++at_;
    return line;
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
    while (const auto name = lines.next()) {
        const auto value = lines.next();
        if (!value)
            return;
        entry(std::string(*name), std::string(*value));
    }
}

std::string ExportEntries(RegistryKey& key, const std::vector<std::string>& names) {
    std::string bytes;
    bytes.reserve(names.size() * 32);
    bytes.append(ExchangeMagic).append(LineEnd);
    for (const std::string& name : names) {
        bytes.append(name).append(LineEnd);
        bytes.append(key.readString(name)).append(LineEnd);
    }
    return bytes;
}

bool WriteExchangeFile(const std::string& path, std::string_view bytes) {
    QSaveFile file(QFile::decodeName(QByteArray::fromStdString(path)));
    if (!file.open(QIODevice::WriteOnly))
        return false;
    const auto size = static_cast<qint64>(bytes.size());
    if (file.write(bytes.data(), size) != size) {
        file.cancelWriting();
        return false;
    }
    return file.commit();
}

std::optional<std::string> ReadImportFile(const std::string& path) {
    return ReadWholeFileUpTo(path, MaxImportFileSize);
}

void ImportEntries(RegistryKey& key, std::string_view bytes, bool overwrite,
                   const std::function<void(const std::string& name)>& listed) {
    std::vector<std::string> added;
    std::optional<std::string> firstWritten;
    // Names go to the list only once the transaction holding them is
    // committed, so the list never shows an entry the store lost.
    const auto commit = [&] {
        key.commitBatch(firstWritten.value_or(std::string()));
        for (const std::string& name : added)
            listed(name);
    };
    key.beginBatch();
    try {
        ForEachExchangeEntry(bytes, [&](const std::string& name, const std::string& value) {
            const bool exists = key.valueExists(name);
            if (exists && !overwrite)
                return;
            if (!firstWritten)
                firstWritten = name;
            key.writeString(name, value);
            if (!exists)
                added.push_back(name);
        });
    } catch (...) {
        commit();
        throw;
    }
    commit();
}

} // namespace orv
