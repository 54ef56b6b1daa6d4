// SPDX-License-Identifier: GPL-3.0-or-later
// SPDX-FileCopyrightText: 2026 Quillant <metronom@quillant.hu>

// The update check's browser loaded from its module at the first check: it
// answers as the browser itself does, and a module that cannot be loaded
// makes a failed check, reported as a page of its own after navigate().

#include "app/lazy_hidden_browser.h"
#include "support/test_http_server.h"

#include <QCoreApplication>
#include <QTest>
#include <stdexcept>

using namespace orv;
using orv::test::TestHttpServer;

namespace {

const std::string Module = ORVANTO_BINARY_DIR "/bin/modules/orvanto-update.so";
constexpr int Guard = 10'000;

} // namespace

class TestLazyHiddenBrowser : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void loadsTheModuleAtTheFirstCheckAndAnswersThroughIt() {
        TestHttpServer server;
        server.answer("/update", "<html><body>\r\nYES");
        LazyHiddenBrowser browser(Module);
        int pages = 0;
        browser.setOnDocumentComplete([&pages] { ++pages; });
        QVERIFY(!browser.loaded());
        QVERIFY_THROWS_EXCEPTION(std::exception, browser.bodyOuterHtml());

        const std::string url = server.url(QStringLiteral("/update")).toStdString();
        browser.navigate(url, {'v', '=', '1'}, "Content-Type: text/plain");
        QVERIFY(browser.loaded());
        QTRY_COMPARE_WITH_TIMEOUT(pages, 1, Guard);
        QCOMPARE(browser.bodyOuterHtml(), std::string("<body>\r\nYES</body>"));
        QCOMPARE(server.requests().size(), std::size_t{1});
        QCOMPARE(server.requests().front().body, QByteArray("v=1"));

        // The second check goes through the same module.
        server.answer("/update", "<html><body>\r\nNO");
        browser.navigate(url, {}, "");
        QTRY_COMPARE_WITH_TIMEOUT(pages, 2, Guard);
        QCOMPARE(browser.bodyOuterHtml(), std::string("<body>\r\nNO</body>"));
    }

    void aModuleThatCannotBeLoadedFailsEachCheck() {
        LazyHiddenBrowser browser(ORVANTO_BINARY_DIR "/bin/no-such-module.so");
        int pages = 0;
        browser.setOnDocumentComplete([&pages] { ++pages; });
        for (int check = 1; check <= 2; ++check) {
            browser.navigate("http://127.0.0.1:9/", {}, "");
            QCOMPARE(pages, check - 1); // reported later, as an event of its own
            QTRY_COMPARE_WITH_TIMEOUT(pages, check, Guard);
            QVERIFY(!browser.loaded());
            QVERIFY_THROWS_EXCEPTION(std::exception, browser.bodyOuterHtml());
        }
    }
};

QTEST_GUILESS_MAIN(TestLazyHiddenBrowser)
#include "test_lazy_hidden_browser.moc"
