// SPDX-License-Identifier: GPL-3.0-or-later
// SPDX-FileCopyrightText: 2026 Quillant <metronom@quillant.hu>

// The PipeWire module: the native stream and the graph's MIDI port, with
// libpipewire.

#include "audio/pipewire_midi_port.h"
#include "audio/pipewire_sound_stream.h"
#include "audio/sound_server_module.h"

ORVANTO_MODULE_EXPORT orv::SoundStream* OrvantoMakeSoundStream() {
    return new orv::PipeWireSoundStream();
}

ORVANTO_MODULE_EXPORT orv::MidiOutput* OrvantoMakeMidiPort(std::int64_t latencyNs) {
    return new orv::PipeWireMidiPort({.latencyNs = latencyNs});
}
