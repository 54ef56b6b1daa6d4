#include "ui/saved_name_list.h"

#include "core/errors.h"
#include "platform/text_codec.h"
#include "store/name_fold.h"

#include <QListWidget>
#include <algorithm>

namespace orv {

bool SavedNameList::Row::operator<(const Row& other) const {
    const int order = key.compare(other.key);
    return order != 0 ? order < 0 : name < other.name;
}

SavedNameList::SavedNameList(QListWidget& list)
    : list_(list) {
    collator_.setCaseSensitivity(Qt::CaseInsensitive);
    list_.setSortingEnabled(false);
}

SavedNameList::Row SavedNameList::makeRow(std::string name) const {
    const QCollatorSortKey key = collator_.sortKey(FromCp1250(name).toCaseFolded());
    return {std::move(name), key};
}

void SavedNameList::fill(const std::vector<std::string>& names) {
    list_.clear();
    rows_.clear();
    shown_.clear();
    rows_.reserve(names.size());
    shown_.reserve(names.size());
    for (const std::string& name : names)
        if (shown_.insert(FoldName(name)).second)
            rows_.push_back(makeRow(name));
    std::sort(rows_.begin(), rows_.end());
    QStringList texts;
    texts.reserve(static_cast<qsizetype>(rows_.size()));
    for (const Row& row : rows_)
        texts.append(FromCp1250(row.name));
    list_.addItems(texts);
}

void SavedNameList::add(const std::string& name) {
    if (const std::string folded = FoldName(name); !shown_.insert(folded).second) {
        const auto same = std::find_if(rows_.begin(), rows_.end(), [&folded](const Row& row) {
            return FoldName(row.name) == folded;
        });
        if (same != rows_.end())
            remove(static_cast<std::size_t>(same - rows_.begin()));
        shown_.insert(folded);
    }
    Row row = makeRow(name);
    const auto at = std::upper_bound(rows_.begin(), rows_.end(), row);
    const auto index = at - rows_.begin();
    list_.insertItem(static_cast<int>(index), FromCp1250(row.name));
    rows_.insert(at, std::move(row));
}

void SavedNameList::add(const std::vector<std::string>& names) {
    if (rows_.empty()) {
        fill(names);
        return;
    }
    for (const std::string& name : names)
        add(name);
}

int SavedNameList::count() const {
    return static_cast<int>(rows_.size());
}

int SavedNameList::selectedIndex() const {
    const QList<QListWidgetItem*> selected = list_.selectedItems();
    return selected.isEmpty() ? -1 : list_.row(selected.front());
}

std::string SavedNameList::nameAt(int index) const {
    if (index < 0 || index >= count())
        throw EListError(index);
    return rows_[static_cast<std::size_t>(index)].name;
}

std::vector<std::string> SavedNameList::names() const {
    std::vector<std::string> all;
    all.reserve(rows_.size());
    for (const Row& row : rows_)
        all.push_back(row.name);
    return all;
}

void SavedNameList::removeAt(int index) {
    if (index < 0 || index >= count())
        throw EListError(index);
    remove(static_cast<std::size_t>(index));
}

void SavedNameList::remove(std::size_t row) {
    delete list_.takeItem(static_cast<int>(row));
    shown_.erase(FoldName(rows_[row].name));
    rows_.erase(rows_.begin() + static_cast<std::ptrdiff_t>(row));
}

void SavedNameList::select(int index) {
    list_.setCurrentRow(index);
}

} // namespace orv
