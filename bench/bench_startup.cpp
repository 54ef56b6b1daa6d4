// SPDX-License-Identifier: GPL-3.0-or-later
// SPDX-FileCopyrightText: 2026 Quillant <metronom@quillant.hu>

// Start-up of the program against a bare Qt window, on a private Xvfb: the
// time from the fork of the process to its window's first paint as seen from
// the X server, and the peak memory of the process, with where its resident
// memory lies by mapping (each library, the heap, anonymous memory) beside the
// bare window's. "orvanto" starts with its rendered clicks stored by the
// launch before (as every start after the first); "orvanto-first-start" with
// none, so that its render helper runs (the helper's own peak is printed
// apart). A further launch is the program beside a language.lng of 100 MB (a
// first line of 100 MB before the shipped texts). The programs run in turn in
// the same session, each with a cache folder of its own; one warm-up launch of
// each is not counted.
//   bench_startup [--runs N] [--audio | --server pulseaudio|pipewire]
// --server gives the programs a private sound server of that kind with a null
// sink (--audio: PulseAudio), so that the synthesizer's audio output opens as
// on a desktop.

#include "child_process.h"
#include "headless_session.h"
#include "memory_map.h"
#include "stats.h"
#include "window_watch.h"
#include "xvfb_display.h"

#include <algorithm>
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
    // Its stored clicks removed before each launch.
    bool firstStart = false;
};

struct Sample {
    double firstPaintMs;
    double mappedMs;
    double peakMiB;
    double maxRssMiB;
    std::map<std::string, long> residentKiB;
    double helperPeakMiB;
};

constexpr char Helper[] = "orvanto-clicks";

// The environment with a cache folder of the program's own.
std::vector<std::string> EnvironmentOf(const Program& program,
                                       const ProgramEnvironment& environment) {
    const std::string cache = environment.cacheFolder() + "/" + program.name;
    if (program.firstStart)
        std::filesystem::remove_all(cache);
    std::vector<std::string> entries;
    for (const std::string& entry : environment.entries()) {
        if (entry.rfind("XDG_CACHE_HOME=", 0) != 0)
            entries.push_back(entry);
    }
    entries.push_back("XDG_CACHE_HOME=" + cache);
    return entries;
}

double Ms(std::chrono::steady_clock::duration d) {
    return std::chrono::duration<double, std::milli>(d).count();
}

Sample Launch(const Program& program, WindowWatch& watch, const ProgramEnvironment& environment) {
    ChildProcess process({program.path}, EnvironmentOf(program, environment));
    const auto painted = watch.waitPainted(process.pid(), process.started() + 30s);
    if (!painted)
        throw std::runtime_error(std::string(program.name) + ": no painted window within 30 s");
    // Running on past the first beat, which falls 500 ms after the first paint.
    std::this_thread::sleep_for(1s);
    const long peakKiB = process.peakRssKiB();
    auto resident = ResidentByMapping(process.pid());
    // The render helper ends 2 s after its last render: still there.
    long helperKiB = 0;
    for (const pid_t helper : ChildrenNamed(process.pid(), Helper))
        helperKiB = std::max(helperKiB, PeakResidentKiB(helper));
    watch.close(painted->window);
    const auto status = process.wait(10s);
    if (status != 0)
        std::printf("# warning: %s did not exit with status 0 after its window was closed\n",
                    program.name);
    return {Ms(painted->painted - process.started()),
            Ms(painted->mapped - process.started()),
            static_cast<double>(peakKiB) / 1024.0,
            static_cast<double>(process.maxRssKiB()) / 1024.0,
            std::move(resident),
            static_cast<double>(helperKiB) / 1024.0};
}

// A copy of the program (and its render helper) beside a language.lng whose
// first line is 100 MB.
std::filesystem::path ProgramWithHugeLanguageFile() {
    namespace fs = std::filesystem;
    const fs::path folder = fs::temp_directory_path() / "orvanto-bench-100mb";
    fs::create_directories(folder);
    fs::copy_file(ORVANTO_PROGRAM, folder / "orvanto", fs::copy_options::overwrite_existing);
    fs::copy_file(fs::path(ORVANTO_PROGRAM).parent_path() / Helper, folder / Helper,
                  fs::copy_options::overwrite_existing);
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

// Median resident memory by mapping over the runs, in MiB.
std::map<std::string, double> MedianByMapping(const std::vector<Sample>& samples) {
    std::map<std::string, std::vector<double>> values;
    for (const Sample& s : samples)
        for (const auto& [name, kib] : s.residentKiB)
            values[name].push_back(static_cast<double>(kib) / 1024.0);
    std::map<std::string, double> medians;
    for (auto& [name, list] : values) {
        list.resize(samples.size(), 0.0); // absent in some runs: 0 there
        medians[name] = Median(list);
    }
    return medians;
}

// Where the program's resident memory lies beside the bare window's, largest
// difference first; mappings under 0.05 MiB in all three are summed.
void PrintByMapping(const std::map<std::string, std::vector<Sample>>& samples,
                    const std::string& server) {
    const auto later = MedianByMapping(samples.at("orvanto"));
    const auto first = MedianByMapping(samples.at("orvanto-first-start"));
    const auto bare = MedianByMapping(samples.at("bare"));
    std::map<std::string, bool> names;
    for (const auto* m : {&later, &first, &bare})
        for (const auto& [name, mib] : *m)
            names[name] = true;
    const auto at = [](const std::map<std::string, double>& m, const std::string& name) {
        const auto it = m.find(name);
        return it == m.end() ? 0.0 : it->second;
    };
    std::vector<std::string> order;
    double smallLater = 0, smallFirst = 0, smallBare = 0;
    for (const auto& [name, unused] : names) {
        if (at(later, name) < 0.05 && at(first, name) < 0.05 && at(bare, name) < 0.05) {
            smallLater += at(later, name);
            smallFirst += at(first, name);
            smallBare += at(bare, name);
        } else {
            order.push_back(name);
        }
    }
    std::sort(order.begin(), order.end(), [&](const std::string& a, const std::string& b) {
        return at(later, a) - at(bare, a) > at(later, b) - at(bare, b);
    });
    std::printf("# resident memory by mapping, MiB (medians, %s): orvanto, "
                "orvanto-first-start, bare\n",
                server.empty() ? "no sound server" : server.c_str());
    const auto row = [](const std::string& name, double a, double b, double c) {
        std::printf("memory %-37s %6.2f %6.2f %6.2f MiB\n", name.c_str(), a, b, c);
    };
    double sumLater = smallLater, sumFirst = smallFirst, sumBare = smallBare;
    for (const std::string& name : order) {
        row(name, at(later, name), at(first, name), at(bare, name));
        sumLater += at(later, name);
        sumFirst += at(first, name);
        sumBare += at(bare, name);
    }
    row("(the rest, each under 0.05)", smallLater, smallFirst, smallBare);
    row("(all resident)", sumLater, sumFirst, sumBare);
}

} // namespace

int main(int argc, char* argv[]) {
    const auto arguments = ParseBenchArguments(argc, argv, "--runs", 10);
    if (!arguments)
        return 2;
    const int runs = arguments->count;
    const std::string suffix = arguments->audio() ? " " + arguments->server : "";
    try {
        HeadlessSession session(arguments->server);
        auto& [display, watch, environment, sound] = session;
        const std::string huge = ProgramWithHugeLanguageFile().string();
        const Program programs[] = {{"orvanto", ORVANTO_PROGRAM},
                                    {"bare", BARE_WINDOW_PROGRAM},
                                    {"orvanto-first-start", ORVANTO_PROGRAM, true},
                                    {"orvanto-100MB-lng", huge.c_str()}};
        constexpr int programCount = 4;
        std::map<std::string, std::vector<Sample>> samples;
        for (int run = 0; run <= runs; ++run) {
            for (int k = 0; k < programCount; ++k) {
                const Program& program = programs[(run + k) % programCount];
                const Sample s = Launch(program, watch, environment);
                std::printf("# %s %s: first paint %.1f ms (mapped %.1f ms), VmHWM %.1f MiB, maxrss "
                            "%.1f MiB, render helper VmHWM %.1f MiB\n",
                            run == 0 ? "warm-up" : ("run " + std::to_string(run)).c_str(),
                            program.name, s.firstPaintMs, s.mappedMs, s.peakMiB, s.maxRssMiB,
                            s.helperPeakMiB);
                if (run > 0)
                    samples[program.name].push_back(s);
            }
        }
        std::map<std::string, double> paint;
        for (const auto& [name, list] : samples) {
            std::vector<double> paints, mapped, peaks, helperPeaks;
            for (const Sample& s : list) {
                paints.push_back(s.firstPaintMs);
                mapped.push_back(s.mappedMs);
                peaks.push_back(s.peakMiB);
                helperPeaks.push_back(s.helperPeakMiB);
            }
            paint[name] = Median(paints);
            const std::string label = "startup " + name + suffix;
            Print(label + " first paint median", paint[name], "ms");
            Print(label + " window mapped median", Median(mapped), "ms");
            Print(label + " peak memory median", Median(peaks), "MiB");
            if (Median(helperPeaks) > 0)
                Print(label + " render helper peak median", Median(helperPeaks), "MiB");
        }
        std::printf("%-44s %9.2f x\n", ("startup orvanto/bare first paint" + suffix).c_str(),
                    paint["orvanto"] / paint["bare"]);
        PrintByMapping(samples, arguments->server);
    } catch (const std::exception& e) {
        std::fprintf(stderr, "bench_startup: %s\n", e.what());
        return 1;
    }
    return 0;
}
