// SPDX-License-Identifier: GPL-3.0-or-later
// SPDX-FileCopyrightText: 2026 Quillant <metronom@quillant.hu>

// Saved configurations through the real window: the start-up listing, save,
// load, delete, the name-width limit, export and import, with the message
// dialog's answers and the file dialogs scripted and the store in a real
// registry file, also while another process holds the store's lock.

#include "platform/text_codec.h"
#include "store/registry_location.h"
#include "support/form_fixture.h"
#include "support/store_worker.h"
#include "support/test_files.h"
#include "ui/widgets/fonts.h"
#include "ui/widgets/indicator_bar.h"
#include "ui/widgets/reporting_slider.h"

#include <QAccessible>
#include <QAction>
#include <QApplication>
#include <QCheckBox>
#include <QClipboard>
#include <QDir>
#include <QFileInfo>
#include <QFontMetrics>
#include <QInputMethodEvent>
#include <QKeyEvent>
#include <QLineEdit>
#include <QListView>
#include <QSignalSpy>
#include <QTimer>
#include <algorithm>
#include <cerrno>
#include <csignal>
#include <cstring>
#include <stdexcept>
#include <sys/resource.h>
#include <sys/stat.h>

using namespace orv;
using namespace orv::test;

namespace {

using Entries = std::vector<std::pair<std::string, std::string>>;
using Names = QList<QByteArray>;

// Returns a copy of text n of the loaded language file, in the program's 8-bit code page, so it
// can be compared byte for byte with a scripted dialog's text; put it through FromCp1250 before
// comparing it with what a widget shows. Numbers count from 0: a file cut to 25 lines ends at text
// 24.
std::string Text(const FormFixture& f, int n) {
    return std::string(f.form->texts().Text(n));
}

// While it lives, no file of this process can grow past the given size; root
// is bound by it too. A write past it fails (EFBIG) instead of raising SIGXFSZ.
class FileSizeLimit {
public:
    // The current limit is read first, as the destructor puts exactly that value back. SIGXFSZ is
    // ignored before the limit drops, because its default action would kill the test process at
    // the first write past the limit. Just the soft limit is lowered; the hard one keeps its
    // value, so the process may raise the soft limit again without privileges.
    explicit FileSizeLimit(qint64 bytes) {
        if (::getrlimit(RLIMIT_FSIZE, &saved_) != 0)
            throw std::runtime_error("getrlimit");
        previous_ = std::signal(SIGXFSZ, SIG_IGN);
        rlimit limit = saved_;
        limit.rlim_cur = static_cast<rlim_t>(bytes);
        if (::setrlimit(RLIMIT_FSIZE, &limit) != 0)
            throw std::runtime_error("setrlimit");
    }
    // Undoes the constructor in reverse order. While the low limit is still in force the signal
    // stays ignored, so no write in between can end the process.
    ~FileSizeLimit() {
        ::setrlimit(RLIMIT_FSIZE, &saved_);
        std::signal(SIGXFSZ, previous_);
    }
    // Not copyable, since a copy's destructor would lift the limit while the original still counts
    // on it.
    FileSizeLimit(const FileSizeLimit&) = delete;
    FileSizeLimit& operator=(const FileSizeLimit&) = delete;

private:
    rlimit saved_{};
    void (*previous_)(int) = nullptr;
};

} // namespace

// Each test calls start() for a fresh window and store, acts on the controls as a user would, then
// compares three places: the list's rows, the store's entries and the messages or errors recorded
// by the fixture. The answers for the dialogs must be queued before the action that opens them,
// because the dialogs are answered at once from those queues.
class SavedConfigurationsTest : public QObject {
    Q_OBJECT

    std::unique_ptr<FormFixture> f;
    // Plain pointers to controls of the current window, which owns them. They dangle as soon as
    // the fixture or its window is replaced, so findControls() has to run again after that.
    QListView* list = nullptr;
    QLineEdit* name = nullptr;
    QCheckBox* swing = nullptr;
    ReportingSlider* tempo = nullptr;
    // One folder for the whole run, not one for each test: a file left behind by one test or data
    // row is still there for the next, which is why some of them remove what they made.
    QTemporaryDir files;

    // Builds a window over a store that already holds the given entries, whose names and values
    // are bytes of the code page, not UTF-8. A nullopt language means no language file at all. A
    // second call within a test gives a new, separate store; the old fixture is destroyed once the
    // new one is complete.
    void start(const Entries& saved = {},
               std::optional<QByteArray> language = ShippedLanguageFile(),
               std::chrono::milliseconds busyTimeout = DefaultBusyTimeout) {
        f = std::make_unique<FormFixture>(std::move(language), nullptr, nullptr, saved,
                                          busyTimeout);
        f->show();
        findControls();
    }
    void findControls() {
        list = f->control<QListView>("MentesLista");
        name = f->control<QLineEdit>("MentesEdit");
        swing = f->control<QCheckBox>("SwingCheck");
        tempo = f->control<ReportingSlider>("TempoBeall");
    }
    // Reads the names from the list's model in row order, so the result doesn't depend on which
    // rows are scrolled into view. They are turned into UTF-8 to compare equal to the literals in
    // this source.
    Names shown() const {
        Names names;
        for (int i = 0; i < rows(); ++i)
            names << list->model()->index(i, 0).data().toString().toUtf8();
        return names;
    }
    // Goes by the selection, not by the current index, because a list can have a current row with
    // nothing selected. Gives -1 when no row is selected.
    int selected() const {
        const auto selected = list->selectionModel()->selectedIndexes();
        return selected.isEmpty() ? -1 : selected.front().row();
    }
    // Reaches the store directly, without the window. Tests also change entries through it to play
    // a second copy of the program: the list keeps its rows then, and the two differ until the
    // window's next action.
    std::unique_ptr<RegistryKey> key() const { return f->registry.openKey(SavedConfigurationsKey); }
    // The tests count on a missing entry reading as an empty string. An empty result alone
    // therefore doesn't tell a missing entry from an empty value; storedCount() or valueExists()
    // settles that.
    std::string stored(const std::string& entry) const { return key()->readString(entry); }
    std::size_t storedCount() const { return key()->valueNames().size(); }
    // Every stored entry with its text, in byte order of the names.
    Entries storedEntries() const {
        Entries all;
        for (const std::string& entry : key()->valueNames())
            all.emplace_back(entry, stored(entry));
        std::sort(all.begin(), all.end());
        return all;
    }
    // The message and question texts shown so far, with their captions and
    // styles checked.
    std::vector<std::string> messages() const {
        // Text 25 is the caption of every message. One wrong caption replaces the whole result
        // with a marker, so that the comparison in the calling test fails and shows why. The style
        // differs between messages and questions, and tests compare it themselves.
        for (const auto& s : f->dialogs.shown)
            if (s.caption != Text(*f, 25))
                return {"<wrong caption>"};
        return f->dialogs.texts();
    }
    std::string message(int n) const { return Text(*f, n); }
    QString path(const char* file) const { return files.filePath(QString::fromLatin1(file)); }
    // Selects a row as moving to it in the list would. Selecting loads nothing: a load takes Enter
    // or a double-click.
    void select(int row) { list->setCurrentIndex(list->model()->index(row, 0)); }
    int rows() const { return list->model()->rowCount(); }
    void pressInList(Qt::Key key, Qt::KeyboardModifiers modifiers = Qt::NoModifier) {
        QTest::keyClick(list, key, modifiers);
    }
    // The path is queued first because trigger() runs the whole export, file dialog included,
    // before it returns. An empty path stands for a cancelled dialog.
    void exportTo(const QString& file) {
        f->files.paths.push_back(file.toStdString());
        action("KimentMenu")->trigger();
    }
    // Queues the path and, if given, the answer to the question that follows. Leave the answer out
    // where the import ends before it asks; an answer not used would stay queued for the next
    // dialog.
    void importFrom(const QString& file, std::optional<int> answer = std::nullopt) {
        f->files.paths.push_back(file.toStdString());
        if (answer)
            f->dialogs.answers.push_back(*answer);
        action("BetoltMenu")->trigger();
    }
    QAction* action(const char* objectName) const {
        return f->form->findChild<QAction*>(QString::fromLatin1(objectName));
    }
    // Whether the beat was held while each dialog was shown.
    std::vector<bool> beatHeldAtDialogs;
    // Records, for each dialog at the moment it is shown, whether the beat's timer is off. The
    // hook belongs to the current fixture, so call this after start(), and again after a second
    // start().
    void watchBeat() {
        f->dialogs.whileShown = [this](const ScriptedMessageDialog::Shown&) {
            beatHeldAtDialogs.push_back(!f->form->Ritmus().enabled());
        };
    }

private Q_SLOTS:
    void initTestCase() { LoadProgramFonts(); }
    // Sorting follows the user's locale; the tests fix one.
    void init() {
        // The test object lives through all tests, so what one of them recorded has to be cleared
        // before the next. The locale is set here, ahead of start(), because the window sorts the
        // names it reads at start-up.
        beatHeldAtDialogs.clear();
        QLocale::setDefault(QLocale(QLocale::English, QLocale::UnitedStates));
    }
    // Runs after a failed test too, where a failed comparison has left the test function early.
    // The window goes before the locale is put back, so no window sees the locale change under it.
    void cleanup() {
        f.reset();
        QLocale::setDefault(QLocale::system());
    }

    // --- Start-up listing ---------------------------------------------------

    void startUpListsTheSavedNamesSortedIgnoringCase() {
        // By plain byte values the capitals would come first, giving Blues, Waltz, apple. The
        // program also starts with no row selected.
        start({{"Waltz", "3,4,96,1"}, {"apple", "4,4,120,0"}, {"Blues", "4,4,80,1"}});
        QCOMPARE(shown(), (Names{"apple", "Blues", "Waltz"}));
        QCOMPARE(selected(), -1);
        QVERIFY(f->errors.reports.empty());
    }

    void listSortsInTheUsersLocale() {
        // Replaces the locale set by init(), and must do so before start(), where the names are
        // first sorted.
        QLocale::setDefault(QLocale(QLocale::Hungarian, QLocale::Hungary));
        // Names are given in the code page, where E1 is á. The literal for ábra is in two parts
        // because a hexadecimal escape takes every hexadecimal digit after it, and the b would
        // become part of it.
        start({{"Zongora", "4,4,120,0"},
               {"cukor", "4,4,120,0"},
               {"Cs\xE1rd\xE1s", "4,4,120,0"},
               {"\xE1"
                "bra",
                "4,4,120,0"},
               {"alma", "4,4,120,0"}});
        // Hungarian treats cs as a letter of its own after c, so cukor comes before Csárdás;
        // English rules would give the opposite. The accent on á counts less than the next
        // letters, so ábra precedes alma by b before l.
        QCOMPARE(shown(), (Names{"ábra", "alma", "cukor", "Csárdás", "Zongora"}));
        // A name saved later lands at its place.
        name->setText(QStringLiteral("Bőgő"));
        QTest::keyClick(name, Qt::Key_Return);
        QCOMPARE(shown(), (Names{"ábra", "alma", "Bőgő", "cukor", "Csárdás", "Zongora"}));
    }

    // Screen readers read the list as a list named by its label, whose rows
    // are items with their names and places.
    void theListIsAccessible() {
        // D5 is Ő in the code page. Sorted, Őszi takes row 0 and Waltz row 1, so select(1) picks
        // Waltz and the last check of the loop expects just that row to be reported as selected.
        start({{"Waltz", "3,4,96,1"}, {"\xD5szi", "4,4,80,1"}});
        select(1);
        QAccessibleInterface* accessible = QAccessible::queryAccessibleInterface(list);
        QVERIFY(accessible);
        QCOMPARE(accessible->role(), QAccessible::List);
        QCOMPARE(accessible->text(QAccessible::Name), FromCp1250(Text(*f, 12)));
        QCOMPARE(accessible->childCount(), 2);
        const QStringList names{QStringLiteral("Őszi"), QStringLiteral("Waltz")};
        for (int row = 0; row < 2; ++row) {
            QAccessibleInterface* item = accessible->child(row);
            QVERIFY(item);
            QCOMPARE(item->role(), QAccessible::ListItem);
            QCOMPARE(item->text(QAccessible::Name), names[row]);
            const QRect place = list->visualRect(list->model()->index(row, 0));
            // Accessible rectangles are in screen coordinates, while visualRect() gives those of
            // the viewport. The mapping goes through the viewport and not the list, whose frame
            // would shift the result.
            QCOMPARE(item->rect(),
                     QRect(list->viewport()->mapToGlobal(place.topLeft()), place.size()));
            QCOMPARE(item->state().selected, row == 1);
        }
    }

    void startUpWithoutLanguageFileListsNothing() {
        // The store does hold Rock; the list stays empty because there is no language file.
        start({{"Rock", "4,4,120,0"}}, std::nullopt);
        QCOMPARE(rows(), 0);
    }

    void unopenableStoreListsNothingAndSaveFails() {
        // Built without start(), because the store has to be spoiled between the first listing and
        // showing the window. Waiting for the first listing makes sure it is over before its
        // folder is removed.
        f = std::make_unique<FormFixture>();
        f->form->WaitForSavedNames();
        // A file where the registry's folder should be.
        QDir(f->configFolder.path()).removeRecursively();
        // With a plain file at the folder's path, the folder can neither be opened nor created
        // again, so the second listing and the save below both meet a store that can't be opened.
        WriteFile(f->configFolder.path(), "not a folder");
        f->form->ListSavedConfigurations();
        list = f->control<QListView>("MentesLista");
        name = f->control<QLineEdit>("MentesEdit");
        f->show();
        QCOMPARE(rows(), 0);
        name->setText(QStringLiteral("Rock"));
        QTest::keyClick(name, Qt::Key_Return);
        // This is the one report expected: the failed listing leaves the list empty without an
        // error, and the save names the entry. The typed name stays in the field, so that the user
        // can try again, and the beat runs on.
        QCOMPARE(f->errors.reports, std::vector<std::string>{"Failed to set data for 'Rock'."});
        QCOMPARE(rows(), 0);
        QCOMPARE(name->text(), QStringLiteral("Rock"));
        QVERIFY(f->form->Ritmus().enabled());
        QFile::remove(f->configFolder.path());
    }

    // --- Save ------------------------------------------------------------------

    void save_data() {
        QTest::addColumn<QString>("typed");
        QTest::addColumn<bool>("byLink");
        QTest::addColumn<bool>("swingTicked");
        QTest::addColumn<int>("tempoPosition");
        // A number here is that of the language file's text shown: 14 for an empty name, 15 for a
        // name already in use.
        QTest::addColumn<int>("message");      // 0: none
        // For a refused save this is the value that was there before, which shows that nothing was
        // overwritten; for the empty name it is empty, as no such entry exists.
        QTest::addColumn<QByteArray>("value"); // stored under the typed name
        QTest::addColumn<Names>("listed");
        // Saved before each row: Blues, Ősz and Waltz.
        const Names saved{"Blues", "Ősz", "Waltz"};
        // A value is beats, note value, tempo and swing, separated by commas. The window starts in
        // 3/4 at 120 with swing off, hence 3,4,120,0; the next row ticks swing and moves the tempo
        // to 96, hence 3,4,96,1.
        QTest::newRow("Enter") << "Rock" << false << false << 120 << 0 << QByteArray("3,4,120,0")
                               << Names{"Blues", "Ősz", "Rock", "Waltz"};
        QTest::newRow("link, swing, other tempo")
            << "Rock" << true << true << 96 << 0 << QByteArray("3,4,96,1")
            << Names{"Blues", "Ősz", "Rock", "Waltz"};
        // Blanks make a valid name and are kept as typed; just a name of no characters at all
        // counts as empty.
        QTest::newRow("blanks only")
            << "   " << false << false << 120 << 0 << QByteArray("3,4,120,0")
            << Names{"   ", "Blues", "Ősz", "Waltz"};
        QTest::newRow("Hungarian letters")
            << "Őszi dal" << false << false << 120 << 0 << QByteArray("3,4,120,0")
            << Names{"Blues", "Ősz", "Őszi dal", "Waltz"};
        QTest::newRow("empty name") << "" << false << false << 120 << 14 << QByteArray() << saved;
        // Names are matched ignoring case, so bLUES meets Blues. Reading the store under the typed
        // name finds the old entry as well, with its old value.
        QTest::newRow("name exists in other case")
            << "bLUES" << false << false << 120 << 15 << QByteArray("4,4,80,1") << saved;
        // The same for a letter outside ASCII: ő and Ő have to count as one letter, which
        // comparing ASCII case alone would miss.
        QTest::newRow("name exists, Hungarian case")
            << "ősz" << true << false << 120 << 15 << QByteArray("2,4,60,0") << saved;
    }
    void save() {
        QFETCH(QString, typed);
        QFETCH(bool, byLink);
        QFETCH(bool, swingTicked);
        QFETCH(int, tempoPosition);
        QFETCH(int, message);
        QFETCH(QByteArray, value);
        QFETCH(Names, listed);
        start({{"Blues", "4,4,80,1"}, {"\xD5sz", "2,4,60,0"}, {"Waltz", "3,4,96,1"}});
        watchBeat();
        if (swingTicked)
            QTest::mouseClick(swing, Qt::LeftButton);
        f->form->SetTempoPosition(tempoPosition);
        // Typed key by key where the test keyboard has the keys, else inserted.
        if (QByteArray(typed.toLatin1()) == typed.toUtf8())
            QTest::keyClicks(name, typed);
        else
            name->insert(typed);
        if (byLink)
            QTest::mouseClick(f->control("MentesLabel"), Qt::LeftButton);
        else
            QTest::keyClick(name, Qt::Key_Return);

        const std::string entry = ToCp1250(typed).value();
        QCOMPARE(stored(entry), value.toStdString());
        QCOMPARE(shown(), listed);
        QCOMPARE(selected(), -1);
        QVERIFY(f->errors.reports.empty());
        // A save that worked empties the field and with it the last accepted text. A refused one
        // keeps the typed name for correction, and shows exactly one message, with the beat held
        // meanwhile.
        if (message == 0) {
            QVERIFY(messages().empty());
            QCOMPARE(name->text(), QString());
            QCOMPARE(f->form->state().LastGoodName, std::string());
        } else {
            QCOMPARE(messages(), std::vector<std::string>{Text(*f, message)});
            QCOMPARE(f->dialogs.shown.front().style, MessageDialog::Ok);
            QCOMPARE(name->text(), typed);
            QCOMPARE(beatHeldAtDialogs, std::vector<bool>{true});
        }
        // Three entries were there at the start, and a save adds one. The count would show an
        // entry stored beside the old one under another spelling.
        QCOMPARE(storedCount(), std::size_t(message == 0 ? 4 : 3));
        QVERIFY(f->form->Ritmus().enabled());
    }

    // The other copy deleted Rock; saving it here again shows it once.
    void savingANameAnotherCopyDeletedShowsItOnce() {
        start({{"Rock", "4,4,120,0"}});
        // The entry goes from the store but its row stays in the list. The save must therefore ask
        // the store whether the name is taken, and must replace the stale row instead of adding a
        // second one: ROCK alone, in the new spelling.
        key()->deleteValue("Rock");
        name->setText(QStringLiteral("ROCK"));
        QTest::keyClick(name, Qt::Key_Return);
        QCOMPARE(shown(), Names{"ROCK"});
        QCOMPARE(stored("rock"), std::string("3,4,120,0"));
    }

    // --- Load ------------------------------------------------------------------

    void load_data() {
        QTest::addColumn<QByteArray>("value");
        QTest::addColumn<QString>("how"); // "enter" or "double-click"
        QTest::addColumn<int>("beats");
        QTest::addColumn<int>("noteValue");
        // The bar indicator counts from 0, so its maximum is one less than the beats: 5 for 6/8. A
        // bar of one beat gets 1 instead of 0.
        QTest::addColumn<int>("indicatorMaximum");
        QTest::addColumn<QString>("field");
        QTest::addColumn<int>("tempoPosition");
        QTest::addColumn<bool>("swingTicked");
        QTest::addColumn<QByteArray>("storedAfter");
        QTest::addColumn<QString>("error");
        // Before each load: 3/4, tempo 120 (field 3/4), swing ticked.
        QTest::newRow("3,4,96,1") << QByteArray("3,4,96,1") << "enter" << 3 << 4 << 2 << "3/4" << 96
                                  << true << QByteArray("3,4,96,1") << "";
        QTest::newRow("double-click") << QByteArray("6,8,140,0") << "double-click" << 6 << 8 << 5
                                      << "6/8" << 140 << false << QByteArray("6,8,140,0") << "";
        QTest::newRow("one beat") << QByteArray("1,4,120,0") << "enter" << 1 << 4 << 1 << "1/4"
                                  << 120 << false << QByteArray("1,4,120,0") << "";
        // The slider covers 20 to 300. A tempo outside it is brought to the nearer end for
        // playing, 500 to 300 here, but the stored text isn't corrected.
        QTest::newRow("tempo above the slider")
            << QByteArray("4,4,500,0") << "enter" << 4 << 4 << 3 << "4/4" << 300 << false
            << QByteArray("4,4,500,0") << "";
        QTest::newRow("tempo below the slider")
            << QByteArray("4,4,5,0") << "enter" << 4 << 4 << 3 << "4/4" << 20 << false
            << QByteArray("4,4,5,0") << "";
        // A missing swing field leaves the tick box as it was, ticked here, and the load writes
        // the entry back with ",0" added. The tick and the stored value differ afterwards, and the
        // next load clears the tick.
        QTest::newRow("three fields") << QByteArray("4,4,100") << "enter" << 4 << 4 << 3 << "4/4"
                                      << 100 << true << QByteArray("4,4,100,0") << "";
        // A swing field that isn't a number is treated like a missing one: the tick stays and ",0"
        // goes on the end, after the x, so the x remains the fourth field.
        QTest::newRow("swing x") << QByteArray("4,4,120,x") << "enter" << 4 << 4 << 3 << "4/4"
                                 << 120 << true << QByteArray("4,4,120,x,0") << "";
        // Of the numbers, just 1 ticks swing; any other, as 2 here, clears it and leaves the
        // stored text alone.
        QTest::newRow("swing 2 clears") << QByteArray("4,4,120,2") << "enter" << 4 << 4 << 3
                                        << "4/4" << 120 << false << QByteArray("4,4,120,2") << "";
        QTest::newRow("five fields")
            << QByteArray("7,8,140,1,whatever") << "enter" << 7 << 8 << 6 << "7/8" << 140 << true
            << QByteArray("7,8,140,1,whatever") << "";
        // Blanks separate fields as commas do, so this reads as 4, 4, 80 and 0.
        QTest::newRow("blanks for commas") << QByteArray("4 4 80 0") << "enter" << 4 << 4 << 3
                                           << "4/4" << 80 << false << QByteArray("4 4 80 0") << "";
        QTest::newRow("numbers kept as they are")
            << QByteArray("99,3,120,1") << "enter" << 99 << 3 << 98 << "99/3" << 120 << true
            << QByteArray("99,3,120,1") << "";
        // An empty value in this column makes the test delete the entry after the list was filled,
        // so the row exists without a stored text. With no fields, already the first one, index 0,
        // is out of bounds.
        QTest::newRow("no value") << QByteArray() << "enter" << 3 << 4 << 2 << "3/4" << 120 << true
                                  << QByteArray() << "List index out of bounds (0).";
        // The fields take effect one by one, and an error keeps what came before it. The beats are
        // already 5 and the indicator's maximum 4, but the note value is still 4 and the field
        // still shows 3/4, because it is rewritten after both numbers are read.
        QTest::newRow("note value missing")
            << QByteArray("5") << "enter" << 5 << 4 << 4 << "3/4" << 120 << true << QByteArray("5")
            << "List index out of bounds (1).";
        QTest::newRow("tempo missing")
            << QByteArray("2,2") << "enter" << 2 << 2 << 1 << "2/2" << 120 << true
            << QByteArray("2,2") << "List index out of bounds (2).";
        QTest::newRow("beats not a number")
            << QByteArray("a,4,120,0") << "enter" << 3 << 4 << 2 << "3/4" << 120 << true
            << QByteArray("a,4,120,0") << "'a' is not a valid integer value.";
        QTest::newRow("note value not a number")
            << QByteArray("5,b,120,0") << "enter" << 5 << 4 << 4 << "3/4" << 120 << true
            << QByteArray("5,b,120,0") << "'b' is not a valid integer value.";
        // The time signature is complete before the tempo is read, so the field shows 2/8 while
        // the tempo stays 120 and swing stays ticked.
        QTest::newRow("tempo not a number")
            << QByteArray("2,8,fast,0") << "enter" << 2 << 8 << 1 << "2/8" << 120 << true
            << QByteArray("2,8,fast,0") << "'fast' is not a valid integer value.";
        // The beats are set to 0 first; the indicator then refuses the maximum 0 - 1 = -1 and the
        // load ends. That is why the state holds 0 beats while the maximum, the note value and the
        // field keep their values.
        QTest::newRow("zero beats")
            << QByteArray("0,8,60,0") << "enter" << 0 << 4 << 2 << "3/4" << 120 << true
            << QByteArray("0,8,60,0") << "Value -1 is out of range.";
        // The ends of the 32-bit range: every bar below one beat is refused
        // alike, and nothing overflows on the way.
        QTest::newRow("beats $80000000")
            << QByteArray("$80000000,8,60,0") << "enter" << -2147483647 - 1 << 4 << 2 << "3/4"
            << 120 << true << QByteArray("$80000000,8,60,0")
            << "Value -2147483649 is out of range.";
        // The note value is wrong as well, but the beats are refused before it is read, so the
        // error is about the range and not about b.
        QTest::newRow("beats -2147483648 with a bad note value")
            << QByteArray("-2147483648,b,60,0") << "enter" << -2147483647 - 1 << 4 << 2 << "3/4"
            << 120 << true << QByteArray("-2147483648,b,60,0")
            << "Value -2147483649 is out of range.";
        QTest::newRow("beats $FFFFFFFF")
            << QByteArray("$FFFFFFFF,8,60,0") << "enter" << -1 << 4 << 2 << "3/4" << 120 << true
            << QByteArray("$FFFFFFFF,8,60,0") << "Value -2 is out of range.";
        QTest::newRow("beats -0") << QByteArray("-0,8,60,0") << "enter" << 0 << 4 << 2 << "3/4"
                                  << 120 << true << QByteArray("-0,8,60,0")
                                  << "Value -1 is out of range.";
        // The largest beat count is accepted: 2147483647 - 1 = 2147483646 still fits the
        // indicator. Loading must not do work for each beat of the bar, or this row would take
        // very long.
        QTest::newRow("beats $7FFFFFFF")
            << QByteArray("$7FFFFFFF,4,96,1") << "enter" << 2147483647 << 4 << 2147483646
            << "2147483647/4" << 96 << true << QByteArray("$7FFFFFFF,4,96,1") << "";
        // The note value isn't checked for range, so even a negative one loads and is shown as it
        // is.
        QTest::newRow("note value $80000000")
            << QByteArray("3,$80000000,96,1") << "enter" << 3 << -2147483647 - 1 << 2
            << "3/-2147483648" << 96 << true << QByteArray("3,$80000000,96,1") << "";
        QTest::newRow("tempo -2147483648")
            << QByteArray("4,4,-2147483648,0") << "enter" << 4 << 4 << 3 << "4/4" << 20 << false
            << QByteArray("4,4,-2147483648,0") << "";
        QTest::newRow("tempo $7FFFFFFF")
            << QByteArray("4,4,$7FFFFFFF,0") << "enter" << 4 << 4 << 3 << "4/4" << 300 << false
            << QByteArray("4,4,$7FFFFFFF,0") << "";
        QTest::newRow("swing $FFFFFFFF clears")
            << QByteArray("4,4,120,$FFFFFFFF") << "enter" << 4 << 4 << 3 << "4/4" << 120 << false
            << QByteArray("4,4,120,$FFFFFFFF") << "";
    }
    void load() {
        QFETCH(QByteArray, value);
        QFETCH(QString, how);
        QFETCH(int, beats);
        QFETCH(int, noteValue);
        QFETCH(int, indicatorMaximum);
        QFETCH(QString, field);
        QFETCH(int, tempoPosition);
        QFETCH(bool, swingTicked);
        QFETCH(QByteArray, storedAfter);
        QFETCH(QString, error);
        // The entry has to exist when the window starts, so that there is a row to load. For the
        // row without a value it is deleted from the store afterwards, which leaves the listed
        // name pointing at nothing.
        start({{"Entry", value.toStdString()}});
        if (value.isEmpty())
            key()->deleteValue("Entry");
        // Swing is ticked first so that the expected results can tell "left as it was" (ticked)
        // from "cleared by the load".
        QTest::mouseClick(swing, Qt::LeftButton);
        // At 120 a beat comes every 60000 / 120 = 500 ms, so after 1200 ms the counter stands at
        // 2. It must not be 0 here, or the check that a load resets it would prove nothing.
        f->clock.advance(1200);
        QCOMPARE(f->form->state().BeatCounter, 2);
        const auto clicksBefore = f->noteTimes().size();

        if (how == QStringLiteral("enter")) {
            select(0);
            pressInList(Qt::Key_Return);
        } else {
            // The mouse events go to the viewport, whose coordinates visualRect() uses. The single
            // click comes first, as with a real double-click, and selects the row.
            const QRect row = list->visualRect(list->model()->index(0, 0));
            QTest::mouseClick(list->viewport(), Qt::LeftButton, {}, row.center());
            QTest::mouseDClick(list->viewport(), Qt::LeftButton, {}, row.center());
        }

        const MetronomeState& state = f->form->state();
        // Holds for the failing rows too: once the entry's text has been read, the bar starts
        // over, even if a field turns out to be wrong.
        QCOMPARE(state.BeatCounter, 0);
        QCOMPARE(state.BeatsPerBar, beats);
        QCOMPARE(state.NoteValue, noteValue);
        QCOMPARE(f->control<IndicatorBar>("UtemSav")->maximum(), indicatorMaximum);
        QCOMPARE(f->control<QLineEdit>("UtemEdit")->text(), field);
        QCOMPARE(tempo->position(), tempoPosition);
        QCOMPARE(f->control<QLineEdit>("TempoEdit")->text(), QString::number(tempoPosition));
        // Whole milliseconds, rounded down: 96 gives 625, and 140 gives 428 rather than 428.57.
        // After an error the tempo is still 120 and the interval 500.
        QCOMPARE(f->form->Ritmus().interval(), 60000u / static_cast<unsigned>(tempoPosition));
        QCOMPARE(swing->isChecked(), swingTicked);
        QCOMPARE(stored("Entry"), storedAfter.toStdString());
        QCOMPARE(f->errors.reports, error.isEmpty()
                                        ? std::vector<std::string>{}
                                        : std::vector<std::string>{error.toStdString()});
        QVERIFY(messages().empty());
        // The beat goes on through a load.
        QVERIFY(f->form->Ritmus().enabled());
        // 3500 ms is longer than the slowest beat, 60000 / 20 = 3000 ms, so at least one click
        // must follow whatever tempo the row loaded.
        f->clock.advance(3500);
        QVERIFY(f->noteTimes().size() > clicksBefore);
    }

    void loadingAgainCompletesOnlyOnce() {
        start({{"Three", "4,4,120"}, {"X", "4,4,120,x"}});
        // Swing is ticked so that the two loads differ: the first finds three fields and keeps the
        // tick while adding ",0"; the second finds four, clears the tick and writes nothing.
        QTest::mouseClick(swing, Qt::LeftButton);
        select(0);
        pressInList(Qt::Key_Return);
        QVERIFY(swing->isChecked());
        QCOMPARE(stored("Three"), std::string("4,4,120,0"));
        pressInList(Qt::Key_Return);
        QVERIFY(!swing->isChecked());
        QCOMPARE(stored("Three"), std::string("4,4,120,0"));
        select(1);
        pressInList(Qt::Key_Return);
        pressInList(Qt::Key_Return);
        // Here the fourth field remains x however often ",0" is added behind it, so each load adds
        // another: x,0 after the first, x,0,0 after the second.
        QCOMPARE(stored("X"), std::string("4,4,120,x,0,0"));
    }

    // Neither a load with nothing selected nor one of a value that is not
    // text changes anything: the bar goes on where it was.
    void loadErrors() {
        start({{"Number", "4,4,120,0"}});
        // Turns the listed entry into a number of four bytes, a type that can't be read as text.
        // The row stays in the list.
        key()->writeValue("Number", {ValueType::Dword, std::string(4, '\x01')});
        f->clock.advance(1000); // beats at 500 and 1000: the second of the bar
        QCOMPARE(f->form->state().BeatCounter, 2);
        // Enter with nothing selected.
        pressInList(Qt::Key_Return);
        select(0);
        pressInList(Qt::Key_Return);
        // With nothing selected the row is -1, and that is the index the error names. Both
        // failures come before the load touches the bar, unlike a wrong field, which comes after
        // the bar was reset.
        QCOMPARE(f->errors.reports, (std::vector<std::string>{"List index out of bounds (-1).",
                                                              "Invalid data type for 'Number'."}));
        QCOMPARE(f->form->state().BeatCounter, 2);
        QCOMPARE(f->form->state().BeatsPerBar, 3);
        QCOMPARE(f->form->state().NoteValue, 4);
        // The third beat of the bar is a normal click, the fourth an accent.
        f->midi.sent.clear();
        // Two more beats at 500 ms each, the third of this bar and the first of the next. Had a
        // failed load reset the counter, the accent would have come first instead of second.
        f->clock.advance(1000);
        QCOMPARE(f->messages(), (std::vector<std::uint32_t>{0x3C4691, 0x3C4191}));
    }

    // The completion of a three-field entry cannot be written: the store's
    // write-ahead log, where every write goes first, may not grow. Opening
    // and reading still work (they rebuild the 32 KiB shared-memory file, so
    // the log is first made larger than that). The load reports the failure
    // naming the entry, after the time signature and the tempo took effect;
    // swing and the stored text stay as they were.
    void aFailingCompletionIsReported() {
        start({{"Three", "6,8,100"}});
        // SQLite names its write-ahead log after the database file, with -wal added.
        const QString log =
            f->configFolder.filePath(QStringLiteral("Quillant/Metronom/registry.sqlite-wal"));
        // Adds entries under ever new names until the log has passed 64 KiB. A new QFileInfo is
        // made each round, since one object may keep the size it read first.
        for (int i = 0; QFileInfo(log).size() <= 64 * 1024; ++i)
            key()->writeString("padding " + std::to_string(i), "4,4,120,0");
        QTest::mouseClick(swing, Qt::LeftButton);
        select(0);
        {
            // The limit is the log's present size, so whatever would be appended to it fails. The
            // limit ends with this block, before the checks read the store again.
            const FileSizeLimit noGrowth(QFileInfo(log).size());
            pressInList(Qt::Key_Return);
        }
        QCOMPARE(f->errors.reports, std::vector<std::string>{"Failed to set data for 'Three'."});
        QCOMPARE(f->form->state().BeatsPerBar, 6);
        QCOMPARE(f->control<QLineEdit>("UtemEdit")->text(), QStringLiteral("6/8"));
        QCOMPARE(tempo->position(), 100);
        QVERIFY(swing->isChecked());
        QCOMPARE(stored("Three"), std::string("6,8,100"));
    }

    // --- Delete ----------------------------------------------------------------

    void deleteSelected_data() {
        QTest::addColumn<int>("row");
        QTest::addColumn<QString>("how"); // "menu", or Delete with its modifiers
        QTest::addColumn<int>("answer");
        QTest::addColumn<Names>("listed");
        // The row selected after a delete is the one before it, or the new first row if the first
        // was deleted: 2 gives 1, 4 gives 3, 0 gives 0. Without a Yes the selection doesn't move.
        QTest::addColumn<int>("selectedAfter");
        const Names all{"a", "b", "c", "d", "e"};
        QTest::newRow("third of five")
            << 2 << "menu" << int(MessageDialog::ResultYes) << Names{"a", "b", "d", "e"} << 1;
        QTest::newRow("first of five")
            << 0 << "Delete" << int(MessageDialog::ResultYes) << Names{"b", "c", "d", "e"} << 0;
        QTest::newRow("last of five") << 4 << "Shift+Delete" << int(MessageDialog::ResultYes)
                                      << Names{"a", "b", "c", "d"} << 3;
        QTest::newRow("Ctrl+Delete") << 1 << "Ctrl+Delete" << int(MessageDialog::ResultYes)
                                     << Names{"a", "c", "d", "e"} << 0;
        QTest::newRow("Alt+Delete")
            << 3 << "Alt+Delete" << int(MessageDialog::ResultYes) << Names{"a", "b", "c", "e"} << 2;
        QTest::newRow("Ctrl+Alt+Delete, No")
            << 3 << "Ctrl+Alt+Delete" << int(MessageDialog::ResultNo) << all << 3;
        QTest::newRow("answer No") << 2 << "menu" << int(MessageDialog::ResultNo) << all << 2;
        // The answer 0 is neither Yes nor No: the dialog was closed without a choice, and nothing
        // may be deleted then.
        QTest::newRow("dialog closed") << 2 << "Delete" << 0 << all << 2;
    }
    void deleteSelected() {
        QFETCH(int, row);
        QFETCH(QString, how);
        QFETCH(int, answer);
        QFETCH(Names, listed);
        QFETCH(int, selectedAfter);
        // Each entry has its own number of beats, so a load started by mistake would show in the
        // state, as the last check of this test relies on.
        start({{"a", "1,4,60,0"},
               {"b", "2,4,60,0"},
               {"c", "3,4,60,0"},
               {"d", "4,4,60,0"},
               {"e", "5,4,60,0"}});
        watchBeat();
        select(row);
        f->dialogs.answers.push_back(answer);
        Qt::KeyboardModifiers modifiers;
        // Collects the modifiers named in the row: "Ctrl+Alt+Delete" contains both "Ctrl+" and
        // "Alt+", so both are pressed. For "menu" none is found and none is used.
        for (const auto& [prefix, modifier] :
             {std::pair{"Shift+", Qt::ShiftModifier}, std::pair{"Ctrl+", Qt::ControlModifier},
              std::pair{"Alt+", Qt::AltModifier}})
            if (how.contains(QLatin1String(prefix)))
                modifiers |= modifier;
        if (how == QStringLiteral("menu"))
            action("TorlesMenu")->trigger();
        else
            pressInList(Qt::Key_Delete, modifiers);
        // The names run from a to e in row order, so row 2 is c, and the question must be text 17
        // followed by " c ?".
        const std::string deleted(1, static_cast<char>('a' + row));
        QCOMPARE(messages(), std::vector<std::string>{Text(*f, 17) + " " + deleted + " ?"});
        QCOMPARE(f->dialogs.shown.front().style, MessageDialog::YesNo);
        QCOMPARE(shown(), listed);
        QCOMPARE(selected(), selectedAfter);
        QCOMPARE(storedCount(), static_cast<std::size_t>(listed.size()));
        // Five names still listed means that the answer wasn't Yes, and then the entry must still
        // exist; with four it must be gone.
        QCOMPARE(key()->valueExists(deleted), listed.size() == 5);
        QCOMPARE(beatHeldAtDialogs, std::vector<bool>{true});
        QVERIFY(f->form->Ritmus().enabled());
        // The new selection loads nothing.
        QCOMPARE(f->form->state().BeatsPerBar, 3);
    }

    void deletingTheOnlyItemLeavesNoSelection() {
        start({{"Rock", "4,4,120,0"}});
        key()->deleteValue("Rock"); // gone from the store already: no error
        select(0);
        f->dialogs.answers.push_back(MessageDialog::ResultYes);
        pressInList(Qt::Key_Delete);
        QCOMPARE(rows(), 0);
        QCOMPARE(selected(), -1);
        QVERIFY(f->errors.reports.empty());
    }

    void deleteWithNothingSelected() {
        start({{"Rock", "4,4,120,0"}});
        // The key does nothing without a selection, while the menu item answers with text 16.
        pressInList(Qt::Key_Delete);
        QVERIFY(messages().empty());
        action("TorlesMenu")->trigger();
        QCOMPARE(messages(), std::vector<std::string>{Text(*f, 16)});
        QCOMPARE(storedCount(), std::size_t{1});
    }

    void messagesWithAShortLanguageFile() {
        // The file holds texts 0 to 24, so the question's own text 17 is there but the caption,
        // text 25, isn't. The error must end the delete before anything is asked or removed.
        start({{"Rock", "4,4,120,0"}}, FirstLines(25));
        select(0);
        action("TorlesMenu")->trigger();
        // Looks at the last report alone, as the short file may already have caused others while
        // the window was being built.
        QCOMPARE(f->errors.reports.back(), std::string("List index out of bounds (25)."));
        QVERIFY(f->dialogs.shown.empty());
        QCOMPARE(storedCount(), std::size_t{1});
        QCOMPARE(rows(), 1);
    }

    // --- Name width limit --------------------------------------------------------

    void typingStopsAtTheWidthLimit() {
        start();
        // Measured in this font at this size because the limit of 192 is a width in its pixels,
        // not a number of characters.
        const QFontMetrics metrics(MsSansSerifFont(11));
        QTest::keyClicks(name, QString(60, u'W'));
        const QString kept = name->text();
        QVERIFY(metrics.horizontalAdvance(kept) <= 192);
        // Together with the line above this pins the limit from both sides: the kept text fits and
        // one more W would not, so the field neither overruns nor stops too early.
        QVERIFY(metrics.horizontalAdvance(kept + u'W') > 192);
        QCOMPARE(name->cursorPosition(), kept.size());
        QVERIFY(!name->hasSelectedText());
        // The text is all W, which is ASCII, so its UTF-8 bytes are the same as those of the code
        // page.
        QCOMPARE(f->form->state().LastGoodName, kept.toStdString());
        // A narrower letter may still fit.
        QTest::keyClicks(name, QStringLiteral("i"));
        QVERIFY(name->text().size() >= kept.size());
    }

    void pastingRefusesWhatDoesNotFit_data() {
        QTest::addColumn<QString>("before");
        QTest::addColumn<QString>("pasted");
        QTest::addColumn<QString>("after");
        // A paste is taken whole or not at all: 80 letters that don't fit leave the field as it
        // was, not filled up to the limit.
        QTest::newRow("too long into empty") << "" << QString(80, u'x') << "";
        QTest::newRow("too long after text") << "Rock" << QString(80, u'x') << "Rock";
        QTest::newRow("fits") << "Rock"
                              << " Ballad"
                              << "Rock Ballad";
        QTest::newRow("Hungarian letters fit") << ""
                                               << "Őszi dal"
                                               << "Őszi dal";
        QTest::newRow("character outside the code page") << "Rock"
                                                         << "☃"
                                                         << "Rock";
        QTest::newRow("euro sign is in the code page") << ""
                                                       << "€"
                                                       << "€";
        // Half of a surrogate pair is no character, so there is nothing in the code page to turn
        // it into.
        QTest::newRow("lone surrogate") << "Rock" << QString(QChar(0xD800)) << "Rock";
        // An exchange file holds one name per line: control characters would
        // not read back.
        QTest::newRow("line feed") << ""
                                   << "Line1\nLine2"
                                   << "";
        QTest::newRow("carriage return") << "Rock"
                                         << "Cr\rInside"
                                         << "Rock";
        QTest::newRow("CR LF at the end") << "Rock"
                                          << " Ballad\r\n"
                                          << "Rock";
        // The length is given because the text would otherwise end at the zero inside it: 3
        // letters, the zero and 5 letters make 9.
        QTest::newRow("zero") << "Rock" << QString::fromLatin1("Nul\0After", 9) << "Rock";
        QTest::newRow("tab") << "Rock"
                             << "\tx"
                             << "Rock";
        QTest::newRow("code 1") << "Rock"
                                << "\x01"
                                << "Rock";
        QTest::newRow("code 31") << "Rock"
                                 << "a\x1F"
                                 << "Rock";
        QTest::newRow("code 127") << "Rock"
                                  << "\x7F"
                                  << "Rock";
        QTest::newRow("C1 control U+0085") << "Rock" << QString(QChar(0x85)) << "Rock";
        QTest::newRow("C1 control U+009F") << "Rock" << QString(QChar(0x9F)) << "Rock";
        // The other side of the limits: code 32 is the blank, and 128 is the euro sign's place in
        // the code page, so both pass although their neighbours 31 and 127 are refused.
        QTest::newRow("code 32 and 128 are names' characters")
            << "Rock" << QString::fromUtf8(" \u20AC") << QString::fromUtf8("Rock \u20AC");
    }
    void pastingRefusesWhatDoesNotFit() {
        QFETCH(QString, before);
        QFETCH(QString, pasted);
        QFETCH(QString, after);
        start();
        QTest::keyClicks(name, before);
        QApplication::clipboard()->setText(pasted);
        QTest::keyClick(name, Qt::Key_V, Qt::ControlModifier);
        QCOMPARE(name->text(), after);
        // After a refused paste the cursor must be back at the end of the old text, not at the
        // start or where the paste would have ended.
        QCOMPARE(name->cursorPosition(), after.size());
        QCOMPARE(f->form->state().LastGoodName, ToCp1250(after).value());
    }

    // Typing reaches the field through key presses and input methods; a
    // control character committed by an input method is refused like a
    // pasted one.
    void typedControlCharactersAreRefused_data() {
        QTest::addColumn<QString>("committed");
        QTest::newRow("line feed") << "\n";
        QTest::newRow("carriage return") << "\r";
        // Built from the character itself, since a string literal holding just a zero would read
        // as an empty text.
        QTest::newRow("zero") << QString(QChar(0));
        QTest::newRow("escape") << "\x1B";
        QTest::newRow("code 127") << "\x7F";
        // The whole commit is refused; dropping the line feed and keeping the letters would store
        // a name that the user didn't enter.
        QTest::newRow("letters around a line feed") << "a\nb";
    }
    void typedControlCharactersAreRefused() {
        QFETCH(QString, committed);
        start();
        QTest::keyClicks(name, QStringLiteral("Ab"));
        QInputMethodEvent commit;
        commit.setCommitString(committed);
        // sendEvent() delivers the commit before it returns, so the field can be checked on the
        // next line.
        QApplication::sendEvent(name, &commit);
        QCOMPARE(name->text(), QStringLiteral("Ab"));
        QCOMPARE(f->form->state().LastGoodName, std::string("Ab"));
        // And the field still takes what it should.
        QInputMethodEvent fine;
        fine.setCommitString(QStringLiteral("c"));
        QApplication::sendEvent(name, &fine);
        QCOMPARE(name->text(), QStringLiteral("Abc"));
    }

    void typedCharacterOutsideTheCodePageIsRefused() {
        start();
        QTest::keyClicks(name, QStringLiteral("Ab"));
        // A key press that carries its text directly, since the test keyboard has no key for a
        // character that lies outside the code page.
        QKeyEvent press(QEvent::KeyPress, Qt::Key_unknown, Qt::NoModifier, QStringLiteral("中"));
        QApplication::sendEvent(name, &press);
        QCOMPARE(name->text(), QStringLiteral("Ab"));
    }

    // --- Export ---------------------------------------------------------------------

    void exportOfTheExampleIsByteExact() {
        start({{"Waltz", "3,4,96,1"}, {"Rock", "4,4,120,0"}});
        watchBeat();
        // The entries were given as Waltz, Rock; the export follows the sorted list, so the
        // reference file has Rock first.
        exportTo(path("example.zelk"));
        QCOMPARE(FileBytes(path("example.zelk")),
                 FileBytes(QStringLiteral(ORVANTO_SOURCE_DIR "/tests/store/data/rock-waltz.zelk")));
        QVERIFY(messages().empty());
        QCOMPARE(f->files.shown.size(), std::size_t{1});
        const auto& dialog = f->files.shown.front();
        QVERIFY(dialog.save);
        // The title is in the code page, as the language file has it; the dialog's settings carry
        // it unconverted.
        QCOMPARE(dialog.settings.title, std::string("\xDCtembe\xE1ll\xEDt\xE1sok kiment\xE9se"));
        QCOMPARE(dialog.settings.filterLabel, std::string("Orvanto (*.zelk)"));
        QCOMPARE(dialog.settings.filterPattern, std::string("*.zelk"));
        QCOMPARE(dialog.settings.defaultSuffix, std::string("zelk"));
        QVERIFY(dialog.settings.confirmOverwrite);
        QCOMPARE(dialog.initialName, std::string());
        QVERIFY(f->form->Ritmus().enabled());
    }

    void exportFollowsTheListAndTheStore() {
        start({{"b", "4,4,120"}, {"A", "3,4,96,1"}, {"c", "x"}, {"Gone", "4,4,60,0"}});
        // Gone stays in the list but has no value any more.
        key()->deleteValue("Gone");
        exportTo(path("order.zelk"));
        // The order is the list's, ignoring case, and the values are read from the store now. They
        // go out as they are: 4,4,120 isn't completed as a load would do, x isn't refused, and
        // Gone gets an empty line, so that each name still has its value line.
        QCOMPARE(FileBytes(path("order.zelk")),
                 QByteArray("ZELK15\r\nA\r\n3,4,96,1\r\nb\r\n4,4,120\r\nc\r\nx\r\nGone\r\n\r\n"));
    }

    void exportFailures_data() {
        QTest::addColumn<QString>("target"); // "" cancels
        QTest::addColumn<bool>("emptyList");
        QTest::addColumn<bool>("numberValue");
        QTest::addColumn<int>("message");
        QTest::addColumn<QString>("error");
        QTest::addColumn<int>("dialogs");
        // An empty list is reported before a file is asked for, hence no dialog. The other rows
        // get as far as the file dialog, the one with a value that isn't text included.
        QTest::newRow("empty list") << "out.zelk" << true << false << 18 << "" << 0;
        QTest::newRow("cancelled") << "" << false << false << 0 << "" << 1;
        QTest::newRow("missing folder") << "none/out.zelk" << false << false << 19 << "" << 1;
        QTest::newRow("folder as target") << "." << false << false << 19 << "" << 1;
        QTest::newRow("FIFO") << "fifo" << false << false << 19 << "" << 1;
        QTest::newRow("value not text")
            << "out.zelk" << false << true << 0 << "Invalid data type for 'Rock'." << 1;
    }
    void exportFailures() {
        QFETCH(QString, target);
        QFETCH(bool, emptyList);
        QFETCH(bool, numberValue);
        QFETCH(int, message);
        QFETCH(QString, error);
        QFETCH(int, dialogs);
        start(emptyList ? Entries{} : Entries{{"Rock", "4,4,120,0"}});
        if (numberValue)
            key()->writeValue("Rock", {ValueType::Dword, std::string(4, '\x01')});
        // Opening a FIFO for writing normally blocks until someone reads it, so an export that
        // simply opened its target would hang here.
        if (target == QStringLiteral("fifo"))
            QVERIFY(::mkfifo(QFile::encodeName(files.filePath(target)).constData(), 0600) == 0);
        watchBeat();
        exportTo(target.isEmpty() ? QString() : files.filePath(target));
        QCOMPARE(messages(), message ? std::vector<std::string>{Text(*f, message)}
                                     : std::vector<std::string>{});
        QCOMPARE(f->errors.reports, error.isEmpty()
                                        ? std::vector<std::string>{}
                                        : std::vector<std::string>{error.toStdString()});
        QCOMPARE(f->files.shown.size(), static_cast<std::size_t>(dialogs));
        // An export that failed must not leave a file behind, not even an empty or partial one.
        QVERIFY(!QFile::exists(path("out.zelk")));
        QVERIFY(f->form->Ritmus().enabled());
        // Also true when no dialog was shown at all, as in the rows without a message.
        QVERIFY(std::all_of(beatHeldAtDialogs.begin(), beatHeldAtDialogs.end(),
                            [](bool held) { return held; }));
        // The next export opens with an empty name, and cancelling does nothing.
        f->files.paths.clear();
        action("KimentMenu")->trigger();
        // With an empty list no file dialog opens, and back() of an empty list of dialogs would be
        // undefined.
        if (!emptyList)
            QCOMPARE(f->files.shown.back().initialName, std::string());
        // The refused target must still be a FIFO, not replaced by a regular file. It is removed
        // because the folder is shared with the tests that follow.
        if (target == QStringLiteral("fifo")) {
            struct stat info {};
            QVERIFY(::stat(QFile::encodeName(files.filePath(target)).constData(), &info) == 0);
            QVERIFY(S_ISFIFO(info.st_mode));
            QVERIFY(QFile::remove(files.filePath(target)));
        }
    }

    // --- Import ---------------------------------------------------------------------

    void import_data() {
        QTest::addColumn<QByteArray>("file");
        QTest::addColumn<int>("answer");
        QTest::addColumn<bool>("asked");
        QTest::addColumn<int>("message");
        QTest::addColumn<Names>("listed");
        QTest::addColumn<QByteArray>("rockValue"); // stored under Rock afterwards
        const int yes = MessageDialog::ResultYes;
        const int no = MessageDialog::ResultNo;
        const QByteArray rock("4,4,120,0");
        const Names old{"Rock"};
        // A file with no entries is valid, and the question about overwriting is still asked: it
        // depends on the first line alone, not on whether any name is already stored.
        QTest::newRow("magic only") << QByteArray("ZELK15\r\n") << yes << true << 0 << old << rock;
        QTest::newRow("empty file") << QByteArray() << yes << false << 20 << old << rock;
        QTest::newRow("lower-case magic")
            << QByteArray("zelk15\r\nA\r\n1,4,60,0\r\n") << yes << false << 20 << old << rock;
        QTest::newRow("magic and a blank")
            << QByteArray("ZELK15 \r\nA\r\n1,4,60,0\r\n") << yes << false << 20 << old << rock;
        // The answer concerns names that exist already, matched ignoring case: with No, Rock keeps
        // its value and New is added all the same.
        QTest::newRow("new and existing, No")
            << QByteArray("ZELK15\r\nrock\r\n2,2,60,1\r\nNew\r\n1,4,80,0\r\n") << no << true << 0
            << Names{"New", "Rock"} << rock;
        // With Yes the value of rock goes into Rock, and the list keeps the old spelling in its
        // one row.
        QTest::newRow("new and existing, Yes")
            << QByteArray("ZELK15\r\nrock\r\n2,2,60,1\r\nNew\r\n1,4,80,0\r\n") << yes << true << 0
            << Names{"New", "Rock"} << QByteArray("2,2,60,1");
        QTest::newRow("question closed counts as No")
            << QByteArray("ZELK15\r\nRock\r\n2,2,60,1\r\n") << 0 << true << 0 << old << rock;
        QTest::newRow("LF only, no last line end")
            << QByteArray("ZELK15\nRock\n2,2,60,1\nNew\n1,4,80,0") << yes << true << 0
            << Names{"New", "Rock"} << QByteArray("2,2,60,1");
        QTest::newRow("CR only") << QByteArray("ZELK15\rRock\r2,2,60,1\rNew\r1,4,80,0\r") << yes
                                 << true << 0 << Names{"New", "Rock"} << QByteArray("2,2,60,1");
        QTest::newRow("last name without value")
            << QByteArray("ZELK15\r\nNew\r\n1,4,80,0\r\nLonely\r\n") << yes << true << 0
            << Names{"New", "Rock"} << rock;
        // Lines are paired strictly in order, so the pairs are A with 1,4,60,0, then the empty
        // name with B; 2,4,60,0 is left as a name without a value and dropped. The count of stored
        // entries shows that nothing else came in.
        QTest::newRow("empty line shifts the pairs")
            << QByteArray("ZELK15\r\nA\r\n1,4,60,0\r\n\r\nB\r\n2,4,60,0\r\n") << yes << true << 0
            << Names{"", "A", "Rock"} << rock;
        QTest::newRow("same new name twice, Yes")
            << QByteArray("ZELK15\r\nNew\r\n1,4,60,0\r\nNEW\r\n2,4,60,0\r\n") << yes << true << 0
            << Names{"New", "Rock"} << rock;
        QTest::newRow("values are not checked")
            << QByteArray("ZELK15\r\nabc\r\nabc\r\nzero\r\n0,0,0,0\r\n") << no << true << 0
            << Names{"abc", "Rock", "zero"} << rock;
        // The array keeps the zero byte, and its size less one leaves out the literal's own ending
        // zero. Reading stops at the zero, so Cut becomes a last name without a value and is
        // dropped.
        static const char withZero[] = "ZELK15\r\nNew\r\n1,4,80,0\r\nCut\0\r\n1,4,80,0\r\n";
        QTest::newRow("text ends at a zero byte")
            << QByteArray(withZero, sizeof(withZero) - 1) << yes << true << 0
            << Names{"New", "Rock"} << rock;
    }
    void import() {
        QFETCH(QByteArray, file);
        QFETCH(int, answer);
        QFETCH(bool, asked);
        QFETCH(int, message);
        QFETCH(Names, listed);
        QFETCH(QByteArray, rockValue);
        start({{"Rock", "4,4,120,0"}});
        watchBeat();
        WriteFile(path("in.zelk"), file);
        importFrom(path("in.zelk"), answer);
        // The question about overwriting comes first if the file was recognised; text 20 takes its
        // place if it wasn't. With both columns unset no dialog would be expected.
        std::vector<std::string> expected;
        if (asked)
            expected.push_back(Text(*f, 21));
        if (message)
            expected.push_back(Text(*f, message));
        QCOMPARE(messages(), expected);
        if (asked)
            QCOMPARE(f->dialogs.shown.front().style, MessageDialog::YesNo);
        QCOMPARE(shown(), listed);
        // Compared with the number of rows, so that an entry stored without being listed, or
        // listed without being stored, shows up.
        QCOMPARE(storedCount(), static_cast<std::size_t>(listed.size()));
        QCOMPARE(stored("Rock"), rockValue.toStdString());
        QVERIFY(f->errors.reports.empty());
        QCOMPARE(beatHeldAtDialogs, std::vector<bool>(expected.size(), true));
        QVERIFY(f->form->Ritmus().enabled());
        const auto& dialog = f->files.shown.front();
        QVERIFY(!dialog.save);
        QCOMPARE(dialog.settings.title, std::string());
        QCOMPARE(dialog.settings.filterLabel, std::string("Orvanto (*.zelk)"));
        QCOMPARE(dialog.settings.defaultSuffix, std::string("zelk"));
        // The next import opens with an empty name; cancelling does nothing.
        f->files.paths.clear();
        action("BetoltMenu")->trigger();
        QCOMPARE(f->files.shown.back().initialName, std::string());
        QCOMPARE(messages(), expected);
    }

    // Many new names into a list of one go into the list in one change, not
    // one insertion each; the selected row keeps its name.
    void aLargeImportGoesInInOneChange() {
        start({{"m", "4,4,120,0"}});
        select(0);
        QByteArray file("ZELK15\r\n");
        // Odd numbers get an a and even ones a z, so 5000 names sort before m and 5000 after it.
        // The selected row must move from 0 to 5000 and still be m.
        for (int i = 0; i < 10000; ++i)
            file += QByteArray(i % 2 ? "a" : "z") + QByteArray::number(i) + "\r\n4,4,120,0\r\n";
        WriteFile(path("many.zelk"), file);
        QSignalSpy inserted(list->model(), &QAbstractItemModel::rowsInserted);
        QSignalSpy layouts(list->model(), &QAbstractItemModel::layoutChanged);
        importFrom(path("many.zelk"), MessageDialog::ResultNo);
        QCOMPARE(rows(), 10001);
        // No insertion may be announced at all; the new rows arrive with one layout change, which
        // lets the view keep its selection and update once instead of 10000 times.
        QCOMPARE(inserted.count(), 0);
        QCOMPARE(layouts.count(), 1);
        QCOMPARE(list->model()->index(selected(), 0).data().toString(), QStringLiteral("m"));
        const Names names = shown();
        QCOMPARE(names.front(), QByteArray("a1"));
        QCOMPARE(names[5000], QByteArray("m"));
        QCOMPARE(names.back(), QByteArray("z9998"));
        QVERIFY(f->errors.reports.empty());
    }

    void importValuesAreStoredUnchanged() {
        start();
        // Two pairs: the name of one blank with " 4 , 4 ", and the empty name with a quoted q.
        // Blanks are not trimmed and quotes not removed, in names or values.
        WriteFile(path("in.zelk"), "ZELK15\r\n \r\n 4 , 4 \r\n\r\n\"q\"\r\n");
        importFrom(path("in.zelk"), MessageDialog::ResultNo);
        QCOMPARE(stored(" "), std::string(" 4 , 4 "));
        QCOMPARE(stored(""), std::string("\"q\""));
        QCOMPARE(shown(), (Names{"", " "}));
    }

    void importFailures_data() {
        QTest::addColumn<QString>("setup");
        QTest::newRow("missing file") << "missing";
        QTest::newRow("larger than 16 MiB") << "large";
        QTest::newRow("short language file") << "short language";
    }
    void importFailures() {
        QFETCH(QString, setup);
        start({{"Rock", "4,4,120,0"}},
              setup == QStringLiteral("short language") ? FirstLines(25) : ShippedLanguageFile());
        const QString file = path(setup == QStringLiteral("missing") ? "missing.zelk" : "in.zelk");
        // The short language file may cause reports while the window is being built, so just those
        // after this point are compared.
        const std::size_t reportsAtStart = f->errors.reports.size();
        QByteArray bytes("ZELK15\r\nNew\r\n1,4,60,0\r\n");
        // The beginning stays a valid file with a new entry, so the size alone can be the reason
        // for refusing it. The padding is 16 MiB, and the text before it takes the file past that.
        if (setup == QStringLiteral("large"))
            bytes += QByteArray(16 * 1024 * 1024, '\n');
        if (setup != QStringLiteral("missing"))
            WriteFile(file, bytes);
        importFrom(file, MessageDialog::ResultYes);
        const std::vector<std::string> reports(f->errors.reports.begin() +
                                                   static_cast<std::ptrdiff_t>(reportsAtStart),
                                               f->errors.reports.end());
        if (setup == QStringLiteral("missing")) {
            QCOMPARE(reports.size(), std::size_t{1});
            QVERIFY(QByteArray::fromStdString(reports.front()).contains(QFile::encodeName(file)));
        } else if (setup == QStringLiteral("large")) {
            QCOMPARE(messages(), std::vector<std::string>{Text(*f, 20)});
        } else {
            // The question needs the caption, text 25, which the 25 lines lack. The import must
            // end there, before New is stored.
            QCOMPARE(reports, std::vector<std::string>{"List index out of bounds (25)."});
            QVERIFY(f->dialogs.shown.empty());
        }
        QCOMPARE(shown(), Names{"Rock"});
        QCOMPARE(storedCount(), std::size_t{1});
        QFile::remove(file);
    }

    // Export, import into a fresh store, export again: the same bytes and
    // the same entries, for names the name field takes (any character of
    // the code page but control characters) and the empty name an import
    // can bring; each beside an ordinary entry, and all of them together.
    void roundTripKeepsEveryByte_data() {
        QTest::addColumn<Entries>("entries");
        std::string printable;
        // Leaves out the control character 7F and the five codes that have no character in the
        // code page. The counter is an int, since an unsigned char could not reach the end value
        // 0x100.
        for (int c = 0x20; c < 0x100; ++c)
            if (c != 0x7F && c != 0x81 && c != 0x83 && c != 0x88 && c != 0x90 && c != 0x98)
                printable.push_back(static_cast<char>(c));
        const std::vector<std::pair<const char*, Entries>> rows{
            {"Hungarian letters",
             {{"\xD5szi dal \xE1rv\xEDzt\xFBr\xF5 t\xFCk\xF6rf\xFAr\xF3g\xE9p", "3,4,96,1"},
              {"\xD6T \xDBR \xC1G", "4,4,60,0"}}},
            {"blanks only", {{"   ", "4,4,120,0"}}},
            {"leading and trailing blanks", {{"  Rock ballad  ", " 4 , 4 , 120 , 0 "}}},
            {"quotes", {{"\"quoted\" \"\"twice\"\"", "\"5\",8,140,1"}}},
            {"commas", {{"a,b,,c,", "4,4,120"}}},
            {"the empty name", {{"", "abc"}}},
            {"every printable character of the code page", {{printable, "2,2,60,0"}}},
        };
        Entries all;
        for (const auto& [row, entries] : rows) {
            // Rock is added to each row's own entries but to the combined list once, after the
            // loop: the same name several times would not give as many stored entries.
            Entries withRock = entries;
            withRock.emplace_back("Rock", "4,4,120,0");
            QTest::newRow(row) << withRock;
            all.insert(all.end(), entries.begin(), entries.end());
        }
        all.emplace_back("Rock", "4,4,120,0");
        QTest::newRow("all together") << all;
    }
    void roundTripKeepsEveryByte() {
        QFETCH(Entries, entries);
        start(entries);
        exportTo(path("first.zelk"));
        QVERIFY(f->errors.reports.empty());
        const QByteArray first = FileBytes(path("first.zelk"));
        QVERIFY(first.startsWith("ZELK15\r\n"));
        // One line for the magic and two for each entry. More would mean a line break inside a
        // name or value, fewer a line without its ending.
        QCOMPARE(first.count("\r\n"), static_cast<qsizetype>(1 + 2 * entries.size()));

        // A second start() gives an empty store, so what is found below can have come from the
        // file alone. The file itself lies outside the fixture and survives.
        start();
        importFrom(path("first.zelk"), MessageDialog::ResultNo);
        QVERIFY(f->errors.reports.empty());
        Entries sorted = entries;
        std::sort(sorted.begin(), sorted.end());
        QCOMPARE(storedEntries(), sorted);
        QCOMPARE(rows(), static_cast<int>(entries.size()));
        exportTo(path("second.zelk"));
        QCOMPARE(FileBytes(path("second.zelk")), first);
    }

    // Names an earlier version stored though the file cannot carry them
    // (a line break or a zero byte inside) are left out of an export, so the
    // file reads back as exactly the entries it holds.
    void exportLeavesOutNamesTheFileCannotCarry() {
        const Entries entries{{"Good", "4,4,120,0"},
                              {"Line1\nLine2", "4,4,120,0"},
                              {"Cr\rInside", "3,4,96,1"},
                              {std::string("Nul\0After", 9), "2,4,60,0"},
                              {"Broken value", "4,4\r\n120,0"}};
        start(entries);
        // All five are listed: such names are left out of the export, not out of the window. The
        // entry whose value has a line break is left out of the file too, because its second half
        // would be read as the next name.
        QCOMPARE(rows(), 5);
        exportTo(path("out.zelk"));
        QCOMPARE(FileBytes(path("out.zelk")), QByteArray("ZELK15\r\nGood\r\n4,4,120,0\r\n"));
        start();
        importFrom(path("out.zelk"), MessageDialog::ResultNo);
        QCOMPARE(storedEntries(), (Entries{{"Good", "4,4,120,0"}}));
    }

    // An entry the store refuses (a name longer than 16,383 bytes) ends the
    // import there: the entries before it are stored and listed, the error
    // names it, nothing after it is stored.
    void importStopsAtAnEntryTheStoreRefuses() {
        start({{"Rock", "4,4,120,0"}});
        // One byte over the longest name that the store takes.
        const std::string tooLong(16384, 'n');
        WriteFile(path("in.zelk"),
                  QByteArray::fromStdString("ZELK15\r\nA\r\n1,4,60,0\r\n" + tooLong +
                                            "\r\n2,4,60,0\r\nB\r\n3,4,60,0\r\n"));
        importFrom(path("in.zelk"), MessageDialog::ResultYes);
        QCOMPARE(f->errors.reports,
                 std::vector<std::string>{"Failed to set data for '" + tooLong + "'."});
        // A went in before the refusal and must be listed although the import ended in an error;
        // the list and the store have to agree after a partial import as well.
        QCOMPARE(shown(), (Names{"A", "Rock"}));
        QCOMPARE(storedEntries(), (Entries{{"A", "1,4,60,0"}, {"Rock", "4,4,120,0"}}));
        QVERIFY(f->form->Ritmus().enabled());
    }

    // File names are bytes in the locale's encoding (UTF-8 here): the open
    // error shows the path as the user chose it.
    void importOpenErrorShowsThePathAsChosen() {
        start();
        const QString file = files.filePath(QStringLiteral("Őszi.zelk"));
        importFrom(file);
        // Checked first, because front() in the next comparison needs a report to exist.
        QCOMPARE(f->errors.reports.size(), std::size_t{1});
        QCOMPARE(FromCp1250(f->errors.reports.front()),
                 QStringLiteral("Cannot open file \"") + file + QStringLiteral("\". ") +
                     QString::fromLocal8Bit(std::strerror(ENOENT)) + u'.');
    }

    // --- Another process holds the store ------------------------------------------

    // Another copy is writing (it holds the write lock) when the user saves:
    // the save waits for it off the UI thread, so the window's timers run
    // meanwhile (one of them lets the lock go while the save is under way,
    // the beat paused), and then it saves.
    void saveWaitsForAnotherCopysWrite() {
        start({{"Rock", "4,4,120,0"}});
        StoreWorker holder({QStringLiteral("hold"), f->databasePath(), QStringLiteral("write")});
        // The worker is another process, and its acknowledgement says that it holds the lock.
        // Without waiting for it the save could win the race and prove nothing.
        QVERIFY(holder.waitForAcknowledgements(1));
        bool releasedWhileSaving = false;
        QTimer release;
        release.setSingleShot(true);
        connect(&release, &QTimer::timeout, this, [&] {
            // The timer can fire just when events are handled. The beat being paused at that
            // moment shows that the save was under way, and not already over or still to come.
            releasedWhileSaving = !f->form->Ritmus().enabled();
            holder.release();
        });
        // Started before the key press, because keyClick() returns after the save is finished: a
        // timer started later would come too late to free the lock.
        release.start(100);
        name->setText(QStringLiteral("New"));
        QTest::keyClick(name, Qt::Key_Return);
        QVERIFY(releasedWhileSaving);
        QVERIFY(f->errors.reports.empty());
        QCOMPARE(shown(), (Names{"New", "Rock"}));
        QCOMPARE(stored("New"), std::string("3,4,120,0"));
        QVERIFY(f->form->Ritmus().enabled());
        QVERIFY(holder.finishedCleanly(20000));
    }

    // The lock stays longer than the store waits: the delete fails with its
    // error, the row stays (selected) as the entry stays stored, and the
    // beat resumes. Once the lock is gone the delete works.
    void deleteUnderAHeldLockKeepsTheRow() {
        start({{"a", "1,4,60,0"}, {"b", "2,4,60,0"}}, ShippedLanguageFile(),
              std::chrono::milliseconds(100));
        StoreWorker holder({QStringLiteral("hold"), f->databasePath(), QStringLiteral("write")});
        QVERIFY(holder.waitForAcknowledgements(1));
        select(1);
        f->dialogs.answers.push_back(MessageDialog::ResultYes);
        pressInList(Qt::Key_Delete);
        QCOMPARE(f->errors.reports, std::vector<std::string>{"Failed to set data for 'b'."});
        QCOMPARE(shown(), (Names{"a", "b"}));
        QCOMPARE(selected(), 1);
        QCOMPARE(storedCount(), std::size_t{2});
        QVERIFY(f->form->Ritmus().enabled());

        holder.release();
        QVERIFY(holder.finishedCleanly(20000));
        // The first answer was used up by the failed delete, and the question is asked again for
        // the second.
        f->dialogs.answers.push_back(MessageDialog::ResultYes);
        pressInList(Qt::Key_Delete);
        QCOMPARE(shown(), Names{"a"});
        QCOMPARE(storedCount(), std::size_t{1});
    }

    // Another program holds every lock of the store (exclusive locking mode)
    // while the program starts: the window paints and the beat starts
    // without the names, which come once the lock is gone.
    void startUpUnderAnExclusiveLockPaintsFirst() {
        // The store is filled by a first window before the lock is taken, as nothing could be
        // written after that.
        start({{"Rock", "4,4,120,0"}, {"Waltz", "3,4,96,1"}});
        StoreWorker holder(
            {QStringLiteral("hold"), f->databasePath(), QStringLiteral("exclusive")});
        QVERIFY(holder.waitForAcknowledgements(1));
        f->restart();
        f->form->show();
        QVERIFY(QTest::qWaitForWindowExposed(f->form.get()));
        f->form->repaint();
        // The restart made a new window, so the pointers to the old one's controls have to be
        // looked up again before the list is read.
        findControls();
        QVERIFY(f->form->Ritmus().enabled());
        // The lock is still held here. The window is already painted and the beat running, so
        // neither waits for the store.
        QCOMPARE(rows(), 0);
        holder.release();
        QVERIFY(holder.finishedCleanly(20000));
        f->form->WaitForSavedNames();
        QCOMPARE(shown(), (Names{"Rock", "Waltz"}));
        QVERIFY(f->errors.reports.empty());
    }
};

// Supplies main() with a QApplication, which widgets need. The include after it is there because a
// class with Q_OBJECT defined in a source file needs its generated code compiled into that same
// file.
QTEST_MAIN(SavedConfigurationsTest)
#include "test_saved_configurations.moc"
