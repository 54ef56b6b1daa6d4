// SPDX-License-Identifier: GPL-3.0-or-later
// SPDX-FileCopyrightText: 2026 Quillant <metronom@quillant.hu>

#include "machine_load.h"

namespace bench {

std::vector<std::string> Niced(int nice, std::vector<std::string> argv) {
    if (nice == 0)
        return argv;
    argv.insert(argv.begin(), {"/usr/bin/nice", "-n", std::to_string(nice)});
    return argv;
}

MachineLoad::MachineLoad(Level level) {
    const std::vector<std::string> loop{"/bin/sh", "-c", "while :; do :; done"};
    if (level == Level::Idle)
        return;
    loops_.push_back(std::make_unique<ChildProcess>(loop, std::vector<std::string>{}));
    if (level == Level::Overloaded)
        for (int i = 0; i < 4; ++i)
            loops_.push_back(
                std::make_unique<ChildProcess>(Niced(10, loop), std::vector<std::string>{}));
}

MachineLoad::~MachineLoad() = default;

std::string MachineLoad::Name(Level level) {
    switch (level) {
    case Level::Idle:
        return "idle";
    case Level::Busy:
        return "busy";
    case Level::Overloaded:
        return "overloaded";
    }
    return "";
}

} // namespace bench
