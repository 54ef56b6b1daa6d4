// SPDX-License-Identifier: GPL-3.0-or-later
// SPDX-FileCopyrightText: 2026 Quillant <metronom@quillant.hu>

#include "child_process.h"

#include "memory_map.h"

#include <cstdlib>
#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <signal.h>
#include <sstream>
#include <stdexcept>
#include <sys/resource.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

namespace bench {

ChildProcess::ChildProcess(const std::vector<std::string>& argv,
                           const std::vector<std::string>& environment, int passFd) {
    // Everything the child needs is prepared before the fork: after it, only
    // async-signal-safe calls are allowed.
    std::vector<char*> args;
    for (const auto& a : argv)
        args.push_back(const_cast<char*>(a.c_str()));
    args.push_back(nullptr);
    std::vector<std::string> envStrings;
    for (char** e = environ; *e; ++e) {
        const std::string entry = *e;
        const std::string name = entry.substr(0, entry.find('='));
        bool replaced = false;
        for (const auto& extra : environment)
            replaced = replaced || extra.substr(0, extra.find('=')) == name;
        if (!replaced)
            envStrings.push_back(entry);
    }
    envStrings.insert(envStrings.end(), environment.begin(), environment.end());
    std::vector<char*> env;
    for (const auto& e : envStrings)
        env.push_back(const_cast<char*>(e.c_str()));
    env.push_back(nullptr);

    started_ = Clock::now();
    pid_ = fork();
    if (pid_ < 0)
        throw std::runtime_error("fork failed");
    if (pid_ == 0) {
        const int null = open("/dev/null", O_RDWR);
        dup2(null, 0);
        dup2(null, 1);
        dup2(null, 2);
        if (passFd == 3)
            fcntl(3, F_SETFD, 0);
        else if (passFd >= 0)
            dup2(passFd, 3);
        execve(args[0], args.data(), env.data());
        _exit(127);
    }
}

ChildProcess::~ChildProcess() {
    if (pid_ > 0 && !exited_) {
        kill(pid_, SIGKILL);
        waitpid(pid_, nullptr, 0);
    }
}

bool ChildProcess::running() {
    if (exited_)
        return false;
    rusage usage{};
    if (wait4(pid_, &status_, WNOHANG, &usage) == pid_) {
        exited_ = true;
        maxRssKiB_ = usage.ru_maxrss;
    }
    return !exited_;
}

// Time on a CPU of every thread, from the scheduler's own count in ns: the
// tick-sampled user and system times of /proc/<pid>/stat are too coarse for
// a process that runs a few ms a second.
double ChildProcess::cpuSeconds() const {
    unsigned long long ns = 0;
    std::error_code error;
    for (const auto& task :
         std::filesystem::directory_iterator("/proc/" + std::to_string(pid_) + "/task", error)) {
        std::ifstream file(task.path() / "schedstat");
        unsigned long long running = 0;
        if (file >> running)
            ns += running;
    }
    return static_cast<double>(ns) / 1e9;
}

long ChildProcess::peakRssKiB() const {
    return PeakResidentKiB(pid_);
}

std::optional<int> ChildProcess::wait(std::chrono::milliseconds timeout) {
    const auto deadline = Clock::now() + timeout;
    while (running() && Clock::now() < deadline)
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    if (!exited_ || !WIFEXITED(status_))
        return std::nullopt;
    return WEXITSTATUS(status_);
}

} // namespace bench
