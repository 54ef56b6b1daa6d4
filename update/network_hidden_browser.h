// SPDX-License-Identifier: GPL-3.0-or-later
// SPDX-FileCopyrightText: 2026 Quillant <metronom@quillant.hu>

#pragma once

#include "core/hidden_browser.h"
#include "update/budgeted_parse.h"

#include <QNetworkAccessManager>
#include <QObject>
#include <QThreadPool>
#include <atomic>
#include <chrono>
#include <memory>
#include <optional>

class QNetworkReply;

namespace orv {

// What one load of the update check's hidden browser may take.
struct BrowserLimits {
    // Time without any progress (connection, upload, headers, data) after
    // which the load is given up: without a limit a server that never
    // answers would keep the beat paused for good.
    std::chrono::milliseconds stall{30'000};
    // The answer's content (after any content coding is undone); one byte
    // more and the load is given up.
    qint64 maxAnswerBytes = qint64{1} << 20;
    ParseBudget parse;
};

// The update check's hidden browser over Qt Network. It posts the body with
// the given headers and follows redirects as a browser does, but never from
// https to http; certificates are checked as Qt does by default and an error
// is never ignored. The page is the answer when the server answered with a
// 2xx status within the size limit; otherwise (no connection, no such host,
// a TLS error, any other status whatever its body says, an answer over the
// limit, no progress for the stall limit, a read over its budget) it is the
// browser's own error page, which holds no answer word.
//
// Threads: navigate(), stop() and bodyOuterHtml() belong to the UI thread,
// where the answer is taken in as it arrives, never more than the size limit
// of it held, with Qt told to buffer no more than ReadBufferBytes ahead. A
// complete answer is then read (parsed and its body written out) on a thread
// of the browser's own; it hands its result back to the UI thread as a
// queued call, which then reports the page as an event of its own (never
// inside navigate()). The reading thread shares nothing else with the UI
// thread but a cancel flag, which stop() and the destructor set.
class NetworkHiddenBrowser final : public QObject, public HiddenBrowser {
    Q_OBJECT
public:
    // What Qt may buffer of an answer before the browser takes it.
    static constexpr qint64 ReadBufferBytes = qint64{64} << 10;

    explicit NetworkHiddenBrowser(BrowserLimits limits = {}, QObject* parent = nullptr);
    ~NetworkHiddenBrowser() override;

    void navigate(const std::string& url, const std::vector<std::uint8_t>& postData,
                  const std::string& headers) override;
    std::string bodyOuterHtml() const override;

    enum class Activity {
        Idle,
        // A request is under way and its answer is arriving.
        Loading,
        // An answer is in and being read on the reading thread.
        Reading,
    };
    // What the browser is doing; Reading when any of its loads is read.
    Activity activity() const;

    // Gives up every load under way, as a browser's stop button does: each
    // still reports its page, the browser's own error page.
    void stop();

    // The most bytes of one answer held at once by this browser: its own
    // copy plus what Qt had buffered for it.
    qint64 peakAnswerBytes() const { return peakAnswerBytes_; }

private:
    struct Load;
    // The page last loaded: its body's outer HTML, or why it could not be
    // read.
    struct Page {
        std::optional<std::string> bodyOuterHtml;
        std::string readError;
    };

    void takeIn(Load& load);
    void finished(const std::shared_ptr<Load>& load);
    void read(const std::shared_ptr<Load>& load);
    void setPage(Page page);
    static Page ErrorPage(const QString& reason);

    BrowserLimits limits_;
    QNetworkAccessManager network_;
    QThreadPool reader_;
    std::optional<Page> page_;
    int loading_ = 0;
    int reading_ = 0;
    qint64 peakAnswerBytes_ = 0;
    // Set by stop() for the loads under way, and for good by the destructor.
    std::shared_ptr<std::atomic<bool>> cancel_;
};

} // namespace orv
