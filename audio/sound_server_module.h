// SPDX-License-Identifier: GPL-3.0-or-later
// SPDX-FileCopyrightText: 2026 Quillant <metronom@quillant.hu>

#pragma once

#include <cstdint>

namespace orv {

class MidiOutput;
class SoundStream;

// A sound server's module (modules/orvanto-sound-<server>.so beside the
// program) holds its stream and links its client library, so that a program
// loads only the library of the server that plays. Every module exports
// MakeSoundStreamSymbol; the PipeWire module also MakeMidiPortSymbol. What
// they make belongs to the caller and is deleted through its base class; the
// module must stay loaded while it lives, so the program never unloads one.
inline constexpr const char* MakeSoundStreamSymbol = "OrvantoMakeSoundStream";
inline constexpr const char* MakeMidiPortSymbol = "OrvantoMakeMidiPort";
using MakeSoundStreamFunction = SoundStream* (*)();
// latencyNs: the built-in synthesizer's latency, from a note's nominal time
// to the graph tick its MIDI event goes out on.
using MakeMidiPortFunction = MidiOutput* (*)(std::int64_t latencyNs);

} // namespace orv

#define ORVANTO_MODULE_EXPORT extern "C" __attribute__((visibility("default")))
