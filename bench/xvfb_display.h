// SPDX-License-Identifier: GPL-3.0-or-later
// SPDX-FileCopyrightText: 2026 Quillant <metronom@quillant.hu>

#pragma once

#include "child_process.h"

#include <memory>
#include <string>

struct _XDisplay;

namespace bench {

// A private Xvfb on a free display number, with a plain black root so that a
// window shows one color until its program paints it, and a connection to it.
class XvfbDisplay {
public:
    XvfbDisplay();
    ~XvfbDisplay();
    XvfbDisplay(const XvfbDisplay&) = delete;
    XvfbDisplay& operator=(const XvfbDisplay&) = delete;

    // ":N", for DISPLAY.
    const std::string& name() const { return name_; }
    _XDisplay* connection() const { return connection_; }
    ChildProcess& server() { return *server_; }

private:
    std::unique_ptr<ChildProcess> server_;
    std::string name_;
    _XDisplay* connection_ = nullptr;
};

} // namespace bench
