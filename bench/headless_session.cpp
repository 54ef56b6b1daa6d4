// SPDX-License-Identifier: GPL-3.0-or-later
// SPDX-FileCopyrightText: 2026 Quillant <metronom@quillant.hu>

#include "headless_session.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace bench {

HeadlessSession::HeadlessSession(const std::string& server)
    : watch(display.connection())
    , environment(display.name()) {
    if (server.empty())
        return;
    sound = ClickSoundServer::Start(server);
    for (const std::string& entry : sound->clientEnvironment())
        environment.add(entry);
}

std::optional<BenchArguments> ParseBenchArguments(int argc, char* argv[], const char* countFlag,
                                                  int defaultCount) {
    BenchArguments arguments{defaultCount, {}};
    for (int i = 1; i < argc; ++i) {
        if (std::strcmp(argv[i], countFlag) == 0 && i + 1 < argc) {
            arguments.count = std::atoi(argv[++i]);
        } else if (std::strcmp(argv[i], "--audio") == 0) {
            arguments.server = "pulseaudio";
        } else if (std::strcmp(argv[i], "--server") == 0 && i + 1 < argc &&
                   (std::strcmp(argv[i + 1], "pulseaudio") == 0 ||
                    std::strcmp(argv[i + 1], "pipewire") == 0)) {
            arguments.server = argv[++i];
        } else {
            std::fprintf(stderr, "usage: %s [%s N] [--audio | --server pulseaudio|pipewire]\n",
                         argv[0], countFlag);
            return std::nullopt;
        }
    }
    return arguments;
}

} // namespace bench
