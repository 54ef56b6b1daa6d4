#include "update/network_hidden_browser.h"

#include "core/errors.h"
#include "update/answer_page.h"

#include <QNetworkReply>
#include <QNetworkRequest>
#include <QTimer>

namespace orv {
namespace {

constexpr int MaxRedirects = 20; // as browsers allow

QByteArray Bytes(const std::string& text) {
    return QByteArray(text.data(), static_cast<qsizetype>(text.size()));
}

// "Name: value" lines separated by any mix of CR and LF.
void SetHeaders(QNetworkRequest& request, const std::string& headers) {
    for (const QByteArray& line : Bytes(headers).replace('\r', '\n').split('\n')) {
        const qsizetype colon = line.indexOf(':');
        if (colon <= 0)
            continue;
        request.setRawHeader(line.left(colon).trimmed(), line.mid(colon + 1).trimmed());
    }
}

bool IsSuccess(const QNetworkReply& reply) {
    const QVariant status = reply.attribute(QNetworkRequest::HttpStatusCodeAttribute);
    return reply.error() == QNetworkReply::NoError && status.isValid() && status.toInt() >= 200 &&
           status.toInt() <= 299;
}

} // namespace

NetworkHiddenBrowser::NetworkHiddenBrowser(BrowserLimits limits, QObject* parent)
    : QObject(parent)
    , limits_(limits) {}

void NetworkHiddenBrowser::navigate(const std::string& url,
                                    const std::vector<std::uint8_t>& postData,
                                    const std::string& headers) {
    QNetworkRequest request(QUrl(QString::fromStdString(url)));
    request.setAttribute(QNetworkRequest::RedirectPolicyAttribute,
                         QNetworkRequest::NoLessSafeRedirectPolicy);
    request.setMaximumRedirectsAllowed(MaxRedirects);
    SetHeaders(request, headers);
    QNetworkReply* reply =
        network_.post(request, QByteArray(reinterpret_cast<const char*>(postData.data()),
                                          static_cast<qsizetype>(postData.size())));

    auto* stall = new QTimer(reply);
    stall->setSingleShot(true);
    stall->setInterval(limits_.stall);
    connect(stall, &QTimer::timeout, reply, &QNetworkReply::abort);
    const auto progress = [stall] { stall->start(); };
    connect(reply, &QNetworkReply::uploadProgress, stall, progress);
    connect(reply, &QNetworkReply::downloadProgress, stall, progress);
    connect(reply, &QNetworkReply::metaDataChanged, stall, progress);
    connect(reply, &QNetworkReply::redirected, stall, progress);
    connect(reply, &QNetworkReply::encrypted, stall, progress);
    // Too large an answer is given up as soon as it shows.
    const qint64 maxBytes = limits_.maxAnswerBytes;
    connect(reply, &QNetworkReply::metaDataChanged, reply, [reply, maxBytes] {
        const QVariant length = reply->header(QNetworkRequest::ContentLengthHeader);
        if (length.isValid() && length.toLongLong() > maxBytes && IsSuccess(*reply))
            reply->abort();
    });
    connect(reply, &QIODevice::readyRead, reply, [reply, maxBytes] {
        if (reply->bytesAvailable() > maxBytes)
            reply->abort();
    });
    connect(
        reply, &QNetworkReply::finished, this, [this, reply] { finished(reply); },
        Qt::QueuedConnection);
    stall->start();
}

void NetworkHiddenBrowser::finished(QNetworkReply* reply) {
    reply->deleteLater();
    if (!IsSuccess(*reply)) {
        loadErrorPage(
            reply->error() == QNetworkReply::NoError
                ? QStringLiteral("HTTP status %1")
                      .arg(reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt())
                : reply->errorString());
    } else if (reply->bytesAvailable() > limits_.maxAnswerBytes) {
        loadErrorPage(QStringLiteral("The answer is too large"));
    } else {
        load(reply->readAll().toStdString());
    }
    documentComplete();
}

void NetworkHiddenBrowser::load(std::string_view pageBytes) {
    page_ = Page{};
    try {
        page_->bodyOuterHtml = BodyOuterHtmlOf(pageBytes, limits_.parse);
    } catch (const Error& e) {
        page_->readError = e.what();
        return;
    }
    if (!page_->bodyOuterHtml)
        loadErrorPage(QStringLiteral("The answer is too costly to read"));
}

// The browser's own page for an answer it could not have.
void NetworkHiddenBrowser::loadErrorPage(const QString& reason) {
    const QString page = QStringLiteral("<!DOCTYPE html><title>Orvanto</title>"
                                        "<body class=\"error-page\"><p>%1</p>")
                             .arg(reason.toHtmlEscaped());
    page_ = Page{BodyOuterHtmlOf(page.toStdString()), {}};
}

std::string NetworkHiddenBrowser::bodyOuterHtml() const {
    if (!page_)
        throw Error("No page has been loaded");
    if (!page_->bodyOuterHtml)
        throw Error(page_->readError);
    return *page_->bodyOuterHtml;
}

} // namespace orv
