// SPDX-License-Identifier: GPL-3.0-or-later
// SPDX-FileCopyrightText: 2026 Quillant <metronom@quillant.hu>

// The update check on the real window: the update link, the beat, the
// messages and the end of the program, with the real hidden browser asking a
// test server on 127.0.0.1.

#include "core/message_dialog.h"
#include "support/form_fixture.h"
#include "ui/msgbox/msg_box_dialog.h"
#include "ui/msgbox/msg_box_message_dialog.h"
#include "ui/widgets/caption_label.h"
#include "ui/widgets/fonts.h"

#include <QApplication>
#include <QCheckBox>
#include <QLabel>
#include <QSignalSpy>
#include <QTimer>

using namespace orv;
using namespace orv::test;

namespace {

constexpr int Guard = 20'000; // ms; only a failing test ever waits this long
const QByteArray AnswerPath = "/metronom_update.php";

QString Utf8(const char* text) {
    return QString::fromUtf8(text);
}

} // namespace

class UpdateCheckTest : public QObject {
    Q_OBJECT

    std::unique_ptr<FormFixture> f;
    QLabel* link = nullptr;
    int pages = 0;

    void makeForm(std::optional<QByteArray> languageFile = ShippedLanguageFile()) {
        f = std::make_unique<FormFixture>(languageFile);
        f->show();
        link = f->control<QLabel>("NyelvLabel");
        pages = 0;
        // Counts the pages after the window's own handler has run.
        f->updateBrowser.setOnDocumentComplete([this] {
            ++pages;
            f->form->UpdateBrowserDocumentComplete();
        });
    }
    void click() { QTest::mouseClick(link, Qt::LeftButton); }
    // Clicks the link and waits for the answer's handling to end.
    void check() {
        const int before = pages;
        click();
        QTRY_VERIFY_WITH_TIMEOUT(pages > before, Guard);
    }
    void answer(const QByteArray& page) { f->updateServer.answer(AnswerPath, page); }
    bool idle() const { return link->isEnabled() && link->text() == Utf8("Frissítés letöltése"); }

private Q_SLOTS:
    void initTestCase() { LoadProgramFonts(); }
    void init() { makeForm(); }
    void cleanup() { f.reset(); }

    void theClickPostsTheVersionAndWaitsWithTheBeatPaused() {
        TestHttpServer::Response held;
        held.held = true;
        f->updateServer.answer(AnswerPath, held);
        f->clock.advance(700);
        QVERIFY(idle());
        click();
        QVERIFY(!link->isEnabled());
        QCOMPARE(link->text(), Utf8("Frissítés keresése..."));
        QVERIFY(!f->form->Ritmus().enabled());
        QTRY_COMPARE_WITH_TIMEOUT(f->updateServer.requests().size(), std::size_t{1}, Guard);
        // The request's bytes: the request line, the headers as Qt sends
        // them with the program's Content-Type (only the language list
        // follows the user's locale), and the 19 bytes of the body.
        const auto& request = f->updateServer.requests().front();
        const QByteArray languages = request.headers.value("accept-language");
        QVERIFY(!languages.isEmpty());
        QCOMPARE(request.raw, "POST /metronom_update.php HTTP/1.1\r\n"
                              "Host: 127.0.0.1:" +
                                  QByteArray::number(f->updateServer.port()) +
                                  "\r\n"
                                  "Content-Type: application/x-www-form-urlencoded\r\n"
                                  "Content-Length: 19\r\n"
                                  "Connection: Keep-Alive\r\n"
                                  "Accept-Encoding: zstd, br, gzip, deflate\r\n"
                                  "Accept-Language: " +
                                  languages +
                                  "\r\n"
                                  "User-Agent: Mozilla/5.0\r\n"
                                  "\r\n"
                                  "version=2011.8.30.0");
        // The window stays usable; no beat sounds while the check waits.
        const std::size_t clicks = f->midi.sent.size();
        f->clock.advance(5000);
        QCOMPARE(f->midi.sent.size(), clicks);
        // A second click on the disabled link reaches no handler.
        QSignalSpy linkClicks(qobject_cast<CaptionLabel*>(link), &CaptionLabel::clicked);
        click();
        QCOMPARE(linkClicks.count(), 0);
        QVERIFY(!link->isEnabled());
        QCOMPARE(f->updateServer.requests().size(), std::size_t{1});
        // The answer ends the one check under way.
        f->updateServer.answerHeld(TestHttpServer::WithStatus(200, "<body>\r\nNO"));
        QTRY_COMPARE_WITH_TIMEOUT(pages, 1, Guard);
        QCOMPARE(f->dialogs.texts(),
                 std::vector<std::string>{std::string(f->form->texts().Text(27))});
        QVERIFY(idle());
        QVERIFY(f->form->Ritmus().enabled());
        QCOMPARE(f->updateServer.connections(), 1);
    }

    void theAnswerIsReported_data() {
        QTest::addColumn<QByteArray>("page");
        QTest::addColumn<int>("text");
        QTest::newRow("NO") << QByteArray("<html><body>\r\nNO") << 27;
        QTest::newRow("NONE") << QByteArray("<html><body>\r\nNONE") << 27;
        QTest::newRow("yes") << QByteArray("<html><body>\r\nyes") << 28;
        QTest::newRow("No") << QByteArray("<html><body>\r\nNo") << 28;
        QTest::newRow("word at position 7") << QByteArray("<html><body>NO") << 28;
        QTest::newRow("start tag with attributes")
            << QByteArray("<html><body class=\"x\">\r\nNO") << 28;
        QTest::newRow("a byte order mark first")
            << QByteArray("\xEF\xBB\xBF<html><body>\r\nNO") << 27;
    }
    void theAnswerIsReported() {
        QFETCH(QByteArray, page);
        QFETCH(int, text);
        answer(page);
        f->clock.advance(700);
        check();
        QCOMPARE(f->dialogs.shown.size(), std::size_t{1});
        QCOMPARE(f->dialogs.shown[0].text, std::string(f->form->texts().Text(text)));
        QCOMPARE(f->dialogs.shown[0].caption, std::string("Orvanto"));
        QCOMPARE(f->dialogs.shown[0].style, MessageDialog::Ok);
        QVERIFY(idle());
        QVERIFY(f->form->Ritmus().enabled());
        QVERIFY(f->urls.opened.empty());
        QCOMPARE(f->quitRequests, 0);
    }

    // Whatever the body says, a status outside 2xx is a failed check.
    void anErrorStatusIsAFailedCheck_data() {
        QTest::addColumn<int>("status");
        QTest::newRow("404") << 404;
        QTest::newRow("500") << 500;
    }
    void anErrorStatusIsAFailedCheck() {
        QFETCH(int, status);
        f->updateServer.answer(AnswerPath,
                               TestHttpServer::WithStatus(status, "<html><body>\r\nYES"));
        check();
        QCOMPARE(f->dialogs.texts(),
                 std::vector<std::string>{std::string(f->form->texts().Text(28))});
        QVERIFY(f->urls.opened.empty());
        QVERIFY(idle());
    }

    void noConnectionIsAFailedCheck() {
        f->updateServer.stop();
        check();
        QCOMPARE(f->dialogs.texts(),
                 std::vector<std::string>{std::string(f->form->texts().Text(28))});
        QVERIFY(idle());
        QVERIFY(f->form->Ritmus().enabled());
    }

    // An answer that never ends is cut at the size limit without the window
    // ever holding more of it, and the check fails.
    void anEndlessAnswerIsAFailedCheck() {
        TestHttpServer::Response endless;
        endless.body = "<body>\r\nNO";
        endless.endlessChunk = QByteArray(16 * 1024, ' ');
        f->updateServer.answer(AnswerPath, endless);
        check();
        QCOMPARE(f->dialogs.texts(),
                 std::vector<std::string>{std::string(f->form->texts().Text(28))});
        QVERIFY(idle());
        QCOMPARE_LE(f->updateBrowser.peakAnswerBytes(),
                    BrowserLimits{}.maxAnswerBytes + 1 + NetworkHiddenBrowser::ReadBufferBytes);
    }

    void aRedirectIsFollowed() {
        TestHttpServer::Response moved = TestHttpServer::WithStatus(307, {});
        moved.headers = {{"Location", "/v2/update.php"}};
        f->updateServer.answer(AnswerPath, moved);
        f->updateServer.answer("/v2/update.php", "<body>\r\nNO");
        check();
        QCOMPARE(f->dialogs.texts(),
                 std::vector<std::string>{std::string(f->form->texts().Text(27))});
    }

    // YES hands the download to the web browser and ends the program's event
    // loop with status 0, without a message, the window's close handler or
    // the beat resuming.
    void yesOpensTheDownloadAndEndsTheProgram_data() {
        QTest::addColumn<QByteArray>("page");
        QTest::newRow("YES") << QByteArray("<html><body>\r\nYES");
        QTest::newRow("YESTERDAY") << QByteArray("<html><body>\r\nYESTERDAY");
    }
    void yesOpensTheDownloadAndEndsTheProgram() {
        QFETCH(QByteArray, page);
        answer(page);
        QTimer::singleShot(0, link, [this] { click(); });
        QTimer::singleShot(Guard, &f->programLoop, [this] { f->programLoop.exit(1); });
        QCOMPARE(f->programLoop.exec(), 0);
        QCOMPARE(f->quitRequests, 1);
        QCOMPARE(f->urls.opened,
                 std::vector<std::string>{"https://update.orvanto.example/Orvanto.exe"});
        QVERIFY(f->dialogs.shown.empty());
        QVERIFY(!link->isEnabled());
        QVERIFY(!f->form->Ritmus().enabled());
        QVERIFY(f->midi.isOpen); // closed by the program's shutdown, not here
        QVERIFY(f->form->isVisible());
    }

    // A running swing is armed again when the check ends.
    void swingIsArmedAfterTheCheck() {
        answer("<body>\r\nNO");
        QTest::mouseClick(f->control<QCheckBox>("SwingCheck"), Qt::LeftButton);
        f->clock.advance(1100);
        QCOMPARE(f->form->state().SwingPhase, SwingRunning);
        check();
        QCOMPARE(f->form->state().SwingPhase, SwingArmed);
        QVERIFY(f->form->Ritmus().enabled());
    }

    // The answer arrives while another operation's dialog is open: its
    // message is shown inside that dialog, each returns its own result, and
    // the beat runs again though the other operation still holds it.
    void theAnswerArrivesWhileAnotherDialogIsOpen() {
        answer("<body>\r\nNO");
        click();
        f->dialogs.answers = {MessageDialog::ResultOk, MessageDialog::ResultYes};
        f->dialogs.whileShown = [this](const ScriptedMessageDialog::Shown& shown) {
            if (shown.text == "Another question?")
                QTRY_VERIFY_WITH_TIMEOUT(pages == 1, Guard);
        };
        f->form->engine().PauseBeat();
        QCOMPARE(f->dialogs.show("Another question?", "Orvanto", MessageDialog::YesNo),
                 MessageDialog::ResultYes);
        QCOMPARE(f->dialogs.texts(),
                 (std::vector<std::string>{"Another question?",
                                           std::string(f->form->texts().Text(27))}));
        QVERIFY(idle());
        QVERIFY(f->form->Ritmus().enabled());
    }

    // With the program in the background the answer's message still belongs
    // to the main window: its caption, over the window's middle.
    void theMessageBelongsToTheWindowInTheBackground() {
        answer("<body>\r\nNO");
        QApplication::setActiveWindow(f->form.get());
        QVERIFY(f->form->isActiveWindow());
        QApplication::setActiveWindow(nullptr);
        QVERIFY(!f->form->isActiveWindow());
        struct Seen {
            QString title;
            QWidget* owner = nullptr;
            QPoint position;
            QSize size;
        };
        std::optional<Seen> seen;
        f->dialogs.whileShown = [&](const ScriptedMessageDialog::Shown& shown) {
            QTimer::singleShot(0, [&] {
                auto* dialog = qobject_cast<MsgBoxDialog*>(QApplication::activeModalWidget());
                if (!dialog)
                    return;
                seen = Seen{dialog->windowTitle(), dialog->parentWidget(), dialog->pos(),
                            dialog->size()};
                dialog->buttons().front()->click();
            });
            MsgBoxMessageDialog().show(shown.text, shown.caption, shown.style);
        };
        check();
        QVERIFY(seen.has_value());
        QCOMPARE(seen->title, QStringLiteral("Orvanto"));
        QCOMPARE(seen->owner, f->form.get());
        const QRect frame = f->form->frameGeometry();
        QCOMPARE(seen->position,
                 frame.topLeft() + QPoint((frame.width() - seen->size.width()) / 2,
                                          (frame.height() - seen->size.height()) / 2));
    }

    void aMissingMessageTextIsReportedAndTheCheckEnds() {
        makeForm(FirstLines(28)); // texts 0 to 27
        answer("<body>\r\nyes");
        f->errors.reports.clear();
        check();
        QCOMPARE(f->errors.reports, std::vector<std::string>{"List index out of bounds (28)."});
        QVERIFY(f->dialogs.shown.empty());
        QVERIFY(idle());
        QVERIFY(f->form->Ritmus().enabled());
    }

    // Without UI text 26 the click reports the missing line and the check
    // ends before anything is sent.
    void aMissingCheckingCaptionEndsTheCheckAtOnce() {
        makeForm(FirstLines(26)); // texts 0 to 25
        f->errors.reports.clear();
        click();
        QCOMPARE(f->errors.reports, std::vector<std::string>{"List index out of bounds (26)."});
        QVERIFY(idle());
        QVERIFY(f->form->Ritmus().enabled());
        QCOMPARE(f->updateBrowser.activity(), NetworkHiddenBrowser::Activity::Idle);
        QVERIFY(f->updateServer.requests().empty());
    }
};

QTEST_MAIN(UpdateCheckTest)
#include "test_update_check.moc"
