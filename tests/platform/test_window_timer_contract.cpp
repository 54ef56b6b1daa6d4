// The window timer's enable and interval rules as one table, run against both
// backends: the virtual clock's timer of the tests and the kernel timer of the
// program (its countdown read back from the kernel). Nothing here waits.

#include "platform/precise_window_timer.h"
#include "support/virtual_clock.h"

#include <QTest>

using namespace orv;

class WindowTimerContractTest : public QObject {
    Q_OBJECT

    VirtualClock clock_;

    std::unique_ptr<WindowTimer> make(const QString& backend, unsigned intervalMs) {
        if (backend == QStringLiteral("kernel"))
            return std::make_unique<PreciseWindowTimer>(intervalMs);
        return clock_.createTimer(intervalMs);
    }

    // Operations: "on", "off", or an interval in ms.
    static void run(WindowTimer& timer, const QStringList& operations) {
        for (const QString& op : operations) {
            if (op == QStringLiteral("on"))
                timer.setEnabled(true);
            else if (op == QStringLiteral("off"))
                timer.setEnabled(false);
            else
                timer.setInterval(op.toUInt());
        }
    }

private Q_SLOTS:
    void rules_data() {
        QTest::addColumn<QString>("backend");
        QTest::addColumn<QStringList>("operations"); // on a timer created at 500 ms
        QTest::addColumn<bool>("enabled");
        QTest::addColumn<unsigned>("interval");
        QTest::addColumn<unsigned>("starts");   // countdowns started
        QTest::addColumn<unsigned>("counting"); // the period counting down now
        const struct {
            const char* name;
            std::vector<const char*> operations;
            bool enabled;
            unsigned interval, starts, counting;
        } rows[] = {
            {"created disabled", {}, false, 500, 0, 0},
            {"enabling starts", {"on"}, true, 500, 1, 500},
            {"enabling again changes nothing", {"on", "on"}, true, 500, 1, 500},
            {"disabling stops", {"on", "off"}, false, 500, 1, 0},
            {"disabling a stopped timer changes nothing", {"off"}, false, 500, 0, 0},
            {"re-enabling starts afresh", {"on", "off", "on"}, true, 500, 2, 500},
            {"the same interval changes nothing", {"on", "500"}, true, 500, 1, 500},
            {"a new interval restarts", {"on", "300"}, true, 300, 2, 300},
            {"a new interval on a stopped timer is stored", {"300"}, false, 300, 0, 0},
            {"the stored interval counts when enabled", {"300", "on"}, true, 300, 1, 300},
            {"interval 0 stops the countdown", {"on", "0"}, true, 0, 1, 0},
            {"interval 0 never starts", {"0", "on"}, true, 0, 0, 0},
            {"interval 1 counts the shortest period", {"on", "1"}, true, 1, 2, 1},
            {"from 0 to an interval starts", {"0", "on", "200"}, true, 200, 1, 200},
        };
        for (const char* backend : {"virtual", "kernel"}) {
            for (const auto& r : rows) {
                QStringList operations;
                for (const char* op : r.operations)
                    operations << QString::fromLatin1(op);
                QTest::addRow("%s: %s", backend, r.name)
                    << QString::fromLatin1(backend) << operations << r.enabled << r.interval
                    << r.starts << r.counting;
            }
        }
    }
    void rules() {
        QFETCH(QString, backend);
        QFETCH(QStringList, operations);
        const auto timer = make(backend, 500);
        run(*timer, operations);
        QTEST(timer->enabled(), "enabled");
        QTEST(timer->interval(), "interval");
        QTEST(timer->countdownStarts(), "starts");
        QTEST(timer->countingPeriod(), "counting");
    }
};

QTEST_MAIN(WindowTimerContractTest)
#include "test_window_timer_contract.moc"
