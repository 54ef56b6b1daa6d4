// SPDX-License-Identifier: GPL-3.0-or-later
// SPDX-FileCopyrightText: 2026 Quillant <metronom@quillant.hu>

#pragma once

#include "core/error_report.h"

namespace orv {

// The standard error report: a modal box with the error icon, the application
// title as caption and the error's text ending in a full stop, over the
// program's active form.
class MessageBoxErrorReporter final : public ErrorReporter {
public:
    void report(const std::string& text) override;
};

} // namespace orv
