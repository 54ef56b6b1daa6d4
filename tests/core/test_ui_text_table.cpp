// SPDX-License-Identifier: GPL-3.0-or-later
// SPDX-FileCopyrightText: 2026 Quillant <metronom@quillant.hu>

// The UI text table: its built-in texts, line splitting and file loading.

#include "core/errors.h"
#include "core/ui_text_table.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QTest>
#include <string>
#include <vector>

using namespace orv;
using Lines = std::vector<std::string>;

// Registers the vector type with Qt's meta-type system, through which the lines column of
// splitsLines_data reaches QFETCH. The macro belongs at global scope, so it stands outside the
// unnamed namespace.
Q_DECLARE_METATYPE(Lines)

namespace {

// "line 0" to "line <count - 1>", each followed by the given break.
std::string NumberedLines(int count, const std::string& lineBreak) {
    std::string text;
    for (int i = 0; i < count; ++i)
        text += "line " + std::to_string(i) + lineBreak;
    return text;
}

// Reads the table through Count() and Text() and copies each text, so the result stays valid after
// a temporary table is gone and a whole table can be compared in one check.
std::vector<std::string> AllTexts(const UiTextTable& table) {
    std::vector<std::string> texts;
    for (int i = 0; i < table.Count(); ++i)
        texts.push_back(std::string(table.Text(i)));
    return texts;
}

// Turns the outcome of one read into a string: the message of the EListError, or "no error". A
// read that wrongly succeeds therefore fails the comparison and shows why. Other exception types
// pass through.
std::string ListErrorText(const UiTextTable& table, int n) {
    try {
        // The copy is thrown away; only whether Text(n) throws matters.
        std::string(table.Text(n));
    } catch (const EListError& e) {
        return e.what();
    }
    return "no error";
}

} // namespace

// The tests share nothing but dir_, and each writes its fixture before loading it, so their order
// does not matter. Two tests rely on missing.lng not existing; no fixture may take that name.
class UiTextTableTest : public QObject {
    Q_OBJECT

    QTemporaryDir dir_;

    // Writes a fixture file into the temporary folder and returns its path.
    std::string WriteFile(const QString& name, const std::string& bytes) {
        const QString path = dir_.filePath(name);
        QFile file(path);
        // WriteOnly truncates, so a longer fixture written earlier under the same name leaves no
        // tail. Without the Text flag the line breaks reach the disk as given.
        if (!file.open(QIODevice::WriteOnly))
            qFatal("cannot write fixture");
        // The explicit size lets a fixture hold NUL bytes. The file is closed when this method
        // returns, before the caller loads it.
        file.write(bytes.data(), static_cast<qint64>(bytes.size()));
        return path.toStdString();
    }

    // Each call overwrites language.lng. Two calls in one comparison still do not disturb each
    // other, because a call has written and loaded its file before it returns.
    UiTextTable Loaded(const std::string& bytes) {
        UiTextTable table;
        table.LoadFromFile(WriteFile(QStringLiteral("language.lng"), bytes));
        return table;
    }

private Q_SLOTS:
    // When this check fails, Qt Test runs none of the test functions.
    void initTestCase() { QVERIFY(dir_.isValid()); }

    void builtInTextsAreTheDesignTexts() {
        const UiTextTable table;
        QCOMPARE(table.Count(), 26);
        // The texts hold one byte per accented letter, not UTF-8. The literal is split because a
        // hex escape takes every hex digit after it: unsplit, the "be" of "ben" would join \xE9.
        QCOMPARE(std::string(table.Text(0)), std::string("Gyakori temp\xF3jelz\xE9sek a zen\xE9"
                                                         "ben"));
        QCOMPARE(std::string(table.Text(3)), std::string("Hangero:"));
        QCOMPARE(std::string(table.Text(7)), std::string("Muveletek"));
        QCOMPARE(
            std::string(table.Text(17)),
            std::string("Biztosan t\xF6r\xF6lni szeretn\xE9 ezt a mentett be\xE1ll\xEDt\xE1st:"));
        QCOMPARE(std::string(table.Text(22)), std::string("Rendben"));
        QCOMPARE(std::string(table.Text(25)), std::string("Orvanto"));
        for (int i = 0; i < 26; ++i)
            QVERIFY2(!std::string(table.Text(i)).empty(), qPrintable(QString::number(i)));
    }

    void readingAMissingIndexNamesIt() {
        const UiTextTable table;
        // With 26 texts the last index is 25, so 26 is the first one refused. The -1 below must be
        // reported with its sign, not as a large unsigned number.
        QCOMPARE(ListErrorText(table, 26), std::string("List index out of bounds (26)"));
        QCOMPARE(ListErrorText(table, 48), std::string("List index out of bounds (48)"));
        QCOMPARE(ListErrorText(table, -1), std::string("List index out of bounds (-1)"));
    }

    void splitsLines_data() {
        QTest::addColumn<QByteArray>("bytes");
        QTest::addColumn<Lines>("lines");

        // A break ends a line rather than separating two. Hence no bytes give no line, a lone "\n"
        // gives one empty line, and "a\n\n" gives "a" and one empty line, not two.
        QTest::newRow("empty") << QByteArray() << Lines{};
        QTest::newRow("one line, no break") << QByteArray("a") << Lines{"a"};
        QTest::newRow("CR LF") << QByteArray("a\r\nb\r\n") << Lines{"a", "b"};
        QTest::newRow("LF") << QByteArray("a\nb\n") << Lines{"a", "b"};
        QTest::newRow("CR") << QByteArray("a\rb\r") << Lines{"a", "b"};
        QTest::newRow("no break at the end") << QByteArray("a\r\nb") << Lines{"a", "b"};
        // Only CR followed by LF is a single break. Here LF ends "a", CR ends an empty line, and
        // "b" is left over.
        QTest::newRow("LF CR is two breaks") << QByteArray("a\n\rb") << Lines{"a", "", "b"};
        // The first CR ends "a"; the second pairs with the LF and ends one empty line.
        QTest::newRow("CR CR LF") << QByteArray("a\r\r\nb") << Lines{"a", "", "b"};
        QTest::newRow("empty lines") << QByteArray("\r\n\r\nc") << Lines{"", "", "c"};
        QTest::newRow("only a break") << QByteArray("\n") << Lines{""};
        QTest::newRow("two breaks at the end") << QByteArray("a\n\n") << Lines{"a", ""};
        QTest::newRow("blanks kept") << QByteArray("  a \t\r\n \r\n") << Lines{"  a \t", " "};
        // The length is given because the constructor would otherwise stop at the NUL and the row
        // would test nothing. The bytes before the NUL still count as an unfinished last line, so
        // "b" is kept.
        QTest::newRow("NUL ends the text") << QByteArray("a\r\nb\0c\r\nd", 9) << Lines{"a", "b"};
        QTest::newRow("NUL first") << QByteArray("\0a", 2) << Lines{};
        // Nothing stands between the break and the NUL, so no empty line is added.
        QTest::newRow("NUL after a break") << QByteArray("a\n\0b", 4) << Lines{"a"};
        // 0xF5 cannot occur in valid UTF-8, so this row also shows that splitting neither decodes
        // nor rejects bytes.
        QTest::newRow("bytes kept")
            << QByteArray("\xEF\xBB\xBF\xF5\x96\x81") << Lines{"\xEF\xBB\xBF\xF5\x96\x81"};
    }

    void splitsLines() {
        QFETCH(QByteArray, bytes);
        QFETCH(Lines, lines);
        // toStdString() copies by length, so the NUL rows arrive whole.
        QCOMPARE(SplitUiTextLines(bytes.toStdString()), lines);
    }

    void loadsEveryLineOfA51LineFile() {
        const UiTextTable table = Loaded(NumberedLines(51, "\r\n"));
        QCOMPARE(table.Count(), 51);
        QCOMPARE(std::string(table.Text(0)), std::string("line 0"));
        QCOMPARE(std::string(table.Text(50)), std::string("line 50"));
        QCOMPARE(ListErrorText(table, 51), std::string("List index out of bounds (51)"));
    }

    void linesBeyond50AreLoadedToo() {
        const UiTextTable table = Loaded(NumberedLines(53, "\r\n"));
        QCOMPARE(table.Count(), 53);
        QCOMPARE(std::string(table.Text(50)), std::string("line 50"));
    }

    void aBreakAfterTheLastLineAddsNothing() {
        std::string withoutBreak = NumberedLines(51, "\r\n");
        withoutBreak.resize(withoutBreak.size() - 2);
        QCOMPARE(AllTexts(Loaded(withoutBreak)), AllTexts(Loaded(withoutBreak + "\r\n")));
    }

    void windowsUnixAndMacintoshBreaksGiveTheSameTexts() {
        const Lines windows = AllTexts(Loaded(NumberedLines(51, "\r\n")));
        // Checks the reference first; otherwise three equally empty lists would pass as the same.
        QCOMPARE(windows.size(), 51u);
        QCOMPARE(AllTexts(Loaded(NumberedLines(51, "\n"))), windows);
        QCOMPARE(AllTexts(Loaded(NumberedLines(51, "\r"))), windows);
    }

    void lfCrGivesAnEmptyLine() {
        const UiTextTable table = Loaded("a\n\rb\n\r");
        QCOMPARE(AllTexts(table), (Lines{"a", "", "b", ""}));
    }

    void aNulInLine30LosesTheRest() {
        std::string bytes = NumberedLines(30, "\r\n") + "line 30";
        bytes += '\0';
        bytes += " rest of 30\r\n" + NumberedLines(20, "\r\n");
        const UiTextTable table = Loaded(bytes);
        QCOMPARE(table.Count(), 31);
        QCOMPARE(std::string(table.Text(30)), std::string("line 30"));
        QCOMPARE(ListErrorText(table, 48), std::string("List index out of bounds (48)"));
    }

    void aUtf8FileKeepsItsBytesAndItsByteOrderMark() {
        // "Hangerő:" in UTF-8, after the byte-order mark.
        const UiTextTable table = Loaded("\xEF\xBB\xBFHanger\xC5\x91:\r\nx\r\n");
        QCOMPARE(std::string(table.Text(0)), std::string("\xEF\xBB\xBFHanger\xC5\x91:"));
        QCOMPARE(std::string(table.Text(1)), std::string("x"));
    }

    void blanksAroundATextAndEmptyLinesStay() {
        const UiTextTable table = Loaded("  Tempo: \r\n\r\n\t\r\n");
        QCOMPARE(AllTexts(table), (Lines{"  Tempo: ", "", "\t"}));
    }

    void anEmptyFileEmptiesTheList() {
        const UiTextTable table = Loaded("");
        // The 26 built-in texts are gone too: an empty file is a successful load, not a reason to
        // keep them.
        QCOMPARE(table.Count(), 0);
        QCOMPARE(ListErrorText(table, 0), std::string("List index out of bounds (0)"));
    }

    void loadingReplacesEarlierTexts() {
        UiTextTable table = Loaded(NumberedLines(51, "\r\n"));
        table.LoadFromFile(WriteFile(QStringLiteral("short.lng"), "x\r\ny\r\n"));
        QCOMPARE(AllTexts(table), (Lines{"x", "y"}));
    }

    void aMissingFileNamesItsFullPathAndKeepsTheTexts() {
        UiTextTable table;
        const Lines before = AllTexts(table);
        const std::string path = dir_.filePath(QStringLiteral("missing.lng")).toStdString();
        try {
            table.LoadFromFile(path);
            QFAIL("no error");
        } catch (const EFOpenError& e) {
            const std::string text = e.what();
            QVERIFY2(text.find("\"" + path + "\"") != std::string::npos, e.what());
            QVERIFY2(text.find("No such file or directory") != std::string::npos, e.what());
        }
        QCOMPARE(AllTexts(table), before);
    }

    void aRelativeNameIsReportedWithItsFullPath() {
        UiTextTable table;
        // The current folder belongs to the whole process. It is put back before the final check,
        // since a failing QVERIFY2 leaves the method at once.
        const QString previous = QDir::currentPath();
        QVERIFY(QDir::setCurrent(dir_.path()));
        // Stays empty when nothing is thrown, and then the search for the path fails the test.
        std::string text;
        try {
            table.LoadFromFile("missing.lng");
        } catch (const EFOpenError& e) {
            text = e.what();
        }
        QDir::setCurrent(previous);
        const std::string fullPath = dir_.filePath(QStringLiteral("missing.lng")).toStdString();
        QVERIFY2(text.find("\"" + fullPath + "\"") != std::string::npos, text.c_str());
    }

    void aFolderCannotBeReadAndKeepsTheTexts() {
        UiTextTable table;
        const Lines before = AllTexts(table);
        QVERIFY_THROWS_EXCEPTION(EFOpenError, table.LoadFromFile(dir_.path().toStdString()));
        QCOMPARE(AllTexts(table), before);
    }
};

QTEST_APPLESS_MAIN(UiTextTableTest)
#include "test_ui_text_table.moc"
