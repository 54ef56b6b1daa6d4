// SPDX-License-Identifier: GPL-3.0-or-later
// SPDX-FileCopyrightText: 2026 Quillant <metronom@quillant.hu>

#pragma once

#include <QAbstractListModel>
#include <QLocale>
#include <atomic>
#include <cstdint>
#include <deque>
#include <exception>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <thread>
#include <utility>
#include <vector>

class QListView;

namespace orv {

// The names of the saved list, packed: one buffer holds every name as its
// length (7 bits a byte, low bits first) and its Windows-1250 bytes, and the
// rows are the offsets of their names in the order shown. A row costs 4 bytes
// and its name plus one, so millions of names take tens of MB, not hundreds.
// A removed name stays in the buffer until the rows are next prepared anew.
class PackedNames {
public:
    std::size_t size() const { return rows_.size(); }
    std::string_view name(std::size_t row) const { return at(rows_[row]); }
    std::uint32_t offset(std::size_t row) const { return rows_[row]; }
    // The name stored at an offset that append() returned.
    std::string_view at(std::uint32_t offset) const;
    // Stores a name without showing it. Throws std::length_error when the
    // buffer would pass 4 GiB.
    std::uint32_t append(std::string_view name);
    // Stores a name and shows it last.
    void add(std::string_view name) { rows_.push_back(append(name)); }
    // Makes room for names of this many bytes in all.
    void reserve(std::size_t nameBytes, std::size_t names);
    std::size_t bytes() const { return bytes_.size(); }
    std::vector<std::uint32_t>& rows() { return rows_; }
    const std::vector<std::uint32_t>& rows() const { return rows_; }

private:
    std::string bytes_;
    std::vector<std::uint32_t> rows_;
};

// The list model over packed names. Rows show their names as Unicode text and
// are never edited. The keyboard search of the view (typing the start of a
// name) is answered from the packed bytes, without making a text of every
// row.
class SavedNameModel final : public QAbstractListModel {
    Q_OBJECT
public:
    using QAbstractListModel::QAbstractListModel;

    int rowCount(const QModelIndex& parent = {}) const override;
    QVariant data(const QModelIndex& index, int role) const override;
    QModelIndexList match(const QModelIndex& start, int role, const QVariant& value, int hits,
                          Qt::MatchFlags flags) const override;

    const PackedNames& names() const { return *names_; }
    std::shared_ptr<const PackedNames> snapshot() const { return names_; }

    void insertName(std::size_t row, std::string_view name);
    void replaceName(std::size_t row, std::string_view name);
    void removeName(std::size_t row);
    // Shows other rows in one change. Selected and current rows follow their
    // names: newRowOf maps each row shown now to its row among the new ones,
    // or -1 when its name is gone.
    void swapIn(std::shared_ptr<PackedNames> names,
                const std::function<int(std::size_t oldRow)>& newRowOf);

Q_SIGNALS:
    // Rows prepared off the UI thread have been swapped in.
    void prepared();

private:
    // Copies the rows before a change while a preparation still reads them.
    PackedNames& writable();

    std::shared_ptr<PackedNames> names_ = std::make_shared<PackedNames>();
};

// The saved list MentesLista as the saved-configuration handlers use it: it
// shows the names sorted in the user's locale without regard to case and
// never shows a name twice: adding a name that is shown already in another
// letter case replaces it, as the store holds only one of them.
//
// Sorting a million names by the locale's collation takes seconds, so a large
// batch is prepared on a thread
// of its own and the finished rows are swapped into the model in one change on
// the UI thread. Hand-off: a preparation owns its input and its result, and
// reads the rows shown only through a snapshot that the UI thread does not
// change (it copies the rows before changing them while a snapshot is out);
// the result comes back to the UI thread as a queued call.
class SavedNameList {
public:
    // Batches of at least offThreadFrom names, and merges into a list of 16
    // times that, are prepared off the UI thread.
    static constexpr std::size_t DefaultOffThreadFrom = 8192;
    explicit SavedNameList(QListView& list, std::size_t offThreadFrom = DefaultOffThreadFrom);
    // Stops a running preparation and waits for its thread.
    ~SavedNameList();
    SavedNameList(const SavedNameList&) = delete;
    SavedNameList& operator=(const SavedNameList&) = delete;

    // Shows exactly these names, none selected. A large list appears once it
    // is prepared; names added or removed meanwhile are added to or removed
    // from it then.
    void fill(std::vector<std::string> names);
    // Inserts the name at its sorted place, unselected.
    void add(const std::string& name);
    // The same for many names, in the order given (a name of an entry given
    // twice counts the first time): merged into the rows in one change.
    // Returns when they are shown; a large batch is prepared off the UI
    // thread while the UI thread waits in a local event loop that paints but
    // takes no user input (which waits for the end of the operation).
    void add(PackedNames names);
    // Whether a preparation is still to be shown.
    bool preparing() const { return running_ || !queue_.empty(); }

    int count() const;
    // The selected row, -1 when none.
    int selectedIndex() const;
    // Throws EListError(index) for a row that is not there.
    std::string nameAt(int index) const;
    std::vector<std::string> names() const;
    void removeAt(int index);
    void select(int index);

private:
    struct Job;
    struct Change {
        bool added;
        std::string name;
    };
    void start(std::unique_ptr<Job> job);
    void startNext();
    void finish(std::uint64_t id, std::shared_ptr<PackedNames> result);
    void waitUntilShown(std::uint64_t id);
    void addAt(std::string_view name);

    QListView& list_;
    SavedNameModel* model_;
    const QLocale locale_;
    const std::size_t offThreadFrom_;
    // The preparations waiting and the one running; each keeps what the UI
    // thread added and removed since it was asked for, to replay on its rows.
    std::deque<std::unique_ptr<Job>> queue_;
    std::unique_ptr<Job> running_;
    std::uint64_t lastJob_ = 0;
    std::uint64_t lastShown_ = 0;
    // A batch that could not be prepared, for the add() that waits for it.
    std::pair<std::uint64_t, std::exception_ptr> failed_;
    std::shared_ptr<std::atomic<bool>> cancel_;
    std::thread worker_;
};

} // namespace orv
