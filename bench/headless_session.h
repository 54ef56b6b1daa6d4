// SPDX-License-Identifier: GPL-3.0-or-later
// SPDX-FileCopyrightText: 2026 Quillant <metronom@quillant.hu>

#pragma once

#include "program_environment.h"
#include "pulse_null_sink.h"
#include "window_watch.h"
#include "xvfb_display.h"

#include <memory>
#include <optional>

namespace bench {

// What a program measured from outside runs in: a private Xvfb, a watch on
// its windows, an environment of its own and, with audio, a private PulseAudio
// server with a null sink, so that the synthesizer's output really opens.
struct HeadlessSession {
    explicit HeadlessSession(bool audio);

    XvfbDisplay display;
    WindowWatch watch;
    ProgramEnvironment environment;
    std::unique_ptr<PulseNullSink> pulse;
};

struct BenchArguments {
    int count;
    bool audio;
};

// Reads "[<countFlag> N] [--audio]"; prints the usage and gives nothing on
// anything else.
std::optional<BenchArguments> ParseBenchArguments(int argc, char* argv[], const char* countFlag,
                                                  int defaultCount);

} // namespace bench
