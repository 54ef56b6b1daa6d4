// SPDX-License-Identifier: GPL-3.0-or-later
// SPDX-FileCopyrightText: 2026 Quillant <metronom@quillant.hu>

// Beat timing on the real event loop: the program's own window timers (kernel
// timers watched by the event loop) drive the real beat engine and click output, and a MIDI output
// stamps every message with a steady clock. For each run it prints, one figure
// per line, how far the inter-onset intervals stray from the beat interval and
// how far the last click has drifted from the first one plus n intervals.
//   bench_beat_timing [--seconds N]   (60 per run by default)

#include "audio/click_output.h"
#include "core/beat_engine.h"
#include "platform/precise_window_timer.h"
#include "stats.h"
#include "support/range_indicator.h"

#include <QCoreApplication>
#include <QTimer>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

using namespace orv;
using bench::Summarize;
using bench::Summary;
using orv::testing::RangeIndicator;
using Clock = std::chrono::steady_clock;

namespace {

constexpr int Volume = 30;
constexpr std::uint8_t BeatVelocity = 2 * Volume;

// Stamps each message with the steady clock at the moment it is sent.
class StampingMidiOutput final : public MidiOutput {
public:
    struct Sent {
        Clock::time_point time;
        std::uint32_t message;
    };

    MidiHandle open() override { return 1; }
    bool shortMsg(MidiHandle, std::uint32_t message) override {
        sent.push_back({Clock::now(), message});
        return true;
    }
    void close(MidiHandle) override {}

    std::vector<Sent> sent;
};

// Keeps one core busy for as long as it lives.
class BusyLoop {
public:
    BusyLoop()
        : thread_([this] {
            while (!stop_.load(std::memory_order_relaxed)) {
            }
        }) {}
    ~BusyLoop() {
        stop_ = true;
        thread_.join();
    }

private:
    std::atomic<bool> stop_{false};
    std::thread thread_;
};

struct Run {
    int tempo;
    bool busy;
    bool swing;
};

double Ms(Clock::duration d) {
    return std::chrono::duration<double, std::milli>(d).count();
}

std::string LoadAverage() {
    std::ifstream file("/proc/loadavg");
    std::string one;
    file >> one;
    return one;
}

void Print(const std::string& name, double value, const char* unit) {
    std::printf("%-52s %9.3f %s\n", name.c_str(), value, unit);
    std::fflush(stdout);
}

// Prints inter-onset deviations and the drift of one series of clicks.
void Report(const std::string& name, const std::vector<Clock::time_point>& times,
            unsigned intervalMs) {
    if (times.size() < 2) {
        std::printf("%s: only %zu clicks\n", name.c_str(), times.size());
        return;
    }
    std::vector<double> deviations;
    for (std::size_t i = 1; i < times.size(); ++i)
        deviations.push_back(std::abs(Ms(times[i] - times[i - 1]) - intervalMs));
    const Summary s = Summarize(deviations);
    const double drift =
        Ms(times.back() - times.front()) - static_cast<double>(times.size() - 1) * intervalMs;
    Print(name + " clicks", static_cast<double>(times.size()), "");
    Print(name + " inter-onset deviation median", s.median, "ms");
    Print(name + " inter-onset deviation p99", s.p99, "ms");
    Print(name + " inter-onset deviation max", s.max, "ms");
    Print(name + " drift at end", drift, "ms");
}

// Off-beat position inside its beat, against the swing delay (P div 3) * 2 - 1.
void ReportOffBeatPlace(const std::string& name, const std::vector<StampingMidiOutput::Sent>& sent,
                        unsigned intervalMs) {
    std::vector<double> lateness;
    Clock::time_point lastBeat{};
    for (const auto& s : sent) {
        const bool beat = (s.message >> 16) == BeatVelocity;
        if (beat)
            lastBeat = s.time;
        else if (lastBeat != Clock::time_point{})
            lateness.push_back(Ms(s.time - lastBeat) - SwingDelayFor(intervalMs));
    }
    const Summary s = Summarize(lateness);
    Print(name + " place after swing delay median", s.median, "ms");
    Print(name + " place after swing delay p99", s.p99, "ms");
    Print(name + " place after swing delay max", s.max, "ms");
}

void Measure(const Run& run, int seconds) {
    const unsigned interval = 60000u / static_cast<unsigned>(run.tempo);
    const std::string name = std::to_string(run.tempo) + " bpm " + (run.busy ? "busy" : "idle") +
                             (run.swing ? " swing" : "");

    StampingMidiOutput midi;
    midi.sent.reserve(static_cast<std::size_t>(seconds) * 20 + 100);
    MetronomeState state;
    state.BeatsPerBar = 3;
    state.NoteValue = 4;
    PreciseWindowTimer ritmus(interval), swingDelay(500), swingTimer(500);
    ClickOutput clicks(midi, state.MidiOut, [] { return Volume; });
    RangeIndicator indicator{2};
    BeatEngine engine(state, BeatTimers{ritmus, swingDelay, swingTimer}, clicks, indicator);
    ritmus.setOnTimer([&](std::int64_t dueNs) { engine.RitmusTimer(dueNs); });
    swingDelay.setOnTimer([&] { engine.SwingDelayTimer(); });
    swingTimer.setOnTimer([&](std::int64_t dueNs) { engine.SwingTimerTimer(dueNs); });

    clicks.open();
    midi.sent.clear();
    if (run.swing)
        engine.SwingCheckClick(true);

    std::unique_ptr<BusyLoop> busy;
    if (run.busy)
        busy = std::make_unique<BusyLoop>();
    const std::string loadBefore = LoadAverage();
    ritmus.setEnabled(true);
    QTimer::singleShot(seconds * 1000 + static_cast<int>(interval) / 2,
                       [] { QCoreApplication::quit(); });
    QCoreApplication::exec();
    ritmus.setEnabled(false);
    swingTimer.setEnabled(false);
    swingDelay.setEnabled(false);
    busy.reset();

    std::printf("# %s: load average %s before, %s after\n", name.c_str(), loadBefore.c_str(),
                LoadAverage().c_str());
    std::vector<Clock::time_point> beats, offBeats;
    for (const auto& s : midi.sent)
        ((s.message >> 16) == BeatVelocity ? beats : offBeats).push_back(s.time);
    Report(name + " beat", beats, interval);
    if (run.swing) {
        Report(name + " off-beat", offBeats, interval);
        ReportOffBeatPlace(name + " off-beat", midi.sent, interval);
    }
}

} // namespace

int main(int argc, char* argv[]) {
    int seconds = 60;
    for (int i = 1; i < argc; ++i) {
        if (std::strcmp(argv[i], "--seconds") == 0 && i + 1 < argc) {
            seconds = std::atoi(argv[++i]);
        } else {
            std::fprintf(stderr, "usage: %s [--seconds N]\n", argv[0]);
            return 2;
        }
    }
    QCoreApplication app(argc, argv);
    for (const Run& run : {Run{120, false, false}, Run{120, true, false}, Run{300, false, false},
                           Run{300, true, false}, Run{120, false, true}, Run{120, true, true}})
        Measure(run, seconds);
    return 0;
}
