#pragma once

namespace orv {

// The application's title: the task-bar text, the window's title until it is
// shown, and the caption of the standard error report.
inline constexpr char ApplicationTitle[] = "Orvanto";

} // namespace orv
