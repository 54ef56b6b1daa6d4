// SPDX-License-Identifier: GPL-3.0-or-later
// SPDX-FileCopyrightText: 2026 Quillant <metronom@quillant.hu>

#pragma once

#include <QColor>
#include <QFont>
#include <QString>

namespace orv {

// The fonts of the main window, by their letter in the window's font table.
enum class FontRole {
    W, // the window's own font: "MS Sans Serif" 11 px, window-text color
    B, // "MS Sans Serif" 11 px bold, window-text color
    E, // "MS Sans Serif" 13 px bold, maroon: the two entry fields
    H, // Tahoma 13 px bold, dark grey: headings
    L, // Tahoma 13 px, dark grey: the tempo legend
    C, // Tahoma 13 px bold, maroon: labels of the controls band
    G, // Tahoma 13 px, grey: the saved configurations list
    K, // Tahoma 11 px bold underlined, dark blue: links
    S, // Tahoma 11 px, dark grey: small texts
};

// Makes the Tahoma faces of Debian's fonts-wine available to the program;
// fontconfig does not list them, so they are added as application fonts.
// Runs once; later calls return the first answer. Needs a QGuiApplication.
// Returns whether a Tahoma face is available (from fonts-wine or installed).
bool LoadProgramFonts();

// The face used for "Tahoma": Tahoma when available, else DejaVu Sans.
QString TahomaFamily();

// "Tahoma" at a pixel height (the character height, as the window's sizes
// are given at 96 dpi), bold or regular.
QFont TahomaFont(int pixelHeight, bool bold = false);

// "MS Sans Serif" at a pixel height. Its bitmap faces render with wrong
// spacing here, so the nearest face stands in: Tahoma at the same height.
QFont MsSansSerifFont(int pixelHeight, bool bold = false);

// A line of text in the window's design: the height of a self-sizing label
// (16 px for a 13 px face, 13 px for an 11 px one), and how far to move text
// down so that its baseline sits where the design's Tahoma puts it.
int DesignLineHeight(const QFont& font);
int DesignBaselineShift(const QFont& font);

// The font and the text color of a font-table letter.
QFont ProgramFont(FontRole role);
QColor ProgramFontColor(FontRole role);

} // namespace orv
