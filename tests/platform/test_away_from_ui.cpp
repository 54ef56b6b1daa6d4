// SPDX-License-Identifier: GPL-3.0-or-later
// SPDX-FileCopyrightText: 2026 Quillant <metronom@quillant.hu>

// Work away from the UI thread: the result and the error come back to the UI
// thread, which meanwhile keeps running its timers and queued calls; the end
// of background work is delivered once, by a queued call or by wait().

#include "core/errors.h"
#include "platform/away_from_ui.h"

#include <QCoreApplication>
#include <QTest>
#include <QTimer>
#include <future>

using namespace orv;

class AwayFromUiTest : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void resultComesFromAnotherThread() {
        const auto ui = std::this_thread::get_id();
        std::thread::id worker;
        const std::string result = RunAwayFromUi([&] {
            worker = std::this_thread::get_id();
            return std::string("4,4,120,0");
        });
        QCOMPARE(result, std::string("4,4,120,0"));
        QVERIFY(worker != ui);
    }

    void errorIsRethrownOnTheUiThread() {
        try {
            RunAwayFromUi([] { throw EFailedToSetData("Rock"); });
            QFAIL("the work's error was lost");
        } catch (const EFailedToSetData& e) {
            QCOMPARE(std::string(e.what()), std::string("Failed to set data for 'Rock'"));
        }
    }

    // The work ends only once a timer of the UI thread has ticked three
    // times and a queued call has run: both happen while the UI thread waits.
    void uiThreadRunsItsEventsWhileWaiting() {
        std::promise<void> ticked;
        int ticks = 0;
        bool queuedCallRan = false;
        QTimer timer;
        timer.setInterval(1);
        connect(&timer, &QTimer::timeout, this, [&] {
            if (++ticks == 3)
                ticked.set_value();
        });
        timer.start();
        RunAwayFromUi([&] {
            QMetaObject::invokeMethod(
                this, [&] { queuedCallRan = true; }, Qt::QueuedConnection);
            ticked.get_future().wait();
        });
        QVERIFY(ticks >= 3);
        QVERIFY(queuedCallRan);
    }

    void offTheUiThreadTheWorkRunsInPlace() {
        std::thread::id caller;
        std::thread::id worker;
        std::thread([&] {
            caller = std::this_thread::get_id();
            RunAwayFromUi([&] { worker = std::this_thread::get_id(); });
        }).join();
        QCOMPARE(worker, caller);
    }

    void endIsDeliveredOnceByAQueuedCall() {
        int delivered = 0;
        std::exception_ptr error;
        std::promise<void> start;
        WorkAwayFromUi work([future = start.get_future().share()] { future.wait(); },
                            [&](std::exception_ptr e) {
                                ++delivered;
                                error = std::move(e);
                            });
        QCOMPARE(delivered, 0);
        start.set_value();
        QTRY_COMPARE(delivered, 1);
        QVERIFY(work.delivered());
        QVERIFY(!error);
        work.wait();
        QCoreApplication::processEvents();
        QCOMPARE(delivered, 1);
    }

    void waitDeliversAtOnceAndTheQueuedCallDoesNothingMore() {
        int delivered = 0;
        std::exception_ptr error;
        WorkAwayFromUi work([] { throw EFailedToSetData("Rock"); },
                            [&](std::exception_ptr e) {
                                ++delivered;
                                error = std::move(e);
                            });
        work.wait();
        QCOMPARE(delivered, 1);
        QVERIFY_THROWS_EXCEPTION(EFailedToSetData, std::rethrow_exception(error));
        QCoreApplication::processEvents();
        QCOMPARE(delivered, 1);
    }

    // Destruction waits for the work and drops its end.
    void destructionWaitsForTheWorkWithoutDelivering() {
        bool ran = false;
        int delivered = 0;
        {
            WorkAwayFromUi work([&] { ran = true; }, [&](std::exception_ptr) { ++delivered; });
        }
        QVERIFY(ran);
        QCoreApplication::processEvents();
        QCOMPARE(delivered, 0);
    }
};

QTEST_GUILESS_MAIN(AwayFromUiTest)
#include "test_away_from_ui.moc"
