// SPDX-License-Identifier: GPL-3.0-or-later
// SPDX-FileCopyrightText: 2026 Quillant <metronom@quillant.hu>

// The bar indicator keeps its position within 0 and its maximum.

#include "ui/widgets/indicator_bar.h"

#include <QTest>

using namespace orv;

// Drives an IndicatorBar through its setters and reads back what it kept. One data-driven test
// sets a maximum, a position and a second maximum in that order, and the other checks a new bar
// before any setter has run.
class IndicatorBarTest : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void clampsWhatItIsGiven_data() {
        QTest::addColumn<int>("maximum");
        QTest::addColumn<int>("position");
        QTest::addColumn<int>("newMaximum");
        QTest::addColumn<int>("expected");
        QTest::newRow("within") << 3 << 2 << 3 << 2;
        QTest::newRow("raised past the maximum") << 2 << 5 << 2 << 2;
        QTest::newRow("below zero") << 3 << -1 << 3 << 0;
        QTest::newRow("maximum lowered under the position") << 6 << 5 << 1 << 1;
        QTest::newRow("maximum 0") << 3 << 2 << 0 << 0;
    }
    void clampsWhatItIsGiven() {
        QFETCH(int, maximum);
        QFETCH(int, position);
        QFETCH(int, newMaximum);
        QFETCH(int, expected);
        IndicatorBar bar;
        bar.setMaximum(maximum);
        bar.setPosition(position);
        // Setting the maximum again must pull in a position already stored: with maximum 6 and
        // position 5, lowering the maximum to 1 leaves 1. Rows that repeat the first maximum check
        // the position's own limits.
        bar.setMaximum(newMaximum);
        QCOMPARE(bar.position(), expected);
        QCOMPARE(bar.value(), expected);
        // Never the busy animation of an empty range.
        QVERIFY(bar.QProgressBar::maximum() > bar.minimum());
    }

    void fillsUpwardsWithoutText() {
        IndicatorBar bar;
        QCOMPARE(bar.orientation(), Qt::Vertical);
        QVERIFY(!bar.isTextVisible());
        QCOMPARE(bar.maximum(), 3);
        QCOMPARE(bar.position(), 0);
    }
};

QTEST_MAIN(IndicatorBarTest)
#include "test_indicator_bar.moc"
