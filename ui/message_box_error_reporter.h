#pragma once

#include "core/error_report.h"

class QWidget;

namespace orv {

// The application's title: the task-bar text and the caption of the error report.
inline constexpr char ApplicationTitle[] = "Orvanto";

// The standard error report: a modal box with the error icon, the application
// title as caption and the error's text ending in a full stop.
class MessageBoxErrorReporter final : public ErrorReporter {
public:
    void report(const std::string& text) override;
};

} // namespace orv
