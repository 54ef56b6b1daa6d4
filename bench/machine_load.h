// SPDX-License-Identifier: GPL-3.0-or-later
// SPDX-FileCopyrightText: 2026 Quillant <metronom@quillant.hu>

#pragma once

#include "child_process.h"

#include <memory>
#include <string>
#include <vector>

namespace bench {

// Other work on the machine while a metronome plays, as CPU loops in processes
// of their own (a shell's busy loop, never sleeping):
// - idle: none;
// - busy: one loop, so that on two cores the other core is busy;
// - overloaded: that loop plus four more at nice 10, a load average of at least
//   twice the cores; the metronomes then run at nice 10 too, as the programs of
//   a desktop session started beside a niced build do.
class MachineLoad {
public:
    enum class Level { Idle, Busy, Overloaded };

    explicit MachineLoad(Level level);
    ~MachineLoad();
    MachineLoad(const MachineLoad&) = delete;
    MachineLoad& operator=(const MachineLoad&) = delete;

    static std::string Name(Level level);
    // The nice value the metronomes run at under this load.
    static int ProgramNice(Level level) { return level == Level::Overloaded ? 10 : 0; }

private:
    std::vector<std::unique_ptr<ChildProcess>> loops_;
};

// argv run at the given nice value (through nice(1)); as given when 0.
std::vector<std::string> Niced(int nice, std::vector<std::string> argv);

} // namespace bench
