// SPDX-License-Identifier: GPL-3.0-or-later
// SPDX-FileCopyrightText: 2026 Quillant <metronom@quillant.hu>

// The update check's hidden browser as a module of its own
// (modules/orvanto-update.so beside the program), which the program loads at
// the first check, so that Qt Network, its TLS and proxy libraries and the
// HTML parser load only then.

#include "update/network_hidden_browser.h"

extern "C" __attribute__((visibility("default"))) orv::HiddenBrowser* OrvantoMakeHiddenBrowser() {
    return new orv::NetworkHiddenBrowser();
}
