// The store with real processes: a copy killed with SIGKILL in the middle of
// saving, importing or exporting, and two copies writing the same file at
// once. The worker (store_worker.cpp) acknowledges each completed operation
// on its standard output.

#include "core/int_conversion.h"
#include "store/configuration_store.h"
#include "store/exchange_file.h"
#include "store/registry_location.h"
#include "store/sqlite_registry.h"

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

class Worker {
public:
    explicit Worker(const QStringList& arguments) {
        process_.setProgram(QStringLiteral(STORE_WORKER));
        process_.setArguments(arguments);
        process_.start();
    }
    ~Worker() {
        process_.kill();
        process_.waitForFinished();
    }
    Worker(const Worker&) = delete;
    Worker& operator=(const Worker&) = delete;

    // Waits until count acknowledgements have come.
    bool waitForAcknowledgements(int count) {
        while (acknowledged_.size() < static_cast<std::size_t>(count)) {
            if (!process_.canReadLine() && !process_.waitForReadyRead(20000))
                return false;
            while (process_.canReadLine())
                acknowledged_.push_back(process_.readLine().trimmed().toStdString());
        }
        return true;
    }
    void kill() {
        process_.kill();
        process_.waitForFinished();
        readRest();
    }
    bool finishedCleanly(int timeoutMs) {
        const bool finished = process_.waitForFinished(timeoutMs);
        readRest();
        return finished && process_.exitStatus() == QProcess::NormalExit &&
               process_.exitCode() == 0 && process_.readAllStandardError().isEmpty();
    }
    const std::vector<std::string>& acknowledged() const { return acknowledged_; }

private:
    void readRest() {
        while (process_.canReadLine())
            acknowledged_.push_back(process_.readLine().trimmed().toStdString());
    }

    QProcess process_;
    std::vector<std::string> acknowledged_;
};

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
    // Saves killed at random moments: the database stays sound, every
    // acknowledged save is there and every entry there is whole.
    void killedWhileSaving() {
        std::set<std::string> acknowledged;
        for (int round = 0; round < 6; ++round) {
            const std::string prefix = "r" + std::to_string(round) + "_";
            Worker worker({QStringLiteral("save"), database(), QString::fromStdString(prefix)});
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
        for (int round = 0; round < 6; ++round) {
            const std::string prefix = "i" + std::to_string(round) + "_";
            const QString file = dir.filePath(QStringLiteral("import.zelk"));
            WriteFile(file, ExchangeFile(prefix, 3000));
            {
                Worker worker({QStringLiteral("import"), database(), file});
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
                Worker worker({QStringLiteral("export"), database(), file});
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
        const QString shared = dir.filePath(QStringLiteral("shared.zelk"));
        WriteFile(shared, ExchangeFile("shared_", 300));
        Worker a({QStringLiteral("mixed"), database(), QStringLiteral("a_"), shared,
                  QStringLiteral("2000")});
        Worker b({QStringLiteral("mixed"), database(), QStringLiteral("b_"), shared,
                  QStringLiteral("2000")});
        QVERIFY(a.finishedCleanly(60000));
        QVERIFY(b.finishedCleanly(60000));
        const auto all = stored();
        int saves = 0;
        for (const Worker* w : {&a, &b}) {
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
        QVERIFY(saves > 20);
        QCOMPARE(IntegrityCheck(database()), QStringLiteral("ok"));
    }
};

QTEST_GUILESS_MAIN(StoreProcessesTest)
#include "test_store_processes.moc"
