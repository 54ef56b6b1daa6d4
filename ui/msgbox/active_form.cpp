#include "ui/msgbox/active_form.h"

#include <QApplication>
#include <QPointer>
#include <QWidget>
#include <QWindow>
#include <algorithm>
#include <vector>

namespace orv {
namespace {

// Windows in the order they were activated, the latest last.
std::vector<QPointer<QWidget>>& Activated() {
    static std::vector<QPointer<QWidget>> windows;
    return windows;
}

QWidget* WidgetOf(const QWindow* window) {
    for (QWidget* w : QApplication::topLevelWidgets()) {
        if (w->windowHandle() == window)
            return w;
    }
    return nullptr;
}

void Remember(QWidget* window) {
    auto& windows = Activated();
    std::erase_if(windows, [window](const QPointer<QWidget>& w) { return w.isNull() || w == window; });
    windows.emplace_back(window);
}

} // namespace

void TrackActiveForm() {
    static bool tracking = false;
    if (QWidget* active = QApplication::activeWindow())
        Remember(active);
    if (tracking || !qApp)
        return;
    tracking = true;
    QObject::connect(qApp, &QGuiApplication::focusWindowChanged, qApp, [](QWindow* window) {
        // Losing the focus to another application leaves the program's
        // active form as it was.
        if (QWidget* widget = window ? WidgetOf(window) : nullptr)
            Remember(widget);
    });
}

QWidget* ActiveForm() {
    if (QWidget* active = QApplication::activeWindow())
        Remember(active);
    auto& windows = Activated();
    for (auto it = windows.rbegin(); it != windows.rend(); ++it) {
        if (*it && (*it)->isVisible())
            return *it;
    }
    return nullptr;
}

} // namespace orv
