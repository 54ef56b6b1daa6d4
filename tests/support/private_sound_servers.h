// SPDX-License-Identifier: GPL-3.0-or-later
// SPDX-FileCopyrightText: 2026 Quillant <metronom@quillant.hu>

#pragma once

// Private sound servers for tests and benchmarks: a PulseAudio and a PipeWire
// (with its session manager), each in a runtime folder of its own with a null
// sink named orv::testing::Sink as the default output, and a recorder of that
// sink's monitor (on PipeWire a capture stream on the graph's own time).

#include "audio/sound_stream.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QStringList>
#include <QTemporaryDir>
#include <cstdint>
#include <cstring>
#include <memory>
#include <mutex>
#include <optional>
#include <pipewire/pipewire.h>
#include <sched.h>
#include <spa/param/audio/format-utils.h>
#include <utility>
#include <vector>

namespace orv::testing {

inline constexpr int Rate = SoundStream::Rate;
inline constexpr const char* Sink = "orvanto-test";

inline bool Executable(const QString& path) {
    return QFileInfo(path).isExecutable();
}

// A private sound server and its recorder, each a child process with the
// server's environment. Stopped in reverse order.
class PrivateServer {
public:
    virtual ~PrivateServer() {
        for (auto it = processes_.rbegin(); it != processes_.rend(); ++it) {
            (*it)->terminate();
            if (!(*it)->waitForFinished(5000))
                (*it)->kill();
            (*it)->waitForFinished(5000);
        }
    }

    QString folder() const { return dir_.path(); }
    QString recordingFile() const { return dir_.filePath(QStringLiteral("recording")); }
    // The recorded monitor, interleaved stereo float.
    virtual std::vector<float> recorded() = 0;
    virtual void startRecorder() = 0;
    // Audio has reached the recording: the recorder runs.
    virtual bool recording() = 0;
    // Cycles the recorder missed and filled with silence.
    virtual int missedCycles() { return 0; }
    // Where the recording holds silence for cycles the recorder missed.
    virtual std::vector<std::pair<std::int64_t, std::int64_t>> recorderGaps() { return {}; }
    // Sets the test process's environment so that the output finds this server.
    virtual void becomeClient() = 0;
    virtual void stopRecorder() {
        QProcess* recorder = processes_.back().get();
        recorder->terminate();
        recorder->waitForFinished(10'000);
    }

protected:
    PrivateServer() = default;

    QProcess* start(const QString& program, const QStringList& arguments) {
        auto process = std::make_unique<QProcess>();
        process->setProcessEnvironment(environment_);
        // What the servers say goes to a log in their folder.
        process->setStandardOutputFile(QProcess::nullDevice());
        process->setStandardErrorFile(
            dir_.filePath(QFileInfo(program).fileName() + QStringLiteral(".log")));
        process->start(program, arguments);
        processes_.push_back(std::move(process));
        return processes_.back().get();
    }

    QTemporaryDir dir_;
    QProcessEnvironment environment_ = QProcessEnvironment::systemEnvironment();
    std::vector<std::unique_ptr<QProcess>> processes_;
};

class PulseAudioServer final : public PrivateServer {
public:
    static QStringList Missing() {
        QStringList missing;
        if (!Executable(QStringLiteral("/usr/bin/pulseaudio")))
            missing << QStringLiteral("pulseaudio");
        if (!Executable(QStringLiteral("/usr/bin/parec")))
            missing << QStringLiteral("pulseaudio-utils");
        return missing;
    }

    PulseAudioServer() {
        for (const char* name : {"HOME", "XDG_RUNTIME_DIR", "XDG_CONFIG_HOME", "XDG_STATE_HOME"})
            environment_.insert(QString::fromLatin1(name), folder());
        environment_.insert(QStringLiteral("PULSE_SERVER"), QStringLiteral("unix:") + socket());
        start(QStringLiteral("/usr/bin/pulseaudio"),
              {QStringLiteral("-n"), QStringLiteral("--daemonize=no"),
               QStringLiteral("--exit-idle-time=-1"), QStringLiteral("--use-pid-file=no"),
               QStringLiteral("-L"),
               QStringLiteral("module-null-sink sink_name=%1 rate=48000 format=float32le "
                              "channels=2")
                   .arg(QString::fromLatin1(Sink)),
               QStringLiteral("-L"),
               QStringLiteral("module-native-protocol-unix auth-anonymous=1 socket=") + socket()});
    }
    QString socket() const { return folder() + QStringLiteral("/native"); }
    bool ready() const { return QFileInfo::exists(socket()); }

    // The recorder's fragments (1 s) are longer than the latency a player
    // asks of the sink, so that the sink runs at the player's latency, not at
    // a shorter one of the recorder's; the idle sink mixes ahead in long
    // blocks, as a desktop's idle sink does, before a player comes. A
    // recording ends up to a fragment before the recorder is stopped.
    void startRecorder() override {
        start(QStringLiteral("/usr/bin/parec"),
              {QStringLiteral("-d"), QString::fromLatin1(Sink) + QStringLiteral(".monitor"),
               QStringLiteral("--format=float32le"), QStringLiteral("--rate=48000"),
               QStringLiteral("--channels=2"), QStringLiteral("--raw"),
               QStringLiteral("--latency-msec=1000"), recordingFile()});
    }
    bool recording() override { return QFileInfo(recordingFile()).size() > qint64{Rate / 5 * 8}; }
    std::vector<float> recorded() override {
        QFile file(recordingFile());
        if (!file.open(QIODevice::ReadOnly))
            return {};
        const QByteArray bytes = file.readAll();
        std::vector<float> samples(static_cast<std::size_t>(bytes.size()) / sizeof(float));
        std::memcpy(samples.data(), bytes.constData(), samples.size() * sizeof(float));
        return samples;
    }
    void becomeClient() override {
        qputenv("PULSE_SERVER", (QStringLiteral("unix:") + socket()).toLocal8Bit());
        // No PipeWire here: the native stream finds no daemon in this folder.
        qputenv("PIPEWIRE_RUNTIME_DIR", folder().toLocal8Bit());
        qunsetenv("PIPEWIRE_REMOTE");
    }
};

// A capture stream of the sink's monitor inside this process, on the graph's
// own time: a cycle the recorder missed (a loaded machine starves it as it
// does any client) is written as silence of that cycle's length, so that the
// recording keeps the graph's frames. (A recorder of its own process would
// lose those frames, and every later click would seem early.)
class GraphRecorder {
public:
    // Room for reserveSeconds is taken at once: growing the recording inside
    // the graph's cycle would copy all of it, for longer than a cycle.
    explicit GraphRecorder(const char* sink, int reserveSeconds = 120) {
        samples_.reserve(static_cast<std::size_t>(reserveSeconds) * Rate * 2);
        static std::once_flag once;
        std::call_once(once, [] { pw_init(nullptr, nullptr); });
        loop_ = pw_thread_loop_new("recorder", nullptr);
        pw_thread_loop_start(loop_);
        pw_thread_loop_lock(loop_);
        events_.version = PW_VERSION_STREAM_EVENTS;
        events_.process = &GraphRecorder::process;
        stream_ = pw_stream_new_simple(
            pw_thread_loop_get_loop(loop_), "recorder",
            pw_properties_new(PW_KEY_MEDIA_TYPE, "Audio", PW_KEY_MEDIA_CATEGORY, "Capture",
                              PW_KEY_TARGET_OBJECT, sink, PW_KEY_STREAM_CAPTURE_SINK, "true",
                              nullptr),
            &events_, this);
        std::uint8_t buffer[1024];
        spa_pod_builder builder{};
        spa_pod_builder_init(&builder, buffer, sizeof buffer);
        spa_audio_info_raw format{};
        format.format = SPA_AUDIO_FORMAT_F32;
        format.rate = Rate;
        format.channels = 2;
        format.position[0] = SPA_AUDIO_CHANNEL_FL;
        format.position[1] = SPA_AUDIO_CHANNEL_FR;
        const spa_pod* params[1] = {
            spa_format_audio_raw_build(&builder, SPA_PARAM_EnumFormat, &format)};
        pw_stream_connect(stream_, PW_DIRECTION_INPUT, PW_ID_ANY,
                          static_cast<pw_stream_flags>(PW_STREAM_FLAG_AUTOCONNECT |
                                                       PW_STREAM_FLAG_MAP_BUFFERS |
                                                       PW_STREAM_FLAG_RT_PROCESS),
                          params, 1);
        pw_thread_loop_unlock(loop_);
    }
    ~GraphRecorder() { stop(); }
    GraphRecorder(const GraphRecorder&) = delete;
    GraphRecorder& operator=(const GraphRecorder&) = delete;

    void stop() {
        if (!loop_)
            return;
        pw_thread_loop_lock(loop_);
        pw_stream_disconnect(stream_);
        pw_stream_destroy(stream_);
        pw_thread_loop_unlock(loop_);
        pw_thread_loop_stop(loop_);
        pw_thread_loop_destroy(loop_);
        loop_ = nullptr;
        std::lock_guard lock(mutex_);
        commitPending();
    }
    std::int64_t frames() {
        std::lock_guard lock(mutex_);
        return static_cast<std::int64_t>(samples_.size() / 2);
    }
    std::vector<float> samples() {
        std::lock_guard lock(mutex_);
        return samples_;
    }
    int missedCycles() {
        std::lock_guard lock(mutex_);
        return missed_;
    }
    // Where the recording holds silence for cycles it missed: first frame
    // and length.
    std::vector<std::pair<std::int64_t, std::int64_t>> gaps() {
        std::lock_guard lock(mutex_);
        return gaps_;
    }
    // Cycles whose time ran a cycle ahead (a late callback).
    int irregularCycles() {
        std::lock_guard lock(mutex_);
        return irregular_;
    }
    // The monotonic time (ns) at which the graph processed the recording's
    // first frame, from the last cycle's time report; 0 before the first.
    std::int64_t firstFrameNs() {
        std::lock_guard lock(mutex_);
        return firstFrameNs_;
    }

private:
    static void process(void* self) {
        auto* me = static_cast<GraphRecorder*>(self);
        if (!me->scheduled_) {
            // Above every other thread of the graph where the limits allow
            // it, so that a loaded machine starves the players, not the
            // recorder that measures them.
            me->scheduled_ = true;
            sched_param parameter{};
            parameter.sched_priority = 89;
            sched_setscheduler(0, SCHED_FIFO | SCHED_RESET_ON_FORK, &parameter);
        }
        pw_buffer* buffer = pw_stream_dequeue_buffer(me->stream_);
        if (!buffer)
            return;
        pw_time time{};
        pw_stream_get_time_n(me->stream_, &time, sizeof time);
        const spa_data& data = buffer->buffer->datas[0];
        const auto* in = static_cast<const float*>(data.data);
        const auto frames = static_cast<std::uint32_t>(data.chunk->size / (2 * sizeof(float)));
        {
            std::lock_guard lock(me->mutex_);
            // A callback late in its cycle may read the time of the next
            // cycle: its ticks run a cycle ahead, and the next callback reads
            // the same ticks. So each cycle's gap is settled by the next
            // callback: the same ticks again mean no cycle was missed.
            bool inStep = me->next_ == 0 || time.ticks == me->next_;
            if (me->pending_) {
                if (time.ticks == me->pending_->ticks) {
                    ++me->irregular_;
                    me->pending_->gap = 0;
                    inStep = false;
                }
                me->commitPending();
            }
            const std::uint64_t gap =
                me->next_ != 0 && time.ticks > me->next_ ? time.ticks - me->next_ : 0;
            me->pending_ = Pending{time.ticks, gap};
            // Assigned into the capacity kept from the cycles before.
            if (in)
                me->pendingSamples_.assign(in, in + 2 * frames);
            else
                me->pendingSamples_.assign(std::size_t{2} * frames, 0.0f);
            me->next_ = time.ticks + frames;
            if (inStep && time.rate.denom != 0 && time.now != 0) {
                // This cycle's frames begin at the recording's end.
                const auto before = static_cast<std::int64_t>(me->samples_.size() / 2);
                // A sink's monitor reaches a capture stream one cycle after
                // the sink played it (an impulse written in the cycle at
                // ticks T is recorded in the cycle at T + its length), and
                // the capture's own delay before that.
                const std::int64_t delayNs =
                    time.delay * std::int64_t{1'000'000'000} * time.rate.num / time.rate.denom;
                me->firstFrameNs_ = time.now - delayNs -
                                    (before + static_cast<std::int64_t>(frames)) *
                                        std::int64_t{1'000'000'000} / Rate;
            }
        }
        pw_stream_queue_buffer(me->stream_, buffer);
    }

    // Under mutex_: the last cycle's audio goes into the recording, after
    // silence for the cycles missed before it.
    void commitPending() {
        if (!pending_)
            return;
        if (pending_->gap > 0) {
            ++missed_;
            gaps_.emplace_back(static_cast<std::int64_t>(samples_.size() / 2),
                               static_cast<std::int64_t>(pending_->gap));
            samples_.resize(samples_.size() + 2 * pending_->gap, 0.0f);
        }
        samples_.insert(samples_.end(), pendingSamples_.begin(), pendingSamples_.end());
        pending_.reset();
    }

    struct Pending {
        std::uint64_t ticks;
        std::uint64_t gap;
    };

    pw_thread_loop* loop_ = nullptr;
    pw_stream* stream_ = nullptr;
    pw_stream_events events_{};
    std::optional<Pending> pending_;
    std::vector<float> pendingSamples_ = std::vector<float>(16384);
    std::mutex mutex_;
    std::vector<float> samples_;
    std::uint64_t next_ = 0;
    int missed_ = 0;
    int irregular_ = 0;
    std::vector<std::pair<std::int64_t, std::int64_t>> gaps_;
    std::int64_t firstFrameNs_ = 0;
    bool scheduled_ = false; // on the data thread only
};

class PipeWireServer final : public PrivateServer {
public:
    static QStringList Missing() {
        QStringList missing;
        for (const char* program : {"/usr/bin/pipewire", "/usr/bin/wireplumber",
                                    "/usr/bin/pw-record", "/usr/bin/dbus-daemon"}) {
            if (!Executable(QString::fromLatin1(program)))
                missing << QFileInfo(QString::fromLatin1(program)).fileName();
        }
        return missing;
    }

    PipeWireServer() {
        const QString bus = QStringLiteral("unix:path=") + folder() + QStringLiteral("/bus");
        for (const char* name : {"HOME", "XDG_RUNTIME_DIR", "XDG_CONFIG_HOME", "XDG_STATE_HOME",
                                 "PIPEWIRE_RUNTIME_DIR"})
            environment_.insert(QString::fromLatin1(name), folder());
        environment_.insert(QStringLiteral("DBUS_SESSION_BUS_ADDRESS"), bus);
        environment_.remove(QStringLiteral("PIPEWIRE_REMOTE"));
        // The null sink, made by the daemon from a configuration fragment.
        QDir(folder()).mkpath(QStringLiteral("pipewire/pipewire.conf.d"));
        QFile fragment(folder() + QStringLiteral("/pipewire/pipewire.conf.d/null-sink.conf"));
        if (fragment.open(QIODevice::WriteOnly)) {
            fragment.write(QStringLiteral("context.objects = [ { factory = adapter args = {"
                                          " factory.name = support.null-audio-sink"
                                          " node.name = \"%1\" media.class = \"Audio/Sink\""
                                          " object.linger = true audio.rate = 48000"
                                          " audio.position = [ FL FR ] } } ]\n")
                               .arg(QString::fromLatin1(Sink))
                               .toUtf8());
        }
        fragment.close();
        start(QStringLiteral("/usr/bin/dbus-daemon"),
              {QStringLiteral("--session"), QStringLiteral("--nofork"),
               QStringLiteral("--address=") + bus});
        start(QStringLiteral("/usr/bin/pipewire"), {});
    }
    QString socket() const { return folder() + QStringLiteral("/pipewire-0"); }
    bool ready() const { return QFileInfo::exists(socket()); }
    void startSessionManager() { start(QStringLiteral("/usr/bin/wireplumber"), {}); }
    // The session manager has made the null sink the default output.
    bool sinkIsDefault() {
        QProcess metadata;
        metadata.setProcessEnvironment(environment_);
        metadata.start(QStringLiteral("/usr/bin/pw-metadata"), {});
        metadata.waitForFinished(5000);
        return metadata.readAllStandardOutput().contains(
            QByteArray("default.audio.sink' value:'{\"name\":\"") + Sink);
    }

    void startRecorder() override {
        becomeClient();
        recorder_ = std::make_unique<GraphRecorder>(Sink);
    }
    bool recording() { return recorder_ && recorder_->frames() > Rate / 5; }
    void stopRecorder() override { recorder_->stop(); }
    std::vector<float> recorded() override { return recorder_->samples(); }
    int missedCycles() override { return recorder_->missedCycles(); }
    std::vector<std::pair<std::int64_t, std::int64_t>> recorderGaps() override {
        return recorder_->gaps();
    }
    void becomeClient() override {
        qputenv("PIPEWIRE_RUNTIME_DIR", folder().toLocal8Bit());
        qunsetenv("PIPEWIRE_REMOTE");
        qunsetenv("PULSE_SERVER");
    }

private:
    std::unique_ptr<GraphRecorder> recorder_;
};

} // namespace orv::testing
