// SPDX-License-Identifier: GPL-3.0-or-later
// SPDX-FileCopyrightText: 2026 Quillant <metronom@quillant.hu>

// The program version read back from the program file's package-metadata note.

#include "app/app_version.h"

#include <QFile>
#include <QProcess>
#include <QTemporaryDir>
#include <QTest>
#include <cstring>

using namespace orv;

namespace {

const QString Program = QStringLiteral(ORVANTO_BINARY_DIR "/bin/orvanto");

// A note of the package-metadata kind holding the given JSON.
QByteArray Note(const QByteArray& json) {
    const QByteArray owner("FDO\0", 4);
    QByteArray note;
    auto word = [&](quint32 v) { note.append(reinterpret_cast<const char*>(&v), 4); };
    word(static_cast<quint32>(owner.size()));
    word(static_cast<quint32>(json.size() + 1));
    word(0xcafe1a7e);
    note += owner + json + '\0';
    while (note.size() % 4)
        note += '\0';
    return note;
}

} // namespace

class AppVersionTest : public QObject {
    Q_OBJECT

    QTemporaryDir dir_;

    // A copy of the program whose note is replaced by the given one (none when empty).
    QString ProgramWithNote(const QByteArray& note) {
        static int n = 0;
        const QString out = dir_.filePath(QStringLiteral("program%1").arg(++n));
        QStringList args{QStringLiteral("--remove-section"), QStringLiteral(".note.package")};
        if (!note.isEmpty()) {
            const QString noteFile = out + QStringLiteral(".note");
            QFile f(noteFile);
            if (!f.open(QIODevice::WriteOnly))
                return {};
            f.write(note);
            f.close();
            args << QStringLiteral("--add-section") << QStringLiteral(".note.package=") + noteFile;
        }
        args << Program << out;
        if (QProcess::execute(QStringLiteral("objcopy"), args) != 0)
            return {};
        return out;
    }

private Q_SLOTS:
    void theBuiltProgramCarriesItsVersion() {
        QCOMPARE(GetAppVersion(Program.toStdString()), std::string("2011.8.30.0"));
    }

    void versionFromTheNote_data() {
        QTest::addColumn<QByteArray>("note");
        QTest::addColumn<QString>("expected");
        QTest::newRow("no note") << QByteArray() << QString();
        QTest::newRow("four parts")
            << Note(R"({"version":"1.2.3.4"})") << QStringLiteral("1.2.3.4");
        QTest::newRow("leading zeros dropped")
            << Note(R"({"version":"01.002.0.65535"})") << QStringLiteral("1.2.0.65535");
        QTest::newRow("other keys kept apart")
            << Note(R"({"type":"deb","version":"5.6.7.8","os":"debian"})")
            << QStringLiteral("5.6.7.8");
        QTest::newRow("three parts") << Note(R"({"version":"1.2.3"})") << QString();
        QTest::newRow("part beyond 16 bits") << Note(R"({"version":"1.2.3.65536"})") << QString();
        QTest::newRow("not numbers") << Note(R"({"version":"a.b.c.d"})") << QString();
        QTest::newRow("no version key") << Note(R"({"name":"orvanto"})") << QString();
        QTest::newRow("not JSON") << Note("version=1.2.3.4") << QString();
    }
    void versionFromTheNote() {
        QFETCH(QByteArray, note);
        QFETCH(QString, expected);
        const QString program = ProgramWithNote(note);
        QVERIFY2(!program.isEmpty(), "objcopy failed");
        QCOMPARE(QString::fromStdString(GetAppVersion(program.toStdString())), expected);
    }

    void unreadableFilesGiveEmptyText_data() {
        QTest::addColumn<QByteArray>("content");
        QTest::newRow("empty file") << QByteArray();
        QTest::newRow("text file") << QByteArray("#!/bin/sh\necho 2011.8.30.0\n");
        QByteArray truncated;
        QFile program(Program);
        if (program.open(QIODevice::ReadOnly))
            truncated = program.read(100);
        QTest::newRow("truncated ELF") << truncated;
    }
    void unreadableFilesGiveEmptyText() {
        QFETCH(QByteArray, content);
        const QString path = dir_.filePath(QStringLiteral("file"));
        QFile f(path);
        QVERIFY(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
        f.write(content);
        f.close();
        QCOMPARE(GetAppVersion(path.toStdString()), std::string());
    }

    void aMissingFileGivesEmptyText() {
        QCOMPARE(GetAppVersion("/nonexistent/orvanto"), std::string());
    }
};

QTEST_GUILESS_MAIN(AppVersionTest)
#include "test_app_version.moc"
