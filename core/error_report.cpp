// SPDX-License-Identifier: GPL-3.0-or-later
// SPDX-FileCopyrightText: 2026 Quillant <metronom@quillant.hu>

#include "core/error_report.h"

namespace orv {

std::string ErrorReportText(const std::string& errorText) {
    if (!errorText.empty() && errorText.back() == '.')
        return errorText;
    return errorText + ".";
}

} // namespace orv
