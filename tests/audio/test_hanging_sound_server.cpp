// The built-in synthesizer against a sound server that takes the connection
// and never answers: a unix socket given to libpulse as PULSE_SERVER, on
// which the test takes the connection and sends nothing back. Opening and closing the output must
// not wait for it, and no other way to the sound system is tried after it (the ALSA default device
// may lead to that same server).
//
// Nothing here is timed: the server sees the output's connection and its
// first request, and the output's state shows where its search stands. A watchdog ends the run when
// a call that must return at once hangs instead, so that such a fault fails rather than stalls.

#include "audio/pipewire_sound_stream.h"
#include "audio/pulse_sound_stream.h"
#include "audio/sampled_synth_midi_output.h"
#include "support/offline_sound_stream.h"

#include <QTemporaryDir>
#include <QTest>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <mutex>
#include <poll.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <thread>
#include <unistd.h>

using namespace orv;
using namespace orv::test;
using Search = SampledSynthMidiOutput::Search;

namespace {

constexpr std::uint32_t SelectWoodBlock = 0x73C1;
constexpr std::uint32_t Normal60 = 0x3C4691;

// A sound server that hangs: a unix socket that takes a client's connection
// and never answers what the client sends.
class HangingServer {
public:
    explicit HangingServer(const QString& path) {
        listener_ = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
        sockaddr_un address{};
        address.sun_family = AF_UNIX;
        const QByteArray name = path.toLocal8Bit();
        if (listener_ < 0 || static_cast<std::size_t>(name.size()) >= sizeof address.sun_path)
            return;
        std::copy(name.begin(), name.end(), address.sun_path);
        unlink(address.sun_path);
        if (bind(listener_, reinterpret_cast<const sockaddr*>(&address), sizeof address) < 0 ||
            listen(listener_, 8) < 0)
            hangUp();
    }
    ~HangingServer() { hangUp(); }
    HangingServer(const HangingServer&) = delete;
    HangingServer& operator=(const HangingServer&) = delete;

    bool listening() const { return listener_ >= 0; }
    // A client has connected and sent its first request, which stays
    // unanswered. (Polled: takes the connection when there is one.)
    bool asked() {
        if (client_ < 0 && Readable(listener_))
            client_ = accept4(listener_, nullptr, nullptr, SOCK_CLOEXEC);
        return client_ >= 0 && Readable(client_);
    }
    // Closes the client's connection and the listening socket: the server
    // goes away, and the path no longer leads to a server.
    void hangUp() {
        for (int* fd : {&client_, &listener_}) {
            if (*fd >= 0)
                ::close(*fd);
            *fd = -1;
        }
    }

private:
    static bool Readable(int fd) {
        pollfd waiting{fd, POLLIN, 0};
        return poll(&waiting, 1, 0) == 1;
    }

    int listener_ = -1;
    int client_ = -1;
};

// Ends the test run when it is not dismissed within a minute: what it guards
// must return at once, and a hang would otherwise stall the suite.
class Watchdog {
public:
    explicit Watchdog(const char* what)
        : thread_([this, what] {
            std::unique_lock lock(mutex_);
            if (!dismissed_.wait_for(lock, std::chrono::minutes(1), [this] { return done_; })) {
                std::fprintf(stderr, "FAIL! %s did not return\n", what);
                std::abort();
            }
        }) {}
    ~Watchdog() {
        {
            std::lock_guard lock(mutex_);
            done_ = true;
        }
        dismissed_.notify_one();
        thread_.join();
    }
    Watchdog(const Watchdog&) = delete;
    Watchdog& operator=(const Watchdog&) = delete;

private:
    std::mutex mutex_;
    std::condition_variable dismissed_;
    bool done_ = false;
    std::thread thread_;
};

} // namespace

class HangingSoundServerTest : public QObject {
    Q_OBJECT

    QTemporaryDir dir_;

    QString serverPath() const { return dir_.filePath(QStringLiteral("native")); }
    QString pipeWirePath() const { return dir_.filePath(QStringLiteral("pipewire-0")); }

private Q_SLOTS:
    void initTestCase() {
        if (ReadableFiles(SoundFontSynth::defaultSoundFonts()).empty())
            QFAIL("no General MIDI SoundFont installed (timgm6mb-soundfont)");
        QVERIFY(dir_.isValid());
        qputenv("PULSE_SERVER", "unix:" + serverPath().toLocal8Bit());
        // The native PipeWire stream, tried first, looks for its daemon here.
        qputenv("PIPEWIRE_REMOTE", pipeWirePath().toLocal8Bit());
    }

    // The native PipeWire stream on its own: where no daemon listens, open()
    // answers NoServer at once; on a daemon that takes the connection and
    // never answers, it waits until interrupt() ends it with ServerFailed.
    void pipeWireOpenAnswersAtOnceOrWhenInterrupted_data() {
        QTest::addColumn<bool>("serverThere");
        QTest::newRow("no daemon") << false;
        QTest::newRow("a daemon that hangs") << true;
    }
    void pipeWireOpenAnswersAtOnceOrWhenInterrupted() {
        QFETCH(bool, serverThere);
        HangingServer server(pipeWirePath());
        QVERIFY(server.listening());
        if (!serverThere)
            server.hangUp();
        PipeWireSoundStream stream;
        OfflineSoundStream unused;
        ClickPlayer player(unused, 0);
        Watchdog guard("open() of the PipeWire stream");
        std::atomic<bool> returned = false;
        SoundStream::Opened opened = SoundStream::Opened::Yes;
        std::thread opening([&] {
            opened = stream.open(player);
            returned = true;
        });
        if (serverThere) {
            QTRY_VERIFY(server.asked());
            QVERIFY(!returned);
            stream.interrupt();
        }
        opening.join();
        QCOMPARE(opened,
                 serverThere ? SoundStream::Opened::ServerFailed : SoundStream::Opened::NoServer);
        stream.close();
    }

    // The program's own output, with its own streams: open() hands out the
    // handle and accepts notes while the connection hangs at the server;
    // close() gives the attempt up.
    void openAndCloseDoNotWaitForIt() {
        HangingServer server(serverPath());
        QVERIFY(server.listening());
        SampledSynthMidiOutput output;
        Watchdog guard("open() or close() of the output on a hanging server");
        const MidiHandle handle = output.open();
        QVERIFY(handle != 0);
        QVERIFY(output.shortMsg(handle, SelectWoodBlock));
        QVERIFY(output.shortMsg(handle, Normal60));
        QTRY_VERIFY(server.asked());
        QCOMPARE(output.search(), Search::Searching);
        QVERIFY(output.stream() == nullptr);
        QCOMPARE(output.counts().dropped, 1); // the note, not kept for later
        output.close(handle);
        QCOMPARE(output.search(), Search::Closed);
        QVERIFY(!output.shortMsg(handle, Normal60));
    }

    // After a server that took the connection and failed, the search ends
    // silent; only where no server was there at all is the next way tried.
    void theNextStreamIsTriedOnlyWithoutAServer_data() {
        QTest::addColumn<bool>("serverThere");
        QTest::addColumn<bool>("nextTried");
        QTest::newRow("no server") << false << true;
        QTest::newRow("a server that hangs up") << true << false;
    }
    void theNextStreamIsTriedOnlyWithoutAServer() {
        QFETCH(bool, serverThere);
        QFETCH(bool, nextTried);
        HangingServer server(serverPath());
        if (!serverThere)
            server.hangUp();
        std::atomic<bool> triedNext = false;
        SampledSynthMidiOutput::Options options;
        options.streams = {[] { return std::make_unique<PulseSoundStream>(); },
                           [&triedNext] {
                               triedNext = true;
                               return std::make_unique<OfflineSoundStream>();
                           }};
        SampledSynthMidiOutput output(options);
        Watchdog guard("the search for a stream");
        const MidiHandle handle = output.open();
        QVERIFY(handle != 0);
        if (serverThere) {
            QTRY_VERIFY(server.asked());
            QCOMPARE(output.search(), Search::Searching);
            server.hangUp();
        }
        output.settle();
        QCOMPARE(triedNext.load(), nextTried);
        QCOMPARE(output.search(), nextTried ? Search::Found : Search::Silent);
        QVERIFY(output.shortMsg(handle, Normal60));
        output.close(handle);
    }
};

QTEST_GUILESS_MAIN(HangingSoundServerTest)
#include "test_hanging_sound_server.moc"
