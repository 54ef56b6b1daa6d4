// SPDX-License-Identifier: GPL-3.0-or-later
// SPDX-FileCopyrightText: 2026 Quillant <metronom@quillant.hu>

// Putting a time signature into effect, shared by the preset arrows, the typed
// field and a loaded configuration, and the bar indicator's range rules.

#include "core/errors.h"
#include "core/tempo_entry.h"
#include "support/range_indicator.h"

#include <QTest>

using namespace orv;
using orv::testing::RangeIndicator;

class TempoSignatureTest : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void appliesBeatsMaximumAndNoteValue_data() {
        QTest::addColumn<int>("beats");
        QTest::addColumn<int>("noteValue");
        QTest::addColumn<int>("maximum");
        QTest::addColumn<QString>("field");
        QTest::newRow("3/4") << 3 << 4 << 2 << "3/4";
        QTest::newRow("1/4: one beat gives maximum 1") << 1 << 4 << 1 << "1/4";
        QTest::newRow("2/2") << 2 << 2 << 1 << "2/2";
        QTest::newRow("999/1") << 999 << 1 << 998 << "999/1";
        QTest::newRow("7/13 as loaded, unchecked") << 7 << 13 << 6 << "7/13";
        QTest::newRow("largest bar")
            << 2147483647 << -2147483647 - 1 << 2147483646 << "2147483647/-2147483648";
    }
    void appliesBeatsMaximumAndNoteValue() {
        QFETCH(int, beats);
        QFETCH(int, noteValue);
        QFETCH(int, maximum);
        QFETCH(QString, field);
        MetronomeState state;
        RangeIndicator indicator{3};
        indicator.setPosition(2);
        const std::string shown =
            ApplyTimeSignature(state, indicator, {beats, noteValue, field.toStdString()});
        QCOMPARE(QString::fromStdString(shown), field);
        QCOMPARE(state.BeatsPerBar, beats);
        QCOMPARE(state.NoteValue, noteValue);
        QCOMPARE(indicator.maximum(), maximum);
        QCOMPARE(indicator.position(), std::min(2, maximum)); // kept within the range
    }

    // A loaded bar of 0 or fewer beats: the beats are taken, then the
    // indicator refuses the maximum, and the note value is left alone.
    // The error names the refused maximum, beats - 1, also where that lies
    // below what 32 bits hold.
    void aBarOfNoBeatsIsRefusedByTheIndicator_data() {
        QTest::addColumn<int>("beats");
        QTest::addColumn<QString>("error");
        QTest::newRow("0") << 0 << "Value -1 is out of range";
        QTest::newRow("-5") << -5 << "Value -6 is out of range";
        QTest::newRow("lowest") << -2147483647 - 1 << "Value -2147483649 is out of range";
    }
    void aBarOfNoBeatsIsRefusedByTheIndicator() {
        QFETCH(int, beats);
        QFETCH(QString, error);
        MetronomeState state;
        state.NoteValue = 8;
        RangeIndicator indicator{3};
        try {
            ApplyTimeSignature(state, indicator, {beats, 4, "x"});
            QFAIL("no error");
        } catch (const ERangeError& e) {
            QCOMPARE(QString::fromLatin1(e.what()), error);
        }
        QCOMPARE(state.BeatsPerBar, beats);
        QCOMPARE(state.NoteValue, 8);
        QCOMPARE(indicator.maximum(), 3);
    }

    // Typed time signatures at the ends of the 32-bit range (the field itself
    // takes 5 characters; the rule holds for any text).
    void typedExtremes_data() {
        QTest::addColumn<QByteArray>("typed");
        QTest::addColumn<int>("beats");
        QTest::addColumn<int>("noteValue");
        QTest::addColumn<QString>("field");
        QTest::newRow("$80000000/4") << QByteArray("$80000000/4") << 1 << 4 << "1/4";
        QTest::newRow("-2147483648/2") << QByteArray("-2147483648/2") << 1 << 2 << "1/2";
        QTest::newRow("$FFFFFFFF/8") << QByteArray("$FFFFFFFF/8") << 1 << 8 << "1/8";
        QTest::newRow("-0/8") << QByteArray("-0/8") << 1 << 8 << "1/8";
        QTest::newRow("$7FFFFFFF/64")
            << QByteArray("$7FFFFFFF/64") << 2147483647 << 64 << "2147483647/64";
        QTest::newRow("2147483647/$80000000")
            << QByteArray("2147483647/$80000000") << 2147483647 << 4 << "2147483647/4";
        QTest::newRow("2147483648/4, out of range")
            << QByteArray("2147483648/4") << 1 << 4 << "1/4";
    }
    void typedExtremes() {
        QFETCH(QByteArray, typed);
        QFETCH(int, beats);
        QFETCH(int, noteValue);
        QFETCH(QString, field);
        const TimeSignature signature = TypedTimeSignature(typed.toStdString());
        QCOMPARE(signature.BeatsPerBar, beats);
        QCOMPARE(signature.NoteValue, noteValue);
        QCOMPARE(QString::fromStdString(signature.FieldText), field);
        MetronomeState state;
        RangeIndicator indicator{3};
        ApplyTimeSignature(state, indicator, signature);
        QCOMPARE(indicator.maximum(), beats == 1 ? 1 : beats - 1);
    }

    void theRangeErrorNamesTheValue() {
        ClampedRange range(3);
        try {
            range.setMaximum(-1);
            QFAIL("no error");
        } catch (const ERangeError& e) {
            QCOMPARE(std::string(e.what()), std::string("Value -1 is out of range"));
        }
        QCOMPARE(range.maximum(), 3);
        range.setMaximum(0);
        QCOMPARE(range.maximum(), 0);
    }
};

QTEST_GUILESS_MAIN(TempoSignatureTest)
#include "test_tempo_signature.moc"
