// SPDX-License-Identifier: GPL-3.0-or-later
// SPDX-FileCopyrightText: 2026 Quillant <metronom@quillant.hu>

#pragma once

#include "core/url_opener.h"

namespace orv {

// Opens an address in the user's default web browser.
class DesktopUrlOpener final : public UrlOpener {
public:
    void open(const std::string& url) override;
};

} // namespace orv
