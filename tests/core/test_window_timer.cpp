// SPDX-License-Identifier: GPL-3.0-or-later
// SPDX-FileCopyrightText: 2026 Quillant <metronom@quillant.hu>

// The window timer's enable and interval rules, in virtual time.

#include "core/error_report.h"
#include "core/errors.h"
#include "core/virtual_clock.h"

#include <QTest>
#include <optional>
#include <vector>

using namespace orv;

class WindowTimerTest : public QObject {
    Q_OBJECT

    struct Fixture {
        VirtualClock clock;
        std::unique_ptr<WindowTimer> timer = clock.createTimer(500);
        std::vector<VirtualClock::Millis> ticks;
        Fixture() {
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
        QCOMPARE(f.ticks, (std::vector<VirtualClock::Millis>{620, 1120, 1620}));
    }

    void enablingAnEnabledTimerChangesNothing() {
        Fixture f;
        f.timer->setEnabled(true);
        f.clock.advance(300);
        f.timer->setEnabled(true);
        f.clock.advance(300);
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
        QCOMPARE(f.ticks, (std::vector<VirtualClock::Millis>{1300}));
    }

    void sameIntervalAgainChangesNothing() {
        Fixture f;
        f.timer->setEnabled(true);
        f.clock.advance(300);
        f.timer->setInterval(500);
        f.clock.advance(700);
        QCOMPARE(f.ticks, (std::vector<VirtualClock::Millis>{500, 1000}));
    }

    void newIntervalOnARunningTimerRestartsItsCountdown() {
        Fixture f;
        f.timer->setEnabled(true);
        f.clock.advance(300);
        f.timer->setInterval(400);
        f.clock.advance(800);
        QCOMPARE(f.ticks, (std::vector<VirtualClock::Millis>{700, 1100}));
    }

    void newIntervalOnAStoppedTimerIsOnlyStored() {
        Fixture f;
        f.timer->setInterval(250);
        f.clock.advance(1000);
        QVERIFY(f.ticks.empty());
        f.timer->setEnabled(true);
        f.clock.advance(500);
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
                f.ticks.push_back(f.clock.now());
                if (f.ticks.size() == 1)
                    throw EOutOfResources();
            });
        });
        f.timer->setEnabled(true);
        f.clock.advance(1000);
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
        clock.advance(100);
        QCOMPARE(bTicks, 0);
    }

    // A tick handler can ask for the nominal time of its tick (the sound
    // path places its click by it); a handler running a modal loop in which
    // another timer ticks gets its own tick's time back afterwards.
    void aTickHandlerKnowsItsNominalTime() {
        VirtualClock clock;
        auto beat = clock.createTimer(500);
        auto other = clock.createTimer(30);
        std::vector<std::optional<std::int64_t>> seen;
        other->setOnTimer([&] { seen.push_back(WindowTimer::handlingTickDue()); });
        beat->setOnTimer([&] {
            seen.push_back(WindowTimer::handlingTickDue());
            other->setEnabled(true);
            clock.advance(40); // a modal loop
            other->setEnabled(false);
            seen.push_back(WindowTimer::handlingTickDue());
        });
        beat->setEnabled(true);
        QCOMPARE(WindowTimer::handlingTickDue(), std::nullopt);
        clock.advance(500);
        QCOMPARE(WindowTimer::handlingTickDue(), std::nullopt);
        QCOMPARE(seen,
                 (std::vector<std::optional<std::int64_t>>{500'000'000, 530'000'000, 500'000'000}));
    }
};

QTEST_APPLESS_MAIN(WindowTimerTest)
#include "test_window_timer.moc"
