// SPDX-License-Identifier: GPL-3.0-or-later
// SPDX-FileCopyrightText: 2026 Quillant <metronom@quillant.hu>

// The ALSA module: the stream on ALSA's default device, with libasound.

#include "audio/alsa_sound_stream.h"
#include "audio/sound_server_module.h"

ORVANTO_MODULE_EXPORT orv::SoundStream* OrvantoMakeSoundStream() {
    return new orv::AlsaSoundStream();
}
