#include "ui/saved_name_list.h"

#include "core/errors.h"
#include "platform/text_codec.h"
#include "store/name_fold.h"

#include <QListWidget>
#include <algorithm>

namespace orv {
namespace {

// A saved name: shown as Unicode, kept as bytes, ordered by a collation key
// computed once, so that sorting thousands of names stays fast.
class SavedNameItem final : public QListWidgetItem {
public:
    SavedNameItem(std::string name, const QCollator& collator)
        : name_(std::move(name))
        , key_(collator.sortKey(FromCp1250(name_).toCaseFolded())) {
        setText(FromCp1250(name_));
    }
    const std::string& name() const { return name_; }
    bool operator<(const QListWidgetItem& other) const override {
        const auto& o = static_cast<const SavedNameItem&>(other);
        const int order = key_.compare(o.key_);
        return order != 0 ? order < 0 : name_ < o.name_;
    }

private:
    std::string name_;
    QCollatorSortKey key_;
};

const SavedNameItem& Saved(const QListWidgetItem* item) {
    return *static_cast<const SavedNameItem*>(item);
}

} // namespace

SavedNameList::SavedNameList(QListWidget& list)
    : list_(list) {
    collator_.setCaseSensitivity(Qt::CaseInsensitive);
}

QListWidgetItem* SavedNameList::replaceItem(const std::string& name) {
    auto [at, added] = shown_.try_emplace(FoldName(name), nullptr);
    if (!added)
        delete list_.takeItem(list_.row(at->second));
    at->second = new SavedNameItem(name, collator_);
    return at->second;
}

void SavedNameList::fill(const std::vector<std::string>& names) {
    list_.clear();
    shown_.clear();
    add(names);
}

void SavedNameList::add(const std::string& name) {
    list_.addItem(replaceItem(name));
}

void SavedNameList::add(const std::vector<std::string>& names) {
    if (names.empty())
        return;
    std::vector<QListWidgetItem*> items;
    items.reserve(names.size());
    for (const std::string& name : names)
        items.push_back(replaceItem(name));
    // A name given twice keeps its last item only.
    std::erase_if(items, [this](QListWidgetItem* item) {
        const auto at = shown_.find(FoldName(Saved(item).name()));
        if (at->second == item)
            return false;
        delete item;
        return true;
    });
    // Appended in order without a search per item, then sorted once.
    std::sort(items.begin(), items.end(),
              [](const QListWidgetItem* a, const QListWidgetItem* b) { return *a < *b; });
    list_.setSortingEnabled(false);
    for (QListWidgetItem* item : items)
        list_.addItem(item);
    list_.setSortingEnabled(true);
}

int SavedNameList::count() const {
    return list_.count();
}

int SavedNameList::selectedIndex() const {
    const QList<QListWidgetItem*> selected = list_.selectedItems();
    return selected.isEmpty() ? -1 : list_.row(selected.front());
}

std::string SavedNameList::nameAt(int index) const {
    const QListWidgetItem* item = list_.item(index);
    if (!item)
        throw EListError(index);
    return Saved(item).name();
}

std::vector<std::string> SavedNameList::names() const {
    std::vector<std::string> all;
    all.reserve(static_cast<std::size_t>(list_.count()));
    for (int i = 0; i < list_.count(); ++i)
        all.push_back(Saved(list_.item(i)).name());
    return all;
}

void SavedNameList::removeAt(int index) {
    QListWidgetItem* item = list_.takeItem(index);
    if (!item)
        throw EListError(index);
    shown_.erase(FoldName(Saved(item).name()));
    delete item;
}

void SavedNameList::select(int index) {
    list_.setCurrentRow(index);
}

} // namespace orv
