// The mapping from the steady clock to a stream's frames that every sound
// stream keeps: exact for any run length, and on a device whose clock runs
// apart from the steady clock, still exact to a frame once it has learnt the
// rate, whether or not the server says what that rate is.

#include "audio/stream_clock.h"

#include <QTest>
#include <cmath>

using namespace orv;

namespace {

constexpr std::int64_t NsPerSecond = 1'000'000'000;
constexpr std::int64_t NsPerDay = 86'400 * NsPerSecond;
constexpr std::int64_t Start = 7 * NsPerDay; // the machine has been up a week
constexpr std::int64_t FirstFrame = 123'456;

// A clock anchored on frame FirstFrame at Start, at the nominal rate.
StreamClock Anchored() {
    StreamClock clock;
    clock.report({Start - StreamClock::ConfirmNs, FirstFrame - StreamClock::Rate / 10});
    if (clock.report({Start, FirstFrame}) != StreamClock::Change::Anchored)
        qFatal("not anchored");
    return clock;
}

// A device whose clock runs ppm apart: the frame it plays at timeNs.
std::int64_t DeviceFrame(std::int64_t timeNs, double ppm) {
    const long double seconds = static_cast<long double>(timeNs - Start) / NsPerSecond;
    return FirstFrame + std::llround(seconds * StreamClock::Rate *
                                     (1.0L + static_cast<long double>(ppm) / 1e6L));
}

} // namespace

class StreamClockTest : public QObject {
    Q_OBJECT

private Q_SLOTS:
    // Far from the anchor, with no report in between: 53.4 hours is where
    // ns x 48000 leaves 64 bits.
    void framesFarFromTheAnchor_data() {
        QTest::addColumn<std::int64_t>("distanceNs");
        QTest::addColumn<std::int64_t>("frames");
        QTest::newRow("an hour") << 3600 * NsPerSecond << std::int64_t{172'800'000};
        QTest::newRow("54 hours") << 54 * 3600 * NsPerSecond << std::int64_t{9'331'200'000};
        QTest::newRow("100 days") << 100 * NsPerDay << std::int64_t{414'720'000'000};
        QTest::newRow("100 days and just under half a frame")
            << 100 * NsPerDay + 10'416 << std::int64_t{414'720'000'000};
        QTest::newRow("100 days and just over half a frame")
            << 100 * NsPerDay + 10'417 << std::int64_t{414'720'000'001};
        QTest::newRow("an hour before") << -3600 * NsPerSecond << std::int64_t{-172'800'000};
        QTest::newRow("half a frame before") << std::int64_t{-10'417} << std::int64_t{-1};
    }
    void framesFarFromTheAnchor() {
        QFETCH(std::int64_t, distanceNs);
        QFETCH(std::int64_t, frames);
        const StreamClock clock = Anchored();
        QCOMPARE(*clock.frameAt(Start + distanceNs), FirstFrame + frames);
    }

    // Reports every 10 s for 100 days from a device 50 ppm apart, with and
    // without the server's own measure of the rate: once the rate is learnt
    // (ten minutes), the mapping is within a frame of the device, at the reports
    // and half-way between them.
    void aDriftingDeviceIsFollowedFor100Days_data() {
        QTest::addColumn<double>("ppm");
        QTest::addColumn<bool>("rateReported");
        QTest::newRow("50 ppm fast") << 50.0 << false;
        QTest::newRow("50 ppm slow") << -50.0 << false;
        QTest::newRow("50 ppm fast, rate reported") << 50.0 << true;
    }
    void aDriftingDeviceIsFollowedFor100Days() {
        QFETCH(double, ppm);
        QFETCH(bool, rateReported);
        const double rate = rateReported ? StreamClock::Rate * (1.0 + ppm / 1e6) : 0.0;
        StreamClock clock;
        clock.report({Start - StreamClock::ConfirmNs,
                      DeviceFrame(Start - StreamClock::ConfirmNs, ppm), rate});
        QVERIFY(clock.report({Start, FirstFrame, rate}) == StreamClock::Change::Anchored);
        std::int64_t worst = 0;
        for (std::int64_t t = Start + 10 * NsPerSecond; t <= Start + 100 * NsPerDay;
             t += 10 * NsPerSecond) {
            const std::int64_t between = t - 5 * NsPerSecond;
            if (t - Start > 600 * NsPerSecond)
                worst = std::max<std::int64_t>(
                    worst, std::llabs(*clock.frameAt(between) - DeviceFrame(between, ppm)));
            QVERIFY(clock.report({t, DeviceFrame(t, ppm), rate}) == StreamClock::Change::None);
            if (t - Start > 600 * NsPerSecond)
                worst = std::max<std::int64_t>(worst,
                                               std::llabs(*clock.frameAt(t) - DeviceFrame(t, ppm)));
        }
        QVERIFY2(worst <= 1, qPrintable(QString::number(worst)));
        QVERIFY(std::fabs(clock.framesPerSecond() / StreamClock::Rate - 1.0 - ppm / 1e6) < 1e-7);
    }

    // A server settling a new stream reports points that wander by more than
    // a millisecond in 100 ms: no anchor until two agree.
    void wanderingPointsDoNotAnchor() {
        StreamClock clock;
        const std::int64_t step = StreamClock::ConfirmNs;
        QVERIFY(clock.report({Start, 0}) == StreamClock::Change::None);
        QVERIFY(clock.report({Start + step, 4800 + 100}) == StreamClock::Change::None);
        QVERIFY(clock.report({Start + 2 * step, 9600 + 200}) == StreamClock::Change::None);
        QVERIFY(!clock.frameAt(Start));
        QVERIFY(clock.report({Start + 3 * step, 14'400 + 200}) == StreamClock::Change::Anchored);
        QCOMPARE(*clock.frameAt(Start + 4 * step), 19'200 + 200);
    }
};

QTEST_GUILESS_MAIN(StreamClockTest)
#include "test_stream_clock.moc"
