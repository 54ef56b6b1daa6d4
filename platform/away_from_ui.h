// SPDX-License-Identifier: GPL-3.0-or-later
// SPDX-FileCopyrightText: 2026 Quillant <metronom@quillant.hu>

#pragma once

#include <QObject>
#include <exception>
#include <functional>
#include <memory>
#include <optional>
#include <thread>
#include <type_traits>
#include <vector>

class QEventLoop;

namespace orv {

// Whether the calling thread is the UI thread: the thread of the application
// object. False when there is no application object.
bool OnUiThread();

// Work that may wait on something outside the program (the store, a file)
// runs on a worker thread of its own, so that the UI thread never waits on it.
//
// The work starts at once on a new thread. When it has ended, done(error) runs
// on the thread that made this object, the UI thread, through a queued call,
// with the exception the work threw or a null pointer. wait() makes the UI
// thread wait for the end instead, in a local event loop that leaves user
// input (keys, clicks) queued until the work is done: the window repaints,
// timers tick and queued calls are delivered meanwhile. done runs once,
// through whichever comes first.
//
// Hand-offs between the threads: the work reads what was written before this
// object was made (the thread's start orders it); done, and whatever follows
// wait(), reads what the work wrote after the worker thread has ended (it is
// joined first). Nothing else is shared: handlers that run on the UI thread
// while the work runs must leave alone what the work uses. Needs the
// application object; the object is neither copied nor moved, and its
// destruction waits for the worker without calling done.
class WorkAwayFromUi {
public:
    using Done = std::function<void(std::exception_ptr error)>;

    WorkAwayFromUi(std::function<void()> work, Done done);
    ~WorkAwayFromUi();
    WorkAwayFromUi(const WorkAwayFromUi&) = delete;
    WorkAwayFromUi& operator=(const WorkAwayFromUi&) = delete;

    void wait();
    // Whether done has run.
    bool delivered() const { return delivered_; }

private:
    void deliver();

    std::function<void()> work_;
    Done done_;
    std::exception_ptr error_;
    bool delivered_ = false;
    std::vector<QEventLoop*> waiting_;
    // Lives on the UI thread; the worker's end is posted to it, and a call
    // still queued for it goes with it.
    std::unique_ptr<QObject> receiver_;
    std::thread thread_;
};

// Runs work off the UI thread while the UI thread waits in a local event loop
// that leaves user input queued (see WorkAwayFromUi), and returns its result
// or rethrows its exception on the UI thread. Called on any other thread, or
// without an application object, it runs work in place, so that operations
// that are away from the UI thread already nest without another hop.
template <typename Work> std::invoke_result_t<Work&> RunAwayFromUi(Work&& work) {
    using Result = std::invoke_result_t<Work&>;
    if (!OnUiThread())
        return work();
    std::exception_ptr error;
    const auto keepError = [&error](std::exception_ptr e) { error = std::move(e); };
    if constexpr (std::is_void_v<Result>) {
        WorkAwayFromUi([&work] { work(); }, keepError).wait();
        if (error)
            std::rethrow_exception(error);
    } else {
        std::optional<Result> result;
        WorkAwayFromUi([&work, &result] { result.emplace(work()); }, keepError).wait();
        if (error)
            std::rethrow_exception(error);
        return std::move(*result);
    }
}

} // namespace orv
