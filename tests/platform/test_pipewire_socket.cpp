// SPDX-License-Identifier: GPL-3.0-or-later
// SPDX-FileCopyrightText: 2026 Quillant <metronom@quillant.hu>

// Where the program looks for a PipeWire daemon's socket before it loads
// PipeWire's library: every place libpipewire may connect to, and a socket
// found there (not a file or a folder of that name).

#include "platform/pipewire_socket.h"
#include "support/bound_socket.h"

#include <QTemporaryDir>
#include <QTest>
#include <map>

using namespace orv;
using orv::testing::BoundSocket;

namespace {

using Environment = std::map<std::string, std::string>;
using Paths = std::vector<std::string>;

// Stands in for the process environment: nullptr for a name that is not set, an empty string for
// one set to nothing. The returned function refers to the map and hands out pointers into its
// strings, so the map must outlive both and stay unchanged.
EnvironmentLookup Lookup(const Environment& environment) {
    return [&environment](const char* name) -> const char* {
        const auto it = environment.find(name);
        return it == environment.end() ? nullptr : it->second.c_str();
    };
}

// Saves the listed variables and restores them at the end of the scope, also when a failed check
// or a skip leaves the test early.
class EnvironmentGuard {
public:
    EnvironmentGuard() {
        for (const char* name : Names)
            saved_.emplace_back(name, qgetenv(name));
    }
    ~EnvironmentGuard() {
        for (const auto& [name, value] : saved_) {
            // A null value means the variable was not set, so it is removed again; an empty but
            // set one is put back as empty.
            if (value.isNull())
                qunsetenv(name);
            else
                qputenv(name, value);
        }
    }
    // A test that changes another variable must add it here, or the change outlasts the guard.
    static constexpr const char* Names[] = {"PIPEWIRE_REMOTE", "PIPEWIRE_RUNTIME_DIR",
                                            "XDG_RUNTIME_DIR", "USERPROFILE"};

private:
    std::vector<std::pair<const char*, QByteArray>> saved_;
};

} // namespace

// The candidate list is tested with made-up environments; presence is tested with the real
// environment and a temporary folder.
class PipeWireSocketTest : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void candidates_data() {
        QTest::addColumn<Environment>("environment");
        QTest::addColumn<Paths>("sockets");
        // The system folder needs no variable and closes each list below, except where the name is
        // an absolute path.
        QTest::newRow("nothing set") << Environment{} << Paths{"/run/pipewire/pipewire-0"};
        QTest::newRow("the runtime folder")
            << Environment{{"XDG_RUNTIME_DIR", "/run/user/1000"}}
            << Paths{"/run/user/1000/pipewire-0", "/run/pipewire/pipewire-0"};
        QTest::newRow("PipeWire's own folder first")
            << Environment{{"XDG_RUNTIME_DIR", "/run/user/1000"},
                           {"PIPEWIRE_RUNTIME_DIR", "/tmp/pw"}}
            << Paths{"/tmp/pw/pipewire-0", "/run/user/1000/pipewire-0", "/run/pipewire/pipewire-0"};
        QTest::newRow("empty folders are not folders")
            << Environment{{"XDG_RUNTIME_DIR", ""}, {"PIPEWIRE_RUNTIME_DIR", ""}}
            << Paths{"/run/pipewire/pipewire-0"};
        QTest::newRow("USERPROFILE last")
            << Environment{{"USERPROFILE", "/home/u"}, {"XDG_RUNTIME_DIR", "/run/user/1000"}}
            << Paths{"/run/user/1000/pipewire-0", "/home/u/pipewire-0", "/run/pipewire/pipewire-0"};
        // The name replaces pipewire-0 in every folder, the system one included.
        QTest::newRow("another name")
            << Environment{{"PIPEWIRE_REMOTE", "pipewire-1"}, {"XDG_RUNTIME_DIR", "/run/user/1000"}}
            << Paths{"/run/user/1000/pipewire-1", "/run/pipewire/pipewire-1"};
        QTest::newRow("an empty name is the default")
            << Environment{{"PIPEWIRE_REMOTE", ""}, {"XDG_RUNTIME_DIR", "/r"}}
            << Paths{"/r/pipewire-0", "/run/pipewire/pipewire-0"};
        // An absolute path leaves no fallback: neither the runtime folder nor the system folder is
        // listed.
        QTest::newRow("an absolute path is the only one")
            << Environment{{"PIPEWIRE_REMOTE", "/srv/pw/socket"}, {"XDG_RUNTIME_DIR", "/r"}}
            << Paths{"/srv/pw/socket"};
    }
    void candidates() {
        QFETCH(Environment, environment);
        QFETCH(Paths, sockets);
        QCOMPARE(PipeWireSocketCandidates(Lookup(environment)), sockets);
    }

    // The real environment and file system: only a socket counts.
    void present() {
        EnvironmentGuard guard;
        QTemporaryDir folder;
        QVERIFY(folder.isValid());
        // Cleared so that the settings of the machine running the test add no folder or name of
        // their own.
        qunsetenv("USERPROFILE");
        qunsetenv("PIPEWIRE_REMOTE");
        qputenv("PIPEWIRE_RUNTIME_DIR", QFile::encodeName(folder.path()));
        qputenv("XDG_RUNTIME_DIR", QFile::encodeName(folder.path()));
        const QString path = folder.filePath(QStringLiteral("pipewire-0"));
        // The system folder remains a candidate whatever the variables say, so a socket there
        // would break the checks for absence.
        if (QFileInfo::exists(QStringLiteral("/run/pipewire/pipewire-0")))
            QSKIP("this machine runs a PipeWire daemon for the whole system");
        QVERIFY(!PipeWireSocketPresent());
        QVERIFY(QDir(folder.path()).mkdir(QStringLiteral("pipewire-0")));
        QVERIFY2(!PipeWireSocketPresent(), "a folder of that name");
        // Frees the name for the next kind of entry; the plain file is removed below for the same
        // reason.
        QVERIFY(QDir(folder.path()).rmdir(QStringLiteral("pipewire-0")));
        {
            QFile file(path);
            QVERIFY(file.open(QIODevice::WriteOnly));
        }
        QVERIFY2(!PipeWireSocketPresent(), "a file of that name");
        QVERIFY(QFile::remove(path));
        {
            BoundSocket socket(path);
            QVERIFY(socket.bound());
            QVERIFY(PipeWireSocketPresent());
            // Elsewhere than where PIPEWIRE_REMOTE points.
            qputenv("PIPEWIRE_REMOTE", QFile::encodeName(folder.filePath(QStringLiteral("x"))));
            // The socket still exists in the runtime folder, but the absolute path to "x" is now
            // the only candidate, and nothing is there.
            QVERIFY(!PipeWireSocketPresent());
            qputenv("PIPEWIRE_REMOTE", QFile::encodeName(path));
            QVERIFY(PipeWireSocketPresent());
        }
    }
};

QTEST_GUILESS_MAIN(PipeWireSocketTest)
#include "test_pipewire_socket.moc"
