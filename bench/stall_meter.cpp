// SPDX-License-Identifier: GPL-3.0-or-later
// SPDX-FileCopyrightText: 2026 Quillant <metronom@quillant.hu>

#include "stall_meter.h"

#include <QEventLoop>
#include <algorithm>
#include <fstream>
#include <memory>
#include <sstream>
#include <unistd.h>
#include <vector>

namespace bench {
namespace {

double Ms(StallMeter::Clock::duration d) {
    return std::chrono::duration<double, std::milli>(d).count();
}

long StatusKiB(const char* field) {
    std::ifstream status("/proc/self/status");
    std::string line;
    const std::string prefix = std::string(field) + ":";
    while (std::getline(status, line))
        if (line.rfind(prefix, 0) == 0)
            return std::stol(line.substr(prefix.size()));
    return 0;
}

// Sets the peak resident memory back to the present one.
void ResetPeak() {
    std::ofstream("/proc/self/clear_refs") << "5";
}

void WriteAll(int fd, const std::string& text) {
    std::size_t done = 0;
    while (done < text.size()) {
        const ssize_t n = ::write(fd, text.data() + done, text.size() - done);
        if (n <= 0)
            return;
        done += static_cast<std::size_t>(n);
    }
}

std::string Flat(std::string text) {
    std::replace_if(
        text.begin(), text.end(), [](char c) { return c == '\t' || c == '\n' || c == '\r'; }, ' ');
    return text;
}

} // namespace

long PeakKiB() {
    return StatusKiB("VmHWM");
}

long ResidentKiB() {
    return StatusKiB("VmRSS");
}

std::string FiguresLine(const OperationFigures& f) {
    std::ostringstream line;
    line << "op\t" << Flat(f.name) << '\t' << Flat(f.kind) << '\t' << f.stallMs << '\t' << f.wallMs
         << '\t' << f.peakKiB << '\t' << f.inputBytes << '\t' << (f.overCap ? 1 : 0) << '\t'
         << Flat(f.outcome) << '\n';
    return line.str();
}

bool ReadFigures(const std::string& line, OperationFigures& f) {
    std::vector<std::string> fields;
    std::istringstream in(line);
    for (std::string field; std::getline(in, field, '\t');)
        fields.push_back(field);
    if (fields.size() < 9 || fields[0] != "op")
        return false;
    try {
        f.name = fields[1];
        f.kind = fields[2];
        f.stallMs = std::stod(fields[3]);
        f.wallMs = std::stod(fields[4]);
        f.peakKiB = std::stol(fields[5]);
        f.inputBytes = std::stoll(fields[6]);
        f.overCap = fields[7] == "1";
        f.outcome = fields[8];
    } catch (const std::exception&) {
        return false;
    }
    return true;
}

StallMeter::StallMeter(int outFd, std::chrono::seconds cap)
    : outFd_(outFd)
    , cap_(cap) {
    timer_.setTimerType(Qt::PreciseTimer);
    timer_.setInterval(Period);
    connect(&timer_, &QTimer::timeout, this, [this] { tick(); });
    lastTick_ = Clock::now();
    timer_.start();
    watchdog_ = std::thread([this] { watch(); });
}

StallMeter::~StallMeter() {
    {
        std::lock_guard lock(mutex_);
        stopping_ = true;
    }
    changed_.notify_all();
    watchdog_.join();
}

void StallMeter::tick() {
    const Clock::time_point now = Clock::now();
    std::lock_guard lock(mutex_);
    if (running_)
        worstMs_ = std::max(worstMs_, Ms(now - lastTick_ - Period));
    lastTick_ = now;
}

double StallMeter::stallMsAt(Clock::time_point now) const {
    return std::max({0.0, worstMs_, Ms(now - lastTick_ - Period)});
}

OperationFigures StallMeter::measure(const std::string& name, const std::string& kind,
                                     std::int64_t inputBytes, const Start& start,
                                     const std::function<std::string()>& outcome) {
    // The timer catches up with whatever ran before, outside the measurement.
    QEventLoop settle;
    QTimer::singleShot(50, &settle, &QEventLoop::quit);
    settle.exec();

    struct Run {
        bool done = false;
        QEventLoop* loop = nullptr;
    };
    const auto run = std::make_shared<Run>();
    QEventLoop loop;
    run->loop = &loop;
    ResetPeak();
    {
        std::lock_guard lock(mutex_);
        current_ = OperationFigures{};
        current_.name = name;
        current_.kind = kind;
        current_.inputBytes = inputBytes;
        worstMs_ = 0;
        started_ = Clock::now();
        running_ = true;
    }
    changed_.notify_all();
    QTimer::singleShot(0, this, [run, &start] {
        start([run] {
            if (run->done)
                return;
            run->done = true;
            if (run->loop)
                run->loop->quit();
        });
    });
    loop.exec();
    run->loop = nullptr;
    const Clock::time_point end = Clock::now();
    // Work the operation left for later stalls the loop too.
    QEventLoop after;
    QTimer::singleShot(Tail, &after, &QEventLoop::quit);
    after.exec();
    OperationFigures figures;
    {
        std::lock_guard lock(mutex_);
        figures = current_;
        figures.stallMs = stallMsAt(Clock::now());
        running_ = false;
    }
    figures.wallMs = Ms(end - started_);
    figures.peakKiB = PeakKiB();
    figures.outcome = outcome();
    write(figures);
    return figures;
}

void StallMeter::write(const OperationFigures& figures) const {
    WriteAll(outFd_, FiguresLine(figures));
}

void StallMeter::watch() {
    std::unique_lock lock(mutex_);
    while (!stopping_) {
        changed_.wait_for(lock, std::chrono::milliseconds(100));
        const Clock::time_point now = Clock::now();
        if (!running_ || now - started_ < cap_)
            continue;
        OperationFigures figures = current_;
        figures.stallMs = stallMsAt(now);
        figures.wallMs = Ms(now - started_);
        figures.peakKiB = PeakKiB();
        figures.overCap = true;
        figures.outcome = "still running at the cap";
        write(figures);
        _exit(0);
    }
}

} // namespace bench
