// SPDX-License-Identifier: GPL-3.0-or-later
// SPDX-FileCopyrightText: 2026 Quillant <metronom@quillant.hu>

#include "platform/logging.h"

namespace orv {

// QtFatalMsg as the threshold: no level is on until a logging rule turns it on.
Q_LOGGING_CATEGORY(LogAudio, "orvanto.audio", QtFatalMsg)
Q_LOGGING_CATEGORY(LogAudioSearch, "orvanto.audio.search", QtFatalMsg)
Q_LOGGING_CATEGORY(LogStore, "orvanto.store", QtFatalMsg)
Q_LOGGING_CATEGORY(LogUpdate, "orvanto.update", QtFatalMsg)
Q_LOGGING_CATEGORY(LogUi, "orvanto.ui", QtFatalMsg)

} // namespace orv
