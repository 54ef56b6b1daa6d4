// SPDX-License-Identifier: GPL-3.0-or-later
// SPDX-FileCopyrightText: 2026 Quillant <metronom@quillant.hu>

#pragma once

namespace orv {

// The application's title: the task-bar text, the window's title until it is
// shown, and the caption of the standard error report.
inline constexpr char ApplicationTitle[] = "Orvanto";

} // namespace orv
