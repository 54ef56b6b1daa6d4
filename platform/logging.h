// SPDX-License-Identifier: GPL-3.0-or-later
// SPDX-FileCopyrightText: 2026 Quillant <metronom@quillant.hu>

#pragma once

#include <QLoggingCategory>

// One logging category per layer, for the failures the user is spared a
// message for (no SoundFont, no sound server, a store that cannot be opened,
// an update check that failed). Every category is off by default, so the
// program writes nothing; a developer turns them on with Qt's logging rules,
// for example QT_LOGGING_RULES="orvanto.*=true". Lines are written with
// qCWarning(LogAudio) and the like.
namespace orv {

Q_DECLARE_LOGGING_CATEGORY(LogAudio)
// Each way to the sound system tried while the output looks for one, and the
// sound libraries' own messages: the detail behind one orvanto.audio line.
Q_DECLARE_LOGGING_CATEGORY(LogAudioSearch)
Q_DECLARE_LOGGING_CATEGORY(LogStore)
Q_DECLARE_LOGGING_CATEGORY(LogUpdate)
Q_DECLARE_LOGGING_CATEGORY(LogUi)

} // namespace orv
