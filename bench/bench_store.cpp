// SPDX-License-Identifier: GPL-3.0-or-later
// SPDX-FileCopyrightText: 2026 Quillant <metronom@quillant.hu>

// The saved configurations with many entries, in one run:
//  - import of an exchange file of 10,000 entries into an empty store and
//    again over the full store (answer Yes), and export of all 10,000, on a
//    real registry file in a temporary folder, through the store's own code;
//  - the same imports of the largest file an import takes, 16 MiB of the
//    shortest entries (2.4 million names of three bytes, empty values), in
//    name order and shuffled, with the reading of the names at start-up and
//    the process's peak memory;
//  - start-up of the real program on a private Xvfb with 10,000 saved names
//    against start-up with none (fork to first paint), launched alternately.
//   bench_store [--runs N]

#include "child_process.h"
#include "headless_session.h"
#include "stats.h"
#include "store/configuration_store.h"
#include "store/exchange_file.h"
#include "store/name_fold.h"
#include "store/registry_location.h"
#include "store/sqlite_registry.h"

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <random>
#include <stdexcept>
#include <sys/resource.h>
#include <thread>

using namespace bench;
using namespace std::chrono_literals;

namespace {

constexpr int Entries = 10000;

using Clock = std::chrono::steady_clock;

double Ms(Clock::duration d) {
    return std::chrono::duration<double, std::milli>(d).count();
}

void Print(const std::string& name, double value, const char* unit) {
    std::printf("%-48s %9.1f %s\n", name.c_str(), value, unit);
}

std::string ExchangeFile(int count) {
    std::string bytes = "ZELK15\r\n";
    for (int n = 0; n < count; ++n)
        bytes += "Saved configuration " + std::to_string(n) + "\r\n" +
                 orv::ConfigurationValueText({n % 7 + 1, 4, 20 + n % 281, n % 2 == 1}) + "\r\n";
    return bytes;
}

// 16 MiB of entries of three-byte names, every name its own entry (no two
// fold alike), with empty values.
std::string LargestExchangeFile(bool shuffled) {
    std::vector<char> bytes;
    for (int b = 0x21; b < 0x100; ++b)
        if (orv::FoldTable()[static_cast<std::size_t>(b)] == static_cast<char>(b))
            bytes.push_back(static_cast<char>(b));
    std::vector<std::uint32_t> names((orv::MaxImportFileSize - 8) / 7);
    for (std::size_t n = 0; n < names.size(); ++n)
        names[n] = static_cast<std::uint32_t>(n);
    if (shuffled)
        std::shuffle(names.begin(), names.end(), std::mt19937(20261216));
    std::string file = "ZELK15\r\n";
    file.reserve(orv::MaxImportFileSize);
    const std::size_t base = bytes.size();
    for (const std::uint32_t n : names)
        file.append({bytes[n / base / base % base], bytes[n / base % base], bytes[n % base], '\r',
                     '\n', '\r', '\n'});
    return file;
}

std::string Folder() {
    char pattern[] = "/tmp/orvanto-bench-store-XXXXXX";
    if (!mkdtemp(pattern))
        throw std::runtime_error("cannot make a temporary folder");
    return pattern;
}

// Import into an empty store, import over the full one, export: medians of runs.
void MeasureImportExport(int runs) {
    const std::string folder = Folder();
    const std::string file = folder + "/in.zelk";
    if (!orv::WriteExchangeFile(file, ExchangeFile(Entries)))
        throw std::runtime_error("cannot write the exchange file");
    std::vector<double> fresh, over, exported;
    for (int run = 0; run < runs; ++run) {
        const std::string database = folder + "/run" + std::to_string(run) + "/registry.sqlite";
        orv::SqliteRegistry registry(database);
        orv::ConfigurationStore store(registry);
        for (std::vector<double>* sample : {&fresh, &over}) {
            std::vector<std::string> listed;
            const auto start = Clock::now();
            const auto bytes = orv::ReadImportFile(file);
            store.Import(*bytes, true, [&](const std::string& name) { listed.push_back(name); });
            sample->push_back(Ms(Clock::now() - start));
        }
        std::vector<std::string> names = store.Names();
        std::sort(names.begin(), names.end());
        const auto start = Clock::now();
        if (!orv::WriteExchangeFile(folder + "/out.zelk", store.Export(names)))
            throw std::runtime_error("export failed");
        exported.push_back(Ms(Clock::now() - start));
        if (names.size() != Entries)
            throw std::runtime_error("import lost entries");
    }
    Print("store import 10000 entries, empty store median", Median(fresh), "ms");
    Print("store import 10000 entries, all existing median", Median(over), "ms");
    Print("store export 10000 entries median", Median(exported), "ms");
    std::filesystem::remove_all(folder);
}

// Import of the largest file into an empty store and over the full one,
// then the names read back: medians of runs.
void MeasureLargestImport(int runs) {
    const std::string folder = Folder();
    const std::string file = folder + "/in.zelk";
    for (const bool shuffled : {false, true}) {
        if (!orv::WriteExchangeFile(file, LargestExchangeFile(shuffled)))
            throw std::runtime_error("cannot write the exchange file");
        std::vector<double> fresh, over, listing;
        std::size_t entries = 0;
        for (int run = 0; run < runs; ++run) {
            const std::string database = folder + "/large" + std::to_string(run) + ".sqlite";
            orv::SqliteRegistry registry(database);
            orv::ConfigurationStore store(registry);
            for (std::vector<double>* sample : {&fresh, &over}) {
                std::size_t listed = 0;
                const auto start = Clock::now();
                const auto bytes = orv::ReadImportFile(file);
                store.Import(*bytes, true, [&](const std::string&) { ++listed; });
                sample->push_back(Ms(Clock::now() - start));
                entries = std::max(entries, listed);
            }
            const auto start = Clock::now();
            if (store.Names().size() != entries)
                throw std::runtime_error("import lost entries");
            listing.push_back(Ms(Clock::now() - start));
            for (const char* suffix : {"", "-wal", "-shm"})
                std::filesystem::remove(database + suffix);
        }
        const std::string order = shuffled ? "shuffled" : "in name order";
        Print("store import 16 MiB (" + std::to_string(entries) + "), " + order + ", empty median",
              Median(fresh), "ms");
        Print("store import 16 MiB, " + order + ", all existing median", Median(over), "ms");
        Print("store names of the full store median", Median(listing), "ms");
    }
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    Print("store peak memory of the process", static_cast<double>(usage.ru_maxrss) / 1024, "MiB");
    std::filesystem::remove_all(folder);
}

double FirstPaintMs(WindowWatch& watch, const std::vector<std::string>& environment) {
    ChildProcess process({ORVANTO_PROGRAM}, environment);
    const auto painted = watch.waitPainted(process.pid(), process.started() + 30s);
    if (!painted)
        throw std::runtime_error("no painted window within 30 s");
    const double ms = Ms(painted->painted - process.started());
    std::this_thread::sleep_for(300ms);
    watch.close(painted->window);
    process.wait(10s);
    return ms;
}

// The program's environment with its configuration folder replaced.
std::vector<std::string> WithConfigFolder(std::vector<std::string> environment,
                                          const std::string& folder) {
    for (std::string& entry : environment)
        if (entry.rfind("XDG_CONFIG_HOME=", 0) == 0)
            entry = "XDG_CONFIG_HOME=" + folder;
    return environment;
}

void MeasureStartup(int runs) {
    const std::string folder = Folder();
    {
        // A registry with 10,000 names, written as the program would.
        orv::SqliteRegistry registry(folder + "/full/Quillant/Metronom/registry.sqlite");
        orv::ConfigurationStore(registry).Import(ExchangeFile(Entries), true,
                                                 [](const std::string&) {});
        orv::SqliteRegistry(folder + "/none/Quillant/Metronom/registry.sqlite")
            .openKey(orv::SavedConfigurationsKey);
    }
    HeadlessSession session("");
    std::vector<double> none, full;
    for (int run = 0; run <= runs; ++run) {
        for (int k = 0; k < 2; ++k) {
            const bool withNames = (run + k) % 2 == 1;
            const double ms = FirstPaintMs(
                session.watch, WithConfigFolder(session.environment.entries(),
                                                folder + (withNames ? "/full" : "/none")));
            std::printf("# %s %s: first paint %.1f ms\n",
                        run == 0 ? "warm-up" : ("run " + std::to_string(run)).c_str(),
                        withNames ? "10000 names" : "no names", ms);
            if (run > 0)
                (withNames ? full : none).push_back(ms);
        }
    }
    Print("startup first paint, no saved names median", Median(none), "ms");
    Print("startup first paint, 10000 saved names median", Median(full), "ms");
    std::printf("%-48s %9.2f x\n", "startup 10000 names/none", Median(full) / Median(none));
    std::filesystem::remove_all(folder);
}

} // namespace

int main(int argc, char* argv[]) {
    const auto arguments = ParseBenchArguments(argc, argv, "--runs", 10);
    if (!arguments)
        return 2;
    try {
        MeasureImportExport(arguments->count);
        MeasureLargestImport(std::min(arguments->count, 3));
        MeasureStartup(arguments->count);
    } catch (const std::exception& e) {
        std::fprintf(stderr, "bench_store: %s\n", e.what());
        return 1;
    }
    return 0;
}
