// SPDX-License-Identifier: GPL-3.0-or-later
// SPDX-FileCopyrightText: 2026 Quillant <metronom@quillant.hu>

// What the running metronome costs: the CPU time (user + system, from
// /proc/<pid>/stat) that the program uses per minute while it ticks at its
// start settings (120 BPM, 3/4), on a private Xvfb. The X server's own CPU time
// over the same stretch is printed too: on a desktop the display server pays it.
//   bench_ticking_cpu [--seconds N] [--audio | --server pulseaudio|pipewire]
// --server gives the program a private sound server of that kind with a null
// sink (--audio: PulseAudio), so that its audio thread runs as on a desktop.

#include "child_process.h"
#include "headless_session.h"
#include "window_watch.h"
#include "xvfb_display.h"

#include <cstdio>
#include <cstring>
#include <fstream>
#include <memory>
#include <stdexcept>
#include <thread>

using namespace bench;
using namespace std::chrono_literals;

namespace {

int Threads(pid_t pid) {
    std::ifstream file("/proc/" + std::to_string(pid) + "/status");
    std::string line;
    while (std::getline(file, line))
        if (line.rfind("Threads:", 0) == 0)
            return std::stoi(line.substr(8));
    return 0;
}

} // namespace

int main(int argc, char* argv[]) {
    const auto arguments = ParseBenchArguments(argc, argv, "--seconds", 60);
    if (!arguments)
        return 2;
    const int seconds = arguments->count;
    const bool audio = arguments->audio();
    try {
        HeadlessSession session(arguments->server);
        auto& [display, watch, environment, sound] = session;
        ChildProcess program({ORVANTO_PROGRAM}, environment.entries());
        const auto painted = watch.waitPainted(program.pid(), program.started() + 30s);
        if (!painted)
            throw std::runtime_error("no painted window within 30 s");
        // Start-up is over and the beat has begun.
        std::this_thread::sleep_for(2s);
        const double cpu0 = program.cpuSeconds(), server0 = display.server().cpuSeconds();
        const auto t0 = std::chrono::steady_clock::now();
        std::this_thread::sleep_for(std::chrono::seconds(seconds));
        const double cpu1 = program.cpuSeconds(), server1 = display.server().cpuSeconds();
        const double minutes =
            std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count() / 60;
        const int threads = Threads(program.pid());
        watch.close(painted->window);
        const auto status = program.wait(10s);

        const std::string label = std::string("ticking") + (audio ? " " + arguments->server : "");
        std::printf("# measured %.1f s; orvanto has %d threads; exit status %s\n", minutes * 60,
                    threads, status ? std::to_string(*status).c_str() : "none (killed)");
        std::printf("%-44s %9.3f s\n", (label + " orvanto CPU per minute").c_str(),
                    (cpu1 - cpu0) / minutes);
        std::printf("%-44s %9.3f s\n", (label + " Xvfb CPU per minute").c_str(),
                    (server1 - server0) / minutes);
    } catch (const std::exception& e) {
        std::fprintf(stderr, "bench_ticking_cpu: %s\n", e.what());
        return 1;
    }
    return 0;
}
