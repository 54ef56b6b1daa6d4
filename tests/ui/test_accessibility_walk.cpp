// What a screen reader finds: a walk through Qt's accessibility interface of
// the main window, the actions menu, a message and a question of the program's
// own dialog, and the standard error report. For every control and text a user
// can see, the table gives its role, name, state (focused, checked, disabled)
// and, for controls that hold one, its value; every reported rectangle lies
// within a pixel of what is drawn. Nothing visible is left out of the tables
// and nothing in them is missing from the tree.

#include "support/form_fixture.h"
#include "ui/msgbox/active_form.h"
#include "ui/msgbox/mb.h"
#include "ui/msgbox/message_box_error_reporter.h"
#include "ui/msgbox/msg_box_message_dialog.h"
#include "ui/widgets/fonts.h"
#include "ui/widgets/shown_text.h"

#include <QAccessible>
#include <QAction>
#include <QApplication>
#include <QDialog>
#include <QMenu>
#include <QPointer>
#include <QTimer>
#include <functional>
#include <map>

using namespace orv;
using namespace orv::test;
using namespace Qt::StringLiterals;

namespace {

using Role = QAccessible::Role;

enum StateFlag : unsigned { Focused = 1, Checked = 2, Disabled = 4 };

// One thing a user can see, as assistive technology reports it. key: the
// object's name, or the accessible name for an object without one. value:
// nullptr where the object holds no value.
struct Seen {
    QString key;
    Role role;
    QString name;
    const char* value = nullptr;
    unsigned state = 0;
};

QString U(const char* utf8) {
    return QString::fromUtf8(utf8);
}

// What the walk found at one node.
struct Found {
    QAccessibleInterface* node;
    QRect drawn; // where the object is drawn, in global coordinates
};

QRect GlobalGeometry(const QWidget& w) {
    return {w.mapToGlobal(QPoint(0, 0)), w.size()};
}

// Where an object is drawn: a widget's own rectangle, a menu item's place in
// its menu.
QRect DrawnRect(QAccessibleInterface* node) {
    QObject* object = node->object();
    if (object && object->isWidgetType())
        return GlobalGeometry(*static_cast<QWidget*>(object));
    if (auto* action = qobject_cast<QAction*>(object)) {
        if (QAccessibleInterface* parent = node->parent()) {
            if (auto* menu = qobject_cast<QMenu*>(parent->object())) {
                const QRect local = menu->actionGeometry(action);
                return {menu->mapToGlobal(local.topLeft()), local.size()};
            }
        }
    }
    return {};
}

QString KeyOf(QAccessibleInterface* node) {
    const QString objectName = node->object() ? node->object()->objectName() : QString();
    return objectName.isEmpty() ? node->text(QAccessible::Name) : objectName;
}

// Every node below root (root itself included) that is not reported
// invisible; an invisible node's children are not visited.
void Walk(QAccessibleInterface* node, std::map<QString, Found>& found, QStringList& twice) {
    if (!node || node->state().invisible)
        return;
    const QString key = KeyOf(node);
    if (!found.emplace(key, Found{node, DrawnRect(node)}).second)
        twice << key;
    for (int i = 0; i < node->childCount(); ++i)
        Walk(node->child(i), found, twice);
}

QString ValueOf(QAccessibleInterface* node) {
    if (QAccessibleValueInterface* value = node->valueInterface())
        return value->currentValue().toString();
    return node->text(QAccessible::Value);
}

unsigned StateOf(QAccessibleInterface* node) {
    const QAccessible::State s = node->state();
    return (s.focused ? Focused : 0u) | (s.checked ? Checked : 0u) | (s.disabled ? Disabled : 0u);
}

bool WithinAPixel(const QRect& a, const QRect& b) {
    return std::abs(a.left() - b.left()) <= 1 && std::abs(a.top() - b.top()) <= 1 &&
           std::abs(a.right() - b.right()) <= 1 && std::abs(a.bottom() - b.bottom()) <= 1;
}

QString Describe(const QRect& r) {
    return QStringLiteral("(%1,%2 %3x%4)").arg(r.x()).arg(r.y()).arg(r.width()).arg(r.height());
}

// Walks the tree from root and compares it with the table.
void CheckWalk(QAccessibleInterface* root, const std::vector<Seen>& table) {
    QVERIFY(root);
    std::map<QString, Found> found;
    QStringList twice;
    Walk(root, found, twice);
    QVERIFY2(twice.isEmpty(), qPrintable(u"reported more than once: "_s + twice.join(u", "_s)));

    QStringList expectedKeys;
    for (const Seen& seen : table)
        expectedKeys << seen.key;
    QStringList foundKeys;
    for (const auto& [key, node] : found)
        foundKeys << key;
    expectedKeys.sort();
    QCOMPARE(foundKeys, expectedKeys);

    for (const Seen& seen : table) {
        const Found& at = found.at(seen.key);
        QAccessibleInterface* node = at.node;
        const QByteArray where = seen.key.toUtf8();
        QVERIFY2(node->role() == seen.role,
                 qPrintable(QStringLiteral("%1: role 0x%2, expected 0x%3")
                                .arg(seen.key)
                                .arg(int(node->role()), 0, 16)
                                .arg(int(seen.role), 0, 16)));
        QVERIFY2(node->text(QAccessible::Name) == seen.name,
                 qPrintable(seen.key + u": named \""_s + node->text(QAccessible::Name) + u"\""_s));
        if (seen.value)
            QVERIFY2(ValueOf(node) == QString::fromUtf8(seen.value),
                     qPrintable(seen.key + u": value \""_s + ValueOf(node) + u"\""_s));
        QVERIFY2(StateOf(node) == seen.state,
                 qPrintable(
                     seen.key +
                     QStringLiteral(": state %1, expected %2").arg(StateOf(node)).arg(seen.state)));
        QVERIFY2(at.drawn.isValid(), where.constData());
        QVERIFY2(WithinAPixel(node->rect(), at.drawn),
                 qPrintable(seen.key + u": reports "_s + Describe(node->rect()) + u", drawn at "_s +
                            Describe(at.drawn)));
    }
}

// The main window just after start, with the shipped Hungarian texts.
std::vector<Seen> MainWindowAtStart() {
    const QString link = U("Frissítés letöltése");
    return {
        {u"MetronomForm"_s, Role::Window, u"Orvanto v2011.8.30.0"_s},
        {u"Label1"_s, Role::StaticText, U("Mentett ütembeállítások:")},
        {u"MuveletLabel"_s, Role::Link, U("Műveletek")},
        {u"UpdateBrowser"_s, Role::Client, {}},
        {u"Panel4"_s, Role::Client, {}},
        {u"HangLabel"_s, Role::StaticText, U("Hangerő:")},
        {u"UtemLabel"_s, Role::StaticText, U("Ütemmutató:")},
        {u"TempoLabel"_s, Role::StaticText, U("Tempó:")},
        {u"Label13"_s, Role::StaticText, u"Swing:"_s},
        {u"UtemBeall"_s, Role::SpinBox, U("Ütemmutató:"), "3"},
        {u"Up"_s, Role::Button, u"Increase"_s},
        {u"Down"_s, Role::Button, u"Decrease"_s},
        {u"TempoBeall"_s, Role::Slider, U("Tempó:"), "120"},
        {u"HangBeall"_s, Role::Slider, U("Hangerő:"), "30"},
        {u"TempoEdit"_s, Role::EditableText, U("Tempó:"), "120"},
        {u"SwingCheck"_s, Role::CheckBox, u"Swing:"_s},
        {u"UtemEdit"_s, Role::EditableText, U("Ütemmutató:"), "3/4"},
        {u"Panel1"_s, Role::Client, {}},
        {u"Image1"_s, Role::Client, u"Orvanto"_s},
        {u"Label2"_s, Role::StaticText, u"Grave: 30 - 40"_s},
        {u"Label3"_s, Role::StaticText, u"Largo: 42 - 66"_s},
        {u"Label5"_s, Role::StaticText, u"Adagio: 58 - 97"_s},
        {u"Label6"_s, Role::StaticText, u"Lento: 52 - 108"_s},
        {u"Label7"_s, Role::StaticText, u"Antante: 56 - 88"_s},
        {u"Label8"_s, Role::StaticText, u"Moderato: 66 - 126"_s},
        {u"Label9"_s, Role::StaticText, u"Allegro: 84 - 144"_s},
        {u"Label10"_s, Role::StaticText, u"Presto: 100 - 152"_s},
        {u"Bevel1"_s, Role::Client, {}},
        {u"Label11"_s, Role::StaticText, U("Gyakori tempójelzések a zenében")},
        {u"Panel2"_s, Role::Client, {}},
        {u"UtemSav"_s, Role::ProgressBar, U("Ütemmutató:"), "0"},
        {u"MentesLista"_s, Role::List, U("Mentett ütembeállítások:"), nullptr, Focused},
        {u"Panel6"_s, Role::Client, {}},
        {u"Label12"_s, Role::StaticText, U("Név:")},
        {u"MentesLabel"_s, Role::Link, U("Mentés")},
        {u"Label4"_s, Role::StaticText, U("Jelenlegi ütembeállítás mentése:")},
        {u"MentesEdit"_s, Role::EditableText, U("Név:"), ""},
        {u"Panel5"_s, Role::Client, {}},
        {u"Label14"_s, Role::StaticText, U("Mérje meg egy hallott zenemű tempóját!")},
        {u"Label15"_s, Role::StaticText,
         U("Kattintson négyszer a jobb oldali gombra a zene ütemében.")},
        {u"MessungsButton"_s, Role::Button, U("Tempómérés")},
        {u"Panel3"_s, Role::Client, {}},
        {u"RegLabel"_s, Role::StaticText, U("Orvanto metronóm – Copyright © 2011 Quillant")},
        {u"NyelvLabel"_s, Role::Link, link},
    };
}

void Change(std::vector<Seen>& table, const QString& key, const std::function<void(Seen&)>& edit) {
    for (Seen& seen : table) {
        if (seen.key == key)
            edit(seen);
    }
}

// Runs check on the modal dialog once it is shown (after the Tab presses
// it queues for its default button), then closes it.
void WhenShown(std::function<void(QDialog&)> check) {
    QTimer::singleShot(0, [check] {
        QTimer::singleShot(0, [check] {
            QPointer<QDialog> dialog = qobject_cast<QDialog*>(QApplication::activeModalWidget());
            QVERIFY2(dialog, "no dialog is shown");
            check(*dialog);
            if (dialog)
                dialog->done(0);
        });
    });
}

std::string Text(const FormFixture& f, int n) {
    return std::string(f.form->texts().Text(n));
}

} // namespace

class AccessibilityWalkTest : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void initTestCase() {
        QVERIFY2(LoadProgramFonts(), "the window is laid out in Tahoma (Debian's fonts-wine)");
        TrackActiveForm();
    }

    void theMainWindowAtStart() {
        FormFixture f;
        f.show();
        f.form->activateWindow();
        QVERIFY(QTest::qWaitForWindowActive(f.form.get()));
        CheckWalk(QAccessible::queryAccessibleInterface(f.form.get()), MainWindowAtStart());
    }

    // Swing on, tempo 90, two beats played, the focus in the tempo field and
    // the update check under way, started by the link's press action (the
    // link disabled, showing UI text 26).
    void theMainWindowAtWork() {
        FormFixture f;
        f.show();
        f.form->activateWindow();
        QVERIFY(QTest::qWaitForWindowActive(f.form.get()));
        f.form->SetSwingChecked(true);
        f.form->SetTempoPosition(90);
        f.clock.advance(2 * 666);
        f.control("TempoEdit")->setFocus();
        // A screen reader clicks the update link with the link's press action.
        QWidget* link = f.control("NyelvLabel");
        QAccessibleActionInterface* press =
            QAccessible::queryAccessibleInterface(link)->actionInterface();
        QVERIFY(press);
        QCOMPARE(press->actionNames(), QStringList{QAccessibleActionInterface::pressAction()});
        press->doAction(QAccessibleActionInterface::pressAction());
        QTRY_VERIFY(!link->isEnabled());

        std::vector<Seen> table = MainWindowAtStart();
        Change(table, u"SwingCheck"_s, [](Seen& s) { s.state = Checked; });
        Change(table, u"TempoBeall"_s, [](Seen& s) { s.value = "90"; });
        Change(table, u"TempoEdit"_s, [](Seen& s) {
            s.value = "90";
            s.state = Focused;
        });
        Change(table, u"UtemSav"_s, [](Seen& s) { s.value = "1"; });
        Change(table, u"MentesLista"_s, [](Seen& s) { s.state = 0; });
        Change(table, u"NyelvLabel"_s, [](Seen& s) {
            s.name = U("Frissítés keresése...");
            s.state = Disabled;
        });
        CheckWalk(QAccessible::queryAccessibleInterface(f.form.get()), table);
    }

    void theActionsMenu() {
        FormFixture f;
        f.show();
        auto* menu = f.control<QMenu>("ImpExPopup");
        QTest::mouseClick(f.control("MuveletLabel"), Qt::LeftButton);
        QTRY_VERIFY(menu->isVisible());
        CheckWalk(QAccessible::queryAccessibleInterface(menu),
                  {
                      {u"ImpExPopup"_s, Role::PopupMenu, {}},
                      {u"TorlesMenu"_s, Role::MenuItem, U("Kijelölt ütembeállítás törlése (Del)")},
                      {u"N1"_s, Role::Separator, {}, nullptr, Disabled},
                      {u"KimentMenu"_s, Role::MenuItem, U("Ütembeállítások kimentése")},
                      {u"BetoltMenu"_s, Role::MenuItem, U("Ütembeállítások betöltése")},
                  });
        menu->close();
    }

    // The program's own dialog over the main window, with the window's
    // settings: a message (UI text 16) and a question (UI text 21).
    void theMessageDialog_data() {
        QTest::addColumn<int>("text");
        QTest::addColumn<int>("style");
        QTest::addColumn<QStringList>("buttons");
        QTest::newRow("message") << 16 << 0 << QStringList{u"Rendben"_s};
        QTest::newRow("question") << 21 << 4 << QStringList{u"Igen"_s, u"Nem"_s};
    }
    void theMessageDialog() {
        QFETCH(int, text);
        QFETCH(int, style);
        QFETCH(QStringList, buttons);
        FormFixture f;
        f.show();
        f.form->activateWindow();
        QVERIFY(QTest::qWaitForWindowActive(f.form.get()));
        const QString shown = ShownText(Text(f, text));
        bool checked = false;
        WhenShown([&](QDialog& dialog) {
            QAccessibleInterface* window = QAccessible::queryAccessibleInterface(&dialog);
            QCOMPARE(window->text(QAccessible::Description), shown);
            std::vector<Seen> table = {
                {u"MsgBox"_s, Role::Dialog, u"Orvanto"_s},
                {u"Frame"_s, Role::Border, {}},
                {u"Text"_s, Role::StaticText, shown},
            };
            for (qsizetype i = 0; i < buttons.size(); ++i)
                table.push_back({buttons[i], Role::Button, buttons[i], nullptr,
                                 i == 0 ? unsigned{Focused} : 0u});
            CheckWalk(window, table);
            checked = true;
        });
        MsgBoxMessageDialog dialogs;
        dialogs.show(Text(f, text), Text(f, 25), style);
        QVERIFY(checked);
    }

    void theErrorReport() {
        FormFixture f;
        f.show();
        f.form->activateWindow();
        QVERIFY(QTest::qWaitForWindowActive(f.form.get()));
        bool checked = false;
        WhenShown([&](QDialog& dialog) {
            // The button box reports the focus of the button it holds.
            CheckWalk(
                QAccessible::queryAccessibleInterface(&dialog),
                {
                    {u"ErrorReport"_s, Role::AlertMessage, u"Orvanto"_s,
                     "List index out of bounds (48)."},
                    {u"qt_msgboxex_icon_label"_s, Role::Graphic, {}},
                    {u"qt_msgbox_label"_s, Role::StaticText, u"List index out of bounds (48)."_s},
                    {u"qt_msgbox_buttonbox"_s, Role::Grouping, {}, nullptr, Focused},
                    {u"OK"_s, Role::Button, u"OK"_s, nullptr, Focused},
                });
            checked = true;
        });
        MessageBoxErrorReporter errors;
        errors.report("List index out of bounds (48)");
        QVERIFY(checked);
    }
};

QTEST_MAIN(AccessibilityWalkTest)
#include "test_accessibility_walk.moc"
