// SPDX-License-Identifier: GPL-3.0-or-later
// SPDX-FileCopyrightText: 2026 Quillant <metronom@quillant.hu>

// Start-up of the program against a bare Qt window, on a private Xvfb: the
// time from the fork of the process to its window's first paint as seen from
// the X server, and the peak memory of the process. A third launch is the
// program beside a language.lng of 100 MB (a first line of 100 MB before the
// shipped texts). The programs run in turn in the same session; one warm-up
// launch of each is not counted.
//   bench_startup [--runs N] [--audio]
// --audio gives the programs a private PulseAudio server with a null sink, so
// that the synthesizer's audio output opens as on a desktop.

#include "child_process.h"
#include "headless_session.h"
#include "stats.h"
#include "window_watch.h"
#include "xvfb_display.h"

#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <map>
#include <memory>
#include <stdexcept>
#include <thread>

using namespace bench;
using namespace std::chrono_literals;

namespace {

struct Program {
    const char* name;
    const char* path;
};

struct Sample {
    double firstPaintMs;
    double mappedMs;
    double peakMiB;
    double maxRssMiB;
};

double Ms(std::chrono::steady_clock::duration d) {
    return std::chrono::duration<double, std::milli>(d).count();
}

Sample Launch(const Program& program, WindowWatch& watch, const ProgramEnvironment& environment) {
    ChildProcess process({program.path}, environment.entries());
    const auto painted = watch.waitPainted(process.pid(), process.started() + 30s);
    if (!painted)
        throw std::runtime_error(std::string(program.name) + ": no painted window within 30 s");
    // Running on past the first beat, which falls 500 ms after the first paint.
    std::this_thread::sleep_for(1s);
    const long peakKiB = process.peakRssKiB();
    watch.close(painted->window);
    const auto status = process.wait(10s);
    if (status != 0)
        std::printf("# warning: %s did not exit with status 0 after its window was closed\n",
                    program.name);
    return {Ms(painted->painted - process.started()), Ms(painted->mapped - process.started()),
            static_cast<double>(peakKiB) / 1024.0,
            static_cast<double>(process.maxRssKiB()) / 1024.0};
}

// A copy of the program beside a language.lng whose first line is 100 MB.
std::filesystem::path ProgramWithHugeLanguageFile() {
    namespace fs = std::filesystem;
    const fs::path folder = fs::temp_directory_path() / "orvanto-bench-100mb";
    fs::create_directories(folder);
    fs::copy_file(ORVANTO_PROGRAM, folder / "orvanto", fs::copy_options::overwrite_existing);
    std::ofstream language(folder / "language.lng", std::ios::binary | std::ios::trunc);
    const std::string line(1 << 20, 'W');
    for (int mib = 0; mib < 100; ++mib)
        language << line;
    language
        << std::ifstream(ORVANTO_SOURCE_DIR "/resources/language.lng", std::ios::binary).rdbuf();
    return folder / "orvanto";
}

void Print(const std::string& name, double value, const char* unit) {
    std::printf("%-44s %9.1f %s\n", name.c_str(), value, unit);
}

} // namespace

int main(int argc, char* argv[]) {
    const auto arguments = ParseBenchArguments(argc, argv, "--runs", 10);
    if (!arguments)
        return 2;
    const int runs = arguments->count;
    const bool audio = arguments->audio;
    try {
        HeadlessSession session(audio);
        auto& [display, watch, environment, pulse] = session;
        const std::string huge = ProgramWithHugeLanguageFile().string();
        const Program programs[] = {{"orvanto", ORVANTO_PROGRAM},
                                    {"bare", BARE_WINDOW_PROGRAM},
                                    {"orvanto-100MB-lng", huge.c_str()}};
        constexpr int programCount = 3;
        std::map<std::string, std::vector<Sample>> samples;
        for (int run = 0; run <= runs; ++run) {
            for (int k = 0; k < programCount; ++k) {
                const Program& program = programs[(run + k) % programCount];
                const Sample s = Launch(program, watch, environment);
                std::printf("# %s %s: first paint %.1f ms (mapped %.1f ms), VmHWM %.1f MiB, maxrss "
                            "%.1f MiB\n",
                            run == 0 ? "warm-up" : ("run " + std::to_string(run)).c_str(),
                            program.name, s.firstPaintMs, s.mappedMs, s.peakMiB, s.maxRssMiB);
                if (run > 0)
                    samples[program.name].push_back(s);
            }
        }
        std::map<std::string, double> paint;
        for (const auto& [name, list] : samples) {
            std::vector<double> paints, mapped, peaks;
            for (const Sample& s : list) {
                paints.push_back(s.firstPaintMs);
                mapped.push_back(s.mappedMs);
                peaks.push_back(s.peakMiB);
            }
            paint[name] = Median(paints);
            const std::string label = "startup " + name + (audio ? " audio" : "");
            Print(label + " first paint median", paint[name], "ms");
            Print(label + " window mapped median", Median(mapped), "ms");
            Print(label + " peak memory median", Median(peaks), "MiB");
        }
        std::printf(
            "%-44s %9.2f x\n",
            (std::string("startup orvanto/bare first paint") + (audio ? " audio" : "")).c_str(),
            paint["orvanto"] / paint["bare"]);
    } catch (const std::exception& e) {
        std::fprintf(stderr, "bench_startup: %s\n", e.what());
        return 1;
    }
    return 0;
}
