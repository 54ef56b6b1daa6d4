// SPDX-License-Identifier: GPL-3.0-or-later
// SPDX-FileCopyrightText: 2026 Quillant <metronom@quillant.hu>

// The saved list's rows on a real list view: the order in the user's locale
// and one row per entry, batches merged in one change with the selection
// following its name, large batches prepared off the UI thread (forced here
// for small ones too), the view's type-ahead search and names of any length.

#include "platform/text_codec.h"
#include "store/name_fold.h"
#include "ui/saved_name_list.h"

#include <QApplication>
#include <QCollator>
#include <QKeyEvent>
#include <QListView>
#include <QSignalSpy>
#include <QTest>
#include <algorithm>
#include <random>
#include <set>

using namespace orv;

namespace {

using Names = QList<QByteArray>;

std::vector<std::string> Strings(const Names& names) {
    std::vector<std::string> out;
    for (const QByteArray& name : names)
        out.push_back(name.toStdString());
    return out;
}

PackedNames Batch(const std::vector<std::string>& names) {
    PackedNames batch;
    for (const std::string& name : names)
        batch.add(name);
    return batch;
}

} // namespace

class SavedNameListTest : public QObject {
    Q_OBJECT

    std::unique_ptr<QListView> view;
    std::unique_ptr<SavedNameList> list;

    void make(bool offThread) {
        list.reset();
        view = std::make_unique<QListView>();
        list = std::make_unique<SavedNameList>(
            *view, offThread ? std::size_t{0} : SavedNameList::DefaultOffThreadFrom);
    }
    void waitPrepared() { QTRY_VERIFY_WITH_TIMEOUT(!list->preparing(), 60000); }
    Names shown() const {
        Names names;
        for (int i = 0; i < list->count(); ++i)
            names << QByteArray::fromStdString(list->nameAt(i));
        return names;
    }
    static void bothWays(const char* name, const Names& given, const Names& expected) {
        QTest::addRow("%s", name) << false << given << expected;
        QTest::addRow("%s, off the UI thread", name) << true << given << expected;
    }

private Q_SLOTS:
    void init() { QLocale::setDefault(QLocale(QLocale::English, QLocale::UnitedStates)); }
    void cleanup() {
        list.reset();
        view.reset();
        QLocale::setDefault(QLocale::system());
    }

    void fillSortsAndKeepsOneRowPerEntry_data() {
        QTest::addColumn<bool>("offThread");
        QTest::addColumn<Names>("given");
        QTest::addColumn<Names>("expected");
        bothWays("case ignored", {"b", "A", "c", "B2"}, {"A", "b", "B2", "c"});
        bothWays("one entry in three cases, the first kept", {"rock", "Rock", "ROCK"}, {"rock"});
        // A soft hyphen is ignored by the collation but makes another name.
        bothWays("ignorable character",
                 {"a\xAD"
                  "b",
                  "ab"},
                 {"ab", "a\xAD"
                        "b"});
        bothWays("empty and blank names", {"a", " ", ""}, {"", " ", "a"});
        bothWays("Windows-1250 letters", {"\xD5szi", "\xF5sz", "Zongora", "alma"},
                 {"alma", "\xF5sz", "\xD5szi", "Zongora"});
        bothWays("nothing", {}, {});
    }
    void fillSortsAndKeepsOneRowPerEntry() {
        QFETCH(bool, offThread);
        QFETCH(Names, given);
        QFETCH(Names, expected);
        make(offThread);
        list->add(std::string("old"));
        list->fill(Strings(given));
        QCOMPARE(list->preparing(), offThread);
        waitPrepared();
        QCOMPARE(shown(), expected);
        QCOMPARE(view->model()->rowCount(), static_cast<int>(expected.size()));
        QCOMPARE(list->selectedIndex(), -1);
    }

    // A batch goes in with one change of the model, not one insertion a
    // name; a batch name takes the row of a shown name of the same entry, and
    // the selected row follows its name.
    void aBatchIsMergedInOneChange_data() {
        QTest::addColumn<bool>("offThread");
        QTest::addColumn<Names>("given");
        QTest::addColumn<Names>("expected");
        bothWays("around the selected name", {"e", "a", "c", "D", "a"}, {"a", "b", "c", "D", "e"});
        bothWays("all after it", {"y", "x"}, {"b", "d", "x", "y"});
    }
    void aBatchIsMergedInOneChange() {
        QFETCH(bool, offThread);
        QFETCH(Names, given);
        QFETCH(Names, expected);
        make(offThread);
        list->fill({"d", "b"});
        waitPrepared();
        list->select(1);
        QSignalSpy inserted(view->model(), &QAbstractItemModel::rowsInserted);
        QSignalSpy layouts(view->model(), &QAbstractItemModel::layoutChanged);
        list->add(Batch(Strings(given)));
        QVERIFY(!list->preparing());
        QCOMPARE(shown(), expected);
        QCOMPARE(inserted.count(), 0);
        QCOMPARE(layouts.count(), 1);
        QCOMPARE(QByteArray::fromStdString(list->nameAt(list->selectedIndex())).toLower(),
                 QByteArray("d"));
        QCOMPARE(view->currentIndex().row(), list->selectedIndex());
    }

    // A few names into a long list are placed by searching, not by walking.
    void aFewNamesIntoALongList() {
        make(false);
        std::vector<std::string> many;
        for (int i = 0; i < 200; ++i)
            many.push_back(QByteArray::number(1000 + i).prepend('n').toStdString());
        list->fill(many);
        list->select(100); // n1100
        list->add(Batch({"z", "N1150", "n1100a", "a", "n1199"}));
        QCOMPARE(list->count(), 203);
        QCOMPARE(list->nameAt(0), std::string("a"));
        QCOMPARE(list->nameAt(101), std::string("n1100"));
        QCOMPARE(list->nameAt(102), std::string("n1100a"));
        QCOMPARE(list->nameAt(152), std::string("N1150"));
        QCOMPARE(list->nameAt(201), std::string("n1199"));
        QCOMPARE(list->nameAt(202), std::string("z"));
        QCOMPARE(list->selectedIndex(), 101);
    }

    // While a fill is prepared, names saved and deleted in the meantime show
    // at once and are kept when the prepared rows come in.
    void changesWhileAFillIsPreparedAreKept() {
        make(true);
        list->fill({"x", "c", "b", "gone"});
        list->add(std::string("a"));
        list->add(std::string("C"));
        list->add(std::string("Gone"));
        QCOMPARE(shown(), (Names{"a", "C", "Gone"}));
        list->removeAt(2);
        list->select(0);
        waitPrepared();
        QCOMPARE(shown(), (Names{"a", "b", "C", "x"}));
        QCOMPARE(list->selectedIndex(), 0);
    }

    // A batch asked for while a fill is prepared comes after it.
    void aBatchWaitsForTheFillBeforeIt() {
        make(true);
        list->fill({"b", "d"});
        list->add(Batch({"c", "a"}));
        QVERIFY(!list->preparing());
        QCOMPARE(shown(), (Names{"a", "b", "c", "d"}));
    }

    // Tens of thousands of names, sorted on two threads and merged into a
    // list of one: the order of straightforward collation keys.
    void aLargeBatchInTheLocalesOrder() {
        QLocale::setDefault(QLocale(QLocale::Hungarian, QLocale::Hungary));
        make(false);
        list->fill({"Rock"});
        std::mt19937 random(15);
        const std::string letters = "aAbcCsSzZ \xE1\xC1\xF5\xD5\xFB\x9A\x8A-1";
        std::vector<std::string> batch;
        for (int i = 0; i < 40000; ++i) {
            std::string name;
            const std::size_t length = 1 + random() % 7;
            for (std::size_t k = 0; k < length; ++k)
                name += letters[random() % letters.size()];
            batch.push_back(name);
        }
        batch.push_back("rOCK");

        QCollator collator;
        collator.setCaseSensitivity(Qt::CaseInsensitive);
        struct Keyed {
            std::string name;
            std::string folded;
            QCollatorSortKey key;
        };
        std::vector<Keyed> expected;
        std::set<std::string> seen;
        for (const std::string& name : batch) {
            const std::string folded = FoldName(name);
            if (!seen.insert(folded).second)
                continue;
            expected.push_back({name, folded, collator.sortKey(FromCp1250(name).toCaseFolded())});
        }
        std::sort(expected.begin(), expected.end(), [](const Keyed& a, const Keyed& b) {
            const int c = a.key.compare(b.key);
            return c != 0 ? c < 0
                          : std::lexicographical_compare(a.folded.begin(), a.folded.end(),
                                                         b.folded.begin(), b.folded.end(),
                                                         [](char x, char y) {
                                                             return static_cast<unsigned char>(x) <
                                                                    static_cast<unsigned char>(y);
                                                         });
        });
        list->add(Batch(batch));
        QCOMPARE(list->count(), static_cast<int>(expected.size()));
        for (std::size_t i = 0; i < expected.size(); ++i)
            if (list->nameAt(static_cast<int>(i)) != expected[i].name)
                QFAIL(qPrintable(QStringLiteral("row %1: %2, expected %3")
                                     .arg(i)
                                     .arg(FromCp1250(list->nameAt(static_cast<int>(i))),
                                          FromCp1250(expected[i].name))));
    }

    // Lengths around the steps of the packed length (7 bits a byte).
    void namesOfAnyLength() {
        make(false);
        std::vector<std::string> names;
        for (const std::size_t length :
             std::initializer_list<std::size_t>{0, 1, 127, 128, 16383, 16384, 2 << 20})
            names.push_back(std::string(length, 'n'));
        list->fill(names);
        QCOMPARE(list->names(), names);
        QCOMPARE(view->model()->index(1, 0).data().toString(), QStringLiteral("n"));
    }

    // Typing the start of a name moves to the next row with that start,
    // without regard to case.
    void typingFindsTheName_data() {
        QTest::addColumn<QString>("typed");
        QTest::addColumn<int>("row");
        QTest::newRow("B") << "B" << 1;
        QTest::newRow("bo") << "bo" << 2;
        QTest::newRow("CS") << "CS" << 3;
        QTest::newRow("\xC5\x91, a Hungarian letter") << QString::fromUtf8("\xC5\x91") << 4;
        QTest::newRow("nothing starts so") << "q" << 0;
    }
    void typingFindsTheName() {
        QFETCH(QString, typed);
        QFETCH(int, row);
        make(false);
        list->fill({"alma", "blues", "Bolero", "Cs\xE1rd\xE1s", "\xD5szi"});
        view->show();
        QVERIFY(QTest::qWaitForWindowExposed(view.get()));
        list->select(0);
        for (const QChar c : typed) {
            QKeyEvent press(QEvent::KeyPress, Qt::Key_unknown, Qt::NoModifier, QString(c));
            QApplication::sendEvent(view.get(), &press);
        }
        QCOMPARE(list->selectedIndex(), row);
    }

    // The list goes away while a large batch is being sorted: the sorting
    // stops and nothing arrives afterwards.
    void goingAwayWhilePreparing() {
        make(true);
        std::vector<std::string> many;
        for (int i = 0; i < 200000; ++i)
            many.push_back("name " + std::to_string(i * 7919 % 200000));
        list->fill(std::move(many));
        QVERIFY(list->preparing());
        list.reset();
        QCoreApplication::processEvents();
        QCOMPARE(view->model(), nullptr);
    }
};

QTEST_MAIN(SavedNameListTest)
#include "test_saved_name_list.moc"
