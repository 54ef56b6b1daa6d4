// SPDX-License-Identifier: GPL-3.0-or-later
// SPDX-FileCopyrightText: 2026 Quillant <metronom@quillant.hu>

#include "platform/pipewire_socket.h"

#include <algorithm>
#include <cstdlib>
#include <sys/stat.h>

namespace orv {

std::vector<std::string> PipeWireSocketCandidates(const EnvironmentLookup& environment) {
    const char* remote = environment("PIPEWIRE_REMOTE");
    if (!remote || !*remote)
        remote = "pipewire-0";
    if (remote[0] == '/')
        return {remote};
    std::vector<std::string> sockets;
    for (const char* folder : {"PIPEWIRE_RUNTIME_DIR", "XDG_RUNTIME_DIR", "USERPROFILE"}) {
        if (const char* value = environment(folder); value && *value)
            sockets.push_back(std::string(value) + "/" + remote);
    }
    sockets.push_back(std::string("/run/pipewire/") + remote);
    return sockets;
}

bool PipeWireSocketPresent() {
    const auto sockets =
        PipeWireSocketCandidates([](const char* name) { return std::getenv(name); });
    return std::any_of(sockets.begin(), sockets.end(), [](const std::string& path) {
        struct stat status {};
        return stat(path.c_str(), &status) == 0 && S_ISSOCK(status.st_mode);
    });
}

} // namespace orv
