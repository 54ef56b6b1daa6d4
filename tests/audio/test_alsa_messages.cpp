// ALSA's own messages on a machine without a sound card: opening the device
// fails as NoServer, and what the library has to say goes to the
// orvanto.audio logging category, never to the terminal.

#include "audio/alsa_sound_stream.h"
#include "audio/click_player.h"
#include "support/offline_sound_stream.h"

#include <QLoggingCategory>
#include <QTest>
#include <cstdio>
#include <unistd.h>

using namespace orv;

namespace {

QStringList logged;

void Keep(QtMsgType, const QMessageLogContext& context, const QString& message) {
    if (QByteArray(context.category) == "orvanto.audio")
        logged << message;
}

// What the process writes to its standard error while run() runs.
template <typename Run> QByteArray StandardError(Run run) {
    std::fflush(stderr);
    FILE* capture = std::tmpfile();
    const int saved = dup(STDERR_FILENO);
    dup2(fileno(capture), STDERR_FILENO);
    run();
    std::fflush(stderr);
    dup2(saved, STDERR_FILENO);
    ::close(saved);
    std::rewind(capture);
    QByteArray written;
    char buffer[4096];
    while (const std::size_t got = std::fread(buffer, 1, sizeof buffer, capture))
        written.append(buffer, static_cast<qsizetype>(got));
    std::fclose(capture);
    return written;
}

} // namespace

class AlsaMessagesTest : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void aMissingCardSaysNothingOnTheTerminal() {
        QLoggingCategory::setFilterRules(QStringLiteral("orvanto.audio=true"));
        const QtMessageHandler previous = qInstallMessageHandler(&Keep);
        test::OfflineSoundStream unused;
        ClickPlayer player(unused, 0);
        SoundStream::Opened opened = SoundStream::Opened::Yes;
        const QByteArray written = StandardError([&] {
            AlsaSoundStream stream("hw:CARD=OrvantoNoSuchCard");
            opened = stream.open(player);
        });
        qInstallMessageHandler(previous);

        QCOMPARE(opened, SoundStream::Opened::NoServer);
        QCOMPARE(written, QByteArray());
        QVERIFY2(logged.filter(QStringLiteral("ALSA lib")).size() >= 1,
                 qPrintable(logged.join(QLatin1Char('\n'))));
    }
};

QTEST_GUILESS_MAIN(AlsaMessagesTest)
#include "test_alsa_messages.moc"
