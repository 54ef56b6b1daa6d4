// SPDX-License-Identifier: GPL-3.0-or-later
// SPDX-FileCopyrightText: 2026 Quillant <metronom@quillant.hu>

#pragma once

#include <string>

namespace orv {

// Where errors that end a handler are shown: the standard error report.
class ErrorReporter {
public:
    virtual ~ErrorReporter() = default;
    // text is 8-bit Windows-1250, as carried by the error.
    virtual void report(const std::string& text) = 0;
};

// The report's text: the error's text with a full stop added when it lacks one.
std::string ErrorReportText(const std::string& errorText);

// Runs one event handler: an error ends the handler, is reported, and the
// program goes on. What the handler did before the error stays done.
template <typename Handler> void RunHandler(ErrorReporter& reporter, Handler&& handler) {
    try {
        handler();
    } catch (const std::exception& e) {
        reporter.report(e.what());
    }
}

} // namespace orv
