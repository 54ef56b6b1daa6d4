// SPDX-License-Identifier: GPL-3.0-or-later
// SPDX-FileCopyrightText: 2026 Quillant <metronom@quillant.hu>

// The update check's hidden browser against real HTTP and HTTPS servers on
// 127.0.0.1: the request it sends, and which loads give the answer and which
// give its own error page.

#include "core/errors.h"
#include "support/test_http_server.h"
#include "update/answer_page.h"
#include "update/network_hidden_browser.h"

#include <QCoreApplication>
#include <QProcess>
#include <QSslKey>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>

using namespace orv;
using namespace orv::test;
using namespace std::chrono_literals;

// Most tests follow one path: a TestHttpServer is given its answers, Load posts to it and runs the
// event loop until the document-complete callback fires, and the test then reads the browser's
// body HTML. That text is either judged with JudgeBodyOuterHtml or matched against the error page,
// and the requests the server recorded show what was really sent. Failures are not signalled
// separately: they arrive as a page too, so a load that goes wrong still completes. The HTTPS
// tests also share the process-wide default TLS configuration, which Trust changes and puts back,
// so the order in which a Trust and a browser are made matters there.
Q_DECLARE_METATYPE(UpdateVerdict)

namespace {

constexpr int Guard = 20'000; // ms; only a failing test ever waits this long
// The line end in this string is not part of the value: theRequestIsAPostOfTheVersion expects the
// content type to reach the server without it.
const std::string Headers = "Content-Type: application/x-www-form-urlencoded\n\r";
const QByteArray AnswerPath = "/metronom_update.php";

// Copies the characters only, with no terminating zero, so the length of the vector is the content
// length the server should see.
std::vector<std::uint8_t> Body(std::string_view text) {
    return {text.begin(), text.end()};
}

// Navigates and waits for the page; returns the number of pages reported.
int Load(NetworkHiddenBrowser& browser, const QString& url,
         std::string_view body = "version=2011.8.30.0") {
    // Counts reports only until the wait below ends, so a result of 1 means that no second page
    // came along with the first, not that none could follow later.
    int pages = 0;
    browser.setOnDocumentComplete([&pages] { ++pages; });
    browser.navigate(url.toStdString(), Body(body), Headers);
    // On failure the QTRY macro executes a plain return, which a function returning int cannot
    // contain, so it sits in a lambda of its own. After a timeout the failure is recorded, yet
    // Load still goes on and returns 0.
    [&] { QTRY_VERIFY_WITH_TIMEOUT(pages > 0, Guard); }();
    return pages;
}

// The class attribute also keeps the error page from passing as an answer: position 9, where the
// verdict looks for its word, falls on the "a" of "class", so JudgeBodyOuterHtml gives Failed.
bool IsErrorPage(const NetworkHiddenBrowser& browser) {
    return browser.bodyOuterHtml().starts_with("<body class=\"error-page\">");
}

// A certificate for 127.0.0.1 made for this run with the openssl tool.
struct TestCertificate {
    // Holds cert.pem and key.pem and deletes them with this object. The constructor has read both
    // into memory by then, so nothing needs the files later.
    QTemporaryDir dir;
    QSslCertificate certificate;
    QSslKey key;

    // Reports no error itself: if openssl is missing or fails, no files appear and the certificate
    // and key stay null, which a test can check with isNull.
    TestCertificate() {
        QProcess openssl;
        openssl.setWorkingDirectory(dir.path());
        // With -x509 the certificate is self-signed, so adding it as an authority is enough to
        // trust it. The subjectAltName entry is needed because the servers are addressed by IP,
        // and -nodes leaves the key unencrypted so that it can be read without a passphrase.
        openssl.start(QStringLiteral("openssl"),
                      {QStringLiteral("req"), QStringLiteral("-x509"), QStringLiteral("-newkey"),
                       QStringLiteral("ec"), QStringLiteral("-pkeyopt"),
                       QStringLiteral("ec_paramgen_curve:prime256v1"), QStringLiteral("-nodes"),
                       QStringLiteral("-keyout"), QStringLiteral("key.pem"), QStringLiteral("-out"),
                       QStringLiteral("cert.pem"), QStringLiteral("-days"), QStringLiteral("2"),
                       QStringLiteral("-subj"), QStringLiteral("/CN=127.0.0.1"),
                       QStringLiteral("-addext"), QStringLiteral("subjectAltName=IP:127.0.0.1")});
        openssl.waitForFinished(Guard);
        const auto certificates =
            QSslCertificate::fromPath(dir.filePath(QStringLiteral("cert.pem")));
        if (!certificates.isEmpty())
            certificate = certificates.front();
        // The algorithm passed to QSslKey has to match the "ec" key type requested above; with
        // another one the key would come out null.
        QFile keyFile(dir.filePath(QStringLiteral("key.pem")));
        if (keyFile.open(QIODevice::ReadOnly))
            key = QSslKey(&keyFile, QSsl::Ec);
    }

    QSslConfiguration serverConfiguration() const {
        QSslConfiguration config = QSslConfiguration::defaultConfiguration();
        config.setLocalCertificate(certificate);
        config.setPrivateKey(key);
        // The server asks the client for no certificate. This does not loosen the browser's own
        // check of the server, which is what the HTTPS tests are about.
        config.setPeerVerifyMode(QSslSocket::VerifyNone);
        return config;
    }
};

// Trusts a certificate as an authority for as long as it lives.
class Trust {
public:
    // Saves the default configuration before changing it, since the change applies to the whole
    // process and not to one browser. Connections that take their settings from the default see
    // the added authority only from here on.
    explicit Trust(const QSslCertificate& certificate)
        : before_(QSslConfiguration::defaultConfiguration()) {
        QSslConfiguration config = before_;
        config.addCaCertificate(certificate);
        QSslConfiguration::setDefaultConfiguration(config);
    }
    // Puts the saved configuration back as a whole, so other changes made to the default in the
    // meantime are undone as well. Nested objects must therefore end in reverse order, as scopes
    // do.
    ~Trust() { QSslConfiguration::setDefaultConfiguration(before_); }
    // A copy would restore the saved configuration a second time, at a moment unrelated to the
    // original's scope.
    Trust(const Trust&) = delete;
    Trust& operator=(const Trust&) = delete;

private:
    QSslConfiguration before_;
};

} // namespace

class NetworkHiddenBrowserTest : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void theRequestIsAPostOfTheVersion() {
        TestHttpServer server;
        server.answer(AnswerPath, "<body>\r\nNO");
        NetworkHiddenBrowser browser;
        QCOMPARE(Load(browser, server.url(QString::fromLatin1(AnswerPath))), 1);
        QCOMPARE(server.requests().size(), std::size_t{1});
        const auto& request = server.requests().front();
        QCOMPARE(request.method, QByteArray("POST"));
        QCOMPARE(request.path, AnswerPath);
        QCOMPARE(request.headers.value("content-type"),
                 QByteArray("application/x-www-form-urlencoded"));
        // "version=" is 8 bytes and "2011.8.30.0" is 11, which makes 19.
        QCOMPARE(request.headers.value("content-length"), QByteArray("19"));
        QCOMPARE(request.body, QByteArray("version=2011.8.30.0"));
        // Checks the request line as it went over the wire, which the parsed method and path alone
        // would not show.
        QVERIFY(request.raw.startsWith("POST /metronom_update.php HTTP/1.1\r\n"));
        // "<body>" fills positions 1 to 6 and CR LF 7 and 8, so NO starts at 9, where the verdict
        // looks.
        QCOMPARE(JudgeBodyOuterHtml(browser.bodyOuterHtml()), UpdateVerdict::No);
    }

    // Only a 2xx answer is the service's word; any other status loads the
    // error page whatever its body says.
    void theStatusDecides_data() {
        QTest::addColumn<int>("status");
        QTest::addColumn<UpdateVerdict>("verdict");
        QTest::newRow("200") << 200 << UpdateVerdict::Yes;
        QTest::newRow("203") << 203 << UpdateVerdict::Yes;
        QTest::newRow("404") << 404 << UpdateVerdict::Failed;
        QTest::newRow("500") << 500 << UpdateVerdict::Failed;
        QTest::newRow("304 without a page") << 304 << UpdateVerdict::Failed;
    }
    void theStatusDecides() {
        QFETCH(int, status);
        QFETCH(UpdateVerdict, verdict);
        TestHttpServer server;
        server.answer(AnswerPath, TestHttpServer::WithStatus(status, "<html><body>\r\nYES"));
        NetworkHiddenBrowser browser;
        Load(browser, server.url(QString::fromLatin1(AnswerPath)));
        QCOMPARE(JudgeBodyOuterHtml(browser.bodyOuterHtml()), verdict);
        // The served page would be judged Yes by itself, so a Failed verdict has to come from the
        // error page, and the two must agree in every row.
        QCOMPARE(IsErrorPage(browser), verdict == UpdateVerdict::Failed);
    }

    void aRefusedConnectionLoadsTheErrorPage() {
        QString url;
        {
            // The server lives only in this block. Its address remains in url, but by the time of
            // the load nothing is listening on that port.
            TestHttpServer closed;
            url = closed.url(QString::fromLatin1(AnswerPath));
        }
        NetworkHiddenBrowser browser;
        QCOMPARE(Load(browser, url), 1);
        QVERIFY(IsErrorPage(browser));
    }

    void anUnknownHostLoadsTheErrorPage() {
        NetworkHiddenBrowser browser;
        // The top-level name "invalid" is reserved and never resolves, so the lookup fails
        // whatever network the test runs on.
        Load(browser, QStringLiteral("http://no-such-host.invalid/metronom_update.php"));
        QVERIFY(IsErrorPage(browser));
    }

    // A server that takes the request and never answers is given up after
    // the stall limit (short here).
    void aSilentServerIsGivenUp() {
        TestHttpServer server;
        TestHttpServer::Response silent;
        silent.held = true;
        server.answer(AnswerPath, silent);
        BrowserLimits limits;
        // Far below Guard, so the browser's own limit ends the load long before the test's wait
        // would.
        limits.stall = 300ms;
        NetworkHiddenBrowser browser(limits);
        QCOMPARE(Load(browser, server.url(QString::fromLatin1(AnswerPath))), 1);
        // A single request shows that the browser does not try again after giving up.
        QCOMPARE(server.requests().size(), std::size_t{1});
        QVERIFY(IsErrorPage(browser));
    }

    void theAnswerMayBeOneMebibyte_data() {
        QTest::addColumn<int>("size");
        QTest::addColumn<UpdateVerdict>("verdict");
        QTest::newRow("1 MiB") << (1 << 20) << UpdateVerdict::No;
        QTest::newRow("1 MiB and a byte") << (1 << 20) + 1 << UpdateVerdict::Failed;
        QTest::newRow("8 MiB") << (8 << 20) << UpdateVerdict::Failed;
    }
    void theAnswerMayBeOneMebibyte() {
        QFETCH(int, size);
        QFETCH(UpdateVerdict, verdict);
        QByteArray page = "<body>\r\nNO";
        // Fills up to exactly size bytes: the text so far has 10, so 1 MiB takes 1,048,566 blanks.
        // Blanks after the word do not change the verdict, which leaves the size as the only thing
        // that decides.
        page += QByteArray(size - page.size(), ' ');
        TestHttpServer server;
        server.answer(AnswerPath, page);
        NetworkHiddenBrowser browser;
        Load(browser, server.url(QString::fromLatin1(AnswerPath)));
        QCOMPARE(JudgeBodyOuterHtml(browser.bodyOuterHtml()), verdict);
    }

    // As a browser: 301, 302 and 303 go on with a GET, 307 and 308 post the
    // body again.
    void redirectsAreFollowed_data() {
        QTest::addColumn<int>("status");
        QTest::addColumn<QByteArray>("method");
        QTest::addColumn<QByteArray>("body");
        QTest::newRow("302") << 302 << QByteArray("GET") << QByteArray();
        QTest::newRow("303") << 303 << QByteArray("GET") << QByteArray();
        QTest::newRow("307") << 307 << QByteArray("POST") << QByteArray("version=2011.8.30.0");
        QTest::newRow("308") << 308 << QByteArray("POST") << QByteArray("version=2011.8.30.0");
    }
    void redirectsAreFollowed() {
        QFETCH(int, status);
        QFETCH(QByteArray, method);
        QFETCH(QByteArray, body);
        TestHttpServer server;
        TestHttpServer::Response moved = TestHttpServer::WithStatus(status, {});
        // The location is a path without a host, so the browser must resolve it against the
        // address it asked first.
        moved.headers = {{"Location", "/new/update.php"}};
        server.answer(AnswerPath, moved);
        server.answer("/new/update.php", "<body>\r\nYES");
        NetworkHiddenBrowser browser;
        Load(browser, server.url(QString::fromLatin1(AnswerPath)));
        QCOMPARE(JudgeBodyOuterHtml(browser.bodyOuterHtml()), UpdateVerdict::Yes);
        // The requests are recorded in order: index 0 is the original POST and index 1 the one
        // that followed the redirect.
        QCOMPARE(server.requests().size(), std::size_t{2});
        QCOMPARE(server.requests()[1].method, method);
        QCOMPARE(server.requests()[1].body, body);
    }

    void aRedirectLoopEnds() {
        TestHttpServer server;
        TestHttpServer::Response loop = TestHttpServer::WithStatus(302, {});
        loop.headers = {{"Location", AnswerPath}};
        server.answer(AnswerPath, loop);
        NetworkHiddenBrowser browser;
        Load(browser, server.url(QString::fromLatin1(AnswerPath)));
        QVERIFY(IsErrorPage(browser));
        // The first request plus 20 followed redirects make 21; the redirect that answers the last
        // one is no longer followed.
        QCOMPARE(server.requests().size(), std::size_t{21});
    }

    // The certificate is checked as Qt checks it: a certificate nobody
    // vouches for is refused, the same one trusted is accepted.
    void httpsNeedsATrustedCertificate() {
        const TestCertificate made;
        // Stops here when openssl produced nothing, since a null certificate would make the
        // refusal below pass for the wrong reason.
        QVERIFY(!made.certificate.isNull());
        QVERIFY(!made.key.isNull());
        TestHttpServer server(made.serverConfiguration());
        server.answer(AnswerPath, "<body>\r\nYES");
        const QString url = server.url(QString::fromLatin1(AnswerPath));
        QVERIFY(url.startsWith(QStringLiteral("https://")));

        NetworkHiddenBrowser untrusting;
        Load(untrusting, url);
        QVERIFY(IsErrorPage(untrusting));
        // The refusal comes during the handshake, before any HTTP is sent, so the version never
        // reaches a server that is not trusted.
        QVERIFY(server.requests().empty());

        // Must come after the refused load and before the second browser is made; earlier, it
        // would make the first load succeed.
        const Trust trust(made.certificate);
        NetworkHiddenBrowser browser;
        Load(browser, url);
        QCOMPARE(JudgeBodyOuterHtml(browser.bodyOuterHtml()), UpdateVerdict::Yes);
        QCOMPARE(server.requests().size(), std::size_t{1});
    }

    void noRedirectFromHttpsToHttp() {
        const TestCertificate made;
        // Without trust the load would already fail at the secure server, and the error page would
        // say nothing about the redirect. The one request counted there below proves that the
        // redirect was really received.
        const Trust trust(made.certificate);
        TestHttpServer plain;
        plain.answer(AnswerPath, "<body>\r\nYES");
        TestHttpServer secure(made.serverConfiguration());
        TestHttpServer::Response down = TestHttpServer::WithStatus(302, {});
        down.headers = {{"Location", plain.url(QString::fromLatin1(AnswerPath)).toLatin1()}};
        secure.answer(AnswerPath, down);
        NetworkHiddenBrowser browser;
        Load(browser, secure.url(QString::fromLatin1(AnswerPath)));
        QVERIFY(IsErrorPage(browser));
        QCOMPARE(secure.requests().size(), std::size_t{1});
        // The plain server holds a valid YES, so an empty list shows that the browser never went
        // there, not merely that it discarded the answer.
        QVERIFY(plain.requests().empty());
    }

    // The page is reported as an event of its own, even when the address
    // fails at once.
    void thePageComesLaterEvenWhenTheAddressIsBad() {
        NetworkHiddenBrowser browser;
        int pages = 0;
        browser.setOnDocumentComplete([&pages] { ++pages; });
        browser.navigate("bogus://x", Body("version="), Headers);
        // No event loop has run since navigate, so a report at this point could only have been
        // made from inside that call. Callers may rely on navigate returning first.
        QCOMPARE(pages, 0);
        QTRY_COMPARE_WITH_TIMEOUT(pages, 1, Guard);
        QVERIFY(IsErrorPage(browser));
    }

    // An answer without a length that never ends is cut at the first byte
    // over the limit, and no more than the limit and Qt's read buffer of it
    // is ever held, also while the window is too busy to take it.
    void anEndlessAnswerIsCutAtTheLimit_data() {
        QTest::addColumn<bool>("chunked");
        QTest::addColumn<bool>("busy");
        QTest::addColumn<bool>("redirected");
        QTest::newRow("chunked") << true << false << false;
        QTest::newRow("chunked, window busy") << true << true << false;
        QTest::newRow("until the connection ends") << false << false << false;
        QTest::newRow("until the connection ends, window busy") << false << true << false;
        QTest::newRow("chunked after a redirect, window busy") << true << true << true;
    }
    void anEndlessAnswerIsCutAtTheLimit() {
        QFETCH(bool, chunked);
        QFETCH(bool, busy);
        QFETCH(bool, redirected);
        TestHttpServer server;
        TestHttpServer::Response endless;
        // Starts like a valid NO, so a browser that kept the cut-off text instead of loading the
        // error page would be caught.
        endless.body = "<body>\r\nNO";
        endless.endlessChunk = QByteArray(16 * 1024, ' ');
        endless.chunked = chunked;
        endless.busyWhileSending = busy;
        if (redirected) {
            // A 307 repeats the POST at the new address. This row shows that the limits hold for
            // the request that follows a redirect as well as for the first.
            TestHttpServer::Response moved = TestHttpServer::WithStatus(307, {});
            moved.headers = {{"Location", "/endless"}};
            server.answer(AnswerPath, moved);
            server.answer("/endless", endless);
        } else {
            server.answer(AnswerPath, endless);
        }
        const BrowserLimits limits;
        NetworkHiddenBrowser browser(limits);
        QCOMPARE(Load(browser, server.url(QString::fromLatin1(AnswerPath))), 1);
        QVERIFY(IsErrorPage(browser));
        QVERIFY(QByteArray::fromStdString(browser.bodyOuterHtml()).contains("too large"));
        // At least one byte beyond the limit must have been held to tell a full answer from one
        // that is too long: with a limit of 1,048,576 bytes the peak is 1,048,577 or more.
        QCOMPARE_GT(browser.peakAnswerBytes(), limits.maxAnswerBytes);
        QCOMPARE_LE(browser.peakAnswerBytes(),
                    limits.maxAnswerBytes + 1 + NetworkHiddenBrowser::ReadBufferBytes);
        // The browser must also drop the connection; otherwise the server would go on sending
        // after the error page has loaded.
        QTRY_VERIFY_WITH_TIMEOUT(server.endless().closed, Guard);
        // While the window was busy, Qt stopped reading: the server could
        // send only what the connection's buffers hold.
        if (busy)
            QCOMPARE_LT(server.endless().sentWhileBusy, TestHttpServer::BusyLimit);
    }

    // A packed answer (content coding "deflate") is read unpacked, and the
    // limit counts it unpacked: a small packed answer that unpacks to far
    // more is given up.
    void aPackedAnswerCountsUnpacked_data() {
        QTest::addColumn<QByteArray>("page");
        QTest::addColumn<UpdateVerdict>("verdict");
        QTest::newRow("small") << QByteArray("<body>\r\nYES") << UpdateVerdict::Yes;
        QTest::newRow("16 MiB unpacked")
            << "<body>\r\nYES" + QByteArray(16 << 20, ' ') << UpdateVerdict::Failed;
    }
    void aPackedAnswerCountsUnpacked() {
        QFETCH(QByteArray, page);
        QFETCH(UpdateVerdict, verdict);
        TestHttpServer::Response packed;
        // qCompress puts four bytes with the unpacked length before the zlib stream; they are not
        // part of the HTTP coding and have to go.
        packed.body = qCompress(page).mid(4); // a zlib stream, "deflate" in HTTP
        packed.headers = {{"Content-Encoding", "deflate"}};
        // Keeps the packed size below 1 MiB, so a Failed verdict can only be due to the unpacked
        // size.
        QCOMPARE_LT(packed.body.size(), 1 << 20);
        TestHttpServer server;
        server.answer(AnswerPath, packed);
        const BrowserLimits limits;
        NetworkHiddenBrowser browser(limits);
        Load(browser, server.url(QString::fromLatin1(AnswerPath)));
        QCOMPARE(JudgeBodyOuterHtml(browser.bodyOuterHtml()), verdict);
        // Bounds what was held while unpacking: the browser has to stop at the limit, not unpack
        // all 16 MiB and measure afterwards.
        QCOMPARE_LE(browser.peakAnswerBytes(),
                    limits.maxAnswerBytes + 1 + NetworkHiddenBrowser::ReadBufferBytes);
    }

    // The answer is read on a thread of the browser's own: while a page that
    // would take minutes to read is read, the window's event loop goes on,
    // and a stop (or closing the browser) from it ends the read at once.
    void theAnswerIsReadWhileTheWindowRuns_data() {
        QTest::addColumn<bool>("close");
        QTest::newRow("stopped") << false;
        QTest::newRow("closed") << true;
    }
    void theAnswerIsReadWhileTheWindowRuns() {
        QFETCH(bool, close);
        QByteArray deep;
        // 1,048,576 / 5 gives 209,715 elements of 5 bytes, 1,048,575 bytes in all: one byte under
        // 1 MiB, so the page is not turned away for its size and is really parsed.
        for (int i = 0; i < (1 << 20) / 5; ++i)
            deep += "<div>";
        TestHttpServer server;
        server.answer(AnswerPath, deep);
        BrowserLimits limits;
        // This and the next limit are raised so far that the parser's budget cannot end the read
        // within Guard; only the stop or the closing can.
        limits.parse.maxTime = std::chrono::minutes(10);
        limits.parse.maxBytes = std::size_t{1} << 30;
        // Held by pointer so that the timer can destroy the browser in the middle of a read.
        auto browser = std::make_unique<NetworkHiddenBrowser>(limits);
        int pages = 0;
        browser->setOnDocumentComplete([&pages] { ++pages; });
        int turnsWhileReading = 0;
        QTimer window;
        // Fires on each turn of the event loop. The null test comes first because the timer keeps
        // running after the browser is gone, and a turn is counted only while the browser is
        // reading. The first two such turns return (1 and 2 are below 3) and the third one acts.
        connect(&window, &QTimer::timeout, this, [&] {
            if (!browser || browser->activity() != NetworkHiddenBrowser::Activity::Reading ||
                ++turnsWhileReading < 3)
                return;
            if (close)
                browser.reset();
            else
                browser->stop();
        });
        window.start(0);
        browser->navigate(server.url(QString::fromLatin1(AnswerPath)).toStdString(),
                          Body("version="), Headers);
        if (close) {
            QTRY_VERIFY_WITH_TIMEOUT(!browser, Guard);
            // Gives a report that was still queued the chance to arrive, so the zero below means
            // that a closed browser reports no page at all.
            QCoreApplication::processEvents();
            QCOMPARE(pages, 0);
        } else {
            // A stop, unlike closing, still completes the load: one page is reported, it is the
            // error page, and the browser is idle again.
            QTRY_COMPARE_WITH_TIMEOUT(pages, 1, Guard);
            QVERIFY(IsErrorPage(*browser));
            QCOMPARE(browser->activity(), NetworkHiddenBrowser::Activity::Idle);
        }
        QCOMPARE_GE(turnsWhileReading, 3);
    }

    // Before any page has loaded, bodyOuterHtml throws Error instead of returning an empty text,
    // so a caller has to wait for the document-complete callback first.
    void nothingToReadBeforeTheFirstPage() {
        const NetworkHiddenBrowser browser;
        QVERIFY_THROWS_EXCEPTION(Error, browser.bodyOuterHtml());
    }
};

// Creates a QCoreApplication, which gives the tests the event loop that sockets, timers and the
// QTRY macros need, without a graphical display.
QTEST_GUILESS_MAIN(NetworkHiddenBrowserTest)
#include "test_network_hidden_browser.moc"
