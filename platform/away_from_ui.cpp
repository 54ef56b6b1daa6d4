// SPDX-License-Identifier: GPL-3.0-or-later
// SPDX-FileCopyrightText: 2026 Quillant <metronom@quillant.hu>

#include "platform/away_from_ui.h"

#include <QCoreApplication>
#include <QEventLoop>
#include <QThread>
#include <algorithm>

namespace orv {

bool OnUiThread() {
    const QCoreApplication* application = QCoreApplication::instance();
    return application && QThread::currentThread() == application->thread();
}

WorkAwayFromUi::WorkAwayFromUi(std::function<void()> work, Done done)
    : work_(std::move(work))
    , done_(std::move(done))
    , receiver_(std::make_unique<QObject>()) {
    thread_ = std::thread([this] {
        try {
            work_();
        } catch (...) {
            error_ = std::current_exception();
        }
        QMetaObject::invokeMethod(
            receiver_.get(), [this] { deliver(); }, Qt::QueuedConnection);
    });
}

WorkAwayFromUi::~WorkAwayFromUi() {
    if (thread_.joinable())
        thread_.join();
    // The end the worker posted is dropped with its receiver.
    receiver_.reset();
}

void WorkAwayFromUi::wait() {
    if (delivered_)
        return;
    QEventLoop loop;
    waiting_.push_back(&loop);
    // The loop also ends when the application is told to quit; the work is
    // waited for all the same.
    while (!delivered_)
        loop.exec(QEventLoop::ExcludeUserInputEvents);
    waiting_.erase(std::find(waiting_.begin(), waiting_.end(), &loop));
}

void WorkAwayFromUi::deliver() {
    if (delivered_)
        return;
    thread_.join();
    delivered_ = true;
    for (QEventLoop* loop : waiting_)
        loop->quit();
    if (done_)
        done_(error_);
}

} // namespace orv
