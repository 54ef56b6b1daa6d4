// SPDX-License-Identifier: GPL-3.0-or-later
// SPDX-FileCopyrightText: 2026 Quillant <metronom@quillant.hu>

#include "ui/msgbox/active_form.h"

#include <QApplication>
#include <QEvent>
#include <QPointer>
#include <QWidget>
#include <algorithm>
#include <vector>

namespace orv {
namespace {

// Windows in the order they were activated, the latest last.
std::vector<QPointer<QWidget>>& Activated() {
    static std::vector<QPointer<QWidget>> windows;
    return windows;
}

void Remember(QWidget* window) {
    auto& windows = Activated();
    std::erase_if(windows,
                  [window](const QPointer<QWidget>& w) { return w.isNull() || w == window; });
    windows.emplace_back(window);
}

// Sees every window of the program being activated. Losing the activation to
// another application sends no such event, so the program's active form stays.
class ActivationWatch final : public QObject {
public:
    using QObject::QObject;
    bool eventFilter(QObject* watched, QEvent* event) override {
        if (event->type() == QEvent::WindowActivate && watched->isWidgetType()) {
            auto* widget = static_cast<QWidget*>(watched);
            if (widget->isWindow())
                Remember(widget);
        }
        return false;
    }
};

} // namespace

void TrackActiveForm() {
    static ActivationWatch* watch = nullptr;
    if (QWidget* active = QApplication::activeWindow())
        Remember(active);
    if (watch || !qApp)
        return;
    watch = new ActivationWatch(qApp);
    qApp->installEventFilter(watch);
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
