// SPDX-License-Identifier: GPL-3.0-or-later
// SPDX-FileCopyrightText: 2026 Quillant <metronom@quillant.hu>

#pragma once

// A copy of the program's store in a process of its own (store_worker, built
// from tests/store/store_worker.cpp; its path comes as STORE_WORKER), for
// tests of crashes, of two copies at once, of a lock held by another process
// and of a full disk. The worker acknowledges each completed operation with a
// line on its standard output.

#include <QProcess>
#include <optional>
#include <signal.h>
#include <string>
#include <sys/resource.h>
#include <vector>

namespace orv::test {

class StoreWorker {
public:
    // fileSizeLimit: the largest file the worker may write (RLIMIT_FSIZE), so
    // that a write beyond it fails as on a full disk (SIGXFSZ is ignored).
    explicit StoreWorker(const QStringList& arguments,
                         std::optional<rlim_t> fileSizeLimit = std::nullopt) {
        process_.setProgram(QStringLiteral(STORE_WORKER));
        process_.setArguments(arguments);
        if (fileSizeLimit)
            process_.setChildProcessModifier([limit = *fileSizeLimit] {
                ::signal(SIGXFSZ, SIG_IGN);
                const rlimit size{limit, limit};
                ::setrlimit(RLIMIT_FSIZE, &size);
            });
        process_.start();
    }
    ~StoreWorker() {
        process_.kill();
        process_.waitForFinished();
    }
    StoreWorker(const StoreWorker&) = delete;
    StoreWorker& operator=(const StoreWorker&) = delete;

    // Waits until count acknowledgements have come.
    bool waitForAcknowledgements(int count) {
        while (acknowledged_.size() < static_cast<std::size_t>(count)) {
            if (!process_.canReadLine() && !process_.waitForReadyRead(20000))
                return false;
            readLines();
        }
        return true;
    }
    void kill() {
        process_.kill();
        process_.waitForFinished();
        readLines();
    }
    // Ends a hold: the worker lets the lock go and ends.
    void release() {
        process_.write("\n");
        process_.closeWriteChannel();
    }
    // The worker's exit status once it has ended by itself; nothing when it
    // crashed or did not end in time.
    std::optional<int> exitCode(int timeoutMs) {
        // An event loop may have seen the end already.
        const bool finished =
            process_.state() == QProcess::NotRunning || process_.waitForFinished(timeoutMs);
        readLines();
        if (!finished || process_.exitStatus() != QProcess::NormalExit)
            return std::nullopt;
        return process_.exitCode();
    }
    bool finishedCleanly(int timeoutMs) { return exitCode(timeoutMs) == 0 && errors().isEmpty(); }
    // The worker's standard error, once it has ended.
    QByteArray errors() {
        errors_ += process_.readAllStandardError();
        return errors_;
    }
    const std::vector<std::string>& acknowledged() const { return acknowledged_; }

private:
    void readLines() {
        while (process_.canReadLine())
            acknowledged_.push_back(process_.readLine().trimmed().toStdString());
    }

    QProcess process_;
    std::vector<std::string> acknowledged_;
    QByteArray errors_;
};

} // namespace orv::test
