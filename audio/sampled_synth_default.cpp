// SPDX-License-Identifier: GPL-3.0-or-later
// SPDX-FileCopyrightText: 2026 Quillant <metronom@quillant.hu>

// The output with every default, the synthesizer in this process among them;
// apart from the rest so that a program that chooses its own rendering does
// not link FluidSynth.

#include "audio/sampled_synth_midi_output.h"

namespace orv {

SampledSynthMidiOutput::SampledSynthMidiOutput()
    : SampledSynthMidiOutput(Options{}) {}

} // namespace orv
