/*
 * Builds and runs modal message boxes, from a numeric style or from a caller's own button
 * captions, and plays their sounds. ShowMsgBox takes defaults from the active window and calls
 * BuildMsgBox, which wraps BuildAndShow and turns an exception into result 0. BuildAndShow creates
 * the controls first, figures the layout from their sizes, and only then places and runs the
 * dialog. Text and captions stay in Windows-1250 until they reach a widget. Sounds go through one
 * replaceable MsgSound.
 */
#include "mb.h"

#include "fonts.h"
#include "msg_box_dialog.h"
#include "msg_box_layout.h"
#include "msg_box_style.h"
#include "msg_box_text.h"
#include "msg_sound.h"
#include "text_codec.h"

#include <QApplication>
#include <QCoreApplication>
#include <QFrame>
#include <QKeyEvent>
#include <QLabel>
#include <QPixmap>
#include <QPointer>
#include <QScreen>
#include <QStyle>
#include <array>
#include <memory>
#include <optional>

namespace orv {
namespace {

// The size of the system's message icons, which the layout is figured for.
constexpr int StandardIconSize = 32;

MsgSound* chosenSound = nullptr;

MsgSound& Sound() {
    if (chosenSound)
        return *chosenSound;
    static CanberraMsgSound desktop;
    return desktop;
}

// A standard button: its letter in the style's button set, the setting that
// holds its caption and the caption's default, its result, whether Escape
// clicks it, and its stock glyph.
struct ButtonKind {
    char letter;
    std::string* caption;
    const char* defaultCaption;
    int modalResult;
    bool cancel;
    QStyle::StandardPixmap glyph;
};

// The table holds pointers to the caption settings, not copies, so a caption changed between two
// boxes shows in the next one. OK must stay first, because KindOf falls back to the front entry
// for an unknown letter.
const std::array<ButtonKind, 7>& ButtonKinds() {
    static const std::array<ButtonKind, 7> kinds = {{
        {'o', &MsgBoxOkCaption, "&OK", 1, false, QStyle::SP_DialogOkButton},
        {'c', &MsgBoxCancelCaption, "&Avbryt", 2, true, QStyle::SP_DialogCancelButton},
        {'a', &MsgBoxAbortCaption, "&Avbryt", 3, false, QStyle::SP_DialogAbortButton},
        {'r', &MsgBoxRetryCaption, "&Nytt fors\xF8k", 4, false, QStyle::SP_DialogRetryButton},
        {'i', &MsgBoxIgnoreCaption, "Ignorere", 5, false, QStyle::SP_DialogIgnoreButton},
        {'y', &MsgBoxYesCaption, "&Ja", 6, false, QStyle::SP_DialogYesButton},
        {'n', &MsgBoxNoCaption, "&Nei", 7, true, QStyle::SP_DialogNoButton},
    }};
    return kinds;
}

const ButtonKind& KindOf(char letter) {
    for (const ButtonKind& kind : ButtonKinds()) {
        if (kind.letter == letter)
            return kind;
    }
    return ButtonKinds().front();
}

// Writes the default into the setting itself, so it stays there after the box closes; a caption
// that is not empty is kept.
void FillEmptyCaptions() {
    for (const ButtonKind& kind : ButtonKinds()) {
        if (kind.caption->empty())
            *kind.caption = kind.defaultCaption;
    }
}

QStyle::StandardPixmap IconPixmap(int icon) {
    switch (icon) {
    case 0x10:
        return QStyle::SP_MessageBoxCritical;
    case 0x20:
        return QStyle::SP_MessageBoxQuestion;
    case 0x30:
        return QStyle::SP_MessageBoxWarning;
    default:
        return QStyle::SP_MessageBoxInformation;
    }
}

// Compares byte by byte once the lengths match. The casts keep a byte such as 0xF8 at 248; where
// char is signed it would otherwise widen from a negative number to a huge code point.
bool SameIgnoringCase(const std::string& a, const char* b) {
    const std::string_view other(b);
    if (a.size() != other.size())
        return false;
    for (std::size_t i = 0; i < a.size(); ++i) {
        if (QChar::toUpper(static_cast<unsigned char>(a[i])) !=
            QChar::toUpper(static_cast<unsigned char>(other[i])))
            return false;
    }
    return true;
}

// The dialog belongs to the call; its owner may still destroy it, with itself,
// while it is shown, so it is held by a guarded pointer.
struct OwnedDialog {
    QPointer<MsgBoxDialog> dialog;
    ~OwnedDialog() { delete dialog.data(); }
};

// Centring reads the dialog's size, so BuildAndShow calls this after setFixedSize. With no screen,
// or with poDefault, the dialog is not moved.
void Place(QWidget& dialog, TPosition position, QWidget* owner) {
    const QScreen* screen = QGuiApplication::primaryScreen();
    if (!screen || position == TPosition::poDefault)
        return;
    const QSize size = dialog.size();
    const auto centredIn = [&size](const QRect& area) {
        return area.topLeft() +
               QPoint((area.width() - size.width()) / 2, (area.height() - size.height()) / 2);
    };
    const QRect desktop = screen->virtualGeometry();
    switch (position) {
    case TPosition::poDefault:
        return;
    case TPosition::poDesigned:
        dialog.move(0, 0);
        return;
    case TPosition::poDesktopCenter:
        dialog.move(centredIn(desktop));
        return;
    case TPosition::poOwnerFormCenter:
        if (owner) {
            const QPoint at = centredIn(owner->frameGeometry());
            // Keeps the top left corner on the desktop. A dialog 300 wide over an owner 200 wide
            // at x 20 comes to 20 + (200 - 300) / 2 = -30, which becomes 0 on a desktop that
            // starts at 0. The right and bottom edges are not limited.
            dialog.move(std::max(at.x(), desktop.left()), std::max(at.y(), desktop.top()));
            return;
        }
        break;
    case TPosition::poScreenCenter:
        break;
    }
    dialog.move(centredIn(screen->geometry()));
}

// Brings the dialog's owner window up: restored when minimised, made the
// active window when it is not.
void ForceForeground(QWidget* owner) {
    if (!owner)
        return;
    if (owner->isMinimized())
        owner->setWindowState(owner->windowState() & ~Qt::WindowMinimized);
    if (QApplication::activeWindow() == owner)
        return;
    owner->raise();
    owner->activateWindow();
    if (MsgBoxMinimizeRestore) {
        owner->setWindowState(owner->windowState() | Qt::WindowMinimized);
        owner->setWindowState(owner->windowState() & ~Qt::WindowMinimized);
    }
}

// The default button gets the focus the way a user would move it: Tab
// presses queued to the first button, each moving the focus one button on
// and wrapping after the last, handled once the dialog runs.
void PostTabs(QWidget* firstButton, int count) {
    // postEvent takes ownership of each heap-allocated event, so none is deleted here. A count of
    // 0 or less posts nothing.
    for (int i = 0; i < count; ++i) {
        QCoreApplication::postEvent(firstButton,
                                    new QKeyEvent(QEvent::KeyPress, Qt::Key_Tab, Qt::NoModifier));
        QCoreApplication::postEvent(firstButton,
                                    new QKeyEvent(QEvent::KeyRelease, Qt::Key_Tab, Qt::NoModifier));
    }
}

struct ButtonSpec {
    QString caption;
    int modalResult;
    bool cancel;
    QIcon glyph;
};

int BuildAndShow(const std::string& text, const std::string& caption, const std::string& soundName,
                 std::int32_t style, const QPixmap* picture,
                 const std::vector<std::string>* buttonCaptions,
                 const std::vector<QPixmap>* imageList, bool silent, TPosition position,
                 bool stayOnTop, bool forceForeground, const QColor& color,
                 std::uint8_t defaultButton) {
    // A non-null caption list selects the custom box. The style is then ignored, and only in this
    // mode do picture, soundName, imageList and defaultButton count.
    const bool custom = buttonCaptions != nullptr;
    std::optional<MsgBoxStyle> decoded;
    if (custom) {
        // Nothing could close a dialog without buttons.
        if (buttonCaptions->empty())
            return 0;
    } else {
        decoded = DecodeMsgBoxStyle(style);
        if (!decoded)
            return 0;
        FillEmptyCaptions();
    }

    OwnedDialog owned{
        new MsgBoxDialog(MsgBoxTopmostNoOwner ? nullptr : QApplication::activeWindow())};
    MsgBoxDialog& dialog = *owned.dialog;
    dialog.setObjectName(QStringLiteral("MsgBox"));
    dialog.setFont(MsSansSerifFont(11));
    // Maps 0 to 255 onto Qt's 0.0 to 1.0, so 51 gives 0.2; the divisor is a double so that no
    // fraction is cut off.
    if (MsgBoxAlphaBlend)
        dialog.setWindowOpacity(MsgBoxAlphaBlendValue / 255.0);
    if (MsgBoxTransparentColor)
        dialog.setTransparentColor(MsgBoxTransparentColorValue);
    QPalette palette = dialog.palette();
    palette.setColor(QPalette::Window, color);
    dialog.setPalette(palette);
    dialog.setAutoFillBackground(true);
    // A title with the window-menu icon only: no minimise, maximise, help or
    // close box, and a fixed size below.
    Qt::WindowFlags flags =
        Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint | Qt::WindowSystemMenuHint;
    if (MsgBoxTopmostNoOwner || stayOnTop)
        flags |= Qt::WindowStaysOnTopHint;
    dialog.setWindowFlags(flags);
    dialog.setWindowTitle(FromCp1250(caption));

    // A custom box ignores silent and is kept quiet by an empty soundName. A style box without an
    // icon beeps here, while one with an icon beeps below with that icon's type, so neither beeps
    // twice.
    if (custom)
        PlayMsgSound(soundName);
    else if (decoded->icon == 0 && !silent)
        Sound().MessageBeep(0);

    QLabel* iconControl = nullptr;
    if ((!custom && decoded->icon != 0) || (custom && picture)) {
        iconControl = new QLabel(&dialog);
        iconControl->setObjectName(QStringLiteral("Icon"));
        iconControl->setAlignment(Qt::AlignLeft | Qt::AlignTop);
        if (custom) {
            iconControl->setPixmap(*picture);
            // The size is in device-independent pixels: a 64 by 64 picture with a pixel ratio of 2
            // takes up 32 by 32 in the layout.
            iconControl->resize(picture->deviceIndependentSize().toSize());
        } else {
            if (!silent)
                Sound().MessageBeep(static_cast<unsigned>(decoded->icon));
            const QIcon icon = dialog.style()->standardIcon(IconPixmap(decoded->icon));
            iconControl->setPixmap(icon.pixmap(StandardIconSize, StandardIconSize));
            iconControl->resize(StandardIconSize, StandardIconSize);
        }
    }

    auto* label = new MsgBoxText(&dialog);
    label->setObjectName(QStringLiteral("Text"));
    if (MsgBoxTextFont)
        label->setFont(*MsgBoxTextFont);
    label->setText(FromCp1250(text));

    std::vector<ButtonSpec> specs;
    if (custom) {
        for (std::size_t i = 0; i < buttonCaptions->size(); ++i) {
            QIcon glyph;
            // The image list may be shorter than the caption list; buttons past its end get an
            // empty icon.
            if (imageList && i < imageList->size())
                glyph = QIcon((*imageList)[i]);
            // Results start at 11, clear of the standard 1 to 7: the first button returns 11, the
            // third 13. None is marked as cancel.
            specs.push_back(
                {FromCp1250((*buttonCaptions)[i]), 11 + static_cast<int>(i), false, glyph});
        }
    } else {
        for (const char letter : decoded->letters) {
            const ButtonKind& kind = KindOf(letter);
            specs.push_back({FromCp1250(*kind.caption), kind.modalResult, kind.cancel,
                             dialog.style()->standardIcon(kind.glyph)});
        }
    }
    // A setting of 0 means the default, for width and height separately.
    const QSize buttonSize(
        MsgBoxButtonWidth != 0 ? MsgBoxButtonWidth : DefaultMsgBoxButtonSize.width(),
        MsgBoxButtonHeight != 0 ? MsgBoxButtonHeight : DefaultMsgBoxButtonSize.height());
    const MsgBoxLayout layout =
        LayoutMsgBox(iconControl ? std::optional<QSize>(iconControl->size()) : std::nullopt,
                     label->size(), static_cast<int>(specs.size()), buttonSize);

    if (iconControl)
        iconControl->move(layout.icon.topLeft());
    label->move(layout.text);
    for (std::size_t i = 0; i < specs.size(); ++i) {
        MsgBoxButton* button =
            dialog.addButton(specs[i].caption, specs[i].modalResult, specs[i].cancel);
        if (MsgBoxButtonFont)
            button->setFont(*MsgBoxButtonFont);
        button->setIcon(specs[i].glyph);
        button->setGeometry(QRect(layout.buttons[i], buttonSize));
    }
    dialog.setFixedSize(layout.client);

    auto* frame = new QFrame(&dialog);
    frame->setObjectName(QStringLiteral("Frame"));
    frame->setFrameStyle(QFrame::Box | QFrame::Sunken);
    frame->setGeometry(3, 3, layout.client.width() - 6, layout.client.height() - 6);
    // The frame spans the controls, so it lets mouse events through and goes to the bottom of the
    // stacking order; otherwise it could cover the buttons.
    frame->setAttribute(Qt::WA_TransparentForMouseEvents);
    frame->lower();

    // front() needs a button to exist, which is why an empty caption list returned early.
    QWidget* firstButton = dialog.buttons().front();
    firstButton->setFocus();
    // Counted from 1; 0 and 1 both leave the focus on the first button. In a box of three, a value
    // of 3 queues two Tab presses, which end on the third.
    const int focused = custom ? defaultButton : decoded->defaultButton;
    if (focused >= 2)
        PostTabs(firstButton, focused - 1);

    Place(dialog, position, dialog.parentWidget());
    if (forceForeground || (!custom && decoded->setForeground))
        ForceForeground(dialog.parentWidget());
    return dialog.exec();
}

} // namespace

// The active window supplies its title for an empty caption, its background colour and its centre.
// Without one, the box goes to the middle of the desktop and an empty caption stays empty. The
// final 0 has no effect, since a style box takes its default button from the style.
int ShowMsgBox(const std::string& text, const std::string& caption, bool silent,
               std::int32_t style) {
    QWidget* form = QApplication::activeWindow();
    if (!form) {
        return BuildMsgBox(text, caption, {}, style, nullptr, nullptr, nullptr, silent,
                           TPosition::poDesktopCenter, false, false,
                           QApplication::palette().color(QPalette::Button), 0);
    }
    const std::string title =
        caption.empty() ? ToCp1250(form->windowTitle()).value_or(std::string()) : caption;
    return BuildMsgBox(text, title, {}, style, nullptr, nullptr, nullptr, silent,
                       TPosition::poOwnerFormCenter, false, false,
                       form->palette().color(form->backgroundRole()), 0);
}

int BuildMsgBox(const std::string& text, const std::string& caption, const std::string& soundName,
                std::int32_t style, const QPixmap* picture,
                const std::vector<std::string>* buttonCaptions,
                const std::vector<QPixmap>* imageList, bool silent, TPosition position,
                bool stayOnTop, bool forceForeground, const QColor& color,
                std::uint8_t defaultButton) {
    // An exception gives 0, the same result as a style that cannot be decoded or an empty caption
    // list. Unwinding runs OwnedDialog's destructor, so a half-built dialog is deleted too.
    try {
        return BuildAndShow(text, caption, soundName, style, picture, buttonCaptions, imageList,
                            silent, position, stayOnTop, forceForeground, color, defaultButton);
    } catch (...) {
        return 0;
    }
}

// The tests run from specific to general, and what matches none of them is taken as a resource
// name. So "beep" gives type 0, "65535" gives 0xFFFF, "snd\ding.wav" plays the file snd/ding.wav,
// and a plain "ding" or "16" goes to PlayResource.
void PlayMsgSound(const std::string& name) {
    if (name.empty())
        return;
    static const std::array<std::pair<const char*, unsigned>, 5> named = {{
        {"MB_ICONINFORMATION", 0x40},
        {"MB_ICONEXCLAMATION", 0x30},
        {"MB_ICONQUESTION", 0x20},
        {"MB_ICONERROR", 0x10},
        {"BEEP", 0},
    }};
    for (const auto& [soundName, type] : named) {
        if (SameIgnoringCase(name, soundName)) {
            Sound().MessageBeep(type);
            return;
        }
    }
    if (name == "0") {
        Sound().MessageBeep(0);
        return;
    }
    if (name == "65535") {
        Sound().MessageBeep(0xFFFF);
        return;
    }
    // A name with a path is a sound file; a Windows-style path is read with
    // its backslashes as folder separators.
    if (name.find_first_of("\\/") != std::string::npos) {
        Sound().PlayFile(FromCp1250(name).replace(QLatin1Char('\\'), QLatin1Char('/')));
        return;
    }
    Sound().PlayResource(FromCp1250(name));
}

// The caller keeps ownership and must keep the object alive until it sets another; null brings
// back the desktop sound.
void SetMsgSound(MsgSound* sound) {
    chosenSound = sound;
}

} // namespace orv
