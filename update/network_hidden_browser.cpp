#include "update/network_hidden_browser.h"

#include "core/errors.h"
#include "platform/logging.h"
#include "update/answer_page.h"

#include <QNetworkReply>
#include <QNetworkRequest>
#include <QTimer>
#include <algorithm>

namespace orv {

// One navigation: its reply and the answer taken in so far.
struct NetworkHiddenBrowser::Load {
    QNetworkReply* reply = nullptr;
    std::string answer;
    bool tooLarge = false;
    std::shared_ptr<std::atomic<bool>> cancel;
};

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

// Qt hands the read buffer's size to the request under way in its network
// thread, and a request that starts later (the first one, which Qt starts
// from the event loop, or one after a redirect) does not learn it: the size
// is set again once the request has started.
void LimitReadBuffer(QNetworkReply& reply) {
    reply.setReadBufferSize(NetworkHiddenBrowser::ReadBufferBytes);
    QMetaObject::invokeMethod(
        &reply, [&reply] { reply.setReadBufferSize(NetworkHiddenBrowser::ReadBufferBytes); },
        Qt::QueuedConnection);
}

// The first bytes of a page for a log line: printable ASCII as it is, every
// other byte as "\xNN".
std::string Excerpt(std::string_view page) {
    constexpr std::size_t Shown = 40;
    std::string out;
    for (const char c : page.substr(0, Shown)) {
        const auto byte = static_cast<unsigned char>(c);
        if (byte >= 0x20 && byte < 0x7F) {
            out.push_back(c);
        } else {
            static constexpr char Hex[] = "0123456789ABCDEF";
            out += "\\x";
            out.push_back(Hex[byte >> 4]);
            out.push_back(Hex[byte & 0xF]);
        }
    }
    if (page.size() > Shown)
        out += "...";
    return out;
}

// A page that was read but answers neither YES nor NO: the user reads that
// the check failed; the log says what came.
void LogUnansweredPage(const std::string& outerHtml) {
    if (JudgeBodyOuterHtml(outerHtml) == UpdateVerdict::Failed)
        qCWarning(LogUpdate, "update check failed: the answer holds no YES or NO at its place: %s",
                  Excerpt(outerHtml).c_str());
}

} // namespace

NetworkHiddenBrowser::NetworkHiddenBrowser(BrowserLimits limits, QObject* parent)
    : QObject(parent)
    , limits_(limits)
    , cancel_(std::make_shared<std::atomic<bool>>(false)) {
    reader_.setMaxThreadCount(1);
}

NetworkHiddenBrowser::~NetworkHiddenBrowser() {
    for (QNetworkReply* reply : network_.findChildren<QNetworkReply*>())
        reply->disconnect(this);
    cancel_->store(true);
    reader_.waitForDone();
}

void NetworkHiddenBrowser::navigate(const std::string& url,
                                    const std::vector<std::uint8_t>& postData,
                                    const std::string& headers) {
    QNetworkRequest request(QUrl(QString::fromStdString(url)));
    request.setAttribute(QNetworkRequest::RedirectPolicyAttribute,
                         QNetworkRequest::NoLessSafeRedirectPolicy);
    request.setMaximumRedirectsAllowed(MaxRedirects);
    // HTTP/1.1, whose reading from the connection stops while the read
    // buffer is full.
    request.setAttribute(QNetworkRequest::Http2AllowedAttribute, false);
    // Qt's own check against packed answers that unpack to far more, from
    // the size on where the answer is given up anyway.
    request.setDecompressedSafetyCheckThreshold(limits_.maxAnswerBytes);
    SetHeaders(request, headers);
    QNetworkReply* reply =
        network_.post(request, QByteArray(reinterpret_cast<const char*>(postData.data()),
                                          static_cast<qsizetype>(postData.size())));
    LimitReadBuffer(*reply);
    connect(reply, &QNetworkReply::redirected, reply, [reply] { LimitReadBuffer(*reply); });
    auto load = std::make_shared<Load>();
    load->reply = reply;
    load->cancel = cancel_;
    ++loading_;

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
    // An answer that says it is too large is given up before its content.
    connect(reply, &QNetworkReply::metaDataChanged, reply, [this, load] {
        const QVariant length = load->reply->header(QNetworkRequest::ContentLengthHeader);
        if (length.isValid() && length.toLongLong() > limits_.maxAnswerBytes &&
            IsSuccess(*load->reply)) {
            load->tooLarge = true;
            load->reply->abort();
        }
    });
    connect(reply, &QIODevice::readyRead, this, [this, load] { takeIn(*load); });
    connect(
        reply, &QNetworkReply::finished, this, [this, load] { finished(load); },
        Qt::QueuedConnection);
    stall->start();
}

// Takes what has arrived out of Qt's buffer, and gives the load up at the
// first byte over the limit.
void NetworkHiddenBrowser::takeIn(Load& load) {
    QNetworkReply& reply = *load.reply;
    while (!load.tooLarge && reply.bytesAvailable() > 0) {
        const auto held = static_cast<qint64>(load.answer.size());
        peakAnswerBytes_ = std::max(peakAnswerBytes_, held + reply.bytesAvailable());
        const QByteArray part =
            reply.read(std::min(limits_.maxAnswerBytes + 1 - held, reply.bytesAvailable()));
        load.answer.append(part.constData(), static_cast<std::size_t>(part.size()));
        if (static_cast<qint64>(load.answer.size()) > limits_.maxAnswerBytes) {
            load.tooLarge = true;
            std::string().swap(load.answer);
            reply.abort();
        }
    }
}

void NetworkHiddenBrowser::finished(const std::shared_ptr<Load>& load) {
    QNetworkReply& reply = *load->reply;
    reply.deleteLater();
    --loading_;
    takeIn(*load);
    if (load->tooLarge) {
        setPage(ErrorPage(QStringLiteral("The answer is too large")));
    } else if (!IsSuccess(reply)) {
        setPage(ErrorPage(
            reply.error() == QNetworkReply::NoError
                ? QStringLiteral("HTTP status %1")
                      .arg(reply.attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt())
                : reply.errorString()));
    } else {
        read(load);
        return;
    }
    documentComplete();
}

// Reads the answer on the reading thread; its page is shown on the UI thread.
void NetworkHiddenBrowser::read(const std::shared_ptr<Load>& load) {
    ++reading_;
    ParseBudget budget = limits_.parse;
    budget.cancel = load->cancel.get();
    reader_.start([this, answer = std::move(load->answer), budget, cancel = load->cancel] {
        Page page;
        try {
            page.bodyOuterHtml = BodyOuterHtmlOf(answer, budget);
            if (!page.bodyOuterHtml)
                page =
                    ErrorPage(cancel->load() ? QStringLiteral("The load was stopped")
                                             : QStringLiteral("The answer is too costly to read"));
            else
                LogUnansweredPage(*page.bodyOuterHtml);
        } catch (const Error& e) {
            qCWarning(LogUpdate, "update check failed: %s", e.what());
            page = Page{std::nullopt, e.what()};
        } catch (const std::exception& e) {
            page = ErrorPage(QString::fromLocal8Bit(e.what()));
        }
        QMetaObject::invokeMethod(
            this,
            [this, page = std::move(page)]() mutable {
                --reading_;
                setPage(std::move(page));
                documentComplete();
            },
            Qt::QueuedConnection);
    });
}

void NetworkHiddenBrowser::setPage(Page page) {
    page_ = std::move(page);
}

// The browser's own page for an answer it could not have; the reason, which
// the page does not show the user, goes to the update's logging category.
NetworkHiddenBrowser::Page NetworkHiddenBrowser::ErrorPage(const QString& reason) {
    qCWarning(LogUpdate, "update check failed: %s", qUtf8Printable(reason));
    const QString page = QStringLiteral("<!DOCTYPE html><title>Orvanto</title>"
                                        "<body class=\"error-page\"><p>%1</p>")
                             .arg(reason.toHtmlEscaped());
    return Page{BodyOuterHtmlOf(page.toStdString()), {}};
}

NetworkHiddenBrowser::Activity NetworkHiddenBrowser::activity() const {
    if (reading_ > 0)
        return Activity::Reading;
    return loading_ > 0 ? Activity::Loading : Activity::Idle;
}

void NetworkHiddenBrowser::stop() {
    cancel_->store(true);
    cancel_ = std::make_shared<std::atomic<bool>>(false);
    for (QNetworkReply* reply : network_.findChildren<QNetworkReply*>()) {
        if (reply->isRunning())
            reply->abort();
    }
}

std::string NetworkHiddenBrowser::bodyOuterHtml() const {
    if (!page_)
        throw Error("No page has been loaded");
    if (!page_->bodyOuterHtml)
        throw Error(page_->readError);
    return *page_->bodyOuterHtml;
}

} // namespace orv
