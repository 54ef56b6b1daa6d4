// SPDX-License-Identifier: GPL-3.0-or-later
// SPDX-FileCopyrightText: 2026 Quillant <metronom@quillant.hu>

#pragma once

#include "core/error_report.h"

#include <string>
#include <vector>

namespace orv::test {

// The standard error report for tests: keeps each report's text as the user
// would read it.
class RecordingErrors final : public ErrorReporter {
public:
    void report(const std::string& text) override { reports.push_back(ErrorReportText(text)); }
    std::vector<std::string> reports;
};

} // namespace orv::test
