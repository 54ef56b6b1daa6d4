// The message dialog under the offscreen platform: real widgets, real key and
// mouse events, the program's own fonts, a recording sound layer.

#include "platform/text_codec.h"
#include "support/recording_msg_sound.h"
#include "support/virtual_clock.h"
#include "ui/msgbox/active_form.h"
#include "ui/msgbox/mb.h"
#include "ui/msgbox/message_box_error_reporter.h"
#include "ui/msgbox/msg_box_dialog.h"
#include "ui/msgbox/msg_box_style.h"
#include "ui/msgbox/msg_box_text.h"
#include "ui/widgets/fonts.h"
#include "ui/widgets/shown_text.h"

#include <QAccessible>
#include <QApplication>
#include <QBitmap>
#include <QLabel>
#include <QMessageBox>
#include <QPointer>
#include <QScreen>
#include <QTest>
#include <QTimer>
#include <QWindow>
#include <functional>

using namespace orv;
using namespace Qt::StringLiterals;

namespace {

using DialogAction = std::function<void(MsgBoxDialog&)>;

// Runs action on the dialog on top once the next modal loop runs, that is once
// a dialog is shown and has handled the Tab presses it queued for itself. A
// dialog that the action left open (a check failed half way) is closed with
// -1, so that a failure never hangs the run.
void WhenShown(DialogAction action) {
    // Queued before the dialog queues its Tab presses, so queued once more to
    // come after them.
    QTimer::singleShot(0, [action] {
        QTimer::singleShot(0, [action] {
            // The guarded pointer becomes null if the action leads to the dialog being destroyed,
            // so the check after the action never touches a dead object.
            QPointer<MsgBoxDialog> dialog =
                qobject_cast<MsgBoxDialog*>(QApplication::activeModalWidget());
            // A failed check here returns from this lambda only, so the action is never run on a
            // null dialog.
            QVERIFY2(dialog, "no message dialog is shown");
            action(*dialog);
            // An action that answered the dialog has left it hidden, so done(-1) is skipped and
            // the button's own result is what the caller gets.
            if (dialog && dialog->isVisible())
                dialog->done(-1);
        });
    });
}

// The key goes to the native window and not to a chosen widget, so focus, access keys and the
// Escape handling decide what it does, as they do for a user.
void Press(MsgBoxDialog& dialog, QKeyCombination key) {
    QTest::keyClick(dialog.windowHandle(), key.key(), key.keyboardModifiers());
}

// Closes the dialog on top with the given keys.
void AnswerWith(QList<QKeyCombination> keys) {
    // The keys are sent in order with no check between them. A test that must prove the dialog
    // survives a key has to use WhenShown and check for itself, as keys() does.
    WhenShown([keys](MsgBoxDialog& dialog) {
        for (const QKeyCombination key : keys)
            Press(dialog, key);
    });
}

// Gives the top left corner that centres size in area. The halves are cut to whole pixels: a
// dialog 183 wide in an area 500 wide starts (500 - 183) / 2 = 158 from the left edge. Expected
// positions must round the same way as the dialog does.
QPoint CentredIn(const QRect& area, QSize size) {
    return area.topLeft() +
           QPoint((area.width() - size.width()) / 2, (area.height() - size.height()) / 2);
}

// Shows a standard form without its beep. The caption is not empty, so the title does not depend
// on which form is active.
int ShowSilent(const std::string& text, std::int32_t style) {
    return ShowMsgBox(text, "Orvanto", true, style);
}

// Shows the custom form: one button for each caption, answering 11 for the first, 12 for the
// second and so on. Captions are 8-bit Windows-1250 text, so those with accents have to go through
// Cp1250 first. An empty soundName plays nothing; a name given is played although the form is
// shown as silent.
int ShowCustom(const std::string& text, const std::vector<std::string>& captions,
               std::uint8_t defaultButton = 0, const QPixmap* picture = nullptr,
               const std::string& soundName = {}) {
    return BuildMsgBox(text, "Orvanto", soundName, 0, picture, &captions, nullptr, true,
                       TPosition::poScreenCenter, false, false, QColor(Qt::lightGray),
                       defaultButton);
}

// Turns program text into the byte type used by the data columns, so that settings can be compared
// byte for byte with a literal.
QByteArray Bytes(const std::string& text) {
    return QByteArray::fromStdString(text);
}

// Source literals are UTF-8 while the dialog takes Windows-1250, so expected and given texts
// differ in bytes. A literal must hold only characters that Windows-1250 has, because value()
// expects the conversion to have succeeded.
std::string Cp1250(const char* utf8) {
    return ToCp1250(QString::fromUtf8(utf8)).value();
}

// One line 300 wide and 13 high in the dialog's font (Tahoma 11 px, whose
// digits are 6 px wide); the dialog's figures below are for such a text.
const std::string WideText(50, '0');
// One line 60 wide and 13 high.
const std::string ShortText(10, '0');

// The list of top-level widgets includes hidden ones, so a dialog that was closed but not
// destroyed is found as well.
bool AnyMessageDialog() {
    for (QWidget* widget : QApplication::topLevelWidgets()) {
        if (qobject_cast<MsgBoxDialog*>(widget))
            return true;
    }
    return false;
}

// A widget's place on the screen, as assistive technology should report it.
QRect GlobalGeometry(const QWidget& widget) {
    // The corner is mapped through the widget's parents, which makes this work for the dialog
    // itself and for its children alike.
    return QRect(widget.mapToGlobal(QPoint(0, 0)), widget.size());
}

// The settings the main window gives the dialog when it is first shown, with
// the shipped Hungarian texts.
void UseProgramSettings() {
    // Only these three captions are set; the others stay empty and take their defaults when a
    // standard dialog opens. The settings are globals, which init() resets before the next test.
    MsgBoxOkCaption = "Rendben";
    MsgBoxYesCaption = "Igen";
    MsgBoxNoCaption = "Nem";
    MsgBoxButtonWidth = ProgramMsgBoxButtonWidth;
}

} // namespace

// Each test queues what to do with the dialog first and only then calls the blocking show
// function, whose modal loop runs the queued action. Swapping the two would leave the call waiting
// for an answer. A slot ending in _data supplies the rows for the slot of the same name, and
// init() and cleanup() run around each row.
class TestMb : public QObject {
    Q_OBJECT

private:
    // Registered by address for the whole run, so it must stay alive until cleanupTestCase() has
    // taken it out again.
    RecordingMsgSound sound_;

private Q_SLOTS:
    void initTestCase() {
        // Checked first because the pixel figures below hold for one font only. A failure in this
        // slot makes Qt Test skip the test functions, which is clearer than a row of wrong
        // positions.
        QVERIFY2(LoadProgramFonts(), "the layout figures are for Tahoma (Debian's fonts-wine)");
        SetMsgSound(&sound_);
        TrackActiveForm();
    }
    // The sound layer is a member of this object, so the registered pointer is cleared before the
    // object goes away.
    void cleanupTestCase() { SetMsgSound(nullptr); }

    // Message box settings, recorded sounds and the active window outlive a single test, so they
    // are put back before each data row. A test may therefore change the settings without
    // restoring them.
    void init() {
        ResetMsgBoxSettings();
        sound_.played.clear();
        sound_.failing = false;
        QApplication::setActiveWindow(nullptr);
    }

    // Checks after each row that the show functions have destroyed their dialogs and not merely
    // hidden them.
    void cleanup() { QVERIFY(!AnyMessageDialog()); }

    // The defaultButton column counts from 1, and letters holds one letter for each button in
    // display order, such as "ync" for Yes, No, Cancel.
    void decodesStyleInOrder_data() {
        QTest::addColumn<int>("style");
        QTest::addColumn<bool>("foreground");
        QTest::addColumn<int>("defaultButton");
        QTest::addColumn<int>("icon");
        QTest::addColumn<QString>("letters");
        QTest::newRow("OK") << 0 << false << 1 << 0 << u"o"_s;
        QTest::newRow("retry/cancel") << 5 << false << 1 << 0 << u"rc"_s;
        QTest::newRow("hand icon") << 0x10 << false << 1 << 0x10 << u"o"_s;
        // Here 0x10123 splits into 0x10000 for the foreground flag, 0x100 for the second button as
        // default, 0x20 for the icon and 3 for the button set.
        QTest::newRow("all parts") << 0x10123 << true << 2 << 0x20 << u"ync"_s;
        // Decoding keeps button 4 although this form has one button. Bringing the number into
        // range is left to the dialog, which the wrapping rows of keys_data() cover.
        QTest::newRow("button 4, information") << 0x340 << false << 4 << 0x40 << u"o"_s;
        QTest::newRow("button 4, hand, retry") << 0x315 << false << 4 << 0x10 << u"rc"_s;
        QTest::newRow("foreground only") << 0x10000 << true << 1 << 0 << u"o"_s;
    }
    void decodesStyleInOrder() {
        QFETCH(int, style);
        const std::optional<MsgBoxStyle> decoded = DecodeMsgBoxStyle(style);
        QVERIFY(decoded);
        QTEST(decoded->setForeground, "foreground");
        QTEST(decoded->defaultButton, "defaultButton");
        QTEST(static_cast<int>(decoded->icon), "icon");
        // The length is passed along with the pointer, so the letters need no terminating zero.
        QTEST(QString::fromLatin1(decoded->letters.data(),
                                  static_cast<qsizetype>(decoded->letters.size())),
              "letters");
    }

    void undecodableStyleShowsNothing_data() {
        QTest::addColumn<int>("style");
        // The lowest digit picks the button set, and only 0 to 5 name one.
        for (int style = 6; style <= 15; ++style)
            QTest::addRow("%d", style) << style;
        // Each value has a part that cannot be decoded: an icon digit above 4, a default button
        // digit above 3, or bits outside the known parts. 0x10006 shows that a valid foreground
        // flag does not rescue a bad button set.
        for (const int style : {0x50, 0x400, 0x1000, 0x20000, 0x10006, -1})
            QTest::addRow("0x%x", static_cast<unsigned>(style)) << style;
    }
    void undecodableStyleShowsNothing() {
        QFETCH(int, style);
        // Were a dialog shown, this would close it and fail the test.
        QTimer closer;
        // A zero timer fires only when an event loop runs, and a refused style starts none. Being
        // a local object, the timer is destroyed unfired at the end of the test and cannot close
        // the dialog of a later one, which a static single shot could.
        closer.setSingleShot(true);
        connect(&closer, &QTimer::timeout, [] {
            if (auto* dialog = qobject_cast<MsgBoxDialog*>(QApplication::activeModalWidget())) {
                // 99 differs from the expected 0, so the comparison of the result fails too if a
                // dialog did open.
                dialog->done(99);
                QFAIL("a dialog was shown");
            }
        });
        closer.start(0);
        // The call is not silent, so the empty list of sounds below also proves that the style is
        // rejected before any beep is played.
        QCOMPARE(ShowMsgBox("Text", "Orvanto", false, style), 0);
        QCOMPARE(sound_.played, QStringList());
    }

    // The dialog's figures, with the program's settings (buttons 86 wide) and
    // texts measured in the dialog's own font.
    void layout_data() {
        // An empty custom list selects the standard form, an invalid picture size means no
        // picture, a button height of 0 keeps the default height, and a null icon rectangle means
        // that no icon control is expected. Positions are relative to the dialog.
        QTest::addColumn<QByteArray>("text");
        QTest::addColumn<int>("style");
        QTest::addColumn<QStringList>("custom");
        QTest::addColumn<QSize>("picture");
        QTest::addColumn<int>("buttonHeight");
        QTest::addColumn<QSize>("textSize");
        QTest::addColumn<QRect>("icon");
        QTest::addColumn<QPoint>("textAt");
        QTest::addColumn<QList<QPoint>>("buttons");
        QTest::addColumn<QSize>("client");

        const QByteArray wide = QByteArray::fromStdString(WideText);
        const QByteArray shortText = QByteArray::fromStdString(ShortText);
        // The breaks are mixed on purpose: "\r\n" and a lone "\r" each count as one line break,
        // giving three lines of 13, that is 39 pixels.
        const QByteArray threeLines = shortText + "\r\n" + shortText + "\r" + shortText;
        const QStringList standard;
        // A default QSize is (-1, -1) and so not valid, which is what layout() tests for. A size
        // of (0, 0) would count as a picture.
        const QSize noPicture;
        // The text is centred on an area 32 high that starts at 18: 18 + 16 - 6 = 28. The button
        // starts 12 below the text, 28 + 13 + 12 = 53, and its middle, 125 + 43 = 168, is the
        // middle of the text, 18 + 150.
        QTest::newRow("OK, text 300 wide")
            << wide << 0 << standard << noPicture << 0 << QSize(300, 13) << QRect()
            << QPoint(18, 28) << QList<QPoint>{{125, 53}} << QSize(342, 90);
        // Two buttons of 86 with a gap of 12 take 184. Starting at 76, their middle is 76 + 92 =
        // 168, again the middle of the text.
        QTest::newRow("Yes/No, text 300 wide")
            << wide << 4 << standard << noPicture << 0 << QSize(300, 13) << QRect()
            << QPoint(18, 28) << QList<QPoint>{{76, 53}, {174, 53}} << QSize(342, 90);
        // The buttons are wider than the text here. Centring them on it would give 48 - 92 = -44,
        // so they start at the left margin of 18 and the client width follows from the buttons.
        QTest::newRow("Yes/No, short text")
            << shortText << 4 << standard << noPicture << 0 << QSize(60, 13) << QRect()
            << QPoint(18, 28) << QList<QPoint>{{18, 53}, {116, 53}} << QSize(214, 90);
        // The icon moves the text to 66, and the buttons follow the text and not the whole dialog:
        // 124 + 92 = 216 = 66 + 150.
        QTest::newRow("Yes/No with question icon")
            << wide << 0x24 << standard << noPicture << 0 << QSize(300, 13) << QRect(18, 18, 32, 32)
            << QPoint(66, 28) << QList<QPoint>{{124, 53}, {222, 53}} << QSize(390, 90);
        // With 39 pixels the text is higher than the 32 of the icon area, so it starts at the top
        // margin and pushes the button down to 18 + 39 + 12 = 69.
        QTest::newRow("three lines, as high as the icon area")
            << threeLines << 0 << standard << noPicture << 0 << QSize(60, 39) << QRect()
            << QPoint(18, 18) << QList<QPoint>{{18, 69}} << QSize(116, 106);
        // The button is 30 high and the dialog ends 12 below it, 53 + 30 + 12 = 95. The same
        // spacing in the 90 high dialogs gives the default button height of 25.
        QTest::newRow("taller buttons keep the spacing")
            << shortText << 0 << standard << noPicture << 30 << QSize(60, 13) << QRect()
            << QPoint(18, 28) << QList<QPoint>{{18, 53}} << QSize(116, 95);
        // Three buttons step by 98 from 21. Here the gap after the last button counts as width as
        // well: 3 * 98 = 294, and 168 - 147 = 21, where the bare buttons and gaps would give 27.
        QTest::newRow("three custom buttons in one row")
            << wide << 0 << QStringList{u"Egy"_s, u"Kettő"_s, u"Három"_s} << noPicture << 0
            << QSize(300, 13) << QRect() << QPoint(18, 28)
            << QList<QPoint>{{21, 53}, {119, 53}, {217, 53}} << QSize(342, 90);
        // Four buttons are split two and two. A row is 25 + 12 = 37 below the one before it, so
        // the second row is at 90 and the dialog grows from 90 to 127.
        QTest::newRow("four custom buttons in two rows")
            << shortText << 0 << QStringList{u"1"_s, u"2"_s, u"3"_s, u"4"_s} << noPicture << 0
            << QSize(60, 13) << QRect() << QPoint(18, 28)
            << QList<QPoint>{{18, 53}, {116, 53}, {18, 90}, {116, 90}} << QSize(214, 127);
        // Ten buttons fill rows of four, four and two, at 53, 90 and 127. The last row stays
        // left-aligned under the others.
        QTest::newRow("ten custom buttons, four a row")
            << shortText << 0 << QStringList{u"1"_s, u"2"_s, u"3"_s, u"4"_s, u"5"_s,
                                             u"6"_s, u"7"_s, u"8"_s, u"9"_s, u"10"_s}
            << noPicture << 0 << QSize(60, 13) << QRect() << QPoint(18, 28)
            << QList<QPoint>{{18, 53},  {116, 53}, {214, 53}, {312, 53}, {18, 90},
                             {116, 90}, {214, 90}, {312, 90}, {18, 127}, {116, 127}}
            << QSize(422, 164);
        // The picture takes the place of the 32 high icon area, so the text is centred on 16
        // pixels, 18 + 8 - 6 = 20, and the button moves up to 20 + 13 + 12 = 45.
        QTest::newRow("small picture moves in")
            << shortText << 0 << QStringList{u"OK"_s} << QSize(16, 16) << 0 << QSize(60, 13)
            << QRect(18, 18, 16, 16) << QPoint(50, 20) << QList<QPoint>{{37, 45}} << QSize(135, 82);
        // The text is centred beside the picture, 26 + 24 - 6 = 44, and the button still starts 12
        // below the text, at 69, although the picture reaches down to 74.
        QTest::newRow("large picture")
            << shortText << 0 << QStringList{u"OK"_s} << QSize(48, 48) << 0 << QSize(60, 13)
            << QRect(26, 26, 48, 48) << QPoint(98, 44) << QList<QPoint>{{85, 69}}
            << QSize(183, 106);
    }
    void layout() {
        QFETCH(QByteArray, text);
        QFETCH(int, style);
        QFETCH(QStringList, custom);
        QFETCH(QSize, picture);
        QFETCH(int, buttonHeight);
        UseProgramSettings();
        MsgBoxButtonHeight = buttonHeight;

        // QFETCH reads the current row by name, so it works in the queued lambda as well: the
        // lambda runs while this test function is still waiting in the show call.
        WhenShown([](MsgBoxDialog& dialog) {
            QFETCH(QSize, textSize);
            QFETCH(QRect, icon);
            QFETCH(QPoint, textAt);
            QFETCH(QList<QPoint>, buttons);
            QFETCH(QSize, client);
            auto* label = dialog.findChild<MsgBoxText*>();
            QCOMPARE(label->size(), textSize);
            auto* iconControl = dialog.findChild<QLabel*>(QStringLiteral("Icon"));
            // A missing icon control is read as a null rectangle, so rows without an icon also
            // check that no control was made.
            QCOMPARE(iconControl ? iconControl->geometry() : QRect(), icon);
            QCOMPARE(label->pos(), textAt);
            QList<QPoint> placed;
            for (MsgBoxButton* button : dialog.buttons()) {
                placed.append(button->pos());
                QCOMPARE(button->width(), 86);
            }
            QCOMPARE(placed, buttons);
            QCOMPARE(dialog.size(), client);
            // The frame keeps 3 pixels free on every side: a client of 342 by 90 has a frame of
            // 336 by 84.
            QCOMPARE(dialog.findChild<QFrame*>(QStringLiteral("Frame"))->geometry(),
                     QRect(3, 3, client.width() - 6, client.height() - 6));
            dialog.buttons().front()->click();
        });
        if (custom.isEmpty()) {
            // The first button's result depends on the style, so only a shown and answered dialog
            // is asked for here. Zero would mean that nothing was shown.
            QVERIFY(ShowSilent(text.toStdString(), style) != 0);
            return;
        }
        std::vector<std::string> captions;
        for (const QString& caption : custom)
            captions.push_back(ToCp1250(caption).value());
        // The image is built in either case but handed over only if the row has a picture; 1 by 1
        // merely keeps the pixmap valid. It has to live until the show call returns because it is
        // passed by pointer.
        QPixmap image(picture.isValid() ? picture : QSize(1, 1));
        image.fill(Qt::darkGreen);
        QCOMPARE(ShowCustom(text.toStdString(), captions, 0, picture.isValid() ? &image : nullptr),
                 11);
    }

    // Keys as the user presses them on the shown dialog, with the captions'
    // defaults ("&Ja", "&Nei", "&OK", ...) for the access keys.
    void keys_data() {
        // The focused column is an index from 0. Results are the Windows dialog codes: 1 OK, 2
        // Cancel, 3 Abort, 4 Retry, 5 Ignore, 6 Yes, 7 No.
        QTest::addColumn<int>("style");
        QTest::addColumn<int>("focused");
        QTest::addColumn<QList<QKeyCombination>>("keys");
        QTest::addColumn<int>("result");
        using K = QList<QKeyCombination>;
        QTest::newRow("OK: Enter") << 0 << 0 << K{Qt::Key_Return} << 1;
        QTest::newRow("OK: keypad Enter") << 0 << 0 << K{Qt::Key_Enter} << 1;
        QTest::newRow("OK: Space") << 0 << 0 << K{Qt::Key_Space} << 1;
        // Rows with an ignored key send a second key that does answer. Its result shows that the
        // first key neither closed the dialog nor chose a button.
        QTest::newRow("OK: Escape is ignored") << 0 << 0 << K{Qt::Key_Escape, Qt::Key_Return} << 1;
        QTest::newRow("Yes/No: Enter") << 4 << 0 << K{Qt::Key_Return} << 6;
        QTest::newRow("Yes/No: Escape") << 4 << 0 << K{Qt::Key_Escape} << 7;
        QTest::newRow("Yes/No: Tab, Space") << 4 << 0 << K{Qt::Key_Tab, Qt::Key_Space} << 7;
        // With both No and Cancel present Escape answers 7 and not 2, so No takes precedence.
        QTest::newRow("Yes/No/Cancel: Escape is No") << 3 << 0 << K{Qt::Key_Escape} << 7;
        QTest::newRow("OK/Cancel: Escape") << 1 << 0 << K{Qt::Key_Escape} << 2;
        QTest::newRow("Abort/Retry/Ignore: Escape is ignored")
            << 2 << 0 << K{Qt::Key_Escape, Qt::Key_Return} << 3;
        QTest::newRow("Shift+Escape is ignored")
            << 4 << 0 << K{Qt::ShiftModifier | Qt::Key_Escape, Qt::Key_Return} << 6;
        // The digit 0x100 means the second button, which is index 1.
        QTest::newRow("0x104: No focused") << 0x104 << 1 << K{Qt::Key_Return} << 7;
        // The digit 0x300 asks for button 4 of 2. It wraps round: (4 - 1) % 2 = 1, the No button.
        QTest::newRow("0x304: wraps to No") << 0x304 << 1 << K{Qt::Key_Return} << 7;
        QTest::newRow("0x203: Cancel focused") << 0x203 << 2 << K{Qt::Key_Return} << 2;
        // Button 4 of 3 wraps to (4 - 1) % 3 = 0, the first button.
        QTest::newRow("0x302: wraps to Abort") << 0x302 << 0 << K{Qt::Key_Space} << 3;
        QTest::newRow("access key n") << 4 << 0 << K{Qt::Key_N} << 7;
        QTest::newRow("access key J, any case") << 4 << 0 << K{Qt::ShiftModifier | Qt::Key_J} << 6;
        // No is focused here, so the answer 6 can only come from the access key and not from the
        // default button.
        QTest::newRow("Alt and access key") << 0x104 << 1 << K{Qt::AltModifier | Qt::Key_J} << 6;
        QTest::newRow("access key a: Abort") << 2 << 0 << K{Qt::Key_A} << 3;
        QTest::newRow("a key no caption marks") << 4 << 0 << K{Qt::Key_X, Qt::Key_N} << 7;
        // With Ctrl held the letter is no access key. If it were, the result would be 7 for No and
        // not the 6 that Enter gives.
        QTest::newRow("Ctrl and access key")
            << 4 << 0 << K{Qt::ControlModifier | Qt::Key_N, Qt::Key_Return} << 6;
    }
    void keys() {
        QFETCH(int, style);
        WhenShown([](MsgBoxDialog& dialog) {
            QFETCH(int, focused);
            QFETCH(QList<QKeyCombination>, keys);
            // The button is cast to the base class because QCOMPARE wants both sides to be of the
            // same type.
            QCOMPARE(dialog.focusWidget(),
                     static_cast<QWidget*>(dialog.buttons()[static_cast<std::size_t>(focused)]));
            QVERIFY(dialog.buttons()[static_cast<std::size_t>(focused)]->isDefault());
            for (const QKeyCombination key : keys) {
                // Tested before each key, so a key that should be ignored but closes the dialog
                // fails at once and the keys after it are not sent.
                QVERIFY(dialog.isVisible());
                Press(dialog, key);
            }
        });
        QTEST(ShowSilent("Text", style), "result");
    }

    void clickReturnsTheButtonsResult() {
        // Style 2 shows Abort, Retry, Ignore, so index 1 is Retry with result 4. The click lands
        // in the middle of the button, the default place for mouseClick.
        WhenShown(
            [](MsgBoxDialog& dialog) { QTest::mouseClick(dialog.buttons()[1], Qt::LeftButton); });
        QCOMPARE(ShowSilent("Text", 2), 4);
        WhenShown(
            [](MsgBoxDialog& dialog) { QTest::mouseClick(dialog.buttons()[0], Qt::LeftButton); });
        QCOMPARE(ShowSilent("Text", 0), 1);
    }

    void customDefaultButton_data() {
        QTest::addColumn<int>("defaultButton");
        QTest::addColumn<int>("result");
        QTest::newRow("0: the first") << 0 << 11;
        QTest::newRow("1: the first") << 1 << 11;
        QTest::newRow("3: the third") << 3 << 13;
        // The default button counts from 1 and wraps like the standard one: (5 - 1) % 3 = 1, the
        // second button, which answers 12. A 0 means the first button too.
        QTest::newRow("5 of 3: wraps to the second") << 5 << 12;
    }
    void customDefaultButton() {
        QFETCH(int, defaultButton);
        AnswerWith({Qt::Key_Return});
        QTEST(ShowCustom("Text", {"&Egy", Cp1250("&Kettő"), Cp1250("&Három")},
                         static_cast<std::uint8_t>(defaultButton)),
              "result");
    }

    void customButtonsEscapeAndAccessKeys() {
        // Custom buttons have no cancelling answer, so Escape leaves the dialog open and H then
        // picks the third caption. Had Escape closed it, the result could not be 13.
        AnswerWith({Qt::Key_Escape, Qt::Key_H});
        QCOMPARE(ShowCustom("Text", {"&Egy", Cp1250("&Kettő"), Cp1250("&Három")}), 13);
    }

    void customButtonsTakeGlyphsFromImageList() {
        const std::vector<std::string> captions{"Egy", Cp1250("Kettő")};
        QPixmap red(16, 16);
        red.fill(Qt::red);
        // The list is shorter than the captions on purpose. Images go to buttons by index, and a
        // button past the end of the list gets no icon but keeps its own result.
        const std::vector<QPixmap> images{red};
        WhenShown([](MsgBoxDialog& dialog) {
            QVERIFY(!dialog.buttons()[0]->icon().isNull());
            // One pixel from the middle of the glyph is enough to recognise the picture, as the
            // source is filled with a single colour.
            QCOMPARE(dialog.buttons()[0]->icon().pixmap(16, 16).toImage().pixelColor(8, 8),
                     QColor(Qt::red));
            QVERIFY(dialog.buttons()[1]->icon().isNull());
            QCOMPARE(dialog.buttons()[1]->modalResult(), 12);
            dialog.buttons()[1]->click();
        });
        QCOMPARE(BuildMsgBox("Text", "Orvanto", {}, 0, nullptr, &captions, &images, true,
                             TPosition::poScreenCenter, false, false, QColor(Qt::white), 0),
                 12);
    }

    void emptyCaptionsTakeTheirDefaultsAndKeepThem() {
        // The only caption set here. The others are empty after init(), so the test can tell a
        // kept setting from a filled one.
        MsgBoxYesCaption = "Igen";
        WhenShown([](MsgBoxDialog& dialog) {
            QStringList captions;
            for (MsgBoxButton* button : dialog.buttons())
                captions.append(button->text());
            QCOMPARE(captions, (QStringList{u"Igen"_s, u"&Nei"_s, u"&Avbryt"_s}));
            dialog.buttons()[1]->click();
        });
        QCOMPARE(ShowSilent("Text", 3), 7);
        // Opening one standard dialog has filled all the empty captions, also those of buttons it
        // did not show, and has left the one already set alone.
        QCOMPARE(Bytes(MsgBoxYesCaption), "Igen");
        QCOMPARE(Bytes(MsgBoxNoCaption), "&Nei");
        QCOMPARE(Bytes(MsgBoxCancelCaption), "&Avbryt");
        QCOMPARE(Bytes(MsgBoxOkCaption), "&OK");
        // The default holds the byte F8, which is ř in Windows-1250, so the dialog opened below
        // shows that letter. The escape ends before the k because k is no hexadecimal digit.
        QCOMPARE(Bytes(MsgBoxRetryCaption), "&Nytt fors\xF8k");
        QCOMPARE(Bytes(MsgBoxAbortCaption), "&Avbryt");
        QCOMPARE(Bytes(MsgBoxIgnoreCaption), "Ignorere");

        // The stored default is a caption like any other: 8-bit Windows-1250.
        WhenShown([](MsgBoxDialog& dialog) {
            QCOMPARE(dialog.buttons()[0]->text(), QString::fromUtf8("&Nytt forsřk"));
            dialog.buttons()[1]->click();
        });
        QCOMPARE(ShowSilent("Text", 5), 2);
    }

    void customCaptionsLeaveTheSettingsEmpty() {
        AnswerWith({Qt::Key_Return});
        // The custom form takes its captions from the list alone, so unlike the standard form it
        // does not write defaults into the settings.
        QCOMPARE(ShowCustom("Text", {"Egy"}), 11);
        QVERIFY(MsgBoxYesCaption.empty());
        QVERIFY(MsgBoxOkCaption.empty());
    }

    void beepsOfTheStandardForm_data() {
        QTest::addColumn<int>("style");
        QTest::addColumn<bool>("silent");
        QTest::addColumn<QStringList>("played");
        // The beep follows the icon part of the style only: 0x24 beeps 0x20 and 0x41 beeps 0x40.
        // Without an icon there is still a beep, 0x0, unless the call is silent.
        QTest::newRow("no icon") << 0 << false << QStringList{u"beep 0x0"_s};
        QTest::newRow("no icon, silent") << 4 << true << QStringList{};
        QTest::newRow("hand") << 0x10 << false << QStringList{u"beep 0x10"_s};
        QTest::newRow("question") << 0x24 << false << QStringList{u"beep 0x20"_s};
        QTest::newRow("exclamation") << 0x30 << false << QStringList{u"beep 0x30"_s};
        QTest::newRow("asterisk") << 0x41 << false << QStringList{u"beep 0x40"_s};
        QTest::newRow("asterisk, silent") << 0x41 << true << QStringList{};
    }
    void beepsOfTheStandardForm() {
        QFETCH(int, style);
        QFETCH(bool, silent);
        AnswerWith({Qt::Key_Return});
        // Enter picks the default button, whose result differs between the styles, so only a
        // non-zero answer is checked.
        QVERIFY(ShowMsgBox("Text", "Orvanto", silent, style) != 0);
        QTEST(sound_.played, "played");
    }

    void customFormPlaysItsSoundEvenWhenSilent() {
        AnswerWith({Qt::Key_Return});
        // ShowCustom passes the silent flag, yet the named sound is played: the flag does not
        // reach sounds given by name. The lower case name also shows that case does not matter.
        QCOMPARE(ShowCustom("Text", {"OK"}, 0, nullptr, "mb_iconquestion"), 11);
        QCOMPARE(sound_.played, QStringList{u"beep 0x20"_s});
    }

    void playMsgSound_data() {
        QTest::addColumn<QByteArray>("name");
        QTest::addColumn<QStringList>("played");
        QTest::newRow("empty") << QByteArray() << QStringList{};
        QTest::newRow("information")
            << QByteArray("MB_ICONINFORMATION") << QStringList{u"beep 0x40"_s};
        QTest::newRow("exclamation, any case")
            << QByteArray("mb_IconExclamation") << QStringList{u"beep 0x30"_s};
        QTest::newRow("question") << QByteArray("MB_ICONQUESTION") << QStringList{u"beep 0x20"_s};
        QTest::newRow("error") << QByteArray("MB_ICONERROR") << QStringList{u"beep 0x10"_s};
        QTest::newRow("beep") << QByteArray("Beep") << QStringList{u"beep 0x0"_s};
        QTest::newRow("0") << QByteArray("0") << QStringList{u"beep 0x0"_s};
        // The number is passed on as it is: 65535 is 0xffff.
        QTest::newRow("65535") << QByteArray("65535") << QStringList{u"beep 0xffff"_s};
        // Only the exact text "0" is the number zero. "00" matches no beep name and so is looked
        // up as a resource.
        QTest::newRow("00 is a name") << QByteArray("00") << QStringList{u"resource 00"_s};
        QTest::newRow("not a beep name")
            << QByteArray("MB_ICONHAND") << QStringList{u"resource MB_ICONHAND"_s};
        QTest::newRow("bare name") << QByteArray("ding") << QStringList{u"resource ding"_s};
        // A name with a path separator is played as a file, and backslashes are turned into
        // slashes first. A bare name like "ding" goes to the resources.
        QTest::newRow("Windows path")
            << QByteArray("media\\ding.wav") << QStringList{u"file media/ding.wav"_s};
        // Names are Windows-1250 text too: the byte E1 becomes á in the file name.
        QTest::newRow("path") << QByteArray("/usr/share/sounds/\xE1.oga")
                              << QStringList{u"file /usr/share/sounds/á.oga"_s};
    }
    void playMsgSound() {
        QFETCH(QByteArray, name);
        PlayMsgSound(name.toStdString());
        QTEST(sound_.played, "played");
    }

    void anErrorWhileBuildingGivesZero() {
        sound_.failing = true;
        // Not silent, so that the failing sound layer is reached. No answer is queued for either
        // call, because the error ends them before a modal loop starts.
        QCOMPARE(ShowMsgBox("Text", "Orvanto", false, 0x24), 0);
        QCOMPARE(ShowCustom("Text", {"OK"}, 0, nullptr, "BEEP"), 0);
    }

    // The standard error report: error icon, the application's title, the
    // text with its full stop, plain text, over the active form.
    void theErrorReportShowsTheErrorWithTheApplicationTitle() {
        QWidget form;
        form.show();
        QApplication::setActiveWindow(&form);
        QString seen;
        // WhenShown cannot be used because it looks for a MsgBoxDialog and this is a QMessageBox.
        // Capturing by reference is fine, since the report blocks until the box has been accepted.
        QTimer::singleShot(0, [&] {
            auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
            QVERIFY2(box, "no error report is shown");
            QCOMPARE(box->icon(), QMessageBox::Critical);
            QCOMPARE(box->windowTitle(), QStringLiteral("Orvanto"));
            QCOMPARE(box->textFormat(), Qt::PlainText);
            QCOMPARE(box->parentWidget(), &form);
            seen = box->text();
            box->accept();
        });
        MessageBoxErrorReporter().report(Cp1250("List index out of bounds (48) <b>ő</b>"));
        // A full stop is added to the text, and the tags come through as written because the box
        // shows plain text.
        QCOMPARE(seen, QString::fromUtf8("List index out of bounds (48) <b>ő</b>."));
    }

    // A list without captions is not the same as no list: it gives 0 and does not fall back to the
    // standard form.
    void emptyCustomListShowsNothing() { QCOMPARE(ShowCustom("Text", {}), 0); }

    // The active form is the form of the program activated last, also while
    // the program is in the background (another application active).
    void activeFormGivesTitleColorAndPlace_data() {
        QTest::addColumn<bool>("background");
        QTest::newRow("program in front") << false;
        QTest::newRow("program in the background") << true;
    }
    void activeFormGivesTitleColorAndPlace() {
        QFETCH(bool, background);
        QWidget form;
        form.setWindowTitle(QStringLiteral("Orvanto v2011.8.30.0"));
        QPalette palette = form.palette();
        palette.setColor(QPalette::Window, QColor(0xFF, 0xFF, 0xE0));
        form.setPalette(palette);
        form.setGeometry(100, 120, 500, 300);
        form.show();
        QApplication::setActiveWindow(&form);
        // Clearing the active window stands for another application being in front. The form must
        // still be found as the one activated last.
        if (background)
            QApplication::setActiveWindow(nullptr);
        WhenShown([&form](MsgBoxDialog& dialog) {
            QCOMPARE(dialog.windowTitle(), QStringLiteral("Orvanto v2011.8.30.0"));
            QCOMPARE(dialog.palette().color(QPalette::Window), QColor(0xFF, 0xFF, 0xE0));
            QCOMPARE(dialog.parentWidget(), &form);
            // The dialog is centred on the form with its window frame included, not on the client
            // area alone.
            QCOMPARE(dialog.pos(), CentredIn(form.frameGeometry(), dialog.size()));
            dialog.buttons().front()->click();
        });
        QCOMPARE(ShowMsgBox("Text", "", true, 0), 1);

        // A caption given is shown as it stands, "[*]" and markup included.
        WhenShown([](MsgBoxDialog& dialog) {
            // The title is read from the native window because Qt treats "[*]" in a widget's title
            // as the place of its modified mark. Only the native title shows what the user sees.
            QCOMPARE(dialog.windowHandle()->title(), QString::fromUtf8("Ütem [*] <b>"));
            dialog.buttons().front()->click();
        });
        QCOMPARE(ShowMsgBox("Text", Cp1250("Ütem [*] <b>"), true, 0), 1);
    }

    // A "[*]" in the form's title reaches an uncaptioned message as it stands.
    void anEmptyCaptionTakesTheTitleAsTheFormShowsIt() {
        QWidget form;
        // Set through SetShownTitle because a plain setWindowTitle would treat the "[*]" as Qt's
        // placeholder and not show it.
        SetShownTitle(form, QStringLiteral("Tempo [*] v1"));
        form.show();
        QApplication::setActiveWindow(&form);
        WhenShown([](MsgBoxDialog& dialog) {
            QCOMPARE(dialog.windowHandle()->title(), QStringLiteral("Tempo [*] v1"));
            dialog.buttons().front()->click();
        });
        QCOMPARE(ShowMsgBox("Text", "", true, 0), 1);
    }

    void noActiveFormGivesButtonFaceAndDesktopCentre() {
        WhenShown([](MsgBoxDialog& dialog) {
            QCOMPARE(dialog.windowTitle(), QString());
            // With no form to copy from, the window takes the button colour of the application's
            // palette. The centre is that of the whole desktop across its screens, not of one
            // screen.
            QCOMPARE(dialog.palette().color(QPalette::Window),
                     QApplication::palette().color(QPalette::Button));
            QCOMPARE(dialog.parentWidget(), nullptr);
            QCOMPARE(dialog.pos(),
                     CentredIn(QGuiApplication::primaryScreen()->virtualGeometry(), dialog.size()));
            dialog.buttons().front()->click();
        });
        QCOMPARE(ShowMsgBox("Text", "", true, 0), 1);
    }

    void windowHasOnlyATitleAndCannotBeClosed() {
        WhenShown([](MsgBoxDialog& dialog) {
            const Qt::WindowFlags flags = dialog.windowFlags();
            QVERIFY(flags & Qt::CustomizeWindowHint);
            QVERIFY(flags & Qt::WindowTitleHint);
            QVERIFY(!(flags & (Qt::WindowCloseButtonHint | Qt::WindowMinimizeButtonHint |
                               Qt::WindowMaximizeButtonHint | Qt::WindowContextHelpButtonHint)));
            QVERIFY(!(flags & Qt::WindowStaysOnTopHint));
            // Equal minimum and maximum sizes are what makes the window impossible to resize.
            QCOMPARE(dialog.minimumSize(), dialog.maximumSize());
            QCOMPARE(dialog.windowModality(), Qt::ApplicationModal);
            // The close request is refused and the dialog stays open. The Escape that follows
            // still answers No, so refusing a close does not block the dialog's own keys.
            QVERIFY(!dialog.close());
            QVERIFY(dialog.isVisible());
            Press(dialog, Qt::Key_Escape);
        });
        QCOMPARE(ShowSilent("Text", 4), 7);
    }

    void windowSettings() {
        QWidget form;
        form.show();
        QApplication::setActiveWindow(&form);
        // This setting outranks the active form: the dialog gets no parent although a form is
        // active. The topmost hint below comes from it as well, as the call passes false for its
        // own parameter.
        MsgBoxTopmostNoOwner = true;
        MsgBoxAlphaBlend = true;
        // The value runs from 0 to 255, so 51 gives an opacity of 51 / 255 = 0.2.
        MsgBoxAlphaBlendValue = 51;
        MsgBoxTransparentColor = true;
        // The same colour is given to the dialog as its window colour in the call below. That
        // match is what cuts the background out of the mask.
        MsgBoxTransparentColorValue = QColor(0x12, 0x34, 0x56);
        WhenShown([](MsgBoxDialog& dialog) {
            QCOMPARE(dialog.parentWidget(), nullptr);
            QVERIFY(dialog.windowFlags() & Qt::WindowStaysOnTopHint);
            QCOMPARE(dialog.windowOpacity(), 0.2);
            // The window's own color is see-through, its button is not.
            QVERIFY(!dialog.mask().contains(QPoint(1, 1)));
            QVERIFY(dialog.mask().contains(dialog.buttons().front()->geometry().center()));
            dialog.buttons().front()->click();
        });
        QCOMPARE(BuildMsgBox("Text", "Orvanto", {}, 0, nullptr, nullptr, nullptr, true,
                             TPosition::poOwnerFormCenter, false, false, QColor(0x12, 0x34, 0x56),
                             0),
                 1);
    }

    void fontsFromTheSettings() {
        QFont buttonFont = TahomaFont(13, true);
        QFont textFont = TahomaFont(22);
        // The settings hold pointers to these local fonts, so the fonts must outlive the show
        // call. The next init() resets the settings before another dialog is built.
        MsgBoxButtonFont = &buttonFont;
        MsgBoxTextFont = &textFont;
        WhenShown([&](MsgBoxDialog& dialog) {
            QCOMPARE(dialog.buttons().front()->font(), buttonFont);
            auto* label = dialog.findChild<MsgBoxText*>();
            QCOMPARE(label->font(), textFont);
            // The expected width is measured and not written as a number, which ties the label to
            // the font from the settings and not to the usual one of 11 pixels.
            QCOMPARE(label->width(),
                     QFontMetrics(textFont).horizontalAdvance(QString::fromStdString(WideText)));
            dialog.buttons().front()->click();
        });
        QCOMPARE(ShowSilent(WideText, 0), 1);
    }

    void stayOnTopParameter() {
        WhenShown([](MsgBoxDialog& dialog) {
            QVERIFY(dialog.windowFlags() & Qt::WindowStaysOnTopHint);
            dialog.buttons().front()->click();
        });
        // The flag after the position is the one under test. The settings are at their reset
        // values here, so the topmost hint can come from nowhere else.
        QCOMPARE(BuildMsgBox("Text", "Orvanto", {}, 0, nullptr, nullptr, nullptr, true,
                             TPosition::poDesigned, true, false, QColor(Qt::white), 0),
                 1);
    }

    void foregroundFlagRestoresTheOwner_data() {
        QTest::addColumn<int>("style");
        QTest::addColumn<bool>("minimised");
        QTest::newRow("flag") << 0x10000 << false;
        QTest::newRow("no flag") << 0 << true;
    }
    void foregroundFlagRestoresTheOwner() {
        QFETCH(int, style);
        QWidget form;
        // The form starts minimised, so a restored form when the dialog is up can only be the work
        // of the foreground flag.
        form.showMinimized();
        QApplication::setActiveWindow(&form);
        WhenShown([&form](MsgBoxDialog& dialog) {
            // Checked while the dialog is open, because the owner must be restored by the time the
            // user sees the question.
            QTEST(form.isMinimized(), "minimised");
            dialog.buttons().front()->click();
        });
        QCOMPARE(ShowSilent("Text", style), 1);
    }

    // A tick that opens a message while a question is open: the message is a
    // dialog of its own, on top, and each call returns its own answer.
    void dialogOpenedInsideAnotherReturnsItsOwnResult() {
        UseProgramSettings();
        VirtualClock clock;
        std::unique_ptr<WindowTimer> timer = clock.createTimer(100);
        // No button answers -1, so the value shows whether the tick ran at all.
        int inner = -1;
        timer->setOnTimer([&] {
            // Switched off first, so that the timer cannot tick again while the message it opens
            // is waiting for its answer.
            timer->setEnabled(false);
            WhenShown([](MsgBoxDialog& message) {
                QCOMPARE(message.buttons().size(), std::size_t{2});
                Press(message, Qt::Key_Escape);
            });
            inner = ShowSilent("Message", 4);
        });
        timer->setEnabled(true);
        WhenShown([&](MsgBoxDialog& question) {
            // The tick runs inside this call, and with it the message's own nested modal loop. The
            // call returns only after the message has been answered, so inner can be checked right
            // away.
            clock.advance(100);
            QCOMPARE(inner, 7);
            QVERIFY(question.isVisible());
            // Once the message is gone the question must be the active modal dialog again, or its
            // keys would no longer reach it.
            QCOMPARE(QApplication::activeModalWidget(), static_cast<QWidget*>(&question));
            Press(question, Qt::Key_Return);
        });
        QCOMPARE(ShowSilent("Question", 4), 6);
        QCOMPARE(inner, 7);
    }

    // The dialog as a screen reader finds it: a dialog named with the caption
    // and described by the message; the message as static text named with the
    // text as drawn (plain text, lines kept, access-key marks removed), where
    // it is drawn; the buttons by their captions, the default one focused.
    void aScreenReaderReadsTheMessage_data() {
        QTest::addColumn<QByteArray>("text");
        QTest::addColumn<int>("style");
        QTest::addColumn<bool>("programCaptions");
        QTest::addColumn<QString>("spoken");
        QTest::addColumn<QStringList>("buttons");
        QTest::addColumn<int>("focused");
        QTest::newRow("message") << Bytes(Cp1250("Nincs kijelölt ütembeállítás!")) << 0 << true
                                 << u"Nincs kijelölt ütembeállítás!"_s << QStringList{u"Rendben"_s}
                                 << 0;
        QTest::newRow("Yes/No question")
            << Bytes(Cp1250("Felülírja a(z) \"Gyors\" beállítást?")) << 4 << true
            << u"Felülírja a(z) \"Gyors\" beállítást?"_s << QStringList{u"Igen"_s, u"Nem"_s} << 0;
        QTest::newRow("question with No as default")
            << QByteArray("Delete?") << 0x104 << true << u"Delete?"_s
            << QStringList{u"Igen"_s, u"Nem"_s} << 1;
        // The doubled mark becomes one "&", the single mark before "load" and the one at the end
        // vanish, and both kinds of line break become "\n". The tags stay, as the text is plain.
        QTest::newRow("lines, access keys and markup as drawn")
            << QByteArray("Save && &load\r\n<b>two</b>\rlines&") << 4 << false
            << u"Save & load\n<b>two</b>\nlines"_s << QStringList{u"Ja"_s, u"Nei"_s} << 0;
        // An empty message still has its static text element, with an empty name.
        QTest::newRow("empty text")
            << QByteArray() << 0 << false << QString() << QStringList{u"OK"_s} << 0;
    }
    void aScreenReaderReadsTheMessage() {
        QFETCH(QByteArray, text);
        QFETCH(int, style);
        QFETCH(bool, programCaptions);
        if (programCaptions)
            UseProgramSettings();
        WhenShown([](MsgBoxDialog& dialog) {
            QFETCH(QString, spoken);
            QFETCH(QStringList, buttons);
            QFETCH(int, focused);
            QAccessibleInterface* window = QAccessible::queryAccessibleInterface(&dialog);
            QVERIFY(window);
            QCOMPARE(window->role(), QAccessible::Dialog);
            QCOMPARE(window->text(QAccessible::Name), QString::fromUtf8("Ütem [*] mentése"));
            QCOMPARE(window->text(QAccessible::Description), spoken);
            QCOMPARE(window->rect(), GlobalGeometry(dialog));

            auto* label = dialog.findChild<MsgBoxText*>();
            QStringList texts;
            QStringList buttonNames;
            for (int i = 0; i < window->childCount(); ++i) {
                QAccessibleInterface* child = window->child(i);
                // Making sure that the object is a widget is what permits the static cast on the
                // next line.
                QVERIFY(child && child->object()->isWidgetType());
                const auto* widget = static_cast<QWidget*>(child->object());
                const QAccessible::State state = child->state();
                QVERIFY2(!state.invisible && !state.offscreen,
                         qPrintable(child->text(QAccessible::Name)));
                QCOMPARE(child->rect(), GlobalGeometry(*widget));
                QCOMPARE(child->parent(), window);
                // Children with other roles, such as decoration, get only the checks above and are
                // not collected.
                if (child->role() == QAccessible::StaticText) {
                    QCOMPARE(child->object(), label);
                    QVERIFY(state.readOnly && !state.focusable && !state.focused);
                    texts << child->text(QAccessible::Name);
                } else if (child->role() == QAccessible::Button) {
                    // The number of names collected so far is the index of this button, so exactly
                    // the default button must report the focus. The name has to be added after
                    // this check.
                    QCOMPARE(state.focused, buttonNames.size() == focused);
                    buttonNames << child->text(QAccessible::Name);
                }
            }
            // Comparing whole lists also proves that the message is found once and not twice.
            QCOMPARE(texts, QStringList{spoken});
            QCOMPARE(buttonNames, buttons);
            // Where the text is drawn: the label's place in the dialog.
            QAccessibleInterface* read = QAccessible::queryAccessibleInterface(label);
            QCOMPARE(read->rect(), QRect(dialog.mapToGlobal(label->pos()), label->size()));
            QVERIFY(window->rect().contains(read->rect()));
            QCOMPARE(window->focusChild()->object(),
                     dialog.buttons().at(static_cast<std::size_t>(focused)));
            dialog.buttons().front()->click();
        });
        QVERIFY(ShowMsgBox(text.toStdString(), Cp1250("Ütem [*] mentése"), true, style) != 0);
    }
};

// Supplies main() with a QApplication, which widgets need. The generated moc code is included
// after the class because it refers to its definition, which exists only in this source file.
QTEST_MAIN(TestMb)
#include "test_mb.moc"
