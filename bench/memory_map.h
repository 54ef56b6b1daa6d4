// SPDX-License-Identifier: GPL-3.0-or-later
// SPDX-FileCopyrightText: 2026 Quillant <metronom@quillant.hu>

#pragma once

#include <map>
#include <string>
#include <sys/types.h>
#include <vector>

namespace bench {

// Resident memory of a running process by what is mapped, from
// /proc/<pid>/smaps, in KiB: each file by its name (a library, a font, the
// program), and "[heap]", "[stack]" and "[anon]" (every anonymous mapping:
// thread stacks, malloc's other arenas, large blocks).
std::map<std::string, long> ResidentByMapping(pid_t pid);

// Peak resident memory (VmHWM) of any process, in KiB; 0 when it is gone.
long PeakResidentKiB(pid_t pid);

// The process's children that run the program named (by its command name).
std::vector<pid_t> ChildrenNamed(pid_t pid, const std::string& name);

} // namespace bench
