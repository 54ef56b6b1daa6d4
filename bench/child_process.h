// SPDX-License-Identifier: GPL-3.0-or-later
// SPDX-FileCopyrightText: 2026 Quillant <metronom@quillant.hu>

#pragma once

#include <chrono>
#include <optional>
#include <string>
#include <sys/types.h>
#include <vector>

namespace bench {

// A program started from the benchmark, watched from outside through /proc.
// Its output goes to /dev/null; it is killed if still running at destruction.
class ChildProcess {
public:
    using Clock = std::chrono::steady_clock;

    // environment entries "NAME=value" are added to (or replace) this process's
    // own; passFd, when not -1, is handed to the child as its descriptor 3.
    ChildProcess(const std::vector<std::string>& argv, const std::vector<std::string>& environment,
                 int passFd = -1);
    ~ChildProcess();
    ChildProcess(const ChildProcess&) = delete;
    ChildProcess& operator=(const ChildProcess&) = delete;

    pid_t pid() const { return pid_; }
    // The moment just before the fork.
    Clock::time_point started() const { return started_; }
    bool running();

    // User plus system CPU time used so far, from /proc/<pid>/stat.
    double cpuSeconds() const;
    // Peak resident memory so far (VmHWM), in KiB.
    long peakRssKiB() const;

    // Waits up to timeout for the exit; the exit status, or nothing on timeout
    // or when it died of a signal.
    std::optional<int> wait(std::chrono::milliseconds timeout);
    // Peak resident memory the system recorded for it (ru_maxrss), in KiB;
    // known after wait().
    long maxRssKiB() const { return maxRssKiB_; }

private:
    pid_t pid_ = -1;
    Clock::time_point started_;
    bool exited_ = false;
    int status_ = 0;
    long maxRssKiB_ = 0;
};

} // namespace bench
