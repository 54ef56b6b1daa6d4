// SPDX-License-Identifier: GPL-3.0-or-later
// SPDX-FileCopyrightText: 2026 Quillant <metronom@quillant.hu>

#include "program_environment.h"

#include <cstdlib>
#include <filesystem>
#include <stdexcept>
#include <sys/stat.h>

namespace bench {

ProgramEnvironment::ProgramEnvironment(const std::string& display) {
    char pattern[] = "/tmp/orvanto-bench-XXXXXX";
    if (!mkdtemp(pattern))
        throw std::runtime_error("cannot make a folder for the program");
    folder_ = pattern;
    const std::string runtime = folder_ + "/runtime";
    mkdir(runtime.c_str(), 0700);
    entries_ = {"DISPLAY=" + display, "QT_QPA_PLATFORM=xcb", "XDG_RUNTIME_DIR=" + runtime,
                "XDG_CONFIG_HOME=" + folder_ + "/config", "XDG_CACHE_HOME=" + cacheFolder()};
}

ProgramEnvironment::~ProgramEnvironment() {
    std::filesystem::remove_all(folder_);
}

} // namespace bench
