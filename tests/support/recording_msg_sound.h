// SPDX-License-Identifier: GPL-3.0-or-later
// SPDX-FileCopyrightText: 2026 Quillant <metronom@quillant.hu>

#pragma once

#include "platform/msg_sound.h"

#include <QStringList>
#include <stdexcept>

namespace orv {

// The message dialog's sound layer for tests: records each sound as a line
// ("beep 0x20", "file /a/b.wav", "resource ding"); can be told to fail, as a
// broken sound service would, to show what the dialog does with an error.
class RecordingMsgSound final : public MsgSound {
public:
    QStringList played;
    bool failing = false;

    void MessageBeep(unsigned type) override {
        record(QStringLiteral("beep 0x%1").arg(type, 0, 16));
    }
    void PlayFile(const QString& path) override { record(QStringLiteral("file ") + path); }
    void PlayResource(const QString& name) override { record(QStringLiteral("resource ") + name); }

private:
    void record(const QString& sound) {
        if (failing)
            throw std::runtime_error("sound service failed");
        played.append(sound);
    }
};

} // namespace orv
