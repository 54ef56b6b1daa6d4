// SPDX-License-Identifier: GPL-3.0-or-later
// SPDX-FileCopyrightText: 2026 Quillant <metronom@quillant.hu>

// Tap tempo's clock in the program: date-time values that start at the local
// date and time and never run backwards.

#include "core/tap_tempo.h"
#include "platform/monotonic_tap_clock.h"

#include <QDateTime>
#include <QTest>

using namespace orv;

class MonotonicTapClockTest : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void msToDateTime_data() {
        QTest::addColumn<qint64>("ms");
        QTest::addColumn<double>("dateTime");
        QTest::newRow("day zero") << qint64{0} << 0.0;
        QTest::newRow("noon of day one") << qint64{86'400'000 + 43'200'000} << 1.5;
        QTest::newRow("a quarter day") << qint64{21'600'000} << 0.25;
    }
    void msToDateTime() {
        QFETCH(qint64, ms);
        QFETCH(double, dateTime);
        QCOMPARE(MsToDateTime(ms), dateTime);
    }

    // Every millisecond count of a day comes back whole from the date-time.
    void wholeMillisecondsSurviveTheDateTime() {
        const std::int64_t day = 46'372 * std::int64_t{86'400'000};
        for (std::int64_t ms = 0; ms < 86'400'000; ms += 997)
            QCOMPARE(MsBetween(MsToDateTime(day), MsToDateTime(day + ms)), ms);
    }

    void startsAtTheLocalDateAndTime() {
        const QDateTime now = QDateTime::currentDateTime();
        MonotonicTapClock clock;
        const double today = static_cast<double>(QDate(1899, 12, 30).daysTo(now.date()));
        const double read = clock.Now();
        QVERIFY(read >= today);
        QVERIFY(read < today + 2);
    }

    void neverRunsBackwards() {
        MonotonicTapClock clock;
        double last = clock.Now();
        for (int i = 0; i < 10'000; ++i) {
            const double now = clock.Now();
            QVERIFY(now >= last);
            last = now;
        }
    }
};

QTEST_GUILESS_MAIN(MonotonicTapClockTest)
#include "test_monotonic_tap_clock.moc"
