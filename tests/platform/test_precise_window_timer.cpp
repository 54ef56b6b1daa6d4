// The program's window timer on a real event loop: ticks arrive on the UI
// thread, also inside a modal dialog's loop, and stop when disabled. Nothing
// here measures time; only the order of events is checked.

#include "platform/precise_window_timer.h"

#include <QDialog>
#include <QEventLoop>
#include <QTest>
#include <QThread>

using namespace orv;

class PreciseWindowTimerTest : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void ticksOnTheUiThreadInsideAModalDialog() {
        QDialog dialog;
        PreciseWindowTimer timer(1);
        int ticks = 0;
        bool onUiThread = true;
        timer.setOnTimer([&] {
            onUiThread = onUiThread && QThread::currentThread() == qApp->thread();
            if (++ticks == 3)
                dialog.done(QDialog::Accepted);
        });
        timer.setEnabled(true);
        QCOMPARE(dialog.exec(), int{QDialog::Accepted});
        QCOMPARE(ticks, 3);
        QVERIFY(onUiThread);
    }

    void aDisabledTimerDoesNotTick() {
        PreciseWindowTimer stopped(1);
        PreciseWindowTimer other(1);
        int stoppedTicks = 0;
        int otherTicks = 0;
        QEventLoop loop;
        stopped.setOnTimer([&] { ++stoppedTicks; });
        other.setOnTimer([&] {
            if (++otherTicks == 20)
                loop.quit();
        });
        stopped.setEnabled(true);
        stopped.setEnabled(false);
        other.setEnabled(true);
        loop.exec();
        QCOMPARE(stoppedTicks, 0);
    }

    // A handler that gives its own timer a new interval restarts it cleanly.
    void aNewIntervalFromTheTickHandler() {
        PreciseWindowTimer timer(1);
        QEventLoop loop;
        int ticks = 0;
        timer.setOnTimer([&] {
            if (++ticks == 1)
                timer.setInterval(2);
            else
                loop.quit();
        });
        timer.setEnabled(true);
        loop.exec();
        QCOMPARE(ticks, 2);
        QCOMPARE(timer.interval(), 2u);
    }

    // The next tick's nominal time, known ahead, is the time its handler
    // gets: the same expiry, or a later one of the same grid when a busy
    // loop merged ticks.
    void theTickKnownAheadIsTheOneThatComes() {
        constexpr std::int64_t Period = 20'000'000;
        PreciseWindowTimer timer(20);
        QEventLoop loop;
        std::vector<std::int64_t> ahead;
        std::vector<std::int64_t> due;
        timer.setOnTimer([&](std::int64_t dueNs) {
            due.push_back(dueNs);
            if (due.size() == 3)
                loop.quit();
            else
                ahead.push_back(timer.nextDueNs().value_or(-1));
        });
        QCOMPARE(timer.nextDueNs(), std::nullopt);
        timer.setEnabled(true);
        ahead.push_back(timer.nextDueNs().value_or(-1));
        loop.exec();
        for (std::size_t i = 0; i < due.size(); ++i) {
            QVERIFY(due[i] >= ahead[i]);
            QCOMPARE((due[i] - ahead[i]) % Period, std::int64_t{0});
        }
        timer.setEnabled(false);
        QCOMPARE(timer.nextDueNs(), std::nullopt);
    }
};

QTEST_MAIN(PreciseWindowTimerTest)
#include "test_precise_window_timer.moc"
