/*
 * Builds a message dialog from its texts and either a style number or a list of button captions,
 * and runs it modally for a result. ShowMsgBox picks title, color and placement and calls
 * BuildMsgBox, which turns exceptions from BuildAndShow into 0. BuildAndShow creates the parts
 * first, lays them out from their measured sizes, and only then places and runs the dialog. It
 * reads the shared settings as it goes, so they have to be set before the call. Sounds go through
 * one replaceable layer, silent until another is chosen.
 */
#include "ui/msgbox/mb.h"

#include "platform/logging.h"
#include "platform/msg_sound.h"
#include "platform/text_codec.h"
#include "ui/msgbox/active_form.h"
#include "ui/msgbox/msg_box_dialog.h"
#include "ui/msgbox/msg_box_layout.h"
#include "ui/msgbox/msg_box_style.h"
#include "ui/msgbox/msg_box_text.h"
#include "ui/msgbox/msg_box_window.h"
#include "ui/widgets/fonts.h"
#include "ui/widgets/shown_text.h"

#include <QApplication>
#include <QFrame>
#include <QLabel>
#include <QPixmap>
#include <QPointer>
#include <QStyle>
#include <array>
#include <memory>
#include <optional>

namespace orv {
namespace {

// The size of the system's message icons, which the layout is figured for.
constexpr int StandardIconSize = 32;

// Plays nothing: the sound of a program that chose no sound layer.
class SilentMsgSound final : public MsgSound {
public:
    void MessageBeep(unsigned) override {}
    void PlayFile(const QString&) override {}
    void PlayResource(const QString&) override {}
};

// A borrowed pointer: the object has to stay alive for as long as it is chosen here.
MsgSound* chosenSound = nullptr;

// The silent layer stands in while none is chosen, so callers need no null check.
MsgSound& Sound() {
    if (chosenSound)
        return *chosenSound;
    static SilentMsgSound silent;
    return silent;
}

// A standard button: its letter in the style's button set, the setting that
// holds its caption and the caption's default, its result, whether Escape
// clicks it, and its stock glyph.
struct ButtonKind {
    char letter;
    // Points at the global setting itself, so writing through the table changes what later dialogs
    // show.
    std::string* caption;
    const char* defaultCaption;
    int modalResult;
    bool cancel;
    QStyle::StandardPixmap glyph;
};

// OK has to stay first, because KindOf falls back to the front entry. With c and n marked for
// Escape, "yn" can be left through No, while "o" and "ari" have no marked button. In the Retry
// caption the escape ends before k, which is no hex digit, and so gives the single byte 0xF8.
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

// An unlisted letter gives the OK button. A new button set therefore needs its letters in the
// table, or it would show OK in their place.
const ButtonKind& KindOf(char letter) {
    for (const ButtonKind& kind : ButtonKinds()) {
        if (kind.letter == letter)
            return kind;
    }
    return ButtonKinds().front();
}

// Writes only to empty captions, so those set by the program survive. It has to run before
// StandardButtons reads them.
void FillEmptyCaptions() {
    for (const ButtonKind& kind : ButtonKinds()) {
        if (kind.caption->empty())
            *kind.caption = kind.defaultCaption;
    }
}

// None would give the information icon too, but MakeStandardIcon returns before asking for it.
QStyle::StandardPixmap IconPixmap(MsgBoxIcon icon) {
    switch (icon) {
    case MsgBoxIcon::Hand:
        return QStyle::SP_MessageBoxCritical;
    case MsgBoxIcon::Question:
        return QStyle::SP_MessageBoxQuestion;
    case MsgBoxIcon::Exclamation:
        return QStyle::SP_MessageBoxWarning;
    case MsgBoxIcon::None:
    case MsgBoxIcon::Asterisk:
        break;
    }
    return QStyle::SP_MessageBoxInformation;
}

bool SameIgnoringCase(const std::string& a, const char* b) {
    const std::string_view other(b);
    if (a.size() != other.size())
        return false;
    for (std::size_t i = 0; i < a.size(); ++i) {
        // The casts keep bytes from 0x80 up positive where char is signed; otherwise 0xF8 would
        // widen to a huge value instead of 0xF8.
        if (QChar::toUpper(static_cast<unsigned char>(a[i])) !=
            QChar::toUpper(static_cast<unsigned char>(other[i])))
            return false;
    }
    return true;
}

// The dialog belongs to the call; its owner may still destroy it, with itself,
// while it is shown, so it is held by a guarded pointer.
struct OwnedDialog {
    explicit OwnedDialog(MsgBoxDialog* d)
        : dialog(d) {}
    // Runs on each way out of BuildAndShow, exceptions included. If the owner has already
    // destroyed the dialog, the pointer is null and delete does nothing.
    ~OwnedDialog() { delete dialog.data(); }
    // A copy going out of scope would destroy the dialog while the other holder still used it.
    OwnedDialog(const OwnedDialog&) = delete;
    OwnedDialog& operator=(const OwnedDialog&) = delete;

    QPointer<MsgBoxDialog> dialog;
};

struct ButtonSpec {
    QString caption;
    int modalResult;
    bool cancel;
    QIcon glyph;
};

// Keeps the order of the letters: "ync" gives Yes, No and Cancel with the results 6, 7 and 2.
std::vector<ButtonSpec> StandardButtons(std::string_view letters, const QStyle& style) {
    std::vector<ButtonSpec> specs;
    for (const char letter : letters) {
        const ButtonKind& kind = KindOf(letter);
        specs.push_back({FromCp1250(*kind.caption), kind.modalResult, kind.cancel,
                         style.standardIcon(kind.glyph)});
    }
    return specs;
}

std::vector<ButtonSpec> CustomButtons(const std::vector<std::string>& captions,
                                      const std::vector<QPixmap>* imageList) {
    std::vector<ButtonSpec> specs;
    for (std::size_t i = 0; i < captions.size(); ++i) {
        QIcon glyph;
        // The image list may be shorter than the captions; buttons past its end get an empty icon.
        if (imageList && i < imageList->size())
            glyph = QIcon((*imageList)[i]);
        // Results start at 11, clear of the standard 1 to 7, so the third caption returns 13. No
        // custom button is marked for Escape.
        specs.push_back({FromCp1250(captions[i]), 11 + static_cast<int>(i), false, glyph});
    }
    return specs;
}

void SetUpWindow(MsgBoxDialog& dialog, const std::string& caption, const QColor& color,
                 bool stayOnTop) {
    dialog.setObjectName(QStringLiteral("MsgBox"));
    dialog.setFont(MsSansSerifFont(11));
    // Qt expects 0.0 to 1.0, so 255 becomes 1.0 and 51 becomes 0.2. With an integer 255 the
    // division would give 0 for each value below 255.
    if (MsgBoxAlphaBlend)
        dialog.setWindowOpacity(MsgBoxAlphaBlendValue / 255.0);
    if (MsgBoxTransparentColor)
        dialog.setTransparentColor(MsgBoxTransparentColorValue);
    QPalette palette = dialog.palette();
    palette.setColor(QPalette::Window, color);
    dialog.setPalette(palette);
    dialog.setAutoFillBackground(true);
    // A title with the window-menu icon only: no minimise, maximise, help or
    // close box; the size is fixed once the parts are laid out.
    Qt::WindowFlags flags =
        Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint | Qt::WindowSystemMenuHint;
    // MsgBoxTopmostNoOwner also removes the owner, in BuildAndShow; stayOnTop alone keeps it.
    if (MsgBoxTopmostNoOwner || stayOnTop)
        flags |= Qt::WindowStaysOnTopHint;
    dialog.setWindowFlags(flags);
    SetShownTitle(dialog, ShownText(caption));
}

// The control in the icon's place, sized to the system's icon or to the picture.
QLabel* MakeIconControl(MsgBoxDialog& dialog, const QPixmap& pixmap, QSize size) {
    auto* control = new QLabel(&dialog);
    control->setObjectName(QStringLiteral("Icon"));
    control->setAlignment(Qt::AlignLeft | Qt::AlignTop);
    control->setPixmap(pixmap);
    // Set here because BuildAndShow reads this size back for the layout.
    control->resize(size);
    return control;
}

// The lowered frame around the client area, under every other part and
// letting clicks through to them.
void AddFrame(MsgBoxDialog& dialog, QSize client) {
    auto* frame = new QFrame(&dialog);
    frame->setObjectName(QStringLiteral("Frame"));
    frame->setFrameStyle(QFrame::Box | QFrame::Sunken);
    // Leaves 3 pixels on each side: a client area of 300 by 120 gets a frame of 294 by 114.
    frame->setGeometry(3, 3, client.width() - 6, client.height() - 6);
    frame->setAttribute(Qt::WA_TransparentForMouseEvents);
    // The frame is created after the other parts and would otherwise lie on top of them.
    frame->lower();
}

// The custom form's picture in the icon's place, or none.
QLabel* MakePictureControl(MsgBoxDialog& dialog, const QPixmap* picture) {
    if (!picture)
        return nullptr;
    // A picture of 64 pixels with a device pixel ratio of 2 takes 32 logical pixels.
    return MakeIconControl(dialog, *picture, picture->deviceIndependentSize().toSize());
}

// The standard form's system icon with its beep, or none.
QLabel* MakeStandardIcon(MsgBoxDialog& dialog, MsgBoxIcon icon, bool silent) {
    if (icon == MsgBoxIcon::None)
        return nullptr;
    // The icon's value serves as the beep type. A dialog without an icon has returned above and
    // gets its beep from BuildAndShow.
    if (!silent)
        Sound().MessageBeep(static_cast<unsigned>(icon));
    const QIcon system = dialog.style()->standardIcon(IconPixmap(icon));
    return MakeIconControl(dialog, system.pixmap(StandardIconSize, StandardIconSize),
                           QSize(StandardIconSize, StandardIconSize));
}

// Specs and positions are matched by index, so the layout has to be figured for at least as many
// buttons as there are specs.
void AddButtons(MsgBoxDialog& dialog, const std::vector<ButtonSpec>& specs,
                const MsgBoxLayout& layout, QSize buttonSize) {
    for (std::size_t i = 0; i < specs.size(); ++i) {
        MsgBoxButton* button =
            dialog.addButton(specs[i].caption, specs[i].modalResult, specs[i].cancel);
        if (MsgBoxButtonFont)
            button->setFont(*MsgBoxButtonFont);
        button->setIcon(specs[i].glyph);
        button->setGeometry(QRect(layout.buttons[i], buttonSize));
    }
}

// A non-null buttonCaptions selects the custom form, which ignores style and silent. The standard
// form ignores soundName, picture, imageList and defaultButton. An empty caption list or a style
// that does not decode returns 0 before a dialog is created.
int BuildAndShow(const std::string& text, const std::string& caption, const std::string& soundName,
                 std::int32_t style, const QPixmap* picture,
                 const std::vector<std::string>* buttonCaptions,
                 const std::vector<QPixmap>* imageList, bool silent, TPosition position,
                 bool stayOnTop, bool forceForeground, const QColor& color,
                 std::uint8_t defaultButton) {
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

    // The owner becomes the dialog's parent, and the placing and foreground steps below read it
    // back from there.
    OwnedDialog owned(new MsgBoxDialog(MsgBoxTopmostNoOwner ? nullptr : ActiveForm()));
    MsgBoxDialog& dialog = *owned.dialog;
    SetUpWindow(dialog, caption, color, stayOnTop);

    // A standard dialog with an icon beeps in MakeStandardIcon instead, so one that is not silent
    // beeps once either way.
    if (custom)
        PlayMsgSound(soundName);
    else if (decoded->icon == MsgBoxIcon::None && !silent)
        Sound().MessageBeep(0);

    QLabel* iconControl = custom ? MakePictureControl(dialog, picture)
                                 : MakeStandardIcon(dialog, decoded->icon, silent);

    auto* label = new MsgBoxText(&dialog);
    label->setObjectName(QStringLiteral("Text"));
    // The font has to be in place before the label's size is read for the layout below.
    if (MsgBoxTextFont)
        label->setFont(*MsgBoxTextFont);
    label->setText(ShownText(text));
    // A screen reader speaks the caption, this description and the focused
    // button when the dialog opens.
    dialog.setAccessibleDescription(label->shownText());

    const std::vector<ButtonSpec> specs = custom
                                              ? CustomButtons(*buttonCaptions, imageList)
                                              : StandardButtons(decoded->letters, *dialog.style());
    // Width and height fall back separately: a width of 86 with a height of 0 gives 86 by 25.
    const QSize buttonSize(
        MsgBoxButtonWidth != 0 ? MsgBoxButtonWidth : DefaultMsgBoxButtonSize.width(),
        MsgBoxButtonHeight != 0 ? MsgBoxButtonHeight : DefaultMsgBoxButtonSize.height());
    const MsgBoxLayout layout =
        LayoutMsgBox(iconControl ? std::optional<QSize>(iconControl->size()) : std::nullopt,
                     label->size(), static_cast<int>(specs.size()), buttonSize);

    if (iconControl)
        iconControl->move(layout.icon.topLeft());
    label->move(layout.text);
    AddButtons(dialog, specs, layout, buttonSize);
    dialog.setFixedSize(layout.client);
    AddFrame(dialog, layout.client);

    // There is at least one button: an empty custom list has returned above, and each standard set
    // has at least one letter.
    QWidget* firstButton = dialog.buttons().front();
    firstButton->setFocus();
    const int focused = custom ? defaultButton : decoded->defaultButton;
    // Focus moves to the default button by Tab presses from the first one, so button 3 takes two
    // presses. With 0 or 1 the first button keeps it.
    if (focused >= 2)
        QueueTabPresses(firstButton, focused - 1);

    // Comes after setFixedSize, because a centred position depends on the final size.
    PlaceMsgBox(dialog, position, dialog.parentWidget());
    if (forceForeground || (!custom && decoded->setForeground))
        ForceToForeground(dialog.parentWidget(), MsgBoxMinimizeRestore);
    // The dialog may be gone once exec returns, so only the guarded pointer in owned touches it
    // afterwards.
    return dialog.exec();
}

} // namespace

// Passes no button captions, which selects the standard form; the closing 0 is not used there, as
// the style names the default button.
int ShowMsgBox(const std::string& text, const std::string& caption, bool silent,
               std::int32_t style) {
    QWidget* form = ActiveForm();
    if (!form) {
        return BuildMsgBox(text, caption, {}, style, nullptr, nullptr, nullptr, silent,
                           TPosition::poDesktopCenter, false, false,
                           QApplication::palette().color(QPalette::Button), 0);
    }
    // The form's title is used only when the caller gives no caption. If it cannot be converted,
    // the dialog is shown with an empty one.
    const std::string title =
        caption.empty() ? ToCp1250(ShownTitle(*form)).value_or(std::string()) : caption;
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
    // The caller sees the same 0 as for a style that does not decode; only an exception leaves a
    // warning in the log. The dialog is already destroyed when a handler runs.
    try {
        return BuildAndShow(text, caption, soundName, style, picture, buttonCaptions, imageList,
                            silent, position, stayOnTop, forceForeground, color, defaultButton);
    } catch (const std::exception& e) {
        qCWarning(LogUi, "message dialog not shown: %s", e.what());
        return 0;
    } catch (...) {
        qCWarning(LogUi, "message dialog not shown");
        return 0;
    }
}

// The first match wins, in the order names, numbers, path, resource, so "beep" in any case never
// reaches PlayResource.
void PlayMsgSound(const std::string& name) {
    if (name.empty())
        return;
    static const std::array<std::pair<const char*, unsigned>, 5> named = {{
        {"MB_ICONINFORMATION", static_cast<unsigned>(MsgBoxIcon::Asterisk)},
        {"MB_ICONEXCLAMATION", static_cast<unsigned>(MsgBoxIcon::Exclamation)},
        {"MB_ICONQUESTION", static_cast<unsigned>(MsgBoxIcon::Question)},
        {"MB_ICONERROR", static_cast<unsigned>(MsgBoxIcon::Hand)},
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
        Sound().MessageBeep(SimpleBeep);
        return;
    }
    // A name with a path is a sound file; a Windows-style path is read with
    // its backslashes as folder separators.
    if (name.find_first_of("\\/") != std::string::npos) {
        // For example, sounds\ding.wav is played as sounds/ding.wav.
        Sound().PlayFile(FromCp1250(name).replace(QLatin1Char('\\'), QLatin1Char('/')));
        return;
    }
    Sound().PlayResource(FromCp1250(name));
}

// Takes effect with the next sound, since Sound() reads the pointer on each call.
void SetMsgSound(MsgSound* sound) {
    chosenSound = sound;
}

// The next standard dialog fills the cleared captions with their defaults again. The fonts are
// only let go, not deleted, and the chosen sound layer stays.
void ResetMsgBoxSettings() {
    for (const ButtonKind& kind : ButtonKinds())
        kind.caption->clear();
    MsgBoxButtonWidth = 0;
    MsgBoxButtonHeight = 0;
    MsgBoxButtonFont = nullptr;
    MsgBoxTextFont = nullptr;
    MsgBoxAlphaBlend = false;
    MsgBoxAlphaBlendValue = OpaqueAlphaBlend;
    MsgBoxTransparentColor = false;
    MsgBoxTransparentColorValue = QColor(0, 0, 0);
    MsgBoxTopmostNoOwner = false;
    MsgBoxMinimizeRestore = false;
}

} // namespace orv
