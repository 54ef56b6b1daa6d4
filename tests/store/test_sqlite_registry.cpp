// SPDX-License-Identifier: GPL-3.0-or-later
// SPDX-FileCopyrightText: 2026 Quillant <metronom@quillant.hu>

// The registry layer on a real SQLite file in a temporary folder: names that
// compare without regard to case across Windows-1250, value types, text up to
// the first zero byte, the key and its folders made on first use, and the
// files it refuses to open, which stay exactly as they were.

#include "core/errors.h"
#include "store/name_fold.h"
#include "store/registry_location.h"
#include "store/sqlite_registry.h"
#include "support/without_privileges.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QTest>
#include <algorithm>
#include <functional>
#include <sqlite3.h>
#include <sys/stat.h>
#include <unistd.h>

using namespace orv;

namespace {

std::string Bytes(const char* s) {
    return s;
}

QByteArray FileBytes(const QString& path) {
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

unsigned Mode(const QString& path) {
    struct stat info {};
    ::stat(QFile::encodeName(path).constData(), &info);
    return info.st_mode & 07777;
}

// Rows of one column of an SQL query on the database, as text.
QStringList Query(const QString& database, const char* sql) {
    sqlite3* db = nullptr;
    QStringList rows;
    if (sqlite3_open_v2(QFile::encodeName(database).constData(), &db, SQLITE_OPEN_READONLY,
                        nullptr) == SQLITE_OK) {
        sqlite3_stmt* stmt = nullptr;
        if (sqlite3_prepare_v2(db, sql, -1, &stmt, nullptr) == SQLITE_OK)
            while (sqlite3_step(stmt) == SQLITE_ROW)
                rows << QString::fromUtf8(
                    reinterpret_cast<const char*>(sqlite3_column_text(stmt, 0)));
        sqlite3_finalize(stmt);
    }
    sqlite3_close(db);
    return rows;
}

// Folds the write-ahead log into the database file.
void Checkpoint(const QString& database) {
    sqlite3* db = nullptr;
    QVERIFY(sqlite3_open_v2(QFile::encodeName(database).constData(), &db, SQLITE_OPEN_READWRITE,
                            nullptr) == SQLITE_OK);
    QVERIFY(sqlite3_exec(db, "PRAGMA wal_checkpoint(TRUNCATE)", nullptr, nullptr, nullptr) ==
            SQLITE_OK);
    sqlite3_close(db);
}

} // namespace

class SqliteRegistryTest : public QObject {
    Q_OBJECT

    QTemporaryDir dir;
    QString databasePath() const {
        return dir.filePath(QStringLiteral("cfg/Quillant/Metronom/registry.sqlite"));
    }
    SqliteRegistry registry() const { return SqliteRegistry(databasePath().toStdString()); }
    std::unique_ptr<RegistryKey> key() const { return registry().openKey(SavedConfigurationsKey); }

private Q_SLOTS:
    void init() {
        QDir(dir.path()).removeRecursively();
        QDir().mkpath(dir.path());
    }

    void keyAndItsFoldersAreMadeOnFirstUse() {
        QVERIFY(!QFile::exists(databasePath()));
        key()->writeString("Rock", "4,4,120,0");
        QCOMPARE(Mode(dir.filePath(QStringLiteral("cfg"))), 0700u);
        QCOMPARE(Mode(dir.filePath(QStringLiteral("cfg/Quillant"))), 0700u);
        QCOMPARE(Mode(dir.filePath(QStringLiteral("cfg/Quillant/Metronom"))), 0700u);
        QCOMPARE(Mode(databasePath()), 0600u);
        QCOMPARE(Query(databasePath(), "SELECT path FROM keys ORDER BY path"),
                 (QStringList{QStringLiteral("Software"), QStringLiteral("Software\\Quillant"),
                              QStringLiteral("Software\\Quillant\\Metronom"),
                              QStringLiteral("Software\\Quillant\\Metronom\\MentettBeallitasok")}));
        QCOMPARE(Query(databasePath(), "PRAGMA journal_mode"), QStringList{QStringLiteral("wal")});
        // Opening makes the key even when nothing is written.
        QVERIFY(QFile::remove(databasePath()));
        QVERIFY(key()->valueNames().empty());
        QCOMPARE(Query(databasePath(), "SELECT count(*) FROM keys"),
                 QStringList{QStringLiteral("4")});
    }

    void valuesOutliveTheKeyAndTheRegistryObject() {
        key()->writeString("Rock", "4,4,120,0");
        QCOMPARE(key()->readString("Rock"), Bytes("4,4,120,0"));
        // Another key of the same file sees nothing of it.
        QVERIFY(registry().openKey("Software\\Other")->valueNames().empty());
    }

    void namesCompareWithoutCase_data() {
        QTest::addColumn<QByteArray>("stored");
        QTest::addColumn<QByteArray>("asked");
        QTest::addColumn<bool>("same");
        QTest::newRow("ASCII") << QByteArray("Rock") << QByteArray("rock") << true;
        QTest::newRow("ASCII all capitals") << QByteArray("Rock") << QByteArray("ROCK") << true;
        QTest::newRow("O double acute") << QByteArray("\xD5") << QByteArray("\xF5") << true;
        QTest::newRow("A acute") << QByteArray("\xC1g") << QByteArray("\xE1G") << true;
        QTest::newRow("S caron, U double acute")
            << QByteArray("\x8A\xDB") << QByteArray("\x9A\xFB") << true;
        QTest::newRow("L stroke, Z dot")
            << QByteArray("\xA3\xAF") << QByteArray("\xB3\xBF") << true;
        QTest::newRow("trailing blank") << QByteArray("rock ") << QByteArray("rock") << false;
        QTest::newRow("accent is no case") << QByteArray("a") << QByteArray("\xE1") << false;
        QTest::newRow("sharp s has no capital") << QByteArray("\xDF") << QByteArray("SS") << false;
        QTest::newRow("empty name") << QByteArray("") << QByteArray("") << true;
    }
    void namesCompareWithoutCase() {
        QFETCH(QByteArray, stored);
        QFETCH(QByteArray, asked);
        QFETCH(bool, same);
        const auto k = key();
        k->writeString(stored.toStdString(), "4,4,120,0");
        QCOMPARE(k->valueExists(asked.toStdString()), same);
        k->writeString(asked.toStdString(), "3,4,96,1");
        if (same) {
            // One entry, under the name it was first written with.
            QCOMPARE(k->valueNames(), std::vector<std::string>{stored.toStdString()});
            QCOMPARE(k->readString(stored.toStdString()), Bytes("3,4,96,1"));
        } else {
            QCOMPARE(k->valueNames().size(), std::size_t{2});
            QCOMPARE(k->readString(stored.toStdString()), Bytes("4,4,120,0"));
        }
        k->deleteValue(asked.toStdString());
        QCOMPARE(k->valueExists(stored.toStdString()), !same);
    }

    // Every letter pair of Windows-1250, and the bytes that have no partner.
    void foldTableOfTheCodePage() {
        std::vector<std::pair<int, int>> pairs;
        for (int c = 'a'; c <= 'z'; ++c)
            pairs.emplace_back(c, c - 32);
        for (const auto& [lower, upper] : {std::pair{0x9A, 0x8A},
                                           {0x9C, 0x8C},
                                           {0x9D, 0x8D},
                                           {0x9E, 0x8E},
                                           {0x9F, 0x8F},
                                           {0xB3, 0xA3},
                                           {0xB9, 0xA5},
                                           {0xBA, 0xAA},
                                           {0xBE, 0xBC},
                                           {0xBF, 0xAF}})
            pairs.emplace_back(lower, upper);
        for (int c = 0xE0; c <= 0xFE; ++c)
            if (c != 0xF7)
                pairs.emplace_back(c, c - 0x20);
        std::string expected(256, '\0');
        for (int b = 0; b < 256; ++b)
            expected[static_cast<std::size_t>(b)] = static_cast<char>(b);
        for (const auto& [lower, upper] : pairs)
            expected[static_cast<std::size_t>(lower)] = static_cast<char>(upper);
        std::string all(256, '\0');
        for (int b = 0; b < 256; ++b)
            all[static_cast<std::size_t>(b)] = static_cast<char>(b);
        const std::string folded = FoldName(all);
        for (int b = 0; b < 256; ++b)
            QVERIFY2(folded[static_cast<std::size_t>(b)] == expected[static_cast<std::size_t>(b)],
                     qPrintable(QStringLiteral("byte 0x%1").arg(b, 2, 16)));
    }

    void valueTypesAreKept() {
        const auto k = key();
        const RawValue dword{ValueType::Dword, std::string("\x78\x00\x00\x00", 4)};
        const RawValue binary{ValueType::Binary, std::string("\x00\xFF\x01", 3)};
        const RawValue expand{ValueType::ExpandSz, std::string("%HOME%\0", 7)};
        k->writeValue("Dword", dword);
        k->writeValue("Binary", binary);
        k->writeValue("Expand", expand);
        k->writeString("Text", "4,4,120,0");
        QCOMPARE(*k->readValue("Dword"), dword);
        QCOMPARE(*k->readValue("binary"), binary);
        QCOMPARE(*k->readValue("EXPAND"), expand);
        // Text is stored with its terminating zero.
        QCOMPARE(*k->readValue("Text"), (RawValue{ValueType::Sz, std::string("4,4,120,0\0", 10)}));
        QVERIFY(k->valueExists("Dword"));
        QCOMPARE(k->readString("Expand"), Bytes("%HOME%"));
        for (const char* name : {"Dword", "Binary"}) {
            try {
                k->readString(name);
                QFAIL("a value that is not text was read as text");
            } catch (const EInvalidDataType& e) {
                QCOMPARE(std::string(e.what()),
                         "Invalid data type for '" + std::string(name) + "'");
            }
        }
    }

    void textEndsAtItsFirstZeroByte_data() {
        QTest::addColumn<QByteArray>("data");
        QTest::addColumn<QByteArray>("text");
        QTest::newRow("terminated") << QByteArray("4,4,120,0\0", 10) << QByteArray("4,4,120,0");
        QTest::newRow("zero inside") << QByteArray("4,4\0,120,0\0", 11) << QByteArray("4,4");
        QTest::newRow("no terminator") << QByteArray("4,4,120,1") << QByteArray("4,4,120,1");
        QTest::newRow("empty") << QByteArray() << QByteArray();
    }
    void textEndsAtItsFirstZeroByte() {
        QFETCH(QByteArray, data);
        QFETCH(QByteArray, text);
        const auto k = key();
        k->writeValue("v", {ValueType::Sz, data.toStdString()});
        QCOMPARE(k->readString("v"), text.toStdString());
    }

    void missingValues() {
        const auto k = key();
        QCOMPARE(k->readString("none"), Bytes(""));
        QVERIFY(!k->readValue("none"));
        QVERIFY(!k->valueExists("none"));
        k->deleteValue("none");
    }

    // Writes in a batch are one transaction: others see them at the commit;
    // a key closed before the commit stores none of them.
    void batchIsOneTransaction() {
        const auto writer = key();
        writer->beginBatch();
        writer->writeString("a", "1");
        writer->writeString("b", "2");
        QVERIFY(writer->valueExists("A"));
        QVERIFY(key()->valueNames().empty());
        QVERIFY(writer->commitBatch());
        QCOMPARE(key()->valueNames().size(), std::size_t{2});
        {
            const auto abandoned = key();
            abandoned->beginBatch();
            abandoned->writeString("c", "3");
            abandoned->deleteValue("a");
        }
        QCOMPARE(key()->valueNames().size(), std::size_t{2});
        QVERIFY(key()->valueExists("a"));
    }

    // The import's write: a new name is created (and said so), an existing
    // one is replaced only when asked, and keeps the name it was first
    // written with. Every way round, in one key, so that the order of the
    // statements tried cannot matter.
    void putString() {
        const auto k = key();
        k->writeString("Rock", "4,4,120,0");
        const struct {
            const char* name;
            const char* text;
            bool replace;
            bool created;
            const char* storedAfter;
        } steps[] = {
            {"rock", "1,4,60,0", false, false, "4,4,120,0"},
            {"New", "2,4,60,0", true, true, "2,4,60,0"},
            {"ROCK", "3,4,60,0", true, false, "3,4,60,0"},
            {"rock", "5,4,60,0", true, false, "5,4,60,0"},
            {"Other", "6,4,60,0", true, true, "6,4,60,0"},
            {"new", "7,4,60,0", false, false, "2,4,60,0"},
            {"Third", "", false, true, ""},
        };
        for (const auto& step : steps) {
            QCOMPARE(k->putString(step.name, step.text, step.replace), step.created);
            QCOMPARE(k->readString(step.name), std::string(step.storedAfter));
        }
        std::vector<std::string> names = k->valueNames();
        std::sort(names.begin(), names.end());
        QCOMPARE(names, (std::vector<std::string>{"New", "Other", "Rock", "Third"}));
    }

    // What the registry stores at most: a name of 16,383 bytes and a text of
    // 1 MiB (data of 1 MiB and one byte with its terminating zero). Beyond
    // that a write fails and stores nothing, however it is written.
    void sizeBounds_data() {
        QTest::addColumn<int>("nameLength");
        QTest::addColumn<int>("textLength");
        QTest::addColumn<bool>("stored");
        const int name = static_cast<int>(MaxValueNameLength);
        const int text = static_cast<int>(MaxValueTextLength);
        QTest::newRow("longest name") << name << 10 << true;
        QTest::newRow("name one byte longer") << name + 1 << 10 << false;
        QTest::newRow("largest text") << 10 << text << true;
        QTest::newRow("text one byte larger") << 10 << text + 1 << false;
    }
    void sizeBounds() {
        QFETCH(int, nameLength);
        QFETCH(int, textLength);
        QFETCH(bool, stored);
        const std::string name(static_cast<std::size_t>(nameLength), 'n');
        const std::string text(static_cast<std::size_t>(textLength), 't');
        const auto k = key();
        const std::function<void()> writes[] = {
            [&] { k->writeString(name, text); },
            [&] {
                k->writeValue(name, {ValueType::Binary, text + '\0'});
            },
            [&] { k->putString(name, text, true); },
        };
        for (const auto& write : writes) {
            bool failed = false;
            try {
                write();
            } catch (const EFailedToSetData& e) {
                failed = true;
                QCOMPARE(std::string(e.what()), "Failed to set data for '" + name + "'");
            }
            QCOMPARE(failed, !stored);
            QCOMPARE(k->valueExists(name), stored);
            k->deleteValue(name);
        }
    }

    // A file of the first layout, which held the key's path in every row,
    // moves into the present one when a key is first opened: every value
    // with its name, type and data, and every key.
    void firstLayoutIsMovedOver() {
        QVERIFY(QDir().mkpath(QFileInfo(databasePath()).path()));
        sqlite3* db = nullptr;
        QVERIFY(sqlite3_open(QFile::encodeName(databasePath()).constData(), &db) == SQLITE_OK);
        QVERIFY(sqlite3_exec(db, R"sql(
            PRAGMA journal_mode = WAL;
            CREATE TABLE registry_keys(path TEXT PRIMARY KEY NOT NULL) WITHOUT ROWID;
            CREATE TABLE registry_values(key TEXT NOT NULL, name BLOB NOT NULL,
              folded BLOB NOT NULL, type INTEGER NOT NULL, data BLOB NOT NULL,
              PRIMARY KEY(key, folded)) WITHOUT ROWID;
            PRAGMA user_version = 1;
            INSERT INTO registry_keys VALUES('Software'), ('Software\Other'),
              ('Software\Quillant\Metronom\MentettBeallitasok');
            INSERT INTO registry_values VALUES
              ('Software\Quillant\Metronom\MentettBeallitasok', x'526f636b', x'524f434b', 1,
               x'342c342c3132302c3000'),
              ('Software\Quillant\Metronom\MentettBeallitasok', x'f5737a69', x'd5535a49', 1,
               x'332c342c39362c3100'),
              ('Software\Quillant\Metronom\MentettBeallitasok', x'4e756d', x'4e554d', 4,
               x'78000000'),
              ('Software\Other', x'58', x'58', 1, x'7800');
        )sql",
                             nullptr, nullptr, nullptr) == SQLITE_OK);
        sqlite3_close(db);

        const auto k = key();
        std::vector<std::string> names = k->valueNames();
        std::sort(names.begin(), names.end());
        QCOMPARE(names, (std::vector<std::string>{"Num", "Rock", "\xF5szi"}));
        QCOMPARE(k->readString("ROCK"), Bytes("4,4,120,0"));
        QCOMPARE(k->readString("\xD5SZI"), Bytes("3,4,96,1"));
        QCOMPARE(*k->readValue("num"), (RawValue{ValueType::Dword, std::string("x\0\0\0", 4)}));
        QCOMPARE(registry().openKey("Software\\Other")->readString("x"), Bytes("x"));
        QCOMPARE(
            Query(databasePath(), "SELECT name FROM sqlite_master WHERE name LIKE 'registry%'"),
            QStringList());
        QCOMPARE(Query(databasePath(), "PRAGMA user_version"), QStringList{QStringLiteral("2")});
    }

    // The quick check runs once per file for the life of the registry, not at
    // every operation; a file put in place of a checked one is checked again.
    void quickCheckRunsOncePerFile() {
        SqliteRegistry r = registry();
        QVERIFY(r.quickCheckDue());
        r.openKey(SavedConfigurationsKey)->writeString("Rock", "4,4,120,0");
        QVERIFY(!r.quickCheckDue());
        r.openKey(SavedConfigurationsKey)->valueNames();
        QVERIFY(!r.quickCheckDue());
        Checkpoint(databasePath());
        const QString copy = databasePath() + QStringLiteral(".copy");
        QVERIFY(QFile::copy(databasePath(), copy));
        QVERIFY(::rename(QFile::encodeName(copy).constData(),
                         QFile::encodeName(databasePath()).constData()) == 0);
        QVERIFY(r.quickCheckDue());
        QCOMPARE(r.openKey(SavedConfigurationsKey)->readString("Rock"), Bytes("4,4,120,0"));
        QVERIFY(!r.quickCheckDue());
    }

    void unopenableFiles_data() {
        QTest::addColumn<QString>("setup");
        QTest::newRow("a file where the folder should be") << QStringLiteral("file for folder");
        QTest::newRow("a folder without rights") << QStringLiteral("no rights");
        QTest::newRow("a file that is no database") << QStringLiteral("not a database");
        QTest::newRow("a damaged database") << QStringLiteral("damaged");
    }
    void unopenableFiles() {
        QFETCH(QString, setup);
        const QString folder = QFileInfo(databasePath()).path();
        if (setup == QStringLiteral("file for folder")) {
            QVERIFY(QDir().mkpath(dir.filePath(QStringLiteral("cfg"))));
            QFile f(dir.filePath(QStringLiteral("cfg/Quillant")));
            QVERIFY(f.open(QIODevice::WriteOnly));
        } else if (setup == QStringLiteral("no rights")) {
            QVERIFY(QDir().mkpath(dir.filePath(QStringLiteral("cfg"))));
            QVERIFY(::chmod(QFile::encodeName(dir.path()).constData(), 0755) == 0);
            QVERIFY(::chmod(QFile::encodeName(dir.filePath(QStringLiteral("cfg"))).constData(),
                            0555) == 0);
        } else if (setup == QStringLiteral("not a database")) {
            QVERIFY(QDir().mkpath(folder));
            QFile f(databasePath());
            QVERIFY(f.open(QIODevice::WriteOnly));
            f.write(QByteArray("Rock=4,4,120,0\n").repeated(500));
        } else {
            {
                const auto k = key();
                k->beginBatch();
                for (int i = 0; i < 300; ++i)
                    k->writeString("entry " + std::to_string(i), "4,4,120,0");
                QVERIFY(k->commitBatch());
            }
            Checkpoint(databasePath());
            QFile f(databasePath());
            QVERIFY(f.open(QIODevice::ReadWrite));
            QVERIFY(f.size() > 3 * 4096);
            f.seek(2 * 4096 + 8);
            f.write(QByteArray(200, '\xA5'));
        }
        const QStringList filesBefore = QDir(folder).entryList(QDir::Files);
        const QByteArray before = FileBytes(databasePath());

        orv::test::WithoutPrivileges([&] {
            const auto k = key();
            QVERIFY(k->valueNames().empty());
            QVERIFY(!k->valueExists("entry 1"));
            QCOMPARE(k->readString("entry 1"), Bytes(""));
            k->deleteValue("entry 1");
            try {
                k->writeString("Rock", "4,4,120,0");
                QFAIL("a write to an unopened key succeeded");
            } catch (const EFailedToSetData& e) {
                QCOMPARE(std::string(e.what()), Bytes("Failed to set data for 'Rock'"));
            }
        });
        QCOMPARE(FileBytes(databasePath()), before);
        QCOMPARE(QDir(folder).entryList(QDir::Files), filesBefore);
        ::chmod(QFile::encodeName(dir.filePath(QStringLiteral("cfg"))).constData(), 0700);
    }

    void defaultLocationFollowsXdgConfigHome() {
        const QByteArray saved = qgetenv("XDG_CONFIG_HOME");
        qputenv("XDG_CONFIG_HOME", "/x/conf");
        QCOMPARE(DefaultRegistryPath(), Bytes("/x/conf/Quillant/Metronom/registry.sqlite"));
        qputenv("XDG_CONFIG_HOME", "relative");
        QCOMPARE(DefaultRegistryPath(),
                 qgetenv("HOME").toStdString() + "/.config/Quillant/Metronom/registry.sqlite");
        qputenv("XDG_CONFIG_HOME", saved);
    }
};

QTEST_GUILESS_MAIN(SqliteRegistryTest)
#include "test_sqlite_registry.moc"
