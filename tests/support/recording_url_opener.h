// SPDX-License-Identifier: GPL-3.0-or-later
// SPDX-FileCopyrightText: 2026 Quillant <metronom@quillant.hu>

#pragma once

#include "core/url_opener.h"

#include <string>
#include <vector>

namespace orv::test {

// Keeps every address handed to the web browser.
class RecordingUrlOpener final : public UrlOpener {
public:
    std::vector<std::string> opened;
    void open(const std::string& url) override { opened.push_back(url); }
};

} // namespace orv::test
