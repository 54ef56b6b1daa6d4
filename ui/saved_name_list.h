#pragma once

#include <QCollator>
#include <string>
#include <unordered_map>
#include <vector>

class QListWidget;
class QListWidgetItem;

namespace orv {

// The saved list MentesLista as the saved-configuration handlers use it: each
// item shows a name and keeps its Windows-1250 bytes, the list sorts in the
// user's locale without regard to case, and a name never shows twice: adding a
// name that is shown already in another letter case replaces it, as the store
// holds only one of them.
class SavedNameList {
public:
    explicit SavedNameList(QListWidget& list);

    // Shows exactly these names, none selected.
    void fill(const std::vector<std::string>& names);
    // Inserts the name at its sorted place, unselected.
    void add(const std::string& name);
    // The same for many names at once, with one sort.
    void add(const std::vector<std::string>& names);
    int count() const;
    // The selected row, -1 when none.
    int selectedIndex() const;
    // Throws EListError(index) for a row that is not there.
    std::string nameAt(int index) const;
    std::vector<std::string> names() const;
    void removeAt(int index);
    void select(int index);

private:
    // A new item for the name; an item showing the name in another case goes.
    QListWidgetItem* replaceItem(const std::string& name);

    QListWidget& list_;
    QCollator collator_;
    std::unordered_map<std::string, QListWidgetItem*> shown_; // by folded name
};

} // namespace orv
