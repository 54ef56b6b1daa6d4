// SPDX-License-Identifier: GPL-3.0-or-later
// SPDX-FileCopyrightText: 2026 Quillant <metronom@quillant.hu>

// The integer conversion by which typed and stored whole numbers are read.

#include "core/errors.h"
#include "core/int_conversion.h"

#include <QTest>

using namespace orv;

class IntConversionTest : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void converts_data() {
        QTest::addColumn<QByteArray>("text");
        QTest::addColumn<bool>("valid");
        QTest::addColumn<int>("value");

        auto ok = [](const char* name, const char* text, int value) {
            QTest::newRow(name) << QByteArray(text) << true << value;
        };
        auto bad = [](const char* name, const char* text) {
            QTest::newRow(name) << QByteArray(text) << false << 0;
        };

        ok("decimal", "120", 120);
        ok("zero", "0", 0);
        ok("double zero", "00", 0);
        ok("leading zeros", "000000000000095", 95);
        ok("plus", "+3", 3);
        ok("minus", "-7", -7);
        ok("minus zero", "-0", 0);
        ok("leading spaces", "   95", 95);
        ok("space before sign", " -2", -2);
        ok("largest", "2147483647", 2147483647);
        ok("smallest", "-2147483648", -2147483647 - 1);
        ok("smallest with zeros", "-002147483648", -2147483647 - 1);
        bad("one past largest", "2147483648");
        bad("one past smallest", "-2147483649");
        bad("far past largest", "99999999999999999999");

        ok("dollar", "$C8", 200);
        ok("lower x", "x10", 16);
        ok("upper X", "X10", 16);
        ok("0x", "0x1f", 31);
        ok("0X", "0XfF", 255);
        ok("plus dollar", "+$A", 10);
        ok("minus 0x", "-0x10", -16);
        ok("space before hex", "  $a", 10);
        ok("hex zero", "$0", 0);
        ok("8 hex digits positive", "$7FFFFFFF", 2147483647);
        ok("8 hex digits lowest negative", "$80000000", -2147483647 - 1);
        ok("8 hex digits minus one", "$FFFFFFFF", -1);
        ok("8 hex digits negative", "0xFFFFFFFE", -2);
        ok("9 hex digits with a leading zero", "$0FFFFFFFF", -1);
        ok("many leading hex zeros", "0x0000000000012345678", 0x12345678);
        bad("9 significant hex digits", "$100000000");
        // Negation acts on the 32-bit pattern: the lowest number stays itself.
        ok("negated lowest pattern", "-$80000000", -2147483647 - 1);
        ok("negated minus one", "-$FFFFFFFF", 1);
        ok("negated largest pattern", "-$7FFFFFFF", -2147483647);
        ok("negated hex zero", "-$0", 0);
        ok("lowest pattern after 0x", "0x80000000", -2147483647 - 1);
        ok("plus and the largest", "+2147483647", 2147483647);

        bad("empty", "");
        bad("blanks only", "   ");
        bad("lone plus", "+");
        bad("lone minus", "-");
        bad("lone dollar", "$");
        bad("lone x", "x");
        bad("lone 0x", "0x");
        bad("sign and prefix only", "-$");
        bad("two signs", "+-1");
        bad("blank after sign", "- 1");
        bad("blank after prefix", "$ A");
        bad("leading tab", "\t1");
        bad("trailing blank", "95 ");
        bad("trailing letter", "12a");
        bad("trailing hex letter", "$1G");
        bad("inner blank", "1 2");
        bad("decimal point", "1.5");
        bad("prefix after zero digit", "00x1");
        bad("0 then dollar", "0$1");
        bad("letters", "abc");
        bad("hex digits without prefix", "FF");
        bad("slash", "3/4");
    }

    void converts() {
        QFETCH(QByteArray, text);
        QFETCH(bool, valid);
        QFETCH(int, value);
        const std::string input = text.toStdString();

        const auto result = TryStrToInt(input);
        QCOMPARE(result.has_value(), valid);
        if (valid) {
            QCOMPARE(*result, value);
            QCOMPARE(StrToInt(input), value);
        } else {
            QVERIFY_THROWS_EXCEPTION(EConvertError, StrToInt(input));
        }
    }

    void failureNamesTheText() {
        try {
            StrToInt("95 ");
            QFAIL("no error");
        } catch (const EConvertError& e) {
            QCOMPARE(std::string(e.what()), std::string("'95 ' is not a valid integer value"));
        }
    }

    void embeddedNulIsATrailingCharacter() { QVERIFY(!TryStrToInt(std::string("12\0", 3))); }
};

QTEST_APPLESS_MAIN(IntConversionTest)
#include "test_int_conversion.moc"
