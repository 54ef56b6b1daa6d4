// SPDX-License-Identifier: GPL-3.0-or-later
// SPDX-FileCopyrightText: 2026 Quillant <metronom@quillant.hu>

#pragma once

#include <QString>
#include <memory>

struct ca_context;
class QTemporaryDir;

namespace orv {

// The message box's icon values; each also names its message beep.
enum class MsgBoxIcon : unsigned {
    None = 0,
    Hand = 0x10,
    Question = 0x20,
    Exclamation = 0x30,
    Asterisk = 0x40,
};

// The plain speaker beep, beside the beeps of the icons and the default beep 0.
inline constexpr unsigned SimpleBeep = 0xFFFF;

// The sounds of the message dialog: the desktop's event sounds for the message
// beeps, a sound file, or one of the program's own sounds. Playing never
// waits and never fails loudly: a sound that cannot be played is not heard.
class MsgSound {
public:
    virtual ~MsgSound() = default;

    // A message beep by the message box's icon value: 0x10 error, 0x20
    // question, 0x30 warning, 0x40 information; 0 and 0xFFFF the plain bell.
    virtual void MessageBeep(unsigned type) = 0;
    virtual void PlayFile(const QString& path) = 0;
    // One of the program's own sounds by name; nothing when there is none.
    virtual void PlayResource(const QString& name) = 0;
};

// The desktop's event-sound service through libcanberra, loaded at the first
// sound (none is heard where it is not installed). The program's own
// sounds are Qt resources under ":/sounds/" ("<name>.wav", names compared
// without regard to case, as resource names are); the service plays files
// only, so a resource is copied into a private folder once before playing.
class CanberraMsgSound final : public MsgSound {
public:
    CanberraMsgSound();
    ~CanberraMsgSound() override;
    CanberraMsgSound(const CanberraMsgSound&) = delete;
    CanberraMsgSound& operator=(const CanberraMsgSound&) = delete;

    void MessageBeep(unsigned type) override;
    void PlayFile(const QString& path) override;
    void PlayResource(const QString& name) override;

private:
    ca_context* context();

    ca_context* context_ = nullptr;
    std::unique_ptr<QTemporaryDir> resources_;
};

} // namespace orv
