// SPDX-License-Identifier: GPL-3.0-or-later
// SPDX-FileCopyrightText: 2026 Quillant <metronom@quillant.hu>

// Real-time scheduling for sound threads, asked of a RealtimeKit of the
// test's own: a private bus daemon, and on it an object that answers as
// RealtimeKit does (or refuses, or never answers, or is not there) and keeps
// every request. The thread's own limits are not tried in those cases, so
// that the request goes to the bus even when the test runs as root.

#include "platform/realtime_thread.h"

#include <QDBusConnection>
#include <QDBusContext>
#include <QDBusMessage>
#include <QFileInfo>
#include <QProcess>
#include <QTemporaryDir>
#include <QTest>
#include <atomic>
#include <optional>
#include <sched.h>
#include <sys/resource.h>
#include <thread>
#include <unistd.h>

using namespace orv;

namespace {

constexpr qlonglong MaxRtTimeUs = 150'000;
constexpr int MaxPriority = 20;

enum class Answer { Grant, Refuse, Never };

class FakeRealtimeKit : public QObject, protected QDBusContext {
    Q_OBJECT
    Q_CLASSINFO("D-Bus Interface", "org.freedesktop.RealtimeKit1")
    Q_PROPERTY(int MaxRealtimePriority READ maxRealtimePriority)
    Q_PROPERTY(qlonglong RTTimeUSecMax READ rtTimeUSecMax)

public:
    explicit FakeRealtimeKit(Answer answer)
        : answer_(answer) {}
    int maxRealtimePriority() const { return MaxPriority; }
    qlonglong rtTimeUSecMax() const { return MaxRtTimeUs; }

    struct Request {
        qulonglong process, thread;
        uint priority;
        rlim_t rtTimeCur, rtTimeMax; // the caller's limit when it asked
    };
    std::optional<Request> request;

public Q_SLOTS:
    Q_SCRIPTABLE void MakeThreadRealtimeWithPID(qulonglong process, qulonglong thread,
                                                uint priority) {
        rlimit limit{};
        getrlimit(RLIMIT_RTTIME, &limit); // the caller is this process
        request = Request{process, thread, priority, limit.rlim_cur, limit.rlim_max};
        if (answer_ == Answer::Refuse)
            sendErrorReply(QDBusError::AccessDenied, QStringLiteral("not for you"));
        else if (answer_ == Answer::Never)
            setDelayedReply(true);
    }

private:
    Answer answer_;
};

// A bus daemon of the test's own, on a socket in a temporary folder.
class PrivateBus {
public:
    PrivateBus() {
        address_ = QStringLiteral("unix:path=") + dir_.filePath(QStringLiteral("bus"));
        daemon_.start(QStringLiteral("/usr/bin/dbus-daemon"),
                      {QStringLiteral("--session"), QStringLiteral("--nofork"),
                       QStringLiteral("--address=") + address_});
    }
    ~PrivateBus() {
        QDBusConnection::disconnectFromBus(QStringLiteral("fake-rtkit"));
        daemon_.terminate();
        daemon_.waitForFinished(5000);
    }
    QString address() const { return address_; }
    bool ready() const { return QFileInfo::exists(dir_.filePath(QStringLiteral("bus"))); }
    QDBusConnection connection() const {
        return QDBusConnection::connectToBus(address_, QStringLiteral("fake-rtkit"));
    }

private:
    QTemporaryDir dir_;
    QString address_;
    QProcess daemon_;
};

// Runs the request on a thread of its own (the fake answers on this one's
// event loop) for that thread's id.
RealtimeGrant AskFromAThread(const RealtimeRequest& request, pid_t* tid) {
    std::atomic<bool> done = false;
    RealtimeGrant grant = RealtimeGrant::Unavailable;
    std::atomic<pid_t> asking = 0;
    std::thread thread([&] {
        asking = CurrentThreadId();
        grant = MakeThreadRealtime(asking, request);
        done = true;
    });
    while (!done)
        QTest::qWait(5);
    thread.join();
    *tid = asking;
    return grant;
}

} // namespace

class RealtimeThreadTest : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void initTestCase() {
        QVERIFY2(QFileInfo(QStringLiteral("/usr/bin/dbus-daemon")).isExecutable(),
                 "not installed: dbus-daemon");
    }

    void realtimeKit_data() {
        QTest::addColumn<int>("answer");
        QTest::addColumn<bool>("serviceThere");
        QTest::addColumn<int>("priority");
        QTest::addColumn<int>("expected");
        QTest::addColumn<int>("priorityAsked");
        QTest::newRow("granted") << int(Answer::Grant) << true << 4
                                 << int(RealtimeGrant::ByRealtimeKit) << 4;
        QTest::newRow("priority lowered to the maximum")
            << int(Answer::Grant) << true << 90 << int(RealtimeGrant::ByRealtimeKit) << MaxPriority;
        QTest::newRow("refused") << int(Answer::Refuse) << true << 4 << int(RealtimeGrant::Refused)
                                 << 4;
        QTest::newRow("never answers")
            << int(Answer::Never) << true << 4 << int(RealtimeGrant::Unavailable) << 4;
        QTest::newRow("no RealtimeKit on the bus")
            << int(Answer::Grant) << false << 4 << int(RealtimeGrant::Unavailable) << -1;
    }

    void realtimeKit() {
        QFETCH(int, answer);
        QFETCH(bool, serviceThere);
        QFETCH(int, priority);
        QFETCH(int, expected);
        QFETCH(int, priorityAsked);
        PrivateBus bus;
        QTRY_VERIFY_WITH_TIMEOUT(bus.ready(), 10'000);
        QDBusConnection connection = bus.connection();
        QVERIFY(connection.isConnected());
        FakeRealtimeKit kit(static_cast<Answer>(answer));
        if (serviceThere) {
            QVERIFY(connection.registerObject(QStringLiteral("/org/freedesktop/RealtimeKit1"), &kit,
                                              QDBusConnection::ExportScriptableSlots |
                                                  QDBusConnection::ExportAllProperties));
            QVERIFY(connection.registerService(QStringLiteral("org.freedesktop.RealtimeKit1")));
        }
        RealtimeRequest request;
        request.busAddress = bus.address().toStdString();
        request.priority = priority;
        request.tryDirect = false;
        request.timeoutMs = 300;
        pid_t tid = 0;
        const RealtimeGrant grant = AskFromAThread(request, &tid);
        QCOMPARE(int(grant), expected);
        if (priorityAsked < 0) {
            QVERIFY(!kit.request);
            return;
        }
        QVERIFY(kit.request);
        QCOMPARE(kit.request->process, qulonglong(getpid()));
        QCOMPARE(kit.request->thread, qulonglong(tid));
        QCOMPARE(kit.request->priority, uint(priorityAsked));
        // RealtimeKit grants only under a limit at most its maximum.
        QVERIFY(kit.request->rtTimeCur <= rlim_t(MaxRtTimeUs));
        QVERIFY(kit.request->rtTimeMax <= rlim_t(MaxRtTimeUs));
    }

    void noBusAtAll() {
        QTemporaryDir dir;
        RealtimeRequest request;
        request.busAddress = "unix:path=" + dir.filePath(QStringLiteral("none")).toStdString();
        request.tryDirect = false;
        pid_t tid = 0;
        QCOMPARE(int(AskFromAThread(request, &tid)), int(RealtimeGrant::Unavailable));
    }

    // The thread's own limits: whatever the answer, it must be the thread's
    // scheduling afterwards (as root it is granted, else refused by the
    // kernel and then asked of a bus that is not there).
    void directAnswerIsTheThreadsScheduling() {
        QTemporaryDir dir;
        RealtimeRequest request;
        request.busAddress = "unix:path=" + dir.filePath(QStringLiteral("none")).toStdString();
        int policy = -1;
        RealtimeGrant grant = RealtimeGrant::Unavailable;
        std::thread thread([&] {
            grant = MakeThreadRealtime(CurrentThreadId(), request);
            policy = sched_getscheduler(0);
        });
        thread.join();
        if (grant == RealtimeGrant::Direct)
            QCOMPARE(policy & ~SCHED_RESET_ON_FORK, SCHED_FIFO);
        else
            QCOMPARE(policy, SCHED_OTHER);
    }
};

QTEST_GUILESS_MAIN(RealtimeThreadTest)
#include "test_realtime_thread.moc"
