// SPDX-License-Identifier: GPL-3.0-or-later
// SPDX-FileCopyrightText: 2026 Quillant <metronom@quillant.hu>

#include "headless_session.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace bench {

HeadlessSession::HeadlessSession(bool audio)
    : watch(display.connection())
    , environment(display.name()) {
    if (!audio)
        return;
    pulse = std::make_unique<PulseNullSink>();
    environment.add(pulse->clientEnvironment());
}

std::optional<BenchArguments> ParseBenchArguments(int argc, char* argv[], const char* countFlag,
                                                  int defaultCount) {
    BenchArguments arguments{defaultCount, false};
    for (int i = 1; i < argc; ++i) {
        if (std::strcmp(argv[i], countFlag) == 0 && i + 1 < argc) {
            arguments.count = std::atoi(argv[++i]);
        } else if (std::strcmp(argv[i], "--audio") == 0) {
            arguments.audio = true;
        } else {
            std::fprintf(stderr, "usage: %s [%s N] [--audio]\n", argv[0], countFlag);
            return std::nullopt;
        }
    }
    return arguments;
}

} // namespace bench
