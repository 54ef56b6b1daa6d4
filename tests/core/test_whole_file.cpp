// SPDX-License-Identifier: GPL-3.0-or-later
// SPDX-FileCopyrightText: 2026 Quillant <metronom@quillant.hu>

// Reading a whole file: regular files whole, and every other kind of path
// refused at once with the file-open error, never waiting and never reading
// more than the file held when it was opened.

#include "core/errors.h"
#include "core/whole_file.h"

#include <QTemporaryDir>
#include <QTest>
#include <fstream>
#include <sys/stat.h>

using namespace orv;

namespace {

// The error's text, or "" when the read succeeded.
std::string OpenError(const std::string& path) {
    try {
        ReadWholeFile(path);
    } catch (const EFOpenError& e) {
        return e.what();
    }
    return {};
}

} // namespace

class WholeFileTest : public QObject {
    Q_OBJECT

    QTemporaryDir dir;
    std::string path(const char* name) const {
        return dir.filePath(QString::fromLatin1(name)).toStdString();
    }

private Q_SLOTS:
    void readsEveryByteOfARegularFile() {
        const std::string bytes("line 1\r\n\0line 2\xFF", 16);
        std::ofstream(path("text"), std::ios::binary) << bytes;
        QCOMPARE(ReadWholeFile(path("text")), bytes);
        std::ofstream(path("empty"), std::ios::binary).flush();
        QCOMPARE(ReadWholeFile(path("empty")), std::string());
    }

    void refusesWhatCannotBeRead_data() {
        QTest::addColumn<QString>("kind");
        QTest::addColumn<QString>("reason");
        QTest::newRow("missing") << "missing"
                                 << "No such file or directory";
        QTest::newRow("folder") << "folder"
                                << "Is a directory";
        QTest::newRow("fifo without a writer") << "fifo"
                                               << "It is not a regular file.";
        QTest::newRow("endless device") << "/dev/zero"
                                        << "It is not a regular file.";
        QTest::newRow("terminal-like device") << "/dev/null"
                                              << "It is not a regular file.";
    }
    void refusesWhatCannotBeRead() {
        QFETCH(QString, kind);
        QFETCH(QString, reason);
        std::string target = kind.startsWith(u'/') ? kind.toStdString() : path(qPrintable(kind));
        if (kind == QStringLiteral("folder"))
            QVERIFY(QDir().mkpath(QString::fromStdString(target)));
        if (kind == QStringLiteral("fifo"))
            QCOMPARE(mkfifo(target.c_str(), 0600), 0);
        // The FIFO would block an ordinary open for good; this returns at once.
        const std::string error = OpenError(target);
        QCOMPARE(QString::fromStdString(error), QStringLiteral("Cannot open file \"%1\". %2")
                                                    .arg(QString::fromStdString(target), reason));
    }

    void namesTheFullPath() {
        QVERIFY(QDir::setCurrent(dir.path()));
        const std::string error = OpenError("nothing-here.lng");
        QVERIFY2(error.find(path("nothing-here.lng")) != std::string::npos, error.c_str());
    }
};

QTEST_GUILESS_MAIN(WholeFileTest)
#include "test_whole_file.moc"
