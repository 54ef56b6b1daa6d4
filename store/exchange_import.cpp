// SPDX-License-Identifier: GPL-3.0-or-later
// SPDX-FileCopyrightText: 2026 Quillant <metronom@quillant.hu>

// The import of an exchange file into the registry: all pairs in one
// transaction in the order of their names, and in file order, with
// transactions that halve, only after a write or a commit failed.

#include "core/errors.h"
#include "store/exchange_file.h"
#include "store/name_fold.h"

#include <algorithm>
#include <array>
#include <cstdint>
#include <exception>
#include <functional>
#include <limits>
#include <numeric>
#include <string>
#include <vector>

namespace orv {
namespace {

using NameListed = std::function<void(const std::string& name)>;

// The order of names as the registry tells them apart: by their folded bytes,
// a shorter name before a longer one it begins. A name is given by where it
// starts in the file's text and ends at the line's end.
class NameOrder {
public:
    // Buckets of the first two bytes: 257 ranks each (the end, then 256 bytes).
    static constexpr std::size_t Buckets = std::size_t{257} * 257;

    explicit NameOrder(std::string_view text)
        : text_(text)
        , fold_(FoldTable()) {}

    std::size_t bucket(std::uint32_t name) const {
        const unsigned first = rank(name);
        return first * 257 + (first == 0 ? 0 : rank(name + 1));
    }

    bool operator()(std::uint32_t a, std::uint32_t b) const {
        for (std::size_t i = a, j = b;; ++i, ++j) {
            const unsigned x = rank(i);
            const unsigned y = rank(j);
            if (x != y || x == 0)
                return x < y;
        }
    }

private:
    // The folded byte at i, one more than its value; 0 at the end of the line.
    unsigned rank(std::size_t i) const {
        if (i == text_.size() || text_[i] == '\r' || text_[i] == '\n')
            return 0;
        return static_cast<unsigned char>(fold_[static_cast<unsigned char>(text_[i])]) + 1u;
    }

    std::string_view text_;
    const std::array<char, 256>& fold_;
};

// Where each complete pair of the text starts (its name line), after the
// first line, in file order.
std::vector<std::uint32_t> PairStarts(std::string_view text) {
    std::vector<std::uint32_t> starts;
    ExchangeLineReader lines(text);
    lines.next();
    for (std::size_t at = lines.position(); NextExchangeEntry(lines); at = lines.position())
        starts.push_back(static_cast<std::uint32_t>(at));
    return starts;
}

// The pairs in the order of their names, the pairs of one name in file
// order. In this order a large import extends the store's index at one end
// instead of at random places, several times faster, and stores the same as
// in file order: pairs of different names do not touch each other. A
// counting sort by the first two bytes keeps file order; the few names of a
// bucket are then sorted by the rest.
std::vector<std::uint32_t> PairsByName(std::string_view text) {
    const NameOrder order(text);
    std::vector<std::uint32_t> inFileOrder = PairStarts(text);
    std::vector<std::uint32_t> bucketStarts(NameOrder::Buckets + 1, 0);
    for (const std::uint32_t pair : inFileOrder)
        ++bucketStarts[order.bucket(pair) + 1];
    std::partial_sum(bucketStarts.begin(), bucketStarts.end(), bucketStarts.begin());
    std::vector<std::uint32_t> byName(inFileOrder.size());
    std::vector<std::uint32_t> next(bucketStarts.begin(), bucketStarts.end() - 1);
    for (const std::uint32_t pair : inFileOrder)
        byName[next[order.bucket(pair)]++] = pair;
    inFileOrder = {};
    for (std::size_t bucket = 0; bucket < NameOrder::Buckets; ++bucket)
        if (bucketStarts[bucket + 1] - bucketStarts[bucket] > 1)
            std::stable_sort(byName.begin() + bucketStarts[bucket],
                             byName.begin() + bucketStarts[bucket + 1], order);
    return byName;
}

// Imports every pair in one transaction, in the order of PairsByName, and
// lists the new names in file order. False, with nothing stored, when a write
// or the commit fails.
bool ImportByName(RegistryKey& key, std::string_view text, bool overwrite,
                  const NameListed& listed) {
    std::vector<std::uint32_t> order = PairsByName(text);
    // Marks, by where the pair starts, the pairs that created their entry.
    std::vector<bool> created(text.size());
    ExchangeLineReader lines(text);
    key.beginBatch();
    try {
        for (const std::uint32_t at : order) {
            lines.seek(at);
            const auto entry = NextExchangeEntry(lines);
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
    for (std::size_t at = lines.position(); const auto entry = NextExchangeEntry(lines);
         at = lines.position())
        if (created[at])
            listed(std::string(entry->name));
    return true;
}

// The import in file order, which finds the entry that cannot be stored:
// transactions of all remaining pairs, after a failed commit of half as
// many, until the failing entry is alone.
class FileOrderImport {
public:
    FileOrderImport(RegistryKey& key, std::string_view bytes, bool overwrite,
                    const NameListed& listed)
        : key_(key)
        , bytes_(bytes)
        , lines_(bytes)
        , overwrite_(overwrite)
        , listed_(listed) {
        lines_.next();
    }

    void run() {
        std::size_t batchSize = std::numeric_limits<std::size_t>::max();
        for (;;) {
            const Batch batch = write(batchSize);
            const std::size_t taken = batch.created.size();
            if (taken == 0) {
                key_.commitBatch();
                if (batch.failure)
                    std::rethrow_exception(batch.failure);
                return;
            }
            if (key_.commitBatch()) {
                list(batch);
                if (batch.atEnd)
                    return;
                // A failing pair now starts the next transaction, which
                // shows whether it fails on its own.
                continue;
            }
            // The store gave the transaction up: none of it is stored.
            lines_.seek(batch.from);
            if (taken == 1 && !batch.failure)
                throw EFailedToSetData(std::string(NextExchangeEntry(lines_)->name));
            // After a failing pair the ones before it wrote well: they go alone.
            batchSize = batch.failure ? taken : std::max<std::size_t>(1, taken / 2);
        }
    }

private:
    struct Batch {
        std::size_t from = 0;
        // Which pairs, from the first, created their entry.
        std::vector<bool> created;
        bool atEnd = false;
        // The error of the pair after the ones taken.
        std::exception_ptr failure;
    };

    // The writes of one transaction, up to batchSize pairs; a failing pair
    // is left for the next one.
    Batch write(std::size_t batchSize) {
        Batch batch;
        batch.from = lines_.position();
        key_.beginBatch();
        while (batch.created.size() < batchSize) {
            const std::size_t at = lines_.position();
            const auto entry = NextExchangeEntry(lines_);
            if (!entry) {
                batch.atEnd = true;
                break;
            }
            try {
                batch.created.push_back(key_.putString(entry->name, entry->value, overwrite_));
            } catch (...) {
                batch.failure = std::current_exception();
                lines_.seek(at);
                break;
            }
        }
        return batch;
    }

    void list(const Batch& batch) const {
        ExchangeLineReader stored(bytes_);
        stored.seek(batch.from);
        for (const bool isNew : batch.created) {
            const auto entry = NextExchangeEntry(stored);
            if (isNew)
                listed_(std::string(entry->name));
        }
    }

    RegistryKey& key_;
    std::string_view bytes_;
    ExchangeLineReader lines_;
    bool overwrite_;
    const NameListed& listed_;
};

} // namespace

void ImportEntries(RegistryKey& key, std::string_view bytes, bool overwrite,
                   const NameListed& listed) {
    // All at once where everything can be stored; else in file order, so
    // that the entries before the one that fails are stored.
    const std::string_view text = bytes.substr(0, bytes.find('\0'));
    if (text.size() <= std::numeric_limits<std::uint32_t>::max() &&
        ImportByName(key, text, overwrite, listed))
        return;
    FileOrderImport(key, bytes, overwrite, listed).run();
}

} // namespace orv
