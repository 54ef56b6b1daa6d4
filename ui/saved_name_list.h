#pragma once

#include <QCollator>
#include <string>
#include <unordered_set>
#include <vector>

class QListWidget;

namespace orv {

// The saved list MentesLista as the saved-configuration handlers use it: it
// shows the names sorted in the user's locale without regard to case, keeps
// each name's Windows-1250 bytes beside its row, and never shows a name twice:
// adding a name that is shown already in another letter case replaces it, as
// the store holds only one of them.
//
// The order is kept here, with a collation key per name computed once, rather
// than by the list control comparing items: thousands of names at start-up
// then go into the control in one insertion.
class SavedNameList {
public:
    explicit SavedNameList(QListWidget& list);

    // Shows exactly these names, none selected.
    void fill(const std::vector<std::string>& names);
    // Inserts the name at its sorted place, unselected.
    void add(const std::string& name);
    // The same for many names.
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
    struct Row {
        std::string name;
        QCollatorSortKey key;
        bool operator<(const Row& other) const;
    };
    Row makeRow(std::string name) const;
    void remove(std::size_t row);

    QListWidget& list_;
    QCollator collator_;
    std::vector<Row> rows_;                 // in the order shown
    std::unordered_set<std::string> shown_; // folded names
};

} // namespace orv
