// The window timer's enable and interval rules, in virtual time.

#include "core/error_report.h"
#include "core/errors.h"
#include "support/virtual_clock.h"

#include <QTest>
#include <optional>
#include <vector>

using namespace orv;

// Each test makes its own clock, which starts at 0 and moves only by advance(), so the expected
// ticks are exact milliseconds and no test waits in real time.
class WindowTimerTest : public QObject {
    Q_OBJECT

    struct Fixture {
        // Declared before the timer, which is made from it, and therefore destroyed after it.
        VirtualClock clock;
        std::unique_ptr<WindowTimer> timer = clock.createTimer(500);
        std::vector<VirtualClock::Millis> ticks;
        Fixture() {
            // The handler keeps this fixture's address, so a Fixture must stay where it was built
            // and not be copied or moved.
            timer->setOnTimer([this] { ticks.push_back(clock.now()); });
        }
    };

private Q_SLOTS:
    void createdDisabledAndSilent() {
        Fixture f;
        QVERIFY(!f.timer->enabled());
        QCOMPARE(f.timer->interval(), 500u);
        f.clock.advance(5000);
        QVERIFY(f.ticks.empty());
    }

    void enablingStartsTheCountdownFromZeroAndTicksPeriodically() {
        Fixture f;
        f.clock.advance(120);
        f.timer->setEnabled(true);
        f.clock.advance(1600);
        // Enabled at 120, so the first tick is at 120 + 500 = 620. The clock stops at 1720, before
        // the tick due at 2120.
        QCOMPARE(f.ticks, (std::vector<VirtualClock::Millis>{620, 1120, 1620}));
    }

    void enablingAnEnabledTimerChangesNothing() {
        Fixture f;
        f.timer->setEnabled(true);
        f.clock.advance(300);
        f.timer->setEnabled(true);
        f.clock.advance(300);
        // The clock ends at 600. Had the second call restarted the countdown, the first tick would
        // be due at 800 and the list would be empty.
        QCOMPARE(f.ticks, (std::vector<VirtualClock::Millis>{500}));
    }

    void disablingStopsAndReenablingStartsAfresh() {
        Fixture f;
        f.timer->setEnabled(true);
        f.clock.advance(400);
        f.timer->setEnabled(false);
        f.clock.advance(400);
        QVERIFY(f.ticks.empty());
        f.timer->setEnabled(true);
        f.clock.advance(600);
        // Enabled again at 800, so the tick comes at 800 + 500 = 1300. If the 100 ms left over at
        // the stop had been kept, it would come at 900.
        QCOMPARE(f.ticks, (std::vector<VirtualClock::Millis>{1300}));
    }

    void sameIntervalAgainChangesNothing() {
        Fixture f;
        f.timer->setEnabled(true);
        f.clock.advance(300);
        f.timer->setInterval(500);
        f.clock.advance(700);
        // A restart at 300 would give a single tick at 800. The tick at 1000 also shows that
        // advance() includes its end time.
        QCOMPARE(f.ticks, (std::vector<VirtualClock::Millis>{500, 1000}));
    }

    void newIntervalOnARunningTimerRestartsItsCountdown() {
        Fixture f;
        f.timer->setEnabled(true);
        f.clock.advance(300);
        f.timer->setInterval(400);
        f.clock.advance(800);
        // The 300 ms already counted are dropped: 300 + 400 = 700, then 1100.
        QCOMPARE(f.ticks, (std::vector<VirtualClock::Millis>{700, 1100}));
    }

    void newIntervalOnAStoppedTimerIsOnlyStored() {
        Fixture f;
        f.timer->setInterval(250);
        f.clock.advance(1000);
        QVERIFY(f.ticks.empty());
        f.timer->setEnabled(true);
        f.clock.advance(500);
        // Counted from the enabling at 1000, with the stored 250.
        QCOMPARE(f.ticks, (std::vector<VirtualClock::Millis>{1250, 1500}));
    }

    void intervalOneTicksAtTheShortestDelay() {
        Fixture f;
        f.timer->setInterval(1);
        f.timer->setEnabled(true);
        f.clock.advance(3);
        QCOMPARE(f.ticks, (std::vector<VirtualClock::Millis>{1, 2, 3}));
    }

    void intervalZeroNeverTicks() {
        Fixture f;
        f.timer->setInterval(0);
        f.timer->setEnabled(true);
        f.clock.advance(1000);
        QVERIFY(f.ticks.empty());
    }

    // A handler that changes its own interval restarts the countdown from the tick.
    void handlerChangingItsOwnIntervalRestartsFromTheTick() {
        Fixture f;
        f.timer->setInterval(1);
        f.timer->setOnTimer([&] {
            f.ticks.push_back(f.clock.now());
            // The tick at 1 changes the interval from 1 to 500, so the next is due at 501. From
            // then on the call sets the value already in force and leaves the period alone, which
            // gives 1001.
            f.timer->setInterval(500);
        });
        f.timer->setEnabled(true);
        f.clock.advance(1100);
        QCOMPARE(f.ticks, (std::vector<VirtualClock::Millis>{1, 501, 1001}));
    }

    void dueTicksOfSeveralTimersFireInTimeOrder() {
        VirtualClock clock;
        auto a = clock.createTimer(300);
        auto b = clock.createTimer(200);
        std::vector<std::pair<char, VirtualClock::Millis>> ticks;
        a->setOnTimer([&] { ticks.push_back({'a', clock.now()}); });
        b->setOnTimer([&] { ticks.push_back({'b', clock.now()}); });
        a->setEnabled(true);
        b->setEnabled(true);
        clock.advance(600);
        // At 600 both timers are due, and a, created and enabled first, ticks before b.
        const std::vector<std::pair<char, VirtualClock::Millis>> expected{
            {'b', 200}, {'a', 300}, {'b', 400}, {'a', 600}, {'b', 600}};
        QCOMPARE(ticks, expected);
    }

    // Handlers run through the one wrapper: an error is reported and the timer keeps running.
    void anErrorInATickIsReportedAndTheTimerKeepsTicking() {
        struct Reports final : ErrorReporter {
            std::vector<std::string> texts;
            void report(const std::string& text) override {
                texts.push_back(ErrorReportText(text));
            }
        } reports;
        Fixture f;
        f.timer->setOnTimer([&] {
            RunHandler(reports, [&] {
                // Recorded before the throw, so the failing tick is in the list and the size is 1
                // only on the first tick.
                f.ticks.push_back(f.clock.now());
                if (f.ticks.size() == 1)
                    throw EOutOfResources();
            });
        });
        f.timer->setEnabled(true);
        f.clock.advance(1000);
        // The tick at 1000 shows that the error at 500 did not stop the timer.
        QCOMPARE(f.ticks, (std::vector<VirtualClock::Millis>{500, 1000}));
        QCOMPARE(reports.texts, (std::vector<std::string>{"Not enough timers available."}));
    }

    void aTimerStoppedByAnEarlierTickAtTheSameTimeDoesNotFire() {
        VirtualClock clock;
        auto a = clock.createTimer(100);
        auto b = clock.createTimer(100);
        int bTicks = 0;
        a->setOnTimer([&] { b->setEnabled(false); });
        b->setOnTimer([&] { ++bTicks; });
        a->setEnabled(true);
        b->setEnabled(true);
        // Both are due at 100 and a goes first. Its handler disables b, so the clock must look at
        // b's state again when b's turn comes.
        clock.advance(100);
        QCOMPARE(bTicks, 0);
    }

    // A tick handler gets the nominal time of its tick (the sound path
    // places its click by it), also one that runs a modal loop in which
    // another timer ticks.
    void aTickHandlerGetsItsNominalTime() {
        VirtualClock clock;
        auto beat = clock.createTimer(500);
        auto other = clock.createTimer(30);
        std::vector<std::int64_t> seen;
        other->setOnTimer([&](std::int64_t dueNs) { seen.push_back(dueNs); });
        beat->setOnTimer([&](std::int64_t dueNs) {
            other->setEnabled(true);
            // Moves the clock from inside a tick, so advance() must bear being called again while
            // it runs.
            clock.advance(40); // a modal loop
            other->setEnabled(false);
            seen.push_back(dueNs);
        });
        beat->setEnabled(true);
        clock.advance(500);
        // The beat due at 500 ms enables the other timer, which ticks at 530 inside the loop and
        // is recorded first. The beat then still holds 500 ms, although the clock has reached 540.
        QCOMPARE(seen, (std::vector<std::int64_t>{530'000'000, 500'000'000}));
    }

    // The next tick's nominal time is known from the moment the countdown
    // starts, follows every restart, and is nothing while the timer does not
    // count.
    void theNextTickIsKnownAhead() {
        VirtualClock clock;
        auto timer = clock.createTimer(500);
        const auto next = [&] { return timer->nextDueNs(); };
        // The clock advances in milliseconds while due times are in nanoseconds.
        constexpr std::int64_t Ms = 1'000'000;
        QCOMPARE(next(), std::nullopt); // created disabled
        clock.advance(100);
        timer->setEnabled(true);
        QCOMPARE(next(), 600 * Ms);
        clock.advance(500);
        QCOMPARE(next(), 1100 * Ms); // after a tick
        clock.advance(50);
        timer->setInterval(200);
        // The clock is at 650, so the new due time is 650 + 200 = 850.
        QCOMPARE(next(), 850 * Ms); // restarted
        timer->setInterval(0);
        QCOMPARE(next(), std::nullopt);
        // Gives the timer a countable interval again, so the last check depends on the disabling
        // alone and not on the zero interval.
        timer->setInterval(300);
        timer->setEnabled(false);
        QCOMPARE(next(), std::nullopt);
    }
};

QTEST_APPLESS_MAIN(WindowTimerTest)
#include "test_window_timer.moc"
