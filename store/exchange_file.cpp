#include "store/exchange_file.h"

#include "core/errors.h"
#include "core/whole_file.h"
#include "platform/text_codec.h"
#include "store/name_fold.h"

#include <QFile>
#include <QSaveFile>
#include <algorithm>
#include <cstdint>
#include <exception>
#include <limits>
#include <sys/stat.h>
#include <unistd.h>

namespace orv {
namespace {

constexpr char Cr = '\r';
constexpr char Lf = '\n';
constexpr std::string_view LineEnd = "\r\n";
// What an exchange file cannot hold inside a line.
constexpr std::string_view LineBreaksAndZero("\r\n\0", 3);

struct ExchangeEntry {
    std::string_view name;
    std::string_view value;
};

// The next name line with its value line; nothing at the end, or for a last
// line without a partner.
std::optional<ExchangeEntry> NextEntry(ExchangeLineReader& lines) {
    const auto name = lines.next();
    if (!name)
        return std::nullopt;
    const auto value = lines.next();
    if (!value)
        return std::nullopt;
    return ExchangeEntry{*name, *value};
}

// Where each complete pair of an exchange file's text starts (its name line),
// after the first line, in the order of the pairs' names as the registry tells
// them apart (folded, a shorter name before a longer one it begins), the
// pairs of one name in file order. In this order a large import extends the
// store's index at one end instead of at random places, several times faster,
// and stores the same as in file order: pairs of different names do not
// touch each other.
std::vector<std::uint32_t> PairsByName(std::string_view text) {
    std::vector<std::uint32_t> inFileOrder;
    ExchangeLineReader lines(text);
    lines.next();
    for (;;) {
        const std::size_t at = lines.position();
        if (!NextEntry(lines))
            break;
        inFileOrder.push_back(static_cast<std::uint32_t>(at));
    }
    const auto& fold = FoldTable();
    // A name's n-th byte folded, one more than its byte value; 0 past its end.
    const auto rank = [text, &fold](std::uint32_t name, std::size_t n) -> unsigned {
        for (std::size_t i = name; i < text.size(); ++i) {
            if (text[i] == Cr || text[i] == Lf)
                return 0;
            if (i == name + n)
                return static_cast<unsigned char>(fold[static_cast<unsigned char>(text[i])]) + 1u;
        }
        return 0;
    };
    const auto bucketOf = [&](std::uint32_t name) { return rank(name, 0) * 257 + rank(name, 1); };
    // Counting sort by the first two bytes, which keeps file order, then
    // the few names of each bucket by the rest.
    std::vector<std::uint32_t> starts(257 * 257 + 1, 0);
    for (const std::uint32_t name : inFileOrder)
        ++starts[bucketOf(name) + 1];
    for (std::size_t i = 1; i < starts.size(); ++i)
        starts[i] += starts[i - 1];
    std::vector<std::uint32_t> byName(inFileOrder.size());
    std::vector<std::uint32_t> next(starts.begin(), starts.end() - 1);
    for (const std::uint32_t name : inFileOrder)
        byName[next[bucketOf(name)]++] = name;
    inFileOrder = {};
    const auto before = [text, &fold](std::uint32_t a, std::uint32_t b) {
        for (std::size_t i = a, j = b;; ++i, ++j) {
            const bool aEnds = i == text.size() || text[i] == Cr || text[i] == Lf;
            const bool bEnds = j == text.size() || text[j] == Cr || text[j] == Lf;
            if (aEnds || bEnds)
                return aEnds && !bEnds;
            const auto x = static_cast<unsigned char>(fold[static_cast<unsigned char>(text[i])]);
            const auto y = static_cast<unsigned char>(fold[static_cast<unsigned char>(text[j])]);
            if (x != y)
                return x < y;
        }
    };
    for (std::size_t bucket = 0; bucket + 1 < starts.size(); ++bucket)
        if (starts[bucket + 1] - starts[bucket] > 1)
            std::stable_sort(byName.begin() + starts[bucket], byName.begin() + starts[bucket + 1],
                             before);
    return byName;
}

// Imports every pair in one transaction, in the order of PairsByName, and
// lists the new names in file order. False, with nothing stored, when a write
// or the commit fails.
bool ImportByName(RegistryKey& key, std::string_view text, bool overwrite,
                  const std::function<void(const std::string& name)>& listed) {
    std::vector<std::uint32_t> order = PairsByName(text);
    // Marks, by where the pair starts, the pairs that created their entry.
    std::vector<bool> created(text.size());
    ExchangeLineReader lines(text);
    key.beginBatch();
    try {
        for (const std::uint32_t at : order) {
            lines.seek(at);
            const auto entry = NextEntry(lines);
            if (key.putString(entry->name, entry->value, overwrite))
                created[at] = true;
        }
    } catch (...) {
        key.rollbackBatch();
        return false;
    }
    if (!key.commitBatch())
        return false;
    order = {};
    lines.seek(0);
    lines.next();
    for (;;) {
        const std::size_t at = lines.position();
        const auto entry = NextEntry(lines);
        if (!entry)
            return true;
        if (created[at])
            listed(std::string(entry->name));
    }
}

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
    while (const auto pair = NextEntry(lines))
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

void ImportEntries(RegistryKey& key, std::string_view bytes, bool overwrite,
                   const std::function<void(const std::string& name)>& listed) {
    ExchangeLineReader lines(bytes);
    if (!lines.next())
        return;
    // All at once where everything can be stored; else in file order, so
    // that the entries before the one that fails are stored.
    const std::string_view text = bytes.substr(0, bytes.find('\0'));
    if (text.size() <= std::numeric_limits<std::uint32_t>::max() &&
        ImportByName(key, text, overwrite, listed))
        return;
    // Pairs per transaction: all of them, until a commit fails.
    std::size_t batchSize = std::numeric_limits<std::size_t>::max();
    // Which pairs of the running transaction created their entry.
    std::vector<bool> created;
    for (;;) {
        const std::size_t from = lines.position();
        created.clear();
        bool atEnd = false;
        std::exception_ptr failure; // of the pair after the ones taken
        key.beginBatch();
        while (created.size() < batchSize) {
            const std::size_t at = lines.position();
            const auto entry = NextEntry(lines);
            if (!entry) {
                atEnd = true;
                break;
            }
            try {
                created.push_back(key.putString(entry->name, entry->value, overwrite));
            } catch (...) {
                failure = std::current_exception();
                lines.seek(at);
                break;
            }
        }
        const std::size_t taken = created.size();
        if (taken == 0) {
            key.commitBatch();
            if (failure)
                std::rethrow_exception(failure);
            return;
        }
        if (key.commitBatch()) {
            ExchangeLineReader stored(bytes);
            stored.seek(from);
            for (const bool isNew : created) {
                const auto entry = NextEntry(stored);
                if (isNew)
                    listed(std::string(entry->name));
            }
            if (atEnd)
                return;
            // A failing pair now starts the next transaction, which shows
            // whether it fails on its own.
            continue;
        }
        // The store gave the transaction up: none of it is stored.
        lines.seek(from);
        if (taken == 1 && !failure) {
            const auto entry = NextEntry(lines);
            throw EFailedToSetData(std::string(entry->name));
        }
        // After a failing pair the ones before it wrote well: they go alone.
        batchSize = failure ? taken : std::max<std::size_t>(1, taken / 2);
    }
}

} // namespace orv
