// SPDX-License-Identifier: GPL-3.0-or-later
// SPDX-FileCopyrightText: 2026 Quillant <metronom@quillant.hu>

// Splitting a stored configuration into its fields.

#include "store/split_delimited.h"

#include <QTest>

using namespace orv;

class SplitDelimitedTest : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void fields_data() {
        QTest::addColumn<QByteArray>("text");
        QTest::addColumn<QList<QByteArray>>("fields");
        using L = QList<QByteArray>;
        QTest::newRow("commas") << QByteArray("4,4,120,1") << L{"4", "4", "120", "1"};
        QTest::newRow("commas and blanks") << QByteArray("4, 4, 120, 1") << L{"4", "4", "120", "1"};
        QTest::newRow("blanks only") << QByteArray("4 4 120 1") << L{"4", "4", "120", "1"};
        QTest::newRow("empty middle field") << QByteArray("4,,120") << L{"4", "", "120"};
        QTest::newRow("delimiter at the end") << QByteArray("4,4,120,") << L{"4", "4", "120", ""};
        QTest::newRow("empty text") << QByteArray("") << L{};
        QTest::newRow("blanks") << QByteArray("   ") << L{};
        QTest::newRow("control characters separate") << QByteArray("\t4\r\n4\x01"
                                                                   "120\x1F")
                                                     << L{"4", "4", "120"};
        QTest::newRow("leading blanks and delimiter") << QByteArray("  ,4") << L{"", "4"};
        QTest::newRow("blanks around a delimiter") << QByteArray("4 , 4") << L{"4", "4"};
        QTest::newRow("delimiter alone") << QByteArray(",") << L{"", ""};
        QTest::newRow("two delimiters") << QByteArray(",,") << L{"", "", ""};
        QTest::newRow("blank after the last delimiter") << QByteArray("4, ") << L{"4"};
        QTest::newRow("five fields")
            << QByteArray("7,8,140,1,whatever") << L{"7", "8", "140", "1", "whatever"};
        QTest::newRow("three fields") << QByteArray("4,4,120") << L{"4", "4", "120"};
        QTest::newRow("quoted field") << QByteArray("\"4 4\",120") << L{"4 4", "120"};
        QTest::newRow("quoted delimiter") << QByteArray("\"a,b\",c") << L{"a,b", "c"};
        QTest::newRow("doubled quote")
            << QByteArray("\"say \"\"hi\"\"\",1") << L{"say \"hi\"", "1"};
        QTest::newRow("empty quoted field") << QByteArray("\"\",1") << L{"", "1"};
        QTest::newRow("quote without end") << QByteArray("\"4,4,120") << L{"4,4,120"};
        QTest::newRow("text after the closing quote")
            << QByteArray("\"ab\"cd,e") << L{"ab", "cd", "e"};
        QTest::newRow("quote inside a field") << QByteArray("a\"b,c") << L{"a\"b", "c"};
        QTest::newRow("quoted field then delimiter at the end")
            << QByteArray("\"a\",") << L{"a", ""};
        QTest::newRow("text ends at a zero byte") << QByteArray("4,4\0,120", 8) << L{"4", "4"};
        QTest::newRow("bytes above 127 are field text")
            << QByteArray("\xD5r\xFC,\xA0") << L{"\xD5r\xFC", "\xA0"};
        QTest::newRow("x as swing") << QByteArray("4,4,120,x") << L{"4", "4", "120", "x"};
    }
    void fields() {
        QFETCH(QByteArray, text);
        QFETCH(QList<QByteArray>, fields);
        std::vector<std::string> list{"left over"};
        SplitDelimited(
            ',', std::string_view(text.constData(), static_cast<std::size_t>(text.size())), list);
        QList<QByteArray> got;
        for (const std::string& field : list)
            got << QByteArray::fromStdString(field);
        QCOMPARE(got, fields);
    }

    // With a limit the first fields are exactly those of the whole split, and
    // nothing after them is made: a text of a million delimiters gives four.
    void firstFields_data() {
        QTest::addColumn<QByteArray>("text");
        QTest::addColumn<QList<QByteArray>>("fields");
        using L = QList<QByteArray>;
        QTest::newRow("five fields") << QByteArray("7,8,140,1,whatever") << L{"7", "8", "140", "1"};
        QTest::newRow("fewer than the limit") << QByteArray("4,4,120") << L{"4", "4", "120"};
        QTest::newRow("delimiter at the end is the fourth field")
            << QByteArray("4,4,120,") << L{"4", "4", "120", ""};
        QTest::newRow("delimiter after the fourth field")
            << QByteArray("4,4,120,1,") << L{"4", "4", "120", "1"};
        QTest::newRow("a million delimiters") << QByteArray(1 << 20, ',') << L{"", "", "", ""};
    }
    void firstFields() {
        QFETCH(QByteArray, text);
        QFETCH(QList<QByteArray>, fields);
        std::vector<std::string> list;
        SplitDelimited(',',
                       std::string_view(text.constData(), static_cast<std::size_t>(text.size())),
                       list, 4);
        QList<QByteArray> got;
        for (const std::string& field : list)
            got << QByteArray::fromStdString(field);
        QCOMPARE(got, fields);
    }
};

QTEST_APPLESS_MAIN(SplitDelimitedTest)
#include "test_split_delimited.moc"
