// The exchange file on its own: reading lines and pairs, recognising the file,
// building its bytes from the store, writing it whole or not at all, the size
// limit of an import and an import into a real registry file.

#include "core/errors.h"
#include "store/exchange_file.h"
#include "store/registry_location.h"
#include "store/sqlite_registry.h"
#include "support/test_files.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QTest>
#include <sys/stat.h>
#include <unistd.h>

using namespace orv;
using namespace orv::test;

namespace {

using Lines = QList<QByteArray>;

std::string_view View(const QByteArray& bytes) {
    return {bytes.constData(), static_cast<std::size_t>(bytes.size())};
}

// A real key that fails its n-th write (counted from 1), as a full disk would.
class FailingWrite final : public RegistryKey {
public:
    FailingWrite(RegistryKey& key, int failAt)
        : key_(key)
        , failAt_(failAt) {}
    std::vector<std::string> valueNames() override { return key_.valueNames(); }
    bool valueExists(const std::string& n) override { return key_.valueExists(n); }
    std::string readString(const std::string& n) override { return key_.readString(n); }
    void writeString(const std::string& n, const std::string& t) override {
        if (++writes_ == failAt_)
            throw EFailedToSetData(n);
        key_.writeString(n, t);
    }
    void deleteValue(const std::string& n) override { key_.deleteValue(n); }
    std::optional<RawValue> readValue(const std::string& n) override { return key_.readValue(n); }
    void writeValue(const std::string& n, const RawValue& v) override { key_.writeValue(n, v); }
    void beginBatch() override { key_.beginBatch(); }
    void commitBatch(const std::string& n) override { key_.commitBatch(n); }

private:
    RegistryKey& key_;
    int failAt_;
    int writes_ = 0;
};

} // namespace

class ExchangeFileTest : public QObject {
    Q_OBJECT

    QTemporaryDir dir;
    std::unique_ptr<SqliteRegistry> registry;
    std::unique_ptr<RegistryKey> key() { return registry->openKey(SavedConfigurationsKey); }

private Q_SLOTS:
    void init() {
        QDir(dir.path()).removeRecursively();
        QDir().mkpath(dir.path());
        registry = std::make_unique<SqliteRegistry>(
            dir.filePath(QStringLiteral("cfg/registry.sqlite")).toStdString());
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

    // A failing write ends the import: the pairs before it stay stored and are
    // listed, the rest are neither.
    void failedWriteKeepsThePairsBeforeIt() {
        const QByteArray file("ZELK15\na\n1,4,80,0\nb\n2,4,80,0\nc\n3,4,80,0\n");
        const auto real = key();
        FailingWrite k(*real, 2);
        std::vector<std::string> listed;
        try {
            ImportEntries(k, View(file), false,
                          [&](const std::string& name) { listed.push_back(name); });
            QFAIL("the failing write was not reported");
        } catch (const EFailedToSetData& e) {
            QCOMPARE(std::string(e.what()), std::string("Failed to set data for 'b'"));
        }
        QCOMPARE(listed, std::vector<std::string>{"a"});
        QCOMPARE(key()->valueNames(), std::vector<std::string>{"a"});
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

    void writeReplacesTheFileWhole() {
        const QString path = dir.filePath(QStringLiteral("out.zelk"));
        WriteFile(path, QByteArray(100000, 'x'));
        QVERIFY(WriteExchangeFile(path.toStdString(), "ZELK15\r\n"));
        QCOMPARE(FileBytes(path), QByteArray("ZELK15\r\n"));
        QCOMPARE(QDir(dir.path()).entryList(QDir::Files), QStringList{QStringLiteral("out.zelk")});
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
