// SPDX-License-Identifier: GPL-3.0-or-later
// SPDX-FileCopyrightText: 2026 Quillant <metronom@quillant.hu>

// The exchange file on its own: reading lines and pairs, recognising the file,
// building its bytes from the store (leaving out what it cannot carry),
// writing it where it can, the bounds of an import and an import into a real
// registry file or a disk that fills up.

#include "core/errors.h"
#include "store/exchange_file.h"
#include "store/name_fold.h"
#include "store/registry_location.h"
#include "store/sqlite_registry.h"
#include "support/test_files.h"
#include "support/without_privileges.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QTest>
#include <algorithm>
#include <cerrno>
#include <cstring>
#include <map>
#include <sqlite3.h>
#include <sys/stat.h>
#include <sys/types.h>
#include <unistd.h>

using namespace orv;
using namespace orv::test;

namespace {

using Lines = QList<QByteArray>;

std::string_view View(const QByteArray& bytes) {
    return {bytes.constData(), static_cast<std::size_t>(bytes.size())};
}

// A key in memory that holds at most `capacity` values, failing as a full disk
// makes the registry fail, in one of three ways: the commit of the batch
// fails (and nothing of it is stored), or the write beyond the capacity fails
// while the batch stays, or that write fails and the batch is given up.
class FullDisk final : public RegistryKey {
public:
    enum class Failure { Commit, WriteKeepsBatch, WriteLosesBatch };
    FullDisk(std::size_t capacity, Failure failure)
        : capacity_(capacity)
        , failure_(failure) {}

    std::map<std::string, std::pair<std::string, std::string>> values; // folded: name, text

    std::vector<std::string> valueNames() override {
        std::vector<std::string> names;
        for (const auto& [folded, value] : values)
            names.push_back(value.first);
        return names;
    }
    bool valueExists(const std::string& n) override { return values.count(FoldName(n)) > 0; }
    std::string readString(const std::string& n) override {
        return valueExists(n) ? values.at(FoldName(n)).second : std::string();
    }
    void writeString(const std::string& n, const std::string& t) override {
        if (lost_)
            throw EFailedToSetData(n);
        const std::string folded = FoldName(n);
        if (!values.count(folded) && values.size() == capacity_ && failure_ != Failure::Commit) {
            if (failure_ == Failure::WriteLosesBatch)
                giveUp();
            throw EFailedToSetData(n);
        }
        values.try_emplace(folded, n, t).first->second.second = t;
    }
    void deleteValue(const std::string& n) override { values.erase(FoldName(n)); }
    std::optional<RawValue> readValue(const std::string&) override { return std::nullopt; }
    void writeValue(const std::string& n, const RawValue&) override { throw EFailedToSetData(n); }
    void beginBatch() override {
        committed_ = values;
        lost_ = false;
    }
    bool commitBatch() override {
        if (lost_ || values.size() > capacity_) {
            giveUp();
            return false;
        }
        return true;
    }
    void rollbackBatch() override {
        values = committed_;
        lost_ = false;
    }

private:
    void giveUp() {
        values = committed_;
        lost_ = true;
    }

    std::size_t capacity_;
    Failure failure_;
    std::map<std::string, std::pair<std::string, std::string>> committed_;
    bool lost_ = false;
};

// Stores a text value past the registry's own checks, as an earlier version
// of the program could.
void PlantText(const QString& database, const std::string& name, const std::string& text) {
    sqlite3* db = nullptr;
    QVERIFY(sqlite3_open_v2(QFile::encodeName(database).constData(), &db, SQLITE_OPEN_READWRITE,
                            nullptr) == SQLITE_OK);
    const std::string data = text + '\0';
    const std::string folded = FoldName(name);
    sqlite3_stmt* stmt = nullptr;
    QVERIFY(sqlite3_prepare_v2(db,
                               "INSERT INTO key_values(key, folded, name, type, data) "
                               "SELECT id, ?1, ?2, 1, ?3 FROM keys WHERE path = ?4",
                               -1, &stmt, nullptr) == SQLITE_OK);
    sqlite3_bind_blob(stmt, 1, folded.data(), static_cast<int>(folded.size()), SQLITE_STATIC);
    sqlite3_bind_blob(stmt, 2, name.data(), static_cast<int>(name.size()), SQLITE_STATIC);
    sqlite3_bind_blob(stmt, 3, data.data(), static_cast<int>(data.size()), SQLITE_STATIC);
    sqlite3_bind_text(stmt, 4, SavedConfigurationsKey, -1, SQLITE_STATIC);
    const int stepped = sqlite3_step(stmt);
    sqlite3_finalize(stmt);
    sqlite3_close(db);
    QCOMPARE(stepped, SQLITE_DONE);
}

// An exchange file of entries named prefix0, prefix1, ... with value n,4,60,0.
QByteArray Numbered(const char* prefix, int count) {
    QByteArray bytes("ZELK15\r\n");
    for (int n = 0; n < count; ++n)
        bytes += prefix + QByteArray::number(n) + "\r\n" + QByteArray::number(n) + ",4,60,0\r\n";
    return bytes;
}

} // namespace

class ExchangeFileTest : public QObject {
    Q_OBJECT

    QTemporaryDir dir;
    std::unique_ptr<SqliteRegistry> registry;
    std::unique_ptr<RegistryKey> key() { return registry->openKey(SavedConfigurationsKey); }
    QString databasePath() const { return dir.filePath(QStringLiteral("cfg/registry.sqlite")); }

private Q_SLOTS:
    void init() {
        QDir(dir.path()).removeRecursively();
        QDir().mkpath(dir.path());
        registry = std::make_unique<SqliteRegistry>(databasePath().toStdString());
    }

    void lines_data() {
        QTest::addColumn<QByteArray>("bytes");
        QTest::addColumn<Lines>("lines");
        QTest::newRow("CR LF") << QByteArray("a\r\nb\r\n") << Lines{"a", "b"};
        QTest::newRow("LF") << QByteArray("a\nb\n") << Lines{"a", "b"};
        QTest::newRow("CR") << QByteArray("a\rb\r") << Lines{"a", "b"};
        QTest::newRow("no end after the last line") << QByteArray("a\r\nb") << Lines{"a", "b"};
        QTest::newRow("empty lines count") << QByteArray("a\r\n\r\nb") << Lines{"a", "", "b"};
        QTest::newRow("LF CR is two ends") << QByteArray("a\n\rb") << Lines{"a", "", "b"};
        QTest::newRow("blanks are kept") << QByteArray(" a \r\n\t") << Lines{" a ", "\t"};
        QTest::newRow("zero byte ends the text")
            << QByteArray("a\r\nb\0c\r\nd", 9) << Lines{"a", "b"};
        QTest::newRow("empty") << QByteArray() << Lines{};
        QTest::newRow("one line end") << QByteArray("\r\n") << Lines{""};
    }
    void lines() {
        QFETCH(QByteArray, bytes);
        QFETCH(Lines, lines);
        ExchangeLineReader reader(View(bytes));
        Lines got;
        while (const auto line = reader.next())
            got << QByteArray(line->data(), static_cast<qsizetype>(line->size()));
        QCOMPARE(got, lines);
    }

    void recognised_data() {
        QTest::addColumn<QByteArray>("bytes");
        QTest::addColumn<bool>("valid");
        QTest::newRow("magic only") << QByteArray("ZELK15\r\n") << true;
        QTest::newRow("magic without line end") << QByteArray("ZELK15") << true;
        QTest::newRow("magic, LF") << QByteArray("ZELK15\nRock\n4,4,120,0\n") << true;
        QTest::newRow("lower case") << QByteArray("zelk15\r\n") << false;
        QTest::newRow("blank after") << QByteArray("ZELK15 \r\n") << false;
        QTest::newRow("blank before") << QByteArray(" ZELK15\r\n") << false;
        QTest::newRow("byte-order mark") << QByteArray("\xEF\xBB\xBFZELK15\r\n") << false;
        QTest::newRow("empty") << QByteArray() << false;
        QTest::newRow("empty first line") << QByteArray("\r\nZELK15\r\n") << false;
        QTest::newRow("zero byte first") << QByteArray("\0ZELK15\r\n", 9) << false;
        QTest::newRow("other version") << QByteArray("ZELK16\r\n") << false;
    }
    void recognised() {
        QFETCH(QByteArray, bytes);
        QFETCH(bool, valid);
        QCOMPARE(IsExchangeFile(View(bytes)), valid);
    }

    void pairs_data() {
        QTest::addColumn<QByteArray>("bytes");
        QTest::addColumn<Lines>("entries"); // name, value, name, value, ...
        QTest::newRow("two entries")
            << QByteArray("ZELK15\r\nRock\r\n4,4,120,0\r\nWaltz\r\n3,4,96,1\r\n")
            << Lines{"Rock", "4,4,120,0", "Waltz", "3,4,96,1"};
        QTest::newRow("last name without value")
            << QByteArray("ZELK15\nRock\n4,4,120,0\nWaltz\n") << Lines{"Rock", "4,4,120,0"};
        QTest::newRow("empty line shifts the pairs")
            << QByteArray("ZELK15\nRock\n4,4,120,0\n\nWaltz\n3,4,96,1\n")
            << Lines{"Rock", "4,4,120,0", "", "Waltz"};
        QTest::newRow("empty name") << QByteArray("ZELK15\n\n4,4,120,0") << Lines{"", "4,4,120,0"};
        QTest::newRow("magic only") << QByteArray("ZELK15\r\n") << Lines{};
    }
    void pairs() {
        QFETCH(QByteArray, bytes);
        QFETCH(Lines, entries);
        Lines got;
        ForEachExchangeEntry(View(bytes), [&](const std::string& name, const std::string& value) {
            got << QByteArray::fromStdString(name) << QByteArray::fromStdString(value);
        });
        QCOMPARE(got, entries);
    }

    void exportReadsValuesAsStored() {
        const auto k = key();
        k->writeString("Rock", "4,4,120");
        k->writeString("Waltz", "3,4,96,1");
        const std::string bytes = ExportEntries(*k, {"Waltz", "Rock", "Gone"});
        QCOMPARE(bytes,
                 std::string("ZELK15\r\nWaltz\r\n3,4,96,1\r\nRock\r\n4,4,120\r\nGone\r\n\r\n"));
        k->writeValue("Number", {ValueType::Dword, std::string(4, '\x01')});
        QVERIFY_THROWS_EXCEPTION(EInvalidDataType, ExportEntries(*k, {"Rock", "Number"}));
    }

    void importStoresNewNamesAndOverwritesOnlyWhenAsked_data() {
        QTest::addColumn<bool>("overwrite");
        QTest::newRow("No") << false;
        QTest::newRow("Yes") << true;
    }
    void importStoresNewNamesAndOverwritesOnlyWhenAsked() {
        QFETCH(bool, overwrite);
        key()->writeString("Rock", "4,4,120,0");
        const QByteArray file(
            "ZELK15\r\nrock\r\n2,2,60,1\r\nNew\r\n1,4,80,0\r\nNEW\r\n5,8,90,1\r\n");
        std::vector<std::string> listed;
        ImportEntries(*key(), View(file), overwrite,
                      [&](const std::string& name) { listed.push_back(name); });
        QCOMPARE(listed, std::vector<std::string>{"New"});
        QCOMPARE(key()->readString("Rock"), std::string(overwrite ? "2,2,60,1" : "4,4,120,0"));
        QCOMPARE(key()->readString("new"), std::string(overwrite ? "5,8,90,1" : "1,4,80,0"));
        QCOMPARE(key()->valueNames().size(), std::size_t{2});
    }

    // A disk that fills up after six new entries, in each way a write can
    // fail: the six are stored and listed in file order, the error names the
    // seventh, nothing after it is stored; an existing entry is overwritten
    // all the same.
    void fullDiskKeepsThePairsBeforeTheFailingOne_data() {
        QTest::addColumn<int>("failure");
        QTest::newRow("commit fails") << int(FullDisk::Failure::Commit);
        QTest::newRow("write fails, batch kept") << int(FullDisk::Failure::WriteKeepsBatch);
        QTest::newRow("write fails, batch lost") << int(FullDisk::Failure::WriteLosesBatch);
    }
    void fullDiskKeepsThePairsBeforeTheFailingOne() {
        QFETCH(int, failure);
        FullDisk disk(7, static_cast<FullDisk::Failure>(failure));
        disk.writeString("Old", "4,4,120,0");
        const QByteArray file = "ZELK15\r\nold\r\n1,1,1,1\r\n" + Numbered("e", 10).mid(8);
        std::vector<std::string> listed;
        try {
            ImportEntries(disk, View(file), true,
                          [&](const std::string& name) { listed.push_back(name); });
            QFAIL("the failing write was not reported");
        } catch (const EFailedToSetData& e) {
            QCOMPARE(std::string(e.what()), std::string("Failed to set data for 'e6'"));
        }
        const std::vector<std::string> six{"e0", "e1", "e2", "e3", "e4", "e5"};
        QCOMPARE(listed, six);
        QCOMPARE(disk.values.size(), std::size_t{7});
        QCOMPARE(disk.readString("Old"), std::string("1,1,1,1"));
        for (int n = 0; n < 6; ++n)
            QCOMPARE(disk.readString("e" + std::to_string(n)), std::to_string(n) + ",4,60,0");
    }

    // The registry takes a name of up to 16,383 bytes and a value of up to
    // 1 MiB; an entry beyond either ends the import there with its error,
    // unless it would not be written at all (it exists and the answer was No).
    void importBounds_data() {
        QTest::addColumn<QByteArray>("name");
        QTest::addColumn<QByteArray>("value");
        QTest::addColumn<bool>("overwrite");
        QTest::addColumn<bool>("stored");
        const QByteArray longest(16383, 'n');
        const QByteArray largest(1 << 20, 'v');
        QTest::newRow("longest name") << longest << QByteArray("1,4,60,0") << true << true;
        QTest::newRow("name one byte longer")
            << longest + 'n' << QByteArray("1,4,60,0") << true << false;
        QTest::newRow("name of 15 MiB")
            << QByteArray(15 << 20, 'n') << QByteArray("1,4,60,0") << true << false;
        QTest::newRow("largest value") << QByteArray("Big") << largest << true << true;
        QTest::newRow("value one byte larger")
            << QByteArray("Big") << largest + 'v' << true << false;
        QTest::newRow("larger value of an existing name, Yes")
            << QByteArray("OLD") << largest + 'v' << true << false;
        QTest::newRow("larger value of an existing name, No")
            << QByteArray("OLD") << largest + 'v' << false << false;
    }
    void importBounds() {
        QFETCH(QByteArray, name);
        QFETCH(QByteArray, value);
        QFETCH(bool, overwrite);
        QFETCH(bool, stored);
        key()->writeString("Old", "4,4,120,0");
        const QByteArray file =
            "ZELK15\r\nFirst\r\n1,4,60,0\r\n" + name + "\r\n" + value + "\r\nLast\r\n2,4,60,0\r\n";
        const bool refused = !stored && (overwrite || name != "OLD");
        std::vector<std::string> listed;
        std::string error;
        try {
            ImportEntries(*key(), View(file), overwrite,
                          [&](const std::string& n) { listed.push_back(n); });
        } catch (const EFailedToSetData& e) {
            error = e.what();
        }
        // The error names the entry by its first 16,384 bytes: a name of
        // megabytes is not carried whole into the message.
        QCOMPARE(error,
                 refused ? "Failed to set data for '" + name.left(16384).toStdString() + "'" : "");
        std::vector<std::string> expected{"First"};
        if (stored)
            expected.push_back(name.toStdString());
        if (!refused)
            expected.push_back("Last");
        QCOMPARE(listed, expected);
        QCOMPARE(key()->valueNames().size(), expected.size() + 1);
        QCOMPARE(key()->readString("Old"), std::string("4,4,120,0"));
        if (stored)
            QCOMPARE(key()->readString(name.toStdString()), value.toStdString());
    }

    void importSizeLimit() {
        const QString path = dir.filePath(QStringLiteral("big.zelk"));
        QByteArray bytes("ZELK15\r\n");
        bytes.append(QByteArray(static_cast<qsizetype>(MaxImportFileSize) - bytes.size(), '\n'));
        WriteFile(path, bytes);
        QCOMPARE(ReadImportFile(path.toStdString())->size(), MaxImportFileSize);
        WriteFile(path, bytes + "x");
        QVERIFY(!ReadImportFile(path.toStdString()));
        QVERIFY_THROWS_EXCEPTION(
            EFOpenError, ReadImportFile(dir.filePath(QStringLiteral("none.zelk")).toStdString()));
    }

    // Where an export goes: a new file, or a regular file replaced whole by a
    // new one (a new inode) where the folder takes a new file; in place
    // where it does not but the file is writable, and for a file with two
    // names (both show the new content). A FIFO, also behind a symbolic link,
    // is refused before it is opened (opening it would wait for a reader).
    void exportTargets_data() {
        QTest::addColumn<QString>("setup");
        QTest::addColumn<bool>("written");
        QTest::addColumn<bool>("sameFile"); // the target keeps its inode
        QTest::newRow("new file") << "new" << true << false;
        QTest::newRow("existing file") << "existing" << true << false;
        QTest::newRow("folder takes no new file, the file is writable")
            << "locked folder" << true << true;
        QTest::newRow("file with a second name") << "hard link" << true << true;
        QTest::newRow("FIFO") << "fifo" << false << true;
        QTest::newRow("symbolic link to a FIFO") << "link to fifo" << false << true;
    }
    void exportTargets() {
        QFETCH(QString, setup);
        QFETCH(bool, written);
        QFETCH(bool, sameFile);
        const QString folder = dir.filePath(QStringLiteral("out"));
        QVERIFY(QDir().mkpath(folder));
        const QString path = folder + QStringLiteral("/out.zelk");
        const QByteArray earlier(100000, 'x');
        const QByteArray bytes("ZELK15\r\nNew\r\n4,4,120,0\r\n");
        const auto name = [](const QString& p) { return QFile::encodeName(p); };
        if (setup == QStringLiteral("fifo") || setup == QStringLiteral("link to fifo")) {
            QVERIFY(::mkfifo(name(dir.filePath(QStringLiteral("fifo"))).constData(), 0666) == 0);
            QVERIFY(::symlink(name(dir.filePath(QStringLiteral("fifo"))).constData(),
                              name(path).constData()) == 0);
            if (setup == QStringLiteral("fifo"))
                QVERIFY(::rename(name(dir.filePath(QStringLiteral("fifo"))).constData(),
                                 name(path).constData()) == 0);
        } else if (setup != QStringLiteral("new")) {
            WriteFile(path, earlier);
        }
        if (setup == QStringLiteral("hard link"))
            QVERIFY(::link(name(path).constData(),
                           name(dir.filePath(QStringLiteral("second.zelk"))).constData()) == 0);
        struct stat before {};
        ::stat(name(path).constData(), &before);

        bool result = false;
        if (setup == QStringLiteral("locked folder")) {
            QVERIFY(::chmod(name(dir.path()).constData(), 0755) == 0);
            QVERIFY(::chmod(name(path).constData(), 0666) == 0);
            QVERIFY(::chmod(name(folder).constData(), 0555) == 0);
            WithoutPrivileges([&] { result = WriteExchangeFile(path.toStdString(), View(bytes)); });
            ::chmod(name(folder).constData(), 0700);
        } else {
            result = WriteExchangeFile(path.toStdString(), View(bytes));
        }

        QCOMPARE(result, written);
        struct stat after {};
        QVERIFY(::stat(name(path).constData(), &after) == 0);
        QCOMPARE(after.st_ino == before.st_ino, sameFile);
        if (!written) {
            QVERIFY(S_ISFIFO(after.st_mode));
            return;
        }
        QCOMPARE(FileBytes(path), bytes);
        if (setup == QStringLiteral("hard link")) {
            QCOMPARE(FileBytes(dir.filePath(QStringLiteral("second.zelk"))), bytes);
            QCOMPARE(after.st_nlink, nlink_t{2});
        }
        QCOMPARE(QDir(folder).entryList(QDir::Files), QStringList{QStringLiteral("out.zelk")});
    }

    // An entry the file cannot carry, left by an earlier version of the
    // program, is left out of an export rather than written so that it
    // reads back as something else.
    void exportLeavesOutWhatTheFileCannotCarry() {
        const auto k = key();
        k->writeString("Good", "4,4,120,0");
        k->writeString("Line1\nLine2", "4,4,120,0");
        k->writeString("Cr\rInside", "4,4,120,0");
        k->writeString(std::string("Nul\0After", 9), "4,4,120,0");
        k->writeString("Value with a line break", "4,4\r\n120,0");
        k->writeString("Value with a zero", std::string("4,4,120,0\0x", 11));
        PlantText(databasePath(), std::string(MaxValueNameLength + 1, 'n'), "4,4,120,0");
        PlantText(databasePath(), "Value too long", std::string(MaxValueTextLength + 1, 'v'));
        std::vector<std::string> names = k->valueNames();
        std::sort(names.begin(), names.end());
        QCOMPARE(names.size(), std::size_t{8});
        QCOMPARE(ExportEntries(*k, names),
                 std::string("ZELK15\r\nGood\r\n4,4,120,0\r\nValue with a zero\r\n4,4,120,0\r\n"));
    }

    // Paths are bytes in the locale's encoding (UTF-8 here); the error names
    // the path in Windows-1250, as every message is, with '?' for a
    // character the code page lacks.
    void openErrorNamesThePathInWindows1250_data() {
        QTest::addColumn<QString>("file");
        QTest::addColumn<QByteArray>("shown");
        QTest::newRow("Hungarian letters")
            << QStringLiteral("Őszi.zelk") << QByteArray("\xD5szi.zelk");
        QTest::newRow("outside the code page") << QStringLiteral("中.zelk") << QByteArray("?.zelk");
    }
    void openErrorNamesThePathInWindows1250() {
        QFETCH(QString, file);
        QFETCH(QByteArray, shown);
        try {
            ReadImportFile(QFile::encodeName(dir.filePath(file)).toStdString());
            QFAIL("a missing file was read");
        } catch (const EFOpenError& e) {
            QCOMPARE(QByteArray(e.what()), "Cannot open file \"" + QFile::encodeName(dir.path()) +
                                               "/" + shown + "\". " + std::strerror(ENOENT));
        }
    }

    void failedWriteLeavesTheEarlierFile_data() {
        QTest::addColumn<QString>("target");
        QTest::newRow("folder missing") << QStringLiteral("none/out.zelk");
        QTest::newRow("target is a folder") << QStringLiteral("folder");
        QTest::newRow("read-only folder") << QStringLiteral("locked/out.zelk");
    }
    void failedWriteLeavesTheEarlierFile() {
        QFETCH(QString, target);
        QVERIFY(QDir(dir.path()).mkpath(QStringLiteral("folder")));
        QVERIFY(QDir(dir.path()).mkpath(QStringLiteral("locked")));
        const QString earlier = dir.filePath(QStringLiteral("locked/out.zelk"));
        WriteFile(earlier, "ZELK15\r\nOld\r\n4,4,120,0\r\n");
        const QString path = dir.filePath(target);
        QVERIFY(::chmod(QFile::encodeName(dir.path()).constData(), 0755) == 0);
        const std::string bytes = "ZELK15\r\n" + std::string(1 << 20, 'n') + "\r\n";
        QVERIFY(::chmod(QFile::encodeName(dir.filePath(QStringLiteral("locked"))).constData(),
                        0555) == 0);
        const bool root = geteuid() == 0;
        if (root)
            QVERIFY(seteuid(65534) == 0);
        const bool written = WriteExchangeFile(path.toStdString(), bytes);
        if (root)
            QVERIFY(seteuid(0) == 0);
        ::chmod(QFile::encodeName(dir.filePath(QStringLiteral("locked"))).constData(), 0700);
        QVERIFY(!written);
        QCOMPARE(FileBytes(earlier), QByteArray("ZELK15\r\nOld\r\n4,4,120,0\r\n"));
        QCOMPARE(QDir(dir.filePath(QStringLiteral("locked"))).entryList(QDir::Files),
                 QStringList{QStringLiteral("out.zelk")});
    }
};

QTEST_GUILESS_MAIN(ExchangeFileTest)
#include "test_exchange_file.moc"
