// SPDX-License-Identifier: GPL-3.0-or-later
// SPDX-FileCopyrightText: 2026 Quillant <metronom@quillant.hu>

#include "ui/saved_name_list.h"

#include "core/errors.h"
#include "platform/logging.h"
#include "platform/text_codec.h"
#include "store/name_fold.h"

#include <QCollator>
#include <QEventLoop>
#include <QListView>
#include <QVarLengthArray>
#include <algorithm>
#include <array>
#include <bit>
#include <limits>
#include <stdexcept>

namespace orv {
namespace {

// Sorting is cut short by this when the list goes away.
struct Cancelled {};

// Per byte of Windows-1250: its folded byte as names compare (FoldName), and
// its character case-folded as the collation sees it.
struct FoldTables {
    std::array<unsigned char, 256> byte{};
    std::array<char16_t, 256> text{};
};

const FoldTables& Folds() {
    static const FoldTables tables = [] {
        FoldTables t;
        for (std::size_t b = 0; b < 256; ++b) {
            const char c = static_cast<char>(b);
            t.byte[b] = static_cast<unsigned char>(FoldName(std::string_view(&c, 1)).front());
            t.text[b] = FromCp1250(std::string_view(&c, 1)).toCaseFolded().front().unicode();
        }
        return t;
    }();
    return tables;
}

using FoldedText = QVarLengthArray<char16_t, 64>;

void FoldInto(std::string_view name, FoldedText& text) {
    const auto& table = Folds().text;
    text.resize(static_cast<qsizetype>(name.size()));
    for (std::size_t i = 0; i < name.size(); ++i)
        text[static_cast<qsizetype>(i)] = table[static_cast<unsigned char>(name[i])];
}

// The order of the list: the case-folded texts in the collation of the
// user's locale, ignoring case, and where the collation sees no difference
// (names differing in characters it ignores), the folded bytes. Only names of
// one entry, which differ at most in letter case, compare equal. One per
// thread: a collator must not be shared between threads.
class NameOrder {
public:
    NameOrder(const QLocale& locale, const std::atomic<bool>& cancel)
        : collator_(locale)
        , cancel_(cancel) {
        collator_.setCaseSensitivity(Qt::CaseInsensitive);
    }

    int compare(std::string_view a, std::string_view b) const {
        if ((++calls_ & 0x3FFFu) == 0 && cancel_.load(std::memory_order_relaxed))
            throw Cancelled{};
        FoldInto(a, a16_);
        FoldInto(b, b16_);
        if (const int c = collator_.compare(QStringView(a16_.constData(), a16_.size()),
                                            QStringView(b16_.constData(), b16_.size()));
            c != 0)
            return c;
        const auto& fold = Folds().byte;
        const std::size_t n = std::min(a.size(), b.size());
        for (std::size_t i = 0; i < n; ++i) {
            const unsigned char fa = fold[static_cast<unsigned char>(a[i])];
            const unsigned char fb = fold[static_cast<unsigned char>(b[i])];
            if (fa != fb)
                return fa < fb ? -1 : 1;
        }
        return a.size() == b.size() ? 0 : (a.size() < b.size() ? -1 : 1);
    }

private:
    QCollator collator_;
    const std::atomic<bool>& cancel_;
    mutable unsigned calls_ = 0;
    mutable FoldedText a16_;
    mutable FoldedText b16_;
};

// Below this many names one thread sorts; above, two sort a half each.
constexpr std::size_t TwoThreadsFrom = 1 << 15;

// Sorts the rows in the list's order and keeps one name per entry, the first
// one given (the lowest offset: names are appended in the order given).
void SortUnique(PackedNames& names, const QLocale& locale, const std::atomic<bool>& cancel) {
    std::vector<std::uint32_t>& rows = names.rows();
    auto sortRange = [&names, &locale, &cancel](auto first, auto last) {
        const NameOrder order(locale, cancel);
        std::sort(first, last, [&](std::uint32_t x, std::uint32_t y) {
            const int c = order.compare(names.at(x), names.at(y));
            return c != 0 ? c < 0 : x < y;
        });
    };
    const auto middle = rows.begin() + static_cast<std::ptrdiff_t>(rows.size() / 2);
    if (rows.size() >= TwoThreadsFrom) {
        bool cancelled = false;
        std::thread other([&] {
            try {
                sortRange(middle, rows.end());
            } catch (const Cancelled&) {
                cancelled = true;
            }
        });
        try {
            sortRange(rows.begin(), middle);
        } catch (const Cancelled&) {
            other.join();
            throw;
        }
        other.join();
        if (cancelled)
            throw Cancelled{};
    } else {
        sortRange(rows.begin(), rows.end());
    }
    const NameOrder order(locale, cancel);
    const auto less = [&](std::uint32_t x, std::uint32_t y) {
        const int c = order.compare(names.at(x), names.at(y));
        return c != 0 ? c < 0 : x < y;
    };
    if (rows.size() >= TwoThreadsFrom)
        std::inplace_merge(rows.begin(), middle, rows.end(), less);
    rows.erase(std::unique(rows.begin(), rows.end(),
                           [&](std::uint32_t x, std::uint32_t y) {
                               return order.compare(names.at(x), names.at(y)) == 0;
                           }),
               rows.end());
}

// The rows shown with a sorted, unique batch merged in, packed anew in the
// order shown; a batch name takes the row of a shown name of the same entry.
// A small batch is placed by binary search, a large one by walking both.
PackedNames Merge(const PackedNames& shown, const PackedNames& batch, const NameOrder& order) {
    PackedNames merged;
    merged.reserve(shown.bytes() + batch.bytes(), shown.size() + batch.size());
    const auto& rows = shown.rows();
    const bool search =
        batch.size() * static_cast<std::size_t>(std::bit_width(rows.size())) < rows.size();
    auto from = rows.begin();
    auto copyShown = [&](auto to) {
        for (; from != to; ++from)
            merged.add(shown.at(*from));
    };
    for (std::size_t row = 0; row < batch.size(); ++row) {
        const std::string_view name = batch.name(row);
        const auto before = [&](std::uint32_t at) { return order.compare(shown.at(at), name) < 0; };
        copyShown(search ? std::partition_point(from, rows.end(), before)
                         : std::find_if_not(from, rows.end(), before));
        if (from != rows.end() && order.compare(shown.at(*from), name) == 0)
            ++from;
        merged.add(name);
    }
    copyShown(rows.end());
    return merged;
}

// The rows with a batch of names added: the batch alone, or merged into base.
std::shared_ptr<PackedNames> Prepare(PackedNames batch, const PackedNames* base,
                                     const QLocale& locale, const std::atomic<bool>& cancel) {
    SortUnique(batch, locale, cancel);
    if (!base)
        return std::make_shared<PackedNames>(std::move(batch));
    return std::make_shared<PackedNames>(Merge(*base, batch, NameOrder(locale, cancel)));
}

PackedNames Packed(std::vector<std::string> names) {
    std::size_t bytes = 0;
    for (const std::string& name : names)
        bytes += name.size();
    PackedNames packed;
    packed.reserve(bytes, names.size());
    for (std::string& name : names) {
        packed.add(name);
        std::string().swap(name);
    }
    return packed;
}

// The first row whose name sorts at or after the name, and whether that row
// holds the name's entry.
std::pair<std::size_t, bool> Find(const PackedNames& names, std::string_view name,
                                  const NameOrder& order) {
    const auto& rows = names.rows();
    const auto at = std::partition_point(rows.begin(), rows.end(), [&](std::uint32_t row) {
        return order.compare(names.at(row), name) < 0;
    });
    const auto index = static_cast<std::size_t>(at - rows.begin());
    return {index, at != rows.end() && order.compare(names.at(*at), name) == 0};
}

bool StartsWithFolded(std::string_view name, std::string_view foldedPrefix) {
    if (name.size() < foldedPrefix.size())
        return false;
    const auto& fold = Folds().byte;
    for (std::size_t i = 0; i < foldedPrefix.size(); ++i)
        if (fold[static_cast<unsigned char>(name[i])] !=
            static_cast<unsigned char>(foldedPrefix[i]))
            return false;
    return true;
}

} // namespace

// --- PackedNames -----------------------------------------------------------

std::string_view PackedNames::at(std::uint32_t offset) const {
    std::size_t pos = offset;
    std::size_t length = 0;
    for (int shift = 0;; shift += 7) {
        const auto byte = static_cast<unsigned char>(bytes_[pos++]);
        length |= static_cast<std::size_t>(byte & 0x7Fu) << shift;
        if ((byte & 0x80u) == 0)
            break;
    }
    return std::string_view(bytes_).substr(pos, length);
}

void PackedNames::reserve(std::size_t nameBytes, std::size_t names) {
    // A length takes one byte below 128, two below 16384, ...
    bytes_.reserve(bytes_.size() + nameBytes + names + nameBytes / 64);
}

std::uint32_t PackedNames::append(std::string_view name) {
    const std::size_t offset = bytes_.size();
    if (offset + name.size() + 10 > std::numeric_limits<std::uint32_t>::max())
        throw std::length_error("saved names beyond 4 GiB");
    std::size_t length = name.size();
    do {
        const auto low = static_cast<char>(length & 0x7Fu);
        length >>= 7;
        bytes_.push_back(length != 0 ? static_cast<char>(low | '\x80') : low);
    } while (length != 0);
    bytes_.append(name);
    return static_cast<std::uint32_t>(offset);
}

// --- SavedNameModel --------------------------------------------------------

int SavedNameModel::rowCount(const QModelIndex& parent) const {
    return parent.isValid() ? 0 : static_cast<int>(names_->size());
}

QVariant SavedNameModel::data(const QModelIndex& index, int role) const {
    if (!index.isValid() || index.row() >= rowCount() || role != Qt::DisplayRole)
        return {};
    return FromCp1250(names_->name(static_cast<std::size_t>(index.row())));
}

QModelIndexList SavedNameModel::match(const QModelIndex& start, int role, const QVariant& value,
                                      int hits, Qt::MatchFlags flags) const {
    const auto kind = flags & Qt::MatchTypeMask;
    const auto bytes = ToCp1250(value.toString());
    if (role != Qt::DisplayRole || kind != Qt::MatchStartsWith ||
        flags.testFlag(Qt::MatchCaseSensitive) || !bytes || start.row() < 0 || rowCount() == 0)
        return QAbstractListModel::match(start, role, value, hits, flags);
    const std::string prefix = FoldName(*bytes);
    QModelIndexList found;
    const auto count = static_cast<std::size_t>(rowCount());
    const auto first = static_cast<std::size_t>(start.row());
    const std::size_t end = flags.testFlag(Qt::MatchWrap) ? first + count : count;
    for (std::size_t i = first; i < end && (hits < 0 || found.size() < hits); ++i) {
        const std::size_t row = i % count;
        if (StartsWithFolded(names_->name(row), prefix))
            found.append(index(static_cast<int>(row)));
    }
    return found;
}

PackedNames& SavedNameModel::writable() {
    if (names_.use_count() > 1)
        names_ = std::make_shared<PackedNames>(*names_);
    return *names_;
}

void SavedNameModel::insertName(std::size_t row, std::string_view name) {
    const int at = static_cast<int>(row);
    beginInsertRows({}, at, at);
    PackedNames& names = writable();
    const std::uint32_t offset = names.append(name);
    names.rows().insert(names.rows().begin() + static_cast<std::ptrdiff_t>(row), offset);
    endInsertRows();
}

void SavedNameModel::replaceName(std::size_t row, std::string_view name) {
    PackedNames& names = writable();
    names.rows()[row] = names.append(name);
    const QModelIndex changed = index(static_cast<int>(row));
    Q_EMIT dataChanged(changed, changed, {Qt::DisplayRole});
}

void SavedNameModel::removeName(std::size_t row) {
    const int at = static_cast<int>(row);
    beginRemoveRows({}, at, at);
    PackedNames& names = writable();
    names.rows().erase(names.rows().begin() + static_cast<std::ptrdiff_t>(row));
    endRemoveRows();
}

void SavedNameModel::swapIn(std::shared_ptr<PackedNames> names,
                            const std::function<int(std::size_t oldRow)>& newRowOf) {
    Q_EMIT layoutAboutToBeChanged();
    const QModelIndexList from = persistentIndexList();
    QModelIndexList to;
    to.reserve(from.size());
    for (const QModelIndex& old : from) {
        const int row = newRowOf(static_cast<std::size_t>(old.row()));
        to.append(row >= 0 ? createIndex(row, 0) : QModelIndex());
    }
    names_ = std::move(names);
    changePersistentIndexList(from, to);
    Q_EMIT layoutChanged();
}

// --- SavedNameList ---------------------------------------------------------

struct SavedNameList::Job {
    std::uint64_t id;
    // A fill's names, packed on the preparing thread, or a packed batch.
    std::vector<std::string> names;
    PackedNames batch;
    bool merge; // into the rows shown; otherwise the names replace them
    std::vector<Change> changes;
    std::exception_ptr error;
};

SavedNameList::SavedNameList(QListView& list, std::size_t offThreadFrom)
    : list_(list)
    , model_(new SavedNameModel)
    , locale_(QLocale())
    , offThreadFrom_(offThreadFrom)
    , cancel_(std::make_shared<std::atomic<bool>>(false)) {
    list_.setModel(model_);
}

SavedNameList::~SavedNameList() {
    cancel_->store(true);
    if (worker_.joinable())
        worker_.join();
    list_.setModel(nullptr);
    delete model_;
}

void SavedNameList::fill(std::vector<std::string> names) {
    start(std::make_unique<Job>(Job{++lastJob_, std::move(names), {}, false, {}, {}}));
}

void SavedNameList::add(PackedNames names) {
    const std::uint64_t id = ++lastJob_;
    start(std::make_unique<Job>(Job{id, {}, std::move(names), true, {}, {}}));
    waitUntilShown(id);
}

// Small work while nothing else is prepared is done at once; anything else
// waits its turn behind what is being prepared. A merge packs the rows shown
// anew, so a long list makes even a few names large work.
void SavedNameList::start(std::unique_ptr<Job> job) {
    const bool small = job->names.size() + job->batch.size() < offThreadFrom_ &&
                       (!job->merge || model_->names().size() < 16 * offThreadFrom_);
    if (!preparing() && small) {
        const std::atomic<bool> never{false};
        auto prepared = Prepare(job->merge ? std::move(job->batch) : Packed(std::move(job->names)),
                                job->merge ? &model_->names() : nullptr, locale_, never);
        lastShown_ = job->id;
        running_ = std::move(job);
        finish(lastShown_, std::move(prepared));
        return;
    }
    queue_.push_back(std::move(job));
    if (!running_)
        startNext();
}

void SavedNameList::startNext() {
    if (queue_.empty())
        return;
    running_ = std::move(queue_.front());
    queue_.pop_front();
    std::shared_ptr<const PackedNames> base;
    if (running_->merge)
        base = model_->snapshot();
    worker_ = std::thread([this, id = running_->id, names = std::move(running_->names),
                           batch = std::move(running_->batch), base = std::move(base),
                           locale = locale_, cancel = cancel_]() mutable {
        std::shared_ptr<PackedNames> prepared;
        std::exception_ptr error;
        try {
            if (!base)
                batch = Packed(std::move(names));
            prepared = Prepare(std::move(batch), base.get(), locale, *cancel);
        } catch (const Cancelled&) {
            return;
        } catch (...) {
            error = std::current_exception();
        }
        base.reset();
        QMetaObject::invokeMethod(
            model_,
            [this, id, prepared = std::move(prepared), error]() mutable {
                if (error)
                    running_->error = error;
                finish(id, std::move(prepared));
            },
            Qt::QueuedConnection);
    });
}

// On the UI thread: what was added and removed while the rows were prepared
// is done to them too, then they are shown.
void SavedNameList::finish(std::uint64_t id, std::shared_ptr<PackedNames> prepared) {
    std::unique_ptr<Job> job = std::move(running_);
    if (worker_.joinable())
        worker_.join();
    const std::atomic<bool> never{false};
    const NameOrder order(locale_, never);
    if (prepared) {
        for (const Change& change : job->changes) {
            auto& rows = prepared->rows();
            const auto [row, same] = Find(*prepared, change.name, order);
            const auto at = rows.begin() + static_cast<std::ptrdiff_t>(row);
            if (change.added && same)
                *at = prepared->append(change.name);
            else if (change.added)
                rows.insert(at, prepared->append(change.name));
            else if (same)
                rows.erase(at);
        }
        model_->swapIn(prepared, [&](std::size_t oldRow) {
            const auto [row, same] = Find(*prepared, model_->names().name(oldRow), order);
            return same ? static_cast<int>(row) : -1;
        });
    } else if (job->error && !job->merge) {
        try {
            std::rethrow_exception(job->error);
        } catch (const std::exception& e) {
            qCWarning(LogUi, "saved names not listed: %s", e.what());
        }
    }
    lastShown_ = std::max(lastShown_, id);
    if (job->merge && job->error)
        failed_ = {id, job->error};
    startNext();
    Q_EMIT model_->prepared();
}

void SavedNameList::waitUntilShown(std::uint64_t id) {
    while (lastShown_ < id) {
        QEventLoop loop;
        QObject::connect(model_, &SavedNameModel::prepared, &loop, &QEventLoop::quit);
        loop.exec(QEventLoop::ExcludeUserInputEvents);
    }
    if (failed_.first == id && failed_.second) {
        const std::exception_ptr error = std::exchange(failed_.second, nullptr);
        std::rethrow_exception(error);
    }
}

void SavedNameList::add(const std::string& name) {
    addAt(name);
    for (auto& job : queue_)
        job->changes.push_back({true, name});
    if (running_)
        running_->changes.push_back({true, name});
}

void SavedNameList::addAt(std::string_view name) {
    const std::atomic<bool> never{false};
    const auto [row, same] = Find(model_->names(), name, NameOrder(locale_, never));
    if (same)
        model_->replaceName(row, name);
    else
        model_->insertName(row, name);
}

int SavedNameList::count() const {
    return model_->rowCount();
}

int SavedNameList::selectedIndex() const {
    const QModelIndexList selected = list_.selectionModel()->selectedIndexes();
    return selected.isEmpty() ? -1 : selected.front().row();
}

std::string SavedNameList::nameAt(int index) const {
    if (index < 0 || index >= count())
        throw EListError(index);
    return std::string(model_->names().name(static_cast<std::size_t>(index)));
}

std::vector<std::string> SavedNameList::names() const {
    const PackedNames& shown = model_->names();
    std::vector<std::string> all;
    all.reserve(shown.size());
    for (std::size_t row = 0; row < shown.size(); ++row)
        all.emplace_back(shown.name(row));
    return all;
}

void SavedNameList::removeAt(int index) {
    const std::string name = nameAt(index);
    model_->removeName(static_cast<std::size_t>(index));
    for (auto& job : queue_)
        job->changes.push_back({false, name});
    if (running_)
        running_->changes.push_back({false, name});
}

void SavedNameList::select(int index) {
    list_.setCurrentIndex(model_->index(index));
}

} // namespace orv
