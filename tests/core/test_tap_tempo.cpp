// SPDX-License-Identifier: GPL-3.0-or-later
// SPDX-FileCopyrightText: 2026 Quillant <metronom@quillant.hu>

// Tap tempo's arithmetic: date-times to milliseconds, the intervals between
// four presses and the tempo they give.

#include "core/tap_tempo.h"

#include <QTest>

using namespace orv;

namespace {

constexpr std::int64_t MsPerDay = 86'400'000;
constexpr std::int64_t DayZero = 693'594; // 30 December 1899 counted from 1 January 1
// 16 December 2026, 14:30.
constexpr std::int64_t Afternoon = 46'372 * MsPerDay + 52'200'000;

// The date-time ms milliseconds after the afternoon above.
double At(std::int64_t ms) {
    const std::int64_t t = Afternoon + ms;
    return static_cast<double>(t / MsPerDay) + static_cast<double>(t % MsPerDay) / MsPerDay;
}

// Presses at 0 and after each interval; the state after the fourth.
MetronomeState Measure(std::int64_t d1, std::int64_t d2, std::int64_t d3) {
    MetronomeState s;
    std::int64_t t = 0;
    TakeTapPress(s, At(t));
    for (const std::int64_t d : {d1, d2, d3})
        TakeTapPress(s, At(t += d));
    return s;
}

} // namespace

class TapTempoTest : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void dateTimeToMs_data() {
        QTest::addColumn<double>("dateTime");
        QTest::addColumn<qint64>("ms");
        QTest::newRow("day zero") << 0.0 << qint64{DayZero * MsPerDay};
        QTest::newRow("noon of day one") << 1.5 << qint64{(DayZero + 1) * MsPerDay + 43'200'000};
        // 1/2048 of a day is 42187.5 ms exactly, 3/2048 is 126562.5 ms.
        QTest::newRow("half goes up to even") << 1.0 / 2048 << qint64{DayZero * MsPerDay + 42'188};
        QTest::newRow("half goes down to even")
            << 3.0 / 2048 << qint64{DayZero * MsPerDay + 126'562};
        QTest::newRow("afternoon") << At(0) << qint64{DayZero * MsPerDay + Afternoon};
    }
    void dateTimeToMs() {
        QFETCH(double, dateTime);
        QFETCH(qint64, ms);
        QCOMPARE(DateTimeToMs(dateTime), ms);
    }

    void msBetweenTakesTheLaterTimeFirst() {
        QCOMPARE(MsBetween(At(0), At(500)), 500);
        QCOMPARE(MsBetween(At(500), At(0)), 500);
        QCOMPARE(MsBetween(At(7), At(7)), 0);
        QCOMPARE(MsBetween(At(-86'400'000), At(1)), 86'400'001);
    }

    void pressesCycleThroughFourSteps() {
        MetronomeState s;
        std::vector<int> taken;
        for (int i = 0; i < 6; ++i)
            taken.push_back(TakeTapPress(s, At(100 * i)));
        QCOMPARE(taken, (std::vector<int>{1, 2, 3, 0, 1, 2}));
        QCOMPARE(s.TapCount, 2.0);
        QCOMPARE(s.TapTime1, At(400));
        QCOMPARE(s.TapTime2, At(500));
        QCOMPARE(s.TapTime3, At(200));
        QCOMPARE(s.TapTime4, At(300));
    }

    // The tempo before the slider clamps it to 20..300.
    void measuredTempo_data() {
        QTest::addColumn<qint64>("d1");
        QTest::addColumn<qint64>("d2");
        QTest::addColumn<qint64>("d3");
        QTest::addColumn<int>("tempo");
        QTest::newRow("500 ms") << qint64{500} << qint64{500} << qint64{500} << 120;
        QTest::newRow("320 ms: 187.5 to even") << qint64{320} << qint64{320} << qint64{320} << 188;
        QTest::newRow("960 ms: 62.5 to even") << qint64{960} << qint64{960} << qint64{960} << 62;
        QTest::newRow("100 ms") << qint64{100} << qint64{100} << qint64{100} << 600;
        QTest::newRow("4 s") << qint64{4000} << qint64{4000} << qint64{4000} << 15;
        QTest::newRow("480, 510, 495") << qint64{480} << qint64{510} << qint64{495} << 121;
        QTest::newRow("a minute before the fourth")
            << qint64{500} << qint64{500} << qint64{60'000} << 3;
        // Each interval keeps only its low 32 bits: 49.7 days and 500 ms
        // count as 500 ms.
        QTest::newRow("2^32 + 500 ms")
            << (qint64{1} << 32) + 500 << qint64{500} << qint64{500} << 120;
        // An interval of 2^31 ms and more reads as negative.
        QTest::newRow("negative sum") << (qint64{1} << 31) << qint64{0} << qint64{0} << 0;
        // 2^32 - 1 ms reads as -1 ms.
        QTest::newRow("interval of -1 ms")
            << (qint64{1} << 32) - 1 << qint64{501} << qint64{500} << 180;
        // The sum wraps around in 32 bits: 2 x 2147483647 is -2.
        QTest::newRow("sum wraps to 1500")
            << qint64{2147483647} << qint64{2147483647} << qint64{1502} << 120;
        QTest::newRow("three largest intervals")
            << qint64{2147483647} << qint64{2147483647} << qint64{2147483647} << 0;
    }
    void measuredTempo() {
        QFETCH(qint64, d1);
        QFETCH(qint64, d2);
        QFETCH(qint64, d3);
        QFETCH(int, tempo);
        const MetronomeState s = Measure(d1, d2, d3);
        QCOMPARE(s.TapCount, 0.0);
        QCOMPARE(MeasuredTempo(s), std::optional<int>(tempo));
    }

    void allPressesInOneMillisecondGiveNoTempo() {
        QCOMPARE(MeasuredTempo(Measure(0, 0, 0)), std::nullopt);
    }
};

QTEST_GUILESS_MAIN(TapTempoTest)
#include "test_tap_tempo.moc"
