// SPDX-License-Identifier: GPL-3.0-or-later
// SPDX-FileCopyrightText: 2026 Quillant <metronom@quillant.hu>

// The PulseAudio module: the libpulse stream, with libpulse.

#include "audio/pulse_sound_stream.h"
#include "audio/sound_server_module.h"

ORVANTO_MODULE_EXPORT orv::SoundStream* OrvantoMakeSoundStream() {
    return new orv::PulseSoundStream();
}
