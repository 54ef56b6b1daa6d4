// SPDX-License-Identifier: GPL-3.0-or-later
// SPDX-FileCopyrightText: 2026 Quillant <metronom@quillant.hu>

#pragma once

#include <QString>
#include <string_view>

class QWidget;

namespace orv {

// No caption, title or message can show more than a screen's width of text,
// so a text read from a file is cut to this many characters before it is
// converted, measured or laid out: a line of 100 MB costs neither memory nor
// time, and everything that can be seen is still there.
inline constexpr std::size_t MaxShownTextLength = 4096;

// An 8-bit Windows-1250 text as a widget shows it, cut to MaxShownTextLength.
QString ShownText(std::string_view bytes);

// Qt takes "[*]" in a window title as the place of the modified mark and
// hides it; these keep the title as the program gives it.
void SetShownTitle(QWidget& window, const QString& title);
QString ShownTitle(const QWidget& window);

} // namespace orv
