// SPDX-License-Identifier: GPL-3.0-or-later
// SPDX-FileCopyrightText: 2026 Quillant <metronom@quillant.hu>

// The desktop's event sounds: libcanberra is loaded at the first sound, not
// before, and every kind of sound goes through it without failing where
// nothing can be heard. libcanberra plays through its null driver here, so
// that the test needs no sound server. This test does not link libcanberra.

#include "platform/msg_sound.h"
#include "support/mapped_libraries.h"

#include <QTest>

using namespace orv;
using orv::testing::LibraryMapped;

class MsgSoundTest : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void initTestCase() { qputenv("CANBERRA_DRIVER", "null"); }

    void loadsTheLibraryAtTheFirstSound() {
        QVERIFY(!LibraryMapped("libcanberra.so"));
        {
            CanberraMsgSound sounds;
            sounds.PlayResource(QStringLiteral("no such sound"));
            QVERIFY2(!LibraryMapped("libcanberra.so"), "a sound the program does not have");
            sounds.MessageBeep(static_cast<unsigned>(MsgBoxIcon::Exclamation));
            QVERIFY(LibraryMapped("libcanberra.so"));
            for (const unsigned type : {0u, 0x10u, 0x20u, 0x40u, SimpleBeep})
                sounds.MessageBeep(type);
            sounds.PlayFile(QStringLiteral("/nonexistent/sound.wav"));
        }
        // A second one after the first has gone uses the library loaded.
        CanberraMsgSound again;
        again.MessageBeep(0);
    }
};

QTEST_GUILESS_MAIN(MsgSoundTest)
#include "test_msg_sound.moc"
