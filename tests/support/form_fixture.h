#pragma once

// A main window wired to virtual time, a recording MIDI output, a recording
// error report, scripted message dialogs and file dialogs, with language.lng
// written into a temporary program folder, and a registry file of its own.
// Tap tempo reads virtual time; the update check asks a test server on
// 127.0.0.1 through the real hidden browser, and the download goes to a
// recording opener.

#include "store/registry_location.h"
#include "store/sqlite_registry.h"
#include "support/recording_errors.h"
#include "support/recording_midi_output.h"
#include "support/recording_url_opener.h"
#include "support/scripted_file_chooser.h"
#include "support/scripted_message_dialog.h"
#include "support/test_http_server.h"
#include "support/virtual_clock.h"
#include "support/virtual_tap_clock.h"
#include "ui/metronom_form.h"
#include "update/network_hidden_browser.h"

#include <QEventLoop>
#include <QFile>
#include <QTemporaryDir>
#include <QTest>
#include <chrono>
#include <functional>
#include <optional>

namespace orv::test {

inline QByteArray ShippedLanguageFile() {
    QFile f(QStringLiteral(ORVANTO_SOURCE_DIR "/resources/language.lng"));
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

// The shipped file with its lines cut to the first count.
inline QByteArray FirstLines(int count) {
    const QList<QByteArray> lines = ShippedLanguageFile().split('\n');
    QByteArray out;
    for (int i = 0; i < count && i < lines.size(); ++i)
        out += lines[i] + '\n';
    return out;
}

struct FormFixture {
    VirtualClock clock;
    RecordingMidiOutput midi{[this] { return clock.now(); }};
    RecordingErrors errors;
    ScriptedMessageDialog dialogs;
    ScriptedFileChooser files;
    QTemporaryDir programFolder;
    // The user's registry: a real database file in a folder of its own.
    QTemporaryDir configFolder;
    SqliteRegistry registry;
    std::string version = "2011.8.30.0";
    VirtualTapClock tapClock{clock};
    TestHttpServer updateServer;
    NetworkHiddenBrowser updateBrowser;
    RecordingUrlOpener urls;
    static constexpr char DownloadUrl[] = "https://update.orvanto.example/Orvanto.exe";
    // The program's event loop: the terminate request ends it with status 0.
    QEventLoop programLoop;
    int quitRequests = 0;
    std::unique_ptr<TMetronomForm> form;

    // languageFile: the bytes of language.lng; none leaves the file missing,
    // for prepare to put something else in its place.
    // saved: configurations (name, value text) in the registry at start.
    // busyTimeout: how long the store waits for another process's lock.
    explicit FormFixture(std::optional<QByteArray> languageFile = ShippedLanguageFile(),
                         MidiOutput* output = nullptr,
                         const std::function<void(const QString& languagePath)>& prepare = {},
                         const std::vector<std::pair<std::string, std::string>>& saved = {},
                         std::chrono::milliseconds busyTimeout = DefaultBusyTimeout)
        : registry(databasePath().toStdString(), busyTimeout)
        , output_(output) {
        if (prepare)
            prepare(programFolder.filePath(QStringLiteral("language.lng")));
        if (!saved.empty()) {
            const auto key = registry.openKey(SavedConfigurationsKey);
            for (const auto& [name, value] : saved)
                key->writeString(name, value);
        }
        if (languageFile) {
            QFile f(programFolder.filePath(QStringLiteral("language.lng")));
            if (f.open(QIODevice::WriteOnly))
                f.write(*languageFile);
        }
        createForm();
    }

    QString databasePath() const {
        return configFolder.filePath(QStringLiteral("Quillant/Metronom/registry.sqlite"));
    }

    // The program starts again with the same store: a new window, not shown.
    void restart() {
        form.reset();
        createForm();
    }

    // Shows the window; it paints at virtual time now(). The saved names,
    // read off the UI thread, are in the list afterwards.
    void show() {
        form->show();
        if (QTest::qWaitForWindowExposed(form.get()))
            form->repaint();
        form->WaitForSavedNames();
    }

    template <typename T = QWidget> T* control(const char* name) const {
        return form->findChild<T*>(QString::fromLatin1(name));
    }

    std::vector<std::uint32_t> messages() const {
        std::vector<std::uint32_t> m;
        for (const auto& s : midi.sent)
            m.push_back(s.message);
        return m;
    }
    std::vector<std::int64_t> noteTimes() const {
        std::vector<std::int64_t> t;
        for (const auto& s : midi.sent)
            if ((s.message & 0xFF) == 0x91)
                t.push_back(s.time);
        return t;
    }

private:
    void createForm() {
        form = std::make_unique<TMetronomForm>(FormServices{
            .midi = output_ ? *output_ : midi,
            .makeTimer = [this](unsigned ms) { return clock.createTimer(ms); },
            .errors = errors,
            .dialogs = dialogs,
            .files = files,
            .registry = registry,
            .getAppVersion = [this] { return version; },
            .programFolder = programFolder.path().toStdString(),
            .tapClock = tapClock,
            .updateBrowser = updateBrowser,
            .updateUrl = updateServer.url(QStringLiteral("/metronom_update.php")).toStdString(),
            .downloadUrl = DownloadUrl,
            .urls = urls,
            .quit =
                [this] {
                    ++quitRequests;
                    programLoop.exit(0);
                },
        });
    }

    MidiOutput* output_;
};

} // namespace orv::test
