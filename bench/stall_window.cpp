// SPDX-License-Identifier: GPL-3.0-or-later
// SPDX-FileCopyrightText: 2026 Quillant <metronom@quillant.hu>

#include "stall_window.h"

#include "core/error_report.h"
#include "platform/precise_window_timer.h"
#include "platform/text_codec.h"
#include "store/registry_location.h"

#include <QAbstractItemView>
#include <QEvent>
#include <QEventLoop>
#include <QLineEdit>
#include <QTimer>

namespace bench {
namespace {

// Calls a function once, after the first paint event of a widget has been
// handled.
class FirstPaint final : public QObject {
public:
    FirstPaint(QWidget* widget, std::function<void()> painted)
        : QObject(widget)
        , painted_(std::move(painted)) {
        widget->installEventFilter(this);
    }
    bool eventFilter(QObject*, QEvent* event) override {
        if (event->type() == QEvent::Paint && painted_) {
            QTimer::singleShot(0, this, [painted = std::move(painted_)] { painted(); });
            painted_ = nullptr;
        }
        return false;
    }

private:
    std::function<void()> painted_;
};

std::string Shortened(const std::string& cp1250, std::size_t max = 48) {
    std::string text = orv::FromCp1250(cp1250.substr(0, 4 * max)).toStdString();
    for (char& c : text)
        if (c == '\r' || c == '\n')
            c = ' ';
    if (text.size() > max)
        text = text.substr(0, max) + "...";
    return text;
}

} // namespace

StallWindow::StallWindow(Setup setup)
    : setup_(std::move(setup))
    , registry_(setup_.registryPath) {}

StallWindow::~StallWindow() = default;

void StallWindow::create(std::function<void()> painted) {
    form_ = std::make_unique<orv::TMetronomForm>(orv::FormServices{
        .midi = setup_.midi ? *setup_.midi : silent_,
        .makeTimer = orv::MakePreciseWindowTimer,
        .errors = errors_,
        .dialogs = dialogs_,
        .files = files_,
        .registry = registry_,
        .getAppVersion = [] { return std::string("2011.8.30.0"); },
        .programFolder = setup_.programFolder,
        .tapClock = tapClock_,
        .updateBrowser = updateBrowser_,
        .updateUrl = setup_.updateUrl,
        .downloadUrl = "https://update.orvanto.example/Orvanto.exe",
        .urls = urls_,
        .quit = [] {},
    });
    if (painted)
        new FirstPaint(form_.get(), std::move(painted));
    form_->show();
}

void StallWindow::createAndWaitPainted() {
    QEventLoop loop;
    create([&loop] { loop.quit(); });
    loop.exec();
}

void StallWindow::script(const std::vector<std::string>& paths) {
    dialogs_.answers.assign(64, orv::MessageDialog::ResultYes);
    files_.paths.assign(paths.begin(), paths.end());
    seenDialogs_ = dialogs_.shown.size();
    seenErrors_ = errors_.reports.size();
}

void StallWindow::run(const std::function<void()>& handler) {
    orv::RunHandler(errors_, handler);
}

void StallWindow::whenAsked(std::function<void()> asked) {
    auto pending = std::make_shared<std::function<void()>>(std::move(asked));
    dialogs_.whileShown = [this, pending](const auto&) {
        if (!*pending)
            return;
        QTimer::singleShot(0, form_.get(), std::move(*pending));
        *pending = nullptr;
    };
}

QLineEdit* StallWindow::nameField() const {
    return form_->findChild<QLineEdit*>(QStringLiteral("MentesEdit"));
}

QAbstractItemView* StallWindow::savedList() const {
    return form_->findChild<QAbstractItemView*>(QStringLiteral("MentesLista"));
}

QWidget* StallWindow::updateLink() const {
    return form_->findChild<QWidget*>(QStringLiteral("NyelvLabel"));
}

int StallWindow::listedCount() const {
    return savedList()->model()->rowCount();
}

void StallWindow::select(int row) const {
    QAbstractItemView* list = savedList();
    list->setCurrentIndex(list->model()->index(row, 0));
}

std::size_t StallWindow::storedCount() const {
    orv::SqliteRegistry reader(setup_.registryPath);
    return reader.openKey(orv::SavedConfigurationsKey)->valueNames().size();
}

std::string StallWindow::seen() const {
    std::string text = "list " + std::to_string(form_ ? listedCount() : 0);
    for (std::size_t i = seenDialogs_; i < dialogs_.shown.size(); ++i)
        text += "; message \"" + Shortened(dialogs_.shown[i].text) + "\"";
    for (std::size_t i = seenErrors_; i < errors_.reports.size(); ++i)
        text += "; error \"" + Shortened(errors_.reports[i]) + "\"";
    return text;
}

} // namespace bench
