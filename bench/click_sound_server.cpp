// SPDX-License-Identifier: GPL-3.0-or-later
// SPDX-FileCopyrightText: 2026 Quillant <metronom@quillant.hu>

#include "click_sound_server.h"

#include "child_process.h"
#include "pulse_null_sink.h"

#include <filesystem>
#include <stdexcept>
#include <thread>
#include <vector>

namespace bench {
namespace {

const std::string SinkArguments = "sink_name=bench rate=48000 format=float32le channels=2";

class PulseAudioServer final : public ClickSoundServer {
public:
    PulseAudioServer()
        : server_(SinkArguments) {}
    std::string name() const override { return "pulseaudio"; }
    std::string address() const override {
        const std::string environment = server_.clientEnvironment();
        return environment.substr(environment.find('=') + 1);
    }
    double cpuSeconds() const override { return server_.cpuSeconds(); }

private:
    PulseNullSink server_;
};

// PipeWire, its session manager (on a session bus of its own) and its
// PulseAudio service in a private runtime folder; the null sink is made
// through the PulseAudio service.
class PipeWireServer final : public ClickSoundServer {
public:
    PipeWireServer() {
        char pattern[] = "/tmp/orvanto-bench-pipewire-XXXXXX";
        if (!mkdtemp(pattern))
            throw std::runtime_error("cannot make a folder for PipeWire");
        folder_ = pattern;
        const std::vector<std::string> environment{"HOME=" + folder_,
                                                   "XDG_RUNTIME_DIR=" + folder_,
                                                   "XDG_CONFIG_HOME=" + folder_,
                                                   "XDG_STATE_HOME=" + folder_,
                                                   "DBUS_SESSION_BUS_ADDRESS=unix:path=" + folder_ +
                                                       "/bus",
                                                   "PIPEWIRE_RUNTIME_DIR=" + folder_,
                                                   "PULSE_RUNTIME_PATH=" + folder_ + "/pulse"};
        // The session manager needs a session bus.
        bus_ = std::make_unique<ChildProcess>(
            std::vector<std::string>{"/usr/bin/dbus-daemon", "--session", "--nofork",
                                     "--address=unix:path=" + folder_ + "/bus"},
            environment);
        WaitFor(folder_ + "/bus");
        pipewire_ = std::make_unique<ChildProcess>(std::vector<std::string>{"/usr/bin/pipewire"},
                                                   environment);
        WaitFor(folder_ + "/pipewire-0");
        std::this_thread::sleep_for(std::chrono::milliseconds(500));
        session_ = std::make_unique<ChildProcess>(std::vector<std::string>{"/usr/bin/wireplumber"},
                                                  environment);
        pulse_ = std::make_unique<ChildProcess>(std::vector<std::string>{"/usr/bin/pipewire-pulse"},
                                                environment);
        socket_ = folder_ + "/pulse/native";
        WaitFor(socket_);
        std::this_thread::sleep_for(std::chrono::milliseconds(500));
        Run({"/usr/bin/pactl", "load-module", "module-null-sink", "sink_name=bench", "rate=48000",
             "format=float32le", "channels=2"},
            environment);
        Run({"/usr/bin/pactl", "set-default-sink", "bench"}, environment);
        std::this_thread::sleep_for(std::chrono::milliseconds(500));
    }
    ~PipeWireServer() override {
        pulse_.reset();
        session_.reset();
        pipewire_.reset();
        bus_.reset();
        std::filesystem::remove_all(folder_);
    }
    std::string name() const override { return "pipewire"; }
    std::string address() const override { return "unix:" + socket_; }
    double cpuSeconds() const override {
        return pipewire_->cpuSeconds() + session_->cpuSeconds() + pulse_->cpuSeconds();
    }

private:
    static void WaitFor(const std::string& path) {
        for (int i = 0; i < 100 && !std::filesystem::exists(path); ++i)
            std::this_thread::sleep_for(std::chrono::milliseconds(50));
        if (!std::filesystem::exists(path))
            throw std::runtime_error(path + " did not appear (is PipeWire installed? see "
                                            "scripts/install-bench-deps.sh)");
    }
    void Run(const std::vector<std::string>& argv, std::vector<std::string> environment) {
        environment.push_back("PULSE_SERVER=unix:" + socket_);
        ChildProcess command(argv, environment);
        command.wait(std::chrono::seconds(5));
    }

    std::string folder_;
    std::string socket_;
    std::unique_ptr<ChildProcess> bus_;
    std::unique_ptr<ChildProcess> pipewire_;
    std::unique_ptr<ChildProcess> session_;
    std::unique_ptr<ChildProcess> pulse_;
};

} // namespace

std::unique_ptr<ClickSoundServer> ClickSoundServer::Start(const std::string& name) {
    if (name == "pipewire")
        return std::make_unique<PipeWireServer>();
    return std::make_unique<PulseAudioServer>();
}

} // namespace bench
