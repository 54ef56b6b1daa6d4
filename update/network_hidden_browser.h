#pragma once

#include "core/hidden_browser.h"
#include "update/budgeted_parse.h"

#include <QNetworkAccessManager>
#include <QObject>
#include <chrono>
#include <optional>

class QNetworkReply;

namespace orv {

// What one load of the update check's hidden browser may take.
struct BrowserLimits {
    // Time without any progress (connection, upload, headers, data) after
    // which the load is given up: without a limit a server that never
    // answers would keep the beat paused for good.
    std::chrono::milliseconds stall{30'000};
    qint64 maxAnswerBytes = qint64{1} << 20;
    ParseBudget parse;
};

// The update check's hidden browser over Qt Network. It posts the body with
// the given headers and follows redirects as a browser does, but never from
// https to http; certificates are checked as Qt does by default and an error
// is never ignored. The page is the answer when the server answered with a
// 2xx status within the size limit; otherwise (no connection, no such host,
// a TLS error, any other status whatever its body says, an answer over the
// limit, no progress for the stall limit, a parse over its budget) it is the
// browser's own error page, which holds no answer word. The page is reported
// as its own event on the UI thread, never inside navigate().
class NetworkHiddenBrowser final : public QObject, public HiddenBrowser {
    Q_OBJECT
public:
    explicit NetworkHiddenBrowser(BrowserLimits limits = {}, QObject* parent = nullptr);

    void navigate(const std::string& url, const std::vector<std::uint8_t>& postData,
                  const std::string& headers) override;
    std::string bodyOuterHtml() const override;

private:
    void finished(QNetworkReply* reply);
    void load(std::string_view pageBytes);
    void loadErrorPage(const QString& reason);

    // The page last loaded: its body's outer HTML, or why it could not be
    // read.
    struct Page {
        std::optional<std::string> bodyOuterHtml;
        std::string readError;
    };

    BrowserLimits limits_;
    QNetworkAccessManager network_;
    std::optional<Page> page_;
};

} // namespace orv
