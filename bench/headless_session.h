// SPDX-License-Identifier: GPL-3.0-or-later
// SPDX-FileCopyrightText: 2026 Quillant <metronom@quillant.hu>

#pragma once

#include "click_sound_server.h"
#include "program_environment.h"
#include "window_watch.h"
#include "xvfb_display.h"

#include <memory>
#include <optional>

namespace bench {

// What a program measured from outside runs in: a private Xvfb, a watch on
// its windows, an environment of its own and, with a server named
// ("pulseaudio" or "pipewire"), a private sound server of that kind with a
// null sink as its only output, so that the synthesizer's output really opens.
struct HeadlessSession {
    explicit HeadlessSession(const std::string& server);

    XvfbDisplay display;
    WindowWatch watch;
    ProgramEnvironment environment;
    std::unique_ptr<ClickSoundServer> sound;
};

struct BenchArguments {
    int count;
    std::string server; // empty: no sound server
    bool audio() const { return !server.empty(); }
};

// Reads "[<countFlag> N] [--audio | --server pulseaudio|pipewire]" (--audio
// is PulseAudio); prints the usage and gives nothing on anything else.
std::optional<BenchArguments> ParseBenchArguments(int argc, char* argv[], const char* countFlag,
                                                  int defaultCount);

} // namespace bench
