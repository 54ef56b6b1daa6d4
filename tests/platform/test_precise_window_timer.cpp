// SPDX-License-Identifier: GPL-3.0-or-later
// SPDX-FileCopyrightText: 2026 Quillant <metronom@quillant.hu>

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
};

QTEST_MAIN(PreciseWindowTimerTest)
#include "test_precise_window_timer.moc"
