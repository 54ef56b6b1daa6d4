// SPDX-License-Identifier: GPL-3.0-or-later
// SPDX-FileCopyrightText: 2026 Quillant <metronom@quillant.hu>

// A deliberate data race that ThreadSanitizer must report with the project's
// suppressions (tests/tsan.supp). Every test slot runs under Qt Test's and Qt
// Core's frames, and every thread a test starts under the C library's or
// QThread's, so a suppression that matched any of those would hide every race
// in the tests; this test shows that none does. It is built only with
// ThreadSanitizer, and ctest passes it only when the report names the racing
// function (see CMakeLists.txt): a silent run fails.

#include <QTest>
#include <QThread>
#include <memory>

namespace {

int unguardedCount = 0;

// Out of line, so that both stacks of the report name it.
[[gnu::noinline]] void RacyIncrement() {
    unguardedCount = unguardedCount + 1;
}

} // namespace

class TsanCanaryTest : public QObject {
    Q_OBJECT

private Q_SLOTS:
    // The slot's own thread against a QThread it started: nothing orders the
    // two writes.
    void raceInATestSlot() {
        const std::unique_ptr<QThread> other(QThread::create(RacyIncrement));
        other->start();
        RacyIncrement();
        other->wait();
    }

    // Two QThreads that both write, started and joined by the slot.
    void raceBetweenQThreads() {
        const std::unique_ptr<QThread> first(QThread::create(RacyIncrement));
        const std::unique_ptr<QThread> second(QThread::create(RacyIncrement));
        first->start();
        second->start();
        first->wait();
        second->wait();
    }
};

QTEST_GUILESS_MAIN(TsanCanaryTest)
#include "test_tsan_canary.moc"
