// SPDX-License-Identifier: GPL-3.0-or-later
// SPDX-FileCopyrightText: 2026 Quillant <metronom@quillant.hu>

// The main window's layout at 96 dpi: every control's place, size, font and
// color of each control, the self-sizing rules, tab order and the actions menu.

#include "support/form_fixture.h"
#include "ui/widgets/caption_label.h"
#include "ui/widgets/fonts.h"

#include <QAccessible>
#include <QAction>
#include <QApplication>
#include <QCheckBox>
#include <QLabel>
#include <QLineEdit>
#include <QListView>
#include <QMenu>
#include <QScreen>
#include <QSlider>
#include <map>
#include <optional>

using namespace orv;
using namespace orv::test;

namespace {

// Compares the real main window with tables of expected geometry, fonts and colors, finding the
// controls by object name through FormFixture. Every test after initTestCase builds its own
// fixture, so none depends on what another did to a window. Some read the form as created, with
// its design captions; those that need visibility, focus or language texts call show() first. Two
// tests pass the fixture an edited copy of the language file to see how labels and their
// neighbours react to longer captions. All pixel values assume the 96 dpi and the fonts that
// initTestCase sets up.
constexpr int TextSized = -1;

// The box is relative to the named parent, as QWidget::geometry() reports it, so a control moved
// to another panel needs both fields changed.
struct Place {
    const char* name;
    const char* parent;
    QRect box; // width or height TextSized: follows the text
};

// Every placed control at creation, with the design captions.
const Place Design[] = {
    {"Label1", "MetronomForm", {480, 8, 233, 16}},
    {"MuveletLabel", "MetronomForm", {693, 9, 42, 13}},
    {"UpdateBrowser", "MetronomForm", {496, 150, 60, 54}},
    {"Panel4", "MetronomForm", {0, 0, 473, 273}},
    {"Panel1", "MetronomForm", {0, 0, 473, 169}},
    {"MentesLista", "MetronomForm", {479, 28, 257, 214}},
    {"Panel6", "MetronomForm", {479, 250, 257, 81}},
    {"NyelvLista", "MetronomForm", {656, 72, 49, 97}},
    {"Panel5", "MetronomForm", {0, 263, 473, 58}},
    {"Panel3", "MetronomForm", {0, 312, 473, 25}},
    {"HangLabel", "Panel4", {247, 236, 91, 16}},
    {"UtemLabel", "Panel4", {16, 236, 38, 16}},
    {"TempoLabel", "Panel4", {200, 173, 47, 16}},
    {"Label13", "Panel4", {168, 236, 49, 16}},
    {"UtemBeall", "Panel4", {120, 233, 17, 25}},
    {"TempoBeall", "Panel4", {8, 192, 457, 33}},
    {"HangBeall", "Panel4", {344, 232, 121, 25}},
    {"TempoEdit", "Panel4", {256, 173, 28, 18}},
    {"SwingCheck", "Panel4", {224, 236, 17, 17}},
    {"UtemEdit", "Panel4", {80, 235, 44, 20}},
    {"Image1", "Panel1", {16, 16, 121, 137}},
    {"Label2", "Panel1", {160, 56, 83, 16}},
    {"Label3", "Panel1", {160, 80, 82, 16}},
    {"Label5", "Panel1", {160, 104, 89, 16}},
    {"Label6", "Panel1", {160, 128, 88, 16}},
    {"Label7", "Panel1", {296, 56, 94, 16}},
    {"Label8", "Panel1", {296, 80, 111, 16}},
    {"Label9", "Panel1", {296, 104, 97, 16}},
    {"Label10", "Panel1", {296, 128, 100, 16}},
    {"Bevel1", "Panel1", {16, 16, 121, 137}},
    {"Label11", "Panel1", {160, 19, 230, 16}},
    {"Panel2", "Panel1", {446, 16, 17, 137}},
    {"RegLista", "Panel1", {290, 70, 121, 97}},
    {"UtemSav", "Panel2", {0, 0, 17, 137}},
    {"Label12", "Panel6", {0, 39, 53, 13}},
    {"MentesLabel", "Panel6", {220, 60, 28, 13}},
    {"Label4", "Panel6", {7, 9, 180, 16}},
    {"MentesEdit", "Panel6", {48, 36, 201, 21}},
    {"Label14", "Panel5", {8, 8, 305, 13}},
    {"Label15", "Panel5", {8, 27, 317, 13}},
    {"MessungsButton", "Panel5", {344, 8, 119, 35}},
    {"RegLabel", "Panel3", {134, 6, 329, 13}},
    {"NyelvLabel", "Panel3", {14, 6, 100, 13}},
};

// Ties a control to a font role; the role's size, weight, underline and color are in the table
// inside fontsAndColors().
struct Styled {
    const char* name;
    FontRole font;
};

// Every role in the table of fontsAndColors() has at least one control here, but not every control
// is listed: Label3 and Label5 to Label9 are left out, so their fonts go unchecked.
const Styled Fonts[] = {
    {"Label1", FontRole::H},         {"MuveletLabel", FontRole::K}, {"HangLabel", FontRole::C},
    {"UtemLabel", FontRole::C},      {"TempoLabel", FontRole::C},   {"Label13", FontRole::C},
    {"TempoEdit", FontRole::E},      {"UtemEdit", FontRole::E},     {"Label2", FontRole::L},
    {"Label10", FontRole::L},        {"Label11", FontRole::H},      {"MentesLista", FontRole::G},
    {"Label12", FontRole::S},        {"MentesLabel", FontRole::K},  {"Label4", FontRole::H},
    {"MentesEdit", FontRole::W},     {"Label14", FontRole::B},      {"Label15", FontRole::W},
    {"MessungsButton", FontRole::W}, {"RegLabel", FontRole::S},     {"NyelvLabel", FontRole::K},
};

// Line edits and list views draw their text with the palette's Text color, so reading WindowText
// from them would test a color the user doesn't see. Everything else, the button included, is read
// from WindowText.
QColor TextColor(const QWidget* w) {
    const bool field = qobject_cast<const QLineEdit*>(w) || qobject_cast<const QListView*>(w);
    return w->palette().color(field ? QPalette::Text : QPalette::WindowText);
}

} // namespace

class MainWindowLayoutTest : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void initTestCase() {
        LoadProgramFonts();
        // A failure here makes Qt Test skip the remaining tests, which spares a long list of
        // misleading geometry errors on a screen with another scale. Rounding lets a value
        // slightly off 96 pass.
        QCOMPARE(qRound(QGuiApplication::primaryScreen()->logicalDotsPerInch()), 96);
    }

    void theWindow() {
        FormFixture f;
        QCOMPARE(f.form->objectName(), QStringLiteral("MetronomForm"));
        QCOMPARE(f.form->size(), QSize(744, 336));
        // Equal minimum and maximum sizes are what keep the user from resizing the window.
        QCOMPARE(f.form->minimumSize(), f.form->maximumSize());
        const Qt::WindowFlags flags = f.form->windowFlags();
        QVERIFY(flags & Qt::WindowCloseButtonHint);
        QVERIFY(!(flags & Qt::WindowMinimizeButtonHint));
        QVERIFY(!(flags & Qt::WindowMaximizeButtonHint));
        QVERIFY(!f.form->windowIcon().isNull());
    }

    void everyControlAtItsDesignPlace() {
        FormFixture f;
        for (const auto& p : Design) {
            QWidget* w = f.control(p.name);
            QVERIFY2(w, p.name);
            // The parent is checked first because the box means nothing in another parent's
            // coordinates.
            QCOMPARE(w->parentWidget()->objectName(), QString::fromLatin1(p.parent));
            const QRect expected = p.box;
            // Self-sizing labels measure their design text in our Tahoma within 3 px of the
            // design; not so the tap-tempo lines, whose "MS Sans Serif" Tahoma stands in
            // for, nor Label11, whose box is narrower than its own text at creation.
            auto* label = qobject_cast<CaptionLabel*>(w);
            // A self-sizing label's width comes from font metrics, so it gets a tolerance, while
            // its height, its top and the edge it is anchored to must match exactly.
            if (label && label->sizing() == CaptionLabel::Sizing::ToText) {
                const QByteArray name(p.name);
                if (name != "Label11" && name != "Label14" && name != "Label15")
                    QVERIFY2(std::abs(w->width() - expected.width()) <= 3,
                             qPrintable(QStringLiteral("%1 is %2 wide")
                                            .arg(QString::fromLatin1(p.name))
                                            .arg(w->width())));
                QCOMPARE(w->height(), expected.height());
                const bool rightAligned = label->alignment() & Qt::AlignRight;
                // The anchored edge is the right one for right-aligned labels. QRect::right() is x
                // + width - 1, so MuveletLabel at 693 with width 42 must end at 734, whatever its
                // measured width.
                QCOMPARE(rightAligned ? w->geometry().right() : w->x(),
                         rightAligned ? expected.right() : expected.x());
                QCOMPARE(w->y(), expected.y());
            } else {
                // Controls that don't size themselves to their text have no tolerance at all, in
                // position or in size.
                QCOMPARE(w->geometry(), expected);
            }
        }
    }

    // The window's font table, letter by letter: "MS Sans Serif" and Tahoma
    // both drawn with Tahoma; W and B take the window-text color.
    void fontsAndColors() {
        // An empty color means the role sets none of its own, so the control is expected to show
        // the application's window-text color.
        struct Letter {
            int pixels;
            bool bold;
            bool underline;
            std::optional<QColor> color;
        };
        const std::map<FontRole, Letter> table = {
            {FontRole::W, {11, false, false, std::nullopt}},
            {FontRole::B, {11, true, false, std::nullopt}},
            {FontRole::E, {13, true, false, QColor(0x80, 0x00, 0x00)}},
            {FontRole::H, {13, true, false, QColor(0x44, 0x44, 0x44)}},
            {FontRole::L, {13, false, false, QColor(0x44, 0x44, 0x44)}},
            {FontRole::C, {13, true, false, QColor(0x80, 0x00, 0x00)}},
            {FontRole::G, {13, false, false, QColor(0x80, 0x80, 0x80)}},
            {FontRole::K, {11, true, true, QColor(0x00, 0x40, 0x80)}},
            {FontRole::S, {11, false, false, QColor(0x44, 0x44, 0x44)}},
        };
        FormFixture f;
        // Taken from the running palette instead of a constant, so the test also holds under a
        // desktop theme with another text color.
        const QColor windowText = QGuiApplication::palette().color(QPalette::WindowText);
        for (const auto& s : Fonts) {
            const QWidget* w = f.control(s.name);
            // at() throws for a role missing from the table, so a new role used in Fonts needs a
            // row here too.
            const Letter& letter = table.at(s.font);
            const QString where = QString::fromLatin1(s.name);
            QCOMPARE(w->font().family(), QStringLiteral("Tahoma"));
            QVERIFY2(w->font().pixelSize() == letter.pixels, qPrintable(where));
            QVERIFY2(w->font().bold() == letter.bold, qPrintable(where));
            QVERIFY2(w->font().underline() == letter.underline, qPrintable(where));
            QVERIFY2(TextColor(w) == letter.color.value_or(windowText), qPrintable(where));
        }
        QCOMPARE(f.form->font().pixelSize(), 11);
        QCOMPARE(f.form->font().family(), QStringLiteral("Tahoma"));
    }

    void controlsAndTheirSettings() {
        FormFixture f;
        auto* tempo = f.control<QSlider>("TempoBeall");
        // Comparing tuples checks all settings in one step, but a failure doesn't tell which
        // member differs; the order is minimum, maximum, value, single step, page step, tick
        // interval, tick position.
        QCOMPARE(std::tuple(tempo->minimum(), tempo->maximum(), tempo->value(), tempo->singleStep(),
                            tempo->pageStep(), tempo->tickInterval(), tempo->tickPosition()),
                 std::tuple(20, 300, 120, 1, 5, 4, QSlider::TicksAbove));
        auto* volume = f.control<QSlider>("HangBeall");
        QCOMPARE(std::tuple(volume->minimum(), volume->maximum(), volume->value(),
                            volume->tickPosition()),
                 std::tuple(0, 60, 30, QSlider::NoTicks));
        QCOMPARE(f.control<QLineEdit>("TempoEdit")->text(), QStringLiteral("120"));
        // This is the text at creation, read before show(). The accessibility walk finds 3/4 in
        // the same field once the window is shown, so moving show() up would change what is
        // tested.
        QCOMPARE(f.control<QLineEdit>("UtemEdit")->text(), QStringLiteral("4/4"));
        QCOMPARE(f.control<QLabel>("Label13")->text(), QStringLiteral("Swing:"));
        QCOMPARE(f.control<QLabel>("Label2")->text(), QStringLiteral("Grave: 30 - 40"));
        QCOMPARE(f.control<QLabel>("Label7")->text(), QStringLiteral("Antante: 56 - 88"));
        QCOMPARE(f.control<QLabel>("MuveletLabel")->cursor().shape(), Qt::PointingHandCursor);
        QCOMPARE(f.control<QLabel>("NyelvLabel")->cursor().shape(), Qt::PointingHandCursor);
        f.show();
        // The window must be shown before this check: children of a hidden window report
        // themselves as not visible in any case, and the test would prove nothing.
        QVERIFY(!f.control("NyelvLista")->isVisible());
        QVERIFY(!f.control("RegLista")->isVisible());
        // The covered browser lies wholly beneath the list.
        QVERIFY(
            f.control("MentesLista")->geometry().contains(f.control("UpdateBrowser")->geometry()));
        // Qt stacks sibling widgets in the order of their parent's child list, later ones on top,
        // so the higher index means the list covers the browser.
        QVERIFY(f.form->children().indexOf(f.control("MentesLista")) >
                f.form->children().indexOf(f.control("UpdateBrowser")));
    }

    void theTimeSignatureFieldFollowsItsLabel() {
        // Find a caption 60 px wide in the label's font, then show it as UI text 2.
        const QFontMetrics metrics(ProgramFont(FontRole::C));
        // Tries 1 to 29 narrow letters followed by 0 to 9 wide ones, up to 290 candidates. Both
        // loops test caption.isEmpty(), so the first match ends the whole search.
        QString caption;
        for (int n = 1; n < 30 && caption.isEmpty(); ++n)
            for (int m = 0; m < 10 && caption.isEmpty(); ++m) {
                const QString candidate =
                    QString(n, QLatin1Char('i')) + QString(m, QLatin1Char('M'));
                // The width must be exactly 60, because the positions checked below are derived
                // from it to the pixel.
                if (metrics.horizontalAdvance(candidate) == 60)
                    caption = candidate;
            }
        // With a font in which no candidate fits, the test stops here instead of failing later on
        // positions.
        QVERIFY(!caption.isEmpty());
        QList<QByteArray> lines = ShippedLanguageFile().split('\n');
        // Splitting at the line feed leaves the carriage return on each line, so a replaced line
        // has to bring its own. Latin-1 is enough, as the caption holds only the letters i and M.
        lines[2] = caption.toLatin1() + '\r';
        FormFixture f(lines.join('\n'));
        f.show();
        QCOMPARE(f.control("UtemLabel")->geometry(), QRect(16, 236, 60, 16));
        // The label now covers x 16 to 75, so the field starts 9 px after its last pixel's right
        // side, at 76 + 9 = 85. The spin control follows 48 px after the field's start, at 133.
        // With the design caption they stand at 80 and 120.
        QCOMPARE(f.control("UtemEdit")->pos(), QPoint(85, 235));
        QCOMPARE(f.control("UtemBeall")->pos(), QPoint(133, 233));
    }

    void labelsGrowAsDesigned() {
        QList<QByteArray> lines = ShippedLanguageFile().split('\n');
        // The index is the number of the UI text: 7 is shown by MuveletLabel, 6 by MentesLabel and
        // 12 by Label1. The replacements are set before the fixture is built, since it receives
        // the joined file in its constructor.
        lines[7] = "A much longer actions caption\r";
        lines[6] = "Save it now please\r";
        lines[12] = "A saved-configurations heading far too long for its fixed box\r";
        FormFixture f(lines.join('\n'));
        f.show();
        // Right-aligned links grow leftwards, keeping their right edge.
        QCOMPARE(f.control("MuveletLabel")->geometry().right(), 734);
        // The right edge alone would also match a label that had not grown; a left edge below the
        // design's 693 shows that it did.
        QVERIFY(f.control("MuveletLabel")->x() < 693);
        // Measured inside Panel6: the design box starts at 220 and is 28 wide, so its last pixel
        // is 247.
        QCOMPARE(f.control("MentesLabel")->geometry().right(), 247);
        // A fixed-size label keeps its box and cuts the text off.
        QCOMPARE(f.control("Label1")->geometry(), QRect(480, 8, 233, 16));
    }

    void tabOrderAndFirstFocus() {
        FormFixture f;
        f.show();
        f.form->activateWindow();
        // Without an active window QApplication::focusWidget() returns null, so the check of the
        // first focus has to wait for activation.
        QVERIFY(QTest::qWaitForWindowActive(f.form.get()));
        QCOMPARE(QApplication::focusWidget(), f.control("MentesLista"));
        // The first name is repeated at the end, so the walk also proves that Tab returns from the
        // last control to the list.
        const char* order[] = {"MentesLista", "TempoBeall",     "TempoEdit",
                               "HangBeall",   "SwingCheck",     "UtemEdit",
                               "MentesEdit",  "MessungsButton", "MentesLista"};
        QWidget* w = f.control(order[0]);
        for (std::size_t i = 1; i < std::size(order); ++i) {
            w = w->nextInFocusChain();
            // The focus chain holds hidden widgets and widgets without a focus policy as well;
            // they are skipped so that only the stops a user could reach are compared.
            while (w->focusPolicy() == Qt::NoFocus || !w->isVisible())
                w = w->nextInFocusChain();
            QCOMPARE(w->objectName(), QString::fromLatin1(order[i]));
        }
        // The tab walk passes over these whether they are hidden or refuse focus; here the policy
        // itself is checked, so showing one later would not add a tab stop.
        for (const char* name : {"UtemBeall", "UtemSav", "Panel4", "NyelvLista", "UpdateBrowser"})
            QCOMPARE(f.control(name)->focusPolicy(), Qt::NoFocus);
    }

    void theActionsMenu() {
        FormFixture f;
        f.show();
        auto* menu = f.control<QMenu>("ImpExPopup");
        QStringList items;
        // Separators are written as a dash, so the comparison covers the grouping of the items as
        // well as their order.
        for (const QAction* a : menu->actions())
            items << (a->isSeparator() ? QStringLiteral("-") : a->objectName());
        QCOMPARE(items, (QStringList{QStringLiteral("TorlesMenu"), QStringLiteral("-"),
                                     QStringLiteral("KimentMenu"), QStringLiteral("BetoltMenu")}));
        QCOMPARE(menu->actions()[0]->text(),
                 QString::fromUtf8("Kijelölt ütembeállítás törlése (Del)"));
        QTest::mouseClick(f.control("MuveletLabel"), Qt::LeftButton);
        // Polls while events are processed, since the menu need not be open yet when the simulated
        // click returns.
        QTRY_VERIFY(menu->isVisible());
        menu->close();
    }

    void controlsCarryAccessibleNames() {
        FormFixture f;
        f.show();
        // Sliders, the bare check box and the edit field have no caption of their own, so the
        // expected names are the texts of the labels beside them.
        QCOMPARE(f.control("TempoBeall")->accessibleName(), QString::fromUtf8("Tempó:"));
        QCOMPARE(f.control("HangBeall")->accessibleName(), QString::fromUtf8("Hangerő:"));
        QCOMPARE(f.control("SwingCheck")->accessibleName(), QStringLiteral("Swing:"));
        QCOMPARE(f.control("UtemEdit")->accessibleName(), QString::fromUtf8("Ütemmutató:"));
    }

    // Assistive technology reports the swing box as the whole 17 x 17 square
    // that answers clicks, not the smaller box the style draws inside it.
    void theSwingBoxReportsTheSquareThatAnswersClicks() {
        FormFixture f;
        f.show();
        auto* swing = f.control<QCheckBox>("SwingCheck");
        QAccessibleInterface* box = QAccessible::queryAccessibleInterface(swing);
        QVERIFY(box);
        QCOMPARE(box->role(), QAccessible::CheckBox);
        QCOMPARE(box->text(QAccessible::Name), QStringLiteral("Swing:"));
        // Accessible rectangles are in screen coordinates, so the widget's origin has to be mapped
        // to the screen before the comparison.
        QCOMPARE(box->rect(), QRect(swing->mapToGlobal(QPoint(0, 0)), QSize(17, 17)));
        QVERIFY(box->state().checkable && !box->state().checked);
        // Every corner of the reported rectangle answers a click.
        const QRect reported = box->rect();
        bool checked = false;
        for (const QPoint corner : {reported.topLeft(), reported.topRight(), reported.bottomLeft(),
                                    reported.bottomRight()}) {
            // mouseClick() wants widget coordinates, so the corner is mapped back. The four
            // corners are (0,0), (16,0), (0,16) and (16,16), as the last pixel of a 17 px side is
            // 16.
            QTest::mouseClick(swing, Qt::LeftButton, {}, swing->mapFromGlobal(corner));
            // Mirrors the toggling: the four clicks must give on, off, on, off, so a corner that
            // ignores its click fails at once.
            checked = !checked;
            QCOMPARE(swing->isChecked(), checked);
            // The accessible state is asked for again after the click and must follow the widget.
            // It is a bit field, so the cast gives both sides of QCOMPARE the type bool.
            QCOMPARE(bool(box->state().checked), checked);
        }
    }

    // The separator of the actions menu is a plain line: no text to draw and
    // a separator to assistive technology.
    void theActionsMenuSeparatorIsAPlainLine() {
        FormFixture f;
        f.show();
        auto* menu = f.control<QMenu>("ImpExPopup");
        const QAction* separator = menu->actions().at(1);
        QCOMPARE(separator->objectName(), QStringLiteral("N1"));
        QVERIFY(separator->isSeparator());
        QCOMPARE(separator->text(), QString());
        // QAction derives its icon text from its text unless one is set, so both are checked to
        // rule out a caption reaching the line either way.
        QCOMPARE(separator->iconText(), QString());
        QAccessibleInterface* items = QAccessible::queryAccessibleInterface(menu);
        QVERIFY(items);
        // The three items and the separator are all reported, in the order of the menu's actions,
        // which is why child 1 is the line between them.
        QCOMPARE(items->childCount(), 4);
        QAccessibleInterface* line = items->child(1);
        QCOMPARE(line->role(), QAccessible::Separator);
        QCOMPARE(line->text(QAccessible::Name), QString());
    }
};

// The class is declared in a .cpp file with Q_OBJECT, so the generated moc file has to be included
// after it.
QTEST_MAIN(MainWindowLayoutTest)
#include "test_main_window_layout.moc"
