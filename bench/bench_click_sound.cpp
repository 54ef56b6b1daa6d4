// SPDX-License-Identifier: GPL-3.0-or-later
// SPDX-FileCopyrightText: 2026 Quillant <metronom@quillant.hu>

// Click sound on a real sound server: the program's window timers (kernel
// timers on the event loop) drive the real click output and the built-in
// synthesizer, which plays through libpulse into a private server's null
// sink; the bench records the sink's monitor, finds every click's onset in
// the recording and compares it with the nominal time of the tick that sent
// it. The player runs as a child process (this program with --play), so its
// CPU time and memory are its own.
//   bench_click_sound [--seconds N] [--server pulseaudio|pipewire]
//                     [--bpm 120|300] [--load idle|busy]
// Four runs of N seconds (60 by default): 120 and 300 BPM in 3/4, idle and
// with a busy loop in another process.

#include "audio/click_output.h"
#include "audio/pulse_sound_stream.h"
#include "audio/sampled_synth_midi_output.h"
#include "child_process.h"
#include "click_sound_server.h"
#include "platform/monotonic_clock.h"
#include "platform/precise_window_timer.h"
#include "stats.h"

#include <QCoreApplication>
#include <QTimer>
#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <map>
#include <pulse/error.h>
#include <pulse/simple.h>
#include <sstream>
#include <string>
#include <sys/resource.h>
#include <thread>
#include <unistd.h>
#include <vector>

using namespace orv;
using bench::ClickSoundServer;

namespace {

constexpr int Rate = SoundStream::Rate;
constexpr int Volume = 30;

double CpuSeconds() {
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    return double(usage.ru_utime.tv_sec + usage.ru_stime.tv_sec) +
           double(usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) / 1e6;
}

long PeakKiB() {
    std::ifstream status("/proc/self/status");
    std::string line;
    while (std::getline(status, line)) {
        if (line.rfind("VmHWM:", 0) == 0)
            return std::stol(line.substr(6));
    }
    return 0;
}

// The player: the click output on the built-in synthesizer, ticked by a
// window timer for the given time; writes what it measured to descriptor 3.
int Play(int bpm, int seconds) {
    int argc = 1;
    char name[] = "bench_click_sound";
    char* argv[] = {name, nullptr};
    QCoreApplication app(argc, argv);
    SampledSynthMidiOutput midi;
    MidiHandle handle = 0;
    ClickOutput clicks(midi, handle, [] { return Volume; });
    clicks.open();
    FILE* out = fdopen(3, "w");
    midi.settle(); // the stream found, the SoundFont loaded
    if (!handle || !out || !midi.stream())
        return 1;
    // The program starts its beat when the window is first painted, and its
    // first click follows one interval later: about 0.6 s after opening.
    auto* pulse = dynamic_cast<PulseSoundStream*>(midi.stream());
    usleep(100'000);
    const auto interval = static_cast<unsigned>(60000 / bpm);
    PreciseWindowTimer timer(interval);
    std::vector<std::int64_t> due;
    due.reserve(static_cast<std::size_t>(seconds * bpm / 60 + 10));
    int beat = 0;
    timer.setOnTimer([&](std::int64_t dueNs) {
        clicks.click(beat++ % 3 == 0 ? Click::Accent : Click::Normal, dueNs);
        due.push_back(dueNs);
    });
    const double cpuBefore = CpuSeconds();
    const std::int64_t start = MonotonicNowNs();
    timer.setEnabled(true);
    QTimer::singleShot(seconds * 1000 + static_cast<int>(interval / 2), [&] {
        timer.setEnabled(false);
        app.quit();
    });
    QCoreApplication::exec();
    const double cpu = CpuSeconds() - cpuBefore;
    const double wall = double(MonotonicNowNs() - start) / 1e9;
    usleep(400'000); // the last click is heard

    const auto counts = midi.counts();
    int underruns = -1;
    double sinkLatencyMs = -1;
    if (pulse) {
        SoundStreamLock lock(*pulse);
        underruns = pulse->underruns();
        sinkLatencyMs = double(pulse->sinkLatencyUs()) / 1000.0;
    }
    std::fprintf(out,
                 "cpu %.6f\nwall %.6f\nlate %d\nreanchors %d\nunderruns %d\npeak %ld\nsink %.3f\n",
                 cpu, wall, counts.late, counts.reanchors, underruns, PeakKiB(), sinkLatencyMs);
    for (const auto t : due)
        std::fprintf(out, "due %lld\n", static_cast<long long>(t));
    std::fclose(out);
    midi.close(handle);
    return 0;
}

// Records the sink's monitor, mono float at the stream's rate, and estimates
// the steady-clock time of its first frame from when the data arrives.
class Recorder {
public:
    explicit Recorder(const std::string& server) {
        const pa_sample_spec format{PA_SAMPLE_FLOAT32LE, Rate, 1};
        pa_buffer_attr attr{};
        attr.maxlength = static_cast<std::uint32_t>(-1);
        // Long fragments, so that the recorder does not hold the sink's
        // latency down (a desktop has no recorder on its sink).
        attr.fragsize = static_cast<std::uint32_t>(Rate * sizeof(float));
        int error = 0;
        simple_ = pa_simple_new(server.c_str(), "bench", PA_STREAM_RECORD, "bench.monitor",
                                "monitor", &format, nullptr, &attr, &error);
        if (!simple_)
            throw std::runtime_error(std::string("cannot record: ") + pa_strerror(error));
        thread_ = std::thread([this] { run(); });
    }
    ~Recorder() {
        stop();
        pa_simple_free(simple_);
    }

    // Ends the recording; samples and firstFrameNs are complete after it.
    void stop() {
        stop_ = true;
        if (thread_.joinable())
            thread_.join();
    }

    std::vector<float> samples;
    std::int64_t firstFrameNs() {
        std::sort(starts_.begin(), starts_.end());
        return starts_.empty() ? 0 : starts_[starts_.size() / 2];
    }

private:
    void run() {
        std::vector<float> block(Rate / 200);
        while (!stop_) {
            if (pa_simple_read(simple_, block.data(), block.size() * sizeof(float), nullptr) < 0)
                return;
            samples.insert(samples.end(), block.begin(), block.end());
            // The block just read ends the recorded audio's latency ago.
            const auto frames = static_cast<std::int64_t>(samples.size());
            const auto latency = static_cast<std::int64_t>(pa_simple_get_latency(simple_, nullptr));
            starts_.push_back(MonotonicNowNs() - latency * 1000 - frames * 1'000'000'000 / Rate);
        }
    }

    pa_simple* simple_ = nullptr;
    std::vector<std::int64_t> starts_;
    std::atomic<bool> stop_ = false;
    std::thread thread_;
};

// Frames at which sound begins after at least 10 ms of exact silence.
std::vector<std::int64_t> Onsets(const std::vector<float>& samples) {
    std::vector<std::int64_t> onsets;
    std::int64_t silent = Rate;
    for (std::size_t i = 0; i < samples.size(); ++i) {
        if (samples[i] != 0.0f) {
            if (silent >= Rate / 100)
                onsets.push_back(static_cast<std::int64_t>(i));
            silent = 0;
        } else {
            ++silent;
        }
    }
    return onsets;
}

struct PlayerReport {
    std::map<std::string, double> values;
    std::vector<std::int64_t> due;
};

PlayerReport ReadReport(int fd) {
    std::string text;
    char buffer[4096];
    ssize_t n;
    while ((n = read(fd, buffer, sizeof buffer)) > 0)
        text.append(buffer, static_cast<std::size_t>(n));
    PlayerReport report;
    std::istringstream lines(text);
    std::string key;
    double value;
    while (lines >> key >> value) {
        if (key == "due")
            report.due.push_back(static_cast<std::int64_t>(value));
        else
            report.values[key] = value;
    }
    return report;
}

void Line(const std::string& run, const char* what, double value, const char* unit) {
    std::printf("%s %s  %.3f  %s\n", run.c_str(), what, value, unit);
}

void Measure(ClickSoundServer& server, int bpm, bool busy, int seconds) {
    const std::string run =
        server.name() + " " + std::to_string(bpm) + " BPM " + (busy ? "busy" : "idle");
    Recorder recorder(server.address());
    std::unique_ptr<bench::ChildProcess> load;
    if (busy)
        load = std::make_unique<bench::ChildProcess>(
            std::vector<std::string>{"/bin/sh", "-c", "while :; do :; done"},
            std::vector<std::string>{});
    // What the server spends on the recorder (and the load) alone, to take
    // away from its figure while the player plays.
    usleep(300'000);
    const double baselineFrom = server.cpuSeconds();
    const std::int64_t baselineStart = MonotonicNowNs();
    usleep(5'000'000);
    const double baselinePerMinute =
        (server.cpuSeconds() - baselineFrom) / (double(MonotonicNowNs() - baselineStart) / 60e9);

    int pipeFds[2];
    if (pipe(pipeFds) != 0)
        throw std::runtime_error("pipe");
    const double serverBefore = server.cpuSeconds();
    const std::int64_t serverFrom = MonotonicNowNs();
    std::vector<std::string> environment{"PULSE_SERVER=" + server.address()};
    bench::ChildProcess player(
        {"/proc/self/exe", "--play", std::to_string(bpm), std::to_string(seconds)}, environment,
        pipeFds[1]);
    close(pipeFds[1]);
    const PlayerReport report = ReadReport(pipeFds[0]);
    close(pipeFds[0]);
    player.wait(std::chrono::seconds(10));
    const double serverCpu = server.cpuSeconds() - serverBefore;
    const double serverWall = double(MonotonicNowNs() - serverFrom) / 1e9;
    load.reset();
    usleep(100'000);
    recorder.stop();
    const std::vector<float>& samples = recorder.samples;
    const std::int64_t recordStart = recorder.firstFrameNs();

    if (report.due.empty()) {
        std::printf("%s player failed\n", run.c_str());
        return;
    }
    const std::vector<std::int64_t> onsets = Onsets(samples);
    // Pair each tick with the onset nearest to where the first pair puts it.
    auto frameOf = [&](std::int64_t ns) { return double(ns - recordStart) * Rate / 1e9; };
    std::vector<std::int64_t> matched(report.due.size(), -1);
    std::size_t found = 0;
    if (!onsets.empty()) {
        // The end of the run is settled; its first clicks may wait for the
        // server to settle.
        const double shift = double(onsets.back()) - frameOf(report.due.back());
        std::size_t j = 0;
        for (std::size_t i = 0; i < report.due.size(); ++i) {
            const double expected = frameOf(report.due[i]) + shift;
            while (j + 1 < onsets.size() && double(onsets[j + 1]) <= expected + Rate / 50.0)
                if (std::fabs(double(onsets[j]) - expected) < Rate / 50.0)
                    break;
                else
                    ++j;
            if (j < onsets.size() && std::fabs(double(onsets[j]) - expected) < Rate / 50.0) {
                matched[i] = onsets[j];
                ++found;
                ++j;
            }
        }
    }
    // Offsets from the ideal grid (the first tick's onset + n x the interval).
    const std::int64_t periodFrames = std::int64_t{60000 / bpm} * Rate / 1000;
    std::map<int, std::pair<std::int64_t, std::int64_t>> spreadByPosition;
    std::vector<double> intervalErrors, latencies;
    std::int64_t firstOffset = 0, lastOffset = 0;
    bool haveFirst = false;
    std::int64_t minOffset = INT64_MAX, maxOffset = INT64_MIN;
    for (std::size_t i = 0; i < matched.size(); ++i) {
        if (matched[i] < 0)
            continue;
        const std::int64_t ticks =
            (report.due[i] - report.due.front()) / (std::int64_t{60000 / bpm} * 1'000'000);
        const std::int64_t offset = matched[i] - ticks * periodFrames;
        if (!haveFirst) {
            firstOffset = offset;
            haveFirst = true;
        }
        lastOffset = offset;
        minOffset = std::min(minOffset, offset);
        maxOffset = std::max(maxOffset, offset);
        auto& spread = spreadByPosition.try_emplace(int(i % 3), offset, offset).first->second;
        spread.first = std::min(spread.first, offset);
        spread.second = std::max(spread.second, offset);
        latencies.push_back(
            (double(recordStart) + double(matched[i]) * 1e9 / Rate - double(report.due[i])) / 1e6);
        if (i > 0 && matched[i - 1] >= 0) {
            const double ideal = double(report.due[i] - report.due[i - 1]) * Rate / 1e9;
            intervalErrors.push_back(std::fabs(double(matched[i] - matched[i - 1]) - ideal));
        }
    }
    const auto errors = bench::Summarize(intervalErrors);
    const double minutes = report.values.at("wall") / 60.0;
    const double programCpu = report.values.at("cpu") / minutes;
    const double serverPerMinute = serverCpu / (serverWall / 60.0) - baselinePerMinute;

    Line(run, "clicks sent", double(report.due.size()), "");
    Line(run, "clicks found in the recording", double(found), "");
    Line(run, "interval error median", errors.median, "samples");
    Line(run, "interval error p99", errors.p99, "samples");
    Line(run, "interval error max", errors.max, "samples");
    Line(run, "interval error median", errors.median * 1000.0 / Rate, "ms");
    Line(run, "interval error p99", errors.p99 * 1000.0 / Rate, "ms");
    Line(run, "interval error max", errors.max * 1000.0 / Rate, "ms");
    for (const auto& [position, spread] : spreadByPosition)
        Line(run, ("spread about the grid, beat " + std::to_string(position + 1)).c_str(),
             double(spread.second - spread.first), "samples");
    Line(run, "spread about the grid, all beats", double(maxOffset - minOffset), "samples");
    Line(run, "drift over the run", double(lastOffset - firstOffset), "samples");
    Line(run, "latency nominal time to onset in the sink's monitor, median",
         bench::Median(latencies), "ms");
    Line(run, "latency from the monitor to the output, as the server reports it",
         report.values.at("sink"), "ms");
    Line(run, "CPU per minute, player", programCpu, "s");
    Line(run, "CPU per minute, sound server (less its cost for the recorder alone)",
         serverPerMinute, "s");
    Line(run, "CPU per minute, sound server for the recorder alone", baselinePerMinute, "s");
    Line(run, "CPU per minute, player + sound server", programCpu + serverPerMinute, "s");
    Line(run, "peak memory, player", report.values.at("peak") / 1024.0, "MiB");
    Line(run, "notes placed late", report.values.at("late"), "");
    Line(run, "re-anchorings", report.values.at("reanchors"), "");
    Line(run, "underruns", report.values.at("underruns"), "");
    std::fflush(stdout);
}

} // namespace

int main(int argc, char* argv[]) {
    if (argc == 4 && std::strcmp(argv[1], "--play") == 0)
        return Play(std::atoi(argv[2]), std::atoi(argv[3]));
    int seconds = 60;
    int onlyBpm = 0;
    std::string onlyLoad;
    std::string serverName = "pulseaudio";
    for (int i = 1; i + 1 < argc; i += 2) {
        if (std::strcmp(argv[i], "--seconds") == 0)
            seconds = std::atoi(argv[i + 1]);
        else if (std::strcmp(argv[i], "--server") == 0)
            serverName = argv[i + 1];
        else if (std::strcmp(argv[i], "--bpm") == 0)
            onlyBpm = std::atoi(argv[i + 1]);
        else if (std::strcmp(argv[i], "--load") == 0)
            onlyLoad = argv[i + 1];
    }
    std::ifstream loadavg("/proc/loadavg");
    std::string load;
    std::getline(loadavg, load);
    std::printf("# load average at start: %s\n", load.c_str());
    try {
        auto server = ClickSoundServer::Start(serverName);
        for (const int bpm : {120, 300})
            for (const bool busy : {false, true})
                if ((!onlyBpm || bpm == onlyBpm) &&
                    (onlyLoad.empty() || onlyLoad == (busy ? "busy" : "idle")))
                    Measure(*server, bpm, busy, seconds);
    } catch (const std::exception& e) {
        std::fprintf(stderr, "bench_click_sound: %s\n", e.what());
        return 1;
    }
    return 0;
}
