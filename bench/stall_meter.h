// SPDX-License-Identifier: GPL-3.0-or-later
// SPDX-FileCopyrightText: 2026 Quillant <metronom@quillant.hu>

#pragma once

#include <QObject>
#include <QTimer>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <mutex>
#include <string>
#include <thread>

namespace bench {

// What one operation cost, as measured on the UI thread's event loop.
struct OperationFigures {
    std::string name;
    // What the figures are held against: "import", "start-up", "large start-up",
    // "other", or "baseline" (the idle program, held against nothing).
    std::string kind;
    // The worst lateness of a 10 ms timer from the operation's start until
    // StallMeter::Tail after it reported itself done.
    double stallMs = 0;
    // From its start until it reported itself done.
    double wallMs = 0;
    // The process's peak resident memory (VmHWM) over the same time.
    long peakKiB = 0;
    std::int64_t inputBytes = 0;
    bool overCap = false;
    std::string outcome; // what the program did, in a few words
};

// Measures operations on the UI thread: a 10 ms timer runs on the event loop
// throughout, and an operation's stall is the timer's worst lateness while
// the operation runs and for Tail after it, so that work it left for later
// (a list filled after the first paint) counts too. The process's peak memory is reset to its
// present size before each operation (/proc/self/clear_refs), so VmHWM afterwards is that
// operation's peak.
//
// Each operation's figures go as one line to out (see WriteFigures). An
// operation still running after cap is reported with what is known then
// (the ongoing stall counts to that moment) by a watchdog thread, which then
// ends the process: the UI thread may be stuck for good.
//
// Threads: the UI thread runs measure() and the timer; the watchdog reads the
// timer's last tick and the running operation's name under mutex_.
class StallMeter final : public QObject {
public:
    using Clock = std::chrono::steady_clock;
    // Starts the operation; it calls done, on the UI thread, when it has ended.
    using Start = std::function<void(std::function<void()> done)>;
    static constexpr auto Tail = std::chrono::milliseconds(1000);

    StallMeter(int outFd, std::chrono::seconds cap);
    ~StallMeter() override;
    StallMeter(const StallMeter&) = delete;
    StallMeter& operator=(const StallMeter&) = delete;

    // Runs an operation in the event loop and writes its figures; outcome is
    // asked once it is done.
    OperationFigures measure(const std::string& name, const std::string& kind,
                             std::int64_t inputBytes, const Start& start,
                             const std::function<std::string()>& outcome);
    // Writes figures known without running anything (a case that could not
    // be set up).
    void write(const OperationFigures& figures) const;

private:
    static constexpr auto Period = std::chrono::milliseconds(10);

    void tick();
    void watch();
    double stallMsAt(Clock::time_point now) const; // under mutex_

    const int outFd_;
    const std::chrono::seconds cap_;
    QTimer timer_;

    mutable std::mutex mutex_;
    std::condition_variable changed_;
    bool running_ = false;
    bool stopping_ = false;
    OperationFigures current_;
    Clock::time_point started_;
    Clock::time_point lastTick_;
    double worstMs_ = 0;
    std::thread watchdog_;
};

// Peak and present resident memory of this process, in KiB.
long PeakKiB();
long ResidentKiB();

// One line of figures: tab-separated fields, with tabs and line breaks in the
// outcome replaced by spaces; ReadFigures reads it back.
std::string FiguresLine(const OperationFigures& figures);
bool ReadFigures(const std::string& line, OperationFigures& figures);

} // namespace bench
