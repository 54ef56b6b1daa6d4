// SPDX-License-Identifier: GPL-3.0-or-later
// SPDX-FileCopyrightText: 2026 Quillant <metronom@quillant.hu>

#pragma once

// The program's own message dialog. Every message and question goes through
// ShowMsgBox, which takes the system message box's style values (0 a message
// with OK, 4 a question with Yes and No, ...) and returns the same results
// (1 OK, 2 Cancel, 3 Abort, 4 Retry, 5 Ignore, 6 Yes, 7 No; 11, 12, ... for
// custom buttons; 0 when no dialog could be shown). The dialog is built anew
// for each call, laid out by fixed arithmetic from the settings below, shown
// modally and destroyed before the call returns, so a dialog opened while
// another is shown (from a timer, say) is a dialog of its own.

#include <QColor>
#include <cstdint>
#include <string>
#include <vector>

class QFont;
class QPixmap;

namespace orv {

class MsgSound;

// Settings for every dialog built afterwards; they live for the whole run.
// Texts are 8-bit Windows-1250, like all text inside the program. An empty
// caption receives its default from the first dialog with standard buttons
// and keeps it: "&Ja", "&Nei", "&Avbryt", "&OK", "&Nytt fors?k" (the ? is byte
// 0xF8, shown as Windows-1250 like every caption), "&Avbryt", "Ignorere".
inline std::string MsgBoxYesCaption;
inline std::string MsgBoxNoCaption;
inline std::string MsgBoxCancelCaption;
inline std::string MsgBoxOkCaption;
inline std::string MsgBoxRetryCaption;
inline std::string MsgBoxAbortCaption;
inline std::string MsgBoxIgnoreCaption;
// Pixels; 0 keeps the default button size, 75 by 25.
inline std::int32_t MsgBoxButtonWidth = 0;
inline std::int32_t MsgBoxButtonHeight = 0;
// Not owned; none keeps the dialog's font.
inline const QFont* MsgBoxButtonFont = nullptr;
inline const QFont* MsgBoxTextFont = nullptr;
inline constexpr std::uint8_t OpaqueAlphaBlend = 255;
inline bool MsgBoxAlphaBlend = false;
inline std::uint8_t MsgBoxAlphaBlendValue = OpaqueAlphaBlend;
inline bool MsgBoxTransparentColor = false;
inline QColor MsgBoxTransparentColorValue = QColor(0, 0, 0);
// No owner form, and above all windows.
inline bool MsgBoxTopmostNoOwner = false;
// A dialog that forces itself to the foreground also minimises and restores
// its owner once more.
inline bool MsgBoxMinimizeRestore = false;

// Where a dialog is placed. An owner-centred dialog without an owner is
// centred on the screen.
enum class TPosition {
    poDesigned,        // the top left corner of the desktop
    poDefault,         // where the window system puts it
    poScreenCenter,    // centred on the primary screen
    poDesktopCenter,   // centred on the desktop (all screens)
    poOwnerFormCenter, // centred over the owner form
};

// The entry the program uses: the active form's title when caption is empty,
// its color, centred over it; without an active form the button-face color
// and the desktop centre.
int ShowMsgBox(const std::string& text, const std::string& caption, bool silent,
               std::int32_t style);

// Builds, shows and destroys one dialog. The standard form takes its buttons,
// icon, default button and foreground flag from style; given buttonCaptions it
// is the custom form instead (results 11, 12, ..., glyphs from imageList,
// picture in the icon's place, soundName played, defaultButton counted from
// 1). Any error inside is caught and gives 0.
int BuildMsgBox(const std::string& text, const std::string& caption, const std::string& soundName,
                std::int32_t style, const QPixmap* picture,
                const std::vector<std::string>* buttonCaptions,
                const std::vector<QPixmap>* imageList, bool silent, TPosition position,
                bool stayOnTop, bool forceForeground, const QColor& color,
                std::uint8_t defaultButton);

// Plays a sound by name: the message beeps by their names ("MB_ICONERROR",
// "MB_ICONQUESTION", "MB_ICONEXCLAMATION", "MB_ICONINFORMATION", "BEEP", any
// case) or numbers ("0", "65535"), a file when the name holds a path, else one
// of the program's own sounds. An empty name plays nothing.
void PlayMsgSound(const std::string& name);

// The sound layer the dialogs use, chosen by the program at start; nullptr
// (the start) plays nothing. Not owned.
void SetMsgSound(MsgSound* sound);

// Puts every setting above back to its value at program start.
void ResetMsgBoxSettings();

// The width the program gives every button of its dialogs.
inline constexpr std::int32_t ProgramMsgBoxButtonWidth = 86;

} // namespace orv
