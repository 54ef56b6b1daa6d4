// SPDX-License-Identifier: GPL-3.0-or-later
// SPDX-FileCopyrightText: 2026 Quillant <metronom@quillant.hu>

#include "memory_map.h"

#include <filesystem>
#include <fstream>
#include <sstream>

namespace bench {
namespace {

bool IsMappingLine(const std::string& line) {
    // "start-end perms offset dev inode [name]"
    const auto dash = line.find('-');
    return dash != std::string::npos && dash > 0 &&
           line.find_first_not_of("0123456789abcdef") == dash;
}

std::string MappingName(const std::string& line) {
    std::istringstream fields(line);
    std::string range, perms, offset, device, inode, name;
    fields >> range >> perms >> offset >> device >> inode;
    std::getline(fields >> std::ws, name);
    if (name.empty())
        return "[anon]";
    if (name[0] == '/')
        return name.substr(name.rfind('/') + 1);
    return name;
}

} // namespace

std::map<std::string, long> ResidentByMapping(pid_t pid) {
    std::map<std::string, long> resident;
    std::ifstream smaps("/proc/" + std::to_string(pid) + "/smaps");
    std::string line, current = "[anon]";
    while (std::getline(smaps, line)) {
        if (IsMappingLine(line))
            current = MappingName(line);
        else if (line.rfind("Rss:", 0) == 0)
            resident[current] += std::stol(line.substr(4));
    }
    return resident;
}

long PeakResidentKiB(pid_t pid) {
    std::ifstream file("/proc/" + std::to_string(pid) + "/status");
    std::string line;
    while (std::getline(file, line))
        if (line.rfind("VmHWM:", 0) == 0)
            return std::stol(line.substr(6));
    return 0;
}

std::vector<pid_t> ChildrenNamed(pid_t pid, const std::string& name) {
    std::vector<pid_t> found;
    std::error_code error;
    const std::string tasks = "/proc/" + std::to_string(pid) + "/task";
    for (std::filesystem::directory_iterator it(tasks, error), end; !error && it != end;
         it.increment(error)) {
        std::ifstream children(it->path() / "children");
        for (pid_t child = 0; children >> child;) {
            std::string comm;
            std::getline(std::ifstream("/proc/" + std::to_string(child) + "/comm"), comm);
            if (comm == name.substr(0, 15))
                found.push_back(child);
        }
    }
    return found;
}

} // namespace bench
