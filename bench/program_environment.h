// SPDX-License-Identifier: GPL-3.0-or-later
// SPDX-FileCopyrightText: 2026 Quillant <metronom@quillant.hu>

#pragma once

#include <string>
#include <vector>

namespace bench {

// The environment a measured program runs in: the private display on the xcb
// platform, and runtime, configuration and cache folders of its own, so that
// it neither needs nor touches the user's session, saved settings or stored
// clicks.
class ProgramEnvironment {
public:
    explicit ProgramEnvironment(const std::string& display);
    ~ProgramEnvironment();
    ProgramEnvironment(const ProgramEnvironment&) = delete;
    ProgramEnvironment& operator=(const ProgramEnvironment&) = delete;

    void add(const std::string& entry) { entries_.push_back(entry); }
    const std::vector<std::string>& entries() const { return entries_; }
    // $XDG_CACHE_HOME of the program.
    std::string cacheFolder() const { return folder_ + "/cache"; }

private:
    std::string folder_;
    std::vector<std::string> entries_;
};

} // namespace bench
