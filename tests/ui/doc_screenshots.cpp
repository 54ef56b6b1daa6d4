// SPDX-License-Identifier: GPL-3.0-or-later
// SPDX-FileCopyrightText: 2026 Quillant <metronom@quillant.hu>

// Not a test: writes the pictures of the documentation (README.md, docs/) into
// the build folder, from the real widgets with the shipped Hungarian texts.
// Registered with ctest under the label "documentation" so that they stay
// current; copy them into docs/ after a change of the look. The main window is
// written once more at 200 % (QT_SCALE_FACTOR=2, the test doc_screenshots_scale_2)
// as main-window-scale-2.png, the picture software centres show.

#include "platform/text_codec.h"
#include "support/form_fixture.h"
#include "ui/msgbox/mb.h"
#include "ui/msgbox/msg_box_dialog.h"
#include "ui/widgets/fonts.h"

#include <QApplication>
#include <QLineEdit>
#include <QListView>
#include <QTest>
#include <QTimer>

using namespace orv;
using namespace orv::test;

class DocScreenshots : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void initTestCase() { QVERIFY(LoadProgramFonts()); }

    void mainWindow() {
        FormFixture f;
        f.show();
        f.clock.advance(1000);
        const QPixmap picture = f.form->grab();
        const qreal scale = picture.devicePixelRatio();
        QVERIFY2(scale == 1.0 || scale == 2.0, "only 100 % and 200 % pictures are kept");
        QVERIFY(picture.save(scale == 2.0
                                 ? QStringLiteral(ORVANTO_BINARY_DIR "/main-window-scale-2.png")
                                 : QStringLiteral(ORVANTO_BINARY_DIR "/main-window.png")));
    }

    void savedConfigurations() {
        FormFixture f(ShippedLanguageFile(), nullptr, nullptr,
                      {{"Blues shuffle", "4,4,96,1"},
                       {"Kering\xF5", "3,4,180,0"},
                       {"Rock", "4,4,120,0"},
                       {"Men\xFC"
                        "ett",
                        "3,4,110,0"},
                       {"Bolero", "3,4,72,0"},
                       {"Tang\xF3", "4,4,128,0"},
                       {"Gyakorl\xE1s 7/8", "7,8,140,0"}});
        f.show();
        auto* list = f.control<QListView>("MentesLista");
        list->setCurrentIndex(list->model()->index(3, 0));
        QTest::keyClick(list, Qt::Key_Return);
        f.control<QLineEdit>("MentesEdit")->setText(QStringLiteral("Szamba"));
        f.clock.advance(1000);
        QVERIFY(
            f.form->grab().save(QStringLiteral(ORVANTO_BINARY_DIR "/saved-configurations.png")));
    }

    void deleteQuestion() {
        ResetMsgBoxSettings();
        MsgBoxOkCaption = "Rendben";
        MsgBoxYesCaption = "Igen";
        MsgBoxNoCaption = "Nem";
        MsgBoxButtonWidth = ProgramMsgBoxButtonWidth;
        bool saved = false;
        QTimer::singleShot(0, [&saved] {
            QTimer::singleShot(0, [&saved] {
                auto* dialog = qobject_cast<MsgBoxDialog*>(QApplication::activeModalWidget());
                QVERIFY(dialog);
                saved =
                    dialog->grab().save(QStringLiteral(ORVANTO_BINARY_DIR "/msgbox-yes-no.png"));
                dialog->done(6);
            });
        });
        const std::string question =
            ToCp1250(
                QString::fromUtf8("Biztosan törölni szeretné ezt a mentett beállítást: Gyors ?"))
                .value();
        QCOMPARE(ShowMsgBox(question, "Orvanto", true, 4), 6);
        QVERIFY(saved);
    }
};

QTEST_MAIN(DocScreenshots)
#include "doc_screenshots.moc"
