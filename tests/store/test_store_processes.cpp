// SPDX-License-Identifier: GPL-3.0-or-later
// SPDX-FileCopyrightText: 2026 Quillant <metronom@quillant.hu>

// The store with real processes: a copy killed with SIGKILL in the middle of
// saving, importing or exporting, two copies writing the same file at once,
// a store whose lock another process holds, and an import that meets a full
// disk (the file size limit). The worker (store_worker.cpp) acknowledges each
// completed operation on its standard output.

#include "core/errors.h"
#include "core/int_conversion.h"
#include "store/configuration_store.h"
#include "store/exchange_file.h"
#include "store/registry_location.h"
#include "store/sqlite_registry.h"
#include "support/store_worker.h"

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QRandomGenerator>
#include <QTemporaryDir>
#include <QTest>
#include <QThread>
#include <map>
#include <set>
#include <sqlite3.h>

using namespace orv;
using namespace orv::test;

namespace {

// The value store_worker saves under its n-th name.
std::string Expected(int n) {
    return ConfigurationValueText({n % 7 + 1, 4, 20 + n % 281, n % 2 == 1});
}

QString IntegrityCheck(const QString& database) {
    sqlite3* db = nullptr;
    QString answer;
    if (sqlite3_open_v2(QFile::encodeName(database).constData(), &db, SQLITE_OPEN_READWRITE,
                        nullptr) == SQLITE_OK) {
        sqlite3_stmt* stmt = nullptr;
        if (sqlite3_prepare_v2(db, "PRAGMA integrity_check", -1, &stmt, nullptr) == SQLITE_OK &&
            sqlite3_step(stmt) == SQLITE_ROW)
            answer = QString::fromUtf8(reinterpret_cast<const char*>(sqlite3_column_text(stmt, 0)));
        sqlite3_finalize(stmt);
    }
    sqlite3_close(db);
    return answer;
}

void WriteFile(const QString& path, const QByteArray& bytes) {
    QFile f(path);
    QVERIFY(f.open(QIODevice::WriteOnly));
    f.write(bytes);
}

QByteArray FileBytes(const QString& path) {
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray("<missing>");
}

// An exchange file of count entries PREFIXn with the worker's values.
QByteArray ExchangeFile(const std::string& prefix, int count) {
    QByteArray bytes("ZELK15\r\n");
    for (int n = 0; n < count; ++n)
        bytes +=
            QByteArray::fromStdString(prefix + std::to_string(n) + "\r\n" + Expected(n) + "\r\n");
    return bytes;
}

} // namespace

class StoreProcessesTest : public QObject {
    Q_OBJECT

    QTemporaryDir dir;
    QString database() const { return dir.filePath(QStringLiteral("cfg/registry.sqlite")); }
    std::map<std::string, std::string> stored() const {
        SqliteRegistry registry(database().toStdString());
        const auto key = registry.openKey(SavedConfigurationsKey);
        std::map<std::string, std::string> all;
        for (const std::string& name : key->valueNames())
            all[name] = key->readString(name);
        return all;
    }
    QRandomGenerator random{20261216};

private Q_SLOTS:
    void init() { QDir(dir.filePath(QStringLiteral("cfg"))).removeRecursively(); }

    // Saves killed at random moments: the database stays sound, every
    // acknowledged save is there and every entry there is whole.
    void killedWhileSaving() {
        std::set<std::string> acknowledged;
        for (int round = 0; round < 6; ++round) {
            const std::string prefix = "r" + std::to_string(round) + "_";
            StoreWorker worker(
                {QStringLiteral("save"), database(), QString::fromStdString(prefix)});
            QVERIFY(worker.waitForAcknowledgements(random.bounded(3, 20)));
            worker.kill();
            for (const std::string& line : worker.acknowledged())
                acknowledged.insert(line.substr(6));
            QCOMPARE(IntegrityCheck(database()), QStringLiteral("ok"));
        }
        const auto all = stored();
        for (const std::string& name : acknowledged)
            QVERIFY2(all.count(name), name.c_str());
        for (const auto& [name, value] : all)
            QCOMPARE(value, Expected(StrToInt(name.substr(name.find('_') + 1))));
    }

    // An import killed at a random moment stores all of its entries or none.
    void killedWhileImporting() {
        // The store is there before the first worker, which may die at once.
        SqliteRegistry(database().toStdString()).openKey(SavedConfigurationsKey);
        for (int round = 0; round < 6; ++round) {
            const std::string prefix = "i" + std::to_string(round) + "_";
            const QString file = dir.filePath(QStringLiteral("import.zelk"));
            WriteFile(file, ExchangeFile(prefix, 3000));
            {
                StoreWorker worker({QStringLiteral("import"), database(), file});
                QThread::usleep(random.bounded(0u, 150000u));
                worker.kill();
            }
            QCOMPARE(IntegrityCheck(database()), QStringLiteral("ok"));
            int count = 0;
            for (const auto& [name, value] : stored()) {
                if (name.rfind(prefix, 0) != 0)
                    continue;
                ++count;
                QCOMPARE(value, Expected(StrToInt(name.substr(prefix.size()))));
            }
            QVERIFY2(count == 0 || count == 3000, qPrintable(QString::number(count)));
        }
    }

    // An export killed at a random moment leaves the earlier file as it was,
    // or the whole new one.
    void killedWhileExporting() {
        SqliteRegistry registry(database().toStdString());
        ConfigurationStore store(registry);
        const QString file = dir.filePath(QStringLiteral("export.zelk"));
        store.Import(ExchangeFile("e_", 20000).toStdString(), true, [](const std::string&) {});
        std::vector<std::string> names = store.Names();
        std::sort(names.begin(), names.end());
        const QByteArray full = QByteArray::fromStdString(store.Export(names));
        const QByteArray earlier = ExchangeFile("earlier", 3);
        for (int round = 0; round < 6; ++round) {
            WriteFile(file, earlier);
            {
                StoreWorker worker({QStringLiteral("export"), database(), file});
                QThread::usleep(random.bounded(0u, 200000u));
                worker.kill();
            }
            const QByteArray after = FileBytes(file);
            QVERIFY(after == earlier || after == full);
        }
    }

    // Two copies save, delete and import at once: neither meets an error and
    // no acknowledged write is lost.
    void twoCopiesAtOnce() {
        constexpr int Rounds = 120;
        const QString shared = dir.filePath(QStringLiteral("shared.zelk"));
        WriteFile(shared, ExchangeFile("shared_", 300));
        StoreWorker a({QStringLiteral("mixed"), database(), QStringLiteral("a_"), shared,
                       QString::number(Rounds)});
        StoreWorker b({QStringLiteral("mixed"), database(), QStringLiteral("b_"), shared,
                       QString::number(Rounds)});
        QVERIFY(a.finishedCleanly(60000));
        QVERIFY(b.finishedCleanly(60000));
        const auto all = stored();
        int saves = 0;
        for (const StoreWorker* w : {&a, &b}) {
            std::set<std::string> present;
            for (const std::string& line : w->acknowledged()) {
                if (line.rfind("saved ", 0) == 0) {
                    present.insert(line.substr(6));
                    ++saves;
                } else if (line.rfind("deleted ", 0) == 0) {
                    present.erase(line.substr(8));
                }
            }
            for (const std::string& name : present) {
                QVERIFY2(all.count(name), name.c_str());
                QCOMPARE(all.at(name), Expected(StrToInt(name.substr(2))));
            }
        }
        for (int n = 0; n < 300; ++n)
            QCOMPARE(all.at("shared_" + std::to_string(n)), Expected(n));
        QCOMPARE(saves, 2 * Rounds);
        QCOMPARE(IntegrityCheck(database()), QStringLiteral("ok"));
    }

    // Another program holds the write lock for longer than a copy waits:
    // each write fails with its error, naming its entry, and changes nothing,
    // while reading goes on.
    void writesUnderAHeldLockFail_data() {
        QTest::addColumn<QString>("operation");
        QTest::addColumn<QString>("failedName");
        QTest::newRow("save") << "save"
                              << "New";
        QTest::newRow("delete") << "delete"
                                << "Rock";
        QTest::newRow("import") << "import"
                                << "New";
    }
    void writesUnderAHeldLockFail() {
        QFETCH(QString, operation);
        QFETCH(QString, failedName);
        {
            const auto key =
                SqliteRegistry(database().toStdString()).openKey(SavedConfigurationsKey);
            key->writeString("Rock", "4,4,120,0");
            key->writeString("Three", "4,4,120");
        }
        const auto before = stored();
        StoreWorker holder({QStringLiteral("hold"), database(), QStringLiteral("write")});
        QVERIFY(holder.waitForAcknowledgements(1));

        SqliteRegistry registry(database().toStdString(), std::chrono::milliseconds(100));
        ConfigurationStore store(registry);
        QCOMPARE(store.Names().size(), std::size_t{2});
        std::string error;
        try {
            if (operation == QStringLiteral("save"))
                store.Save("New", {4, 4, 120, false});
            else if (operation == QStringLiteral("delete"))
                store.Delete("Rock");
            else
                store.Import("ZELK15\r\nNew\r\n1,4,60,0\r\n", true,
                             [](const std::string&) { QFAIL("a name was listed"); });
        } catch (const EFailedToSetData& e) {
            error = e.what();
        }
        QCOMPARE(error, "Failed to set data for '" + failedName.toStdString() + "'");
        holder.release();
        QVERIFY(holder.finishedCleanly(20000));
        QCOMPARE(stored(), before);
    }

    // The disk fills up in the middle of an import (the worker may write no
    // file larger than 256 KiB): the entries before the one that failed are
    // stored and were listed, the error names the failing one, and nothing
    // after it is stored.
    void importMeetsAFullDisk() {
        SqliteRegistry(database().toStdString())
            .openKey(SavedConfigurationsKey)
            ->writeString("Before", "4,4,120,0");
        constexpr int Count = 4000;
        const std::string value(200, 'v');
        QByteArray bytes("ZELK15\r\n");
        for (int n = 0; n < Count; ++n)
            bytes +=
                QByteArray::fromStdString("entry" + std::to_string(n) + "\r\n" + value + "\r\n");
        const QString file = dir.filePath(QStringLiteral("big.zelk"));
        WriteFile(file, bytes);

        StoreWorker worker({QStringLiteral("import"), database(), file}, 256 * 1024);
        QCOMPARE(worker.exitCode(60000), std::optional<int>(1));
        const QByteArray error = worker.errors().trimmed();
        const QByteArray prefix("store_worker: Failed to set data for 'entry");
        QVERIFY2(error.startsWith(prefix) && error.endsWith('\''), error.constData());
        const int failed = StrToInt(error.mid(prefix.size()).chopped(1).toStdString());
        QVERIFY2(failed > 0 && failed < Count, qPrintable(QString::number(failed)));

        std::vector<std::string> expected;
        for (int n = 0; n < failed; ++n)
            expected.push_back("listed entry" + std::to_string(n));
        QCOMPARE(worker.acknowledged(), expected);
        const auto all = stored();
        QCOMPARE(all.size(), static_cast<std::size_t>(failed) + 1);
        QCOMPARE(all.at("Before"), std::string("4,4,120,0"));
        for (int n = 0; n < failed; ++n)
            QCOMPARE(all.at("entry" + std::to_string(n)), value);
        QCOMPARE(IntegrityCheck(database()), QStringLiteral("ok"));
    }
};

QTEST_GUILESS_MAIN(StoreProcessesTest)
#include "test_store_processes.moc"
