// SPDX-License-Identifier: GPL-3.0-or-later
// SPDX-FileCopyrightText: 2026 Quillant <metronom@quillant.hu>

#pragma once

#include <memory>
#include <string>

namespace bench {

// A private sound server speaking the PulseAudio protocol, whose default
// output is a null sink named "bench" at 48 kHz stereo float (the player's own
// format, so nothing is resampled), recorded through "bench.monitor".
class ClickSoundServer {
public:
    // "pulseaudio" or "pipewire" (PipeWire with its PulseAudio service).
    static std::unique_ptr<ClickSoundServer> Start(const std::string& name);
    virtual ~ClickSoundServer() = default;

    virtual std::string name() const = 0;
    // The server address for libpulse ("unix:/...").
    virtual std::string address() const = 0;
    // CPU seconds used so far by the server's processes.
    virtual double cpuSeconds() const = 0;
};

} // namespace bench
