// SPDX-License-Identifier: GPL-3.0-or-later
// SPDX-FileCopyrightText: 2026 Quillant <metronom@quillant.hu>

// Windows-1250 text at the widget boundary: every byte shows as its character
// and converts back to itself; a character the code page cannot hold is
// refused, never changed.

#include "platform/text_codec.h"

#include <QTest>

using namespace orv;

class TextCodecTest : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void everyDefinedByteRoundTrips() {
        for (int b = 1; b < 256; ++b) {
            const std::string byte(1, static_cast<char>(b));
            const QString shown = FromCp1250(byte);
            QCOMPARE(shown.size(), 1);
            if (shown.front() == QChar(0xFFFD))
                continue; // the five bytes the code page leaves undefined
            QCOMPARE(ToCp1250(shown), std::optional<std::string>(byte));
        }
    }

    void hungarianLetters() {
        QCOMPARE(FromCp1250("\xD5\xF5\xDB\xFB"), QStringLiteral("ŐőŰű"));
        QCOMPARE(ToCp1250(QStringLiteral("Hangerő")), std::optional<std::string>("Hanger\xF5"));
    }

    void refusesWhatTheCodePageCannotHold_data() {
        QTest::addColumn<QString>("text");
        QTest::newRow("CJK") << QStringLiteral("a\u4E2D");
        QTest::newRow("emoji (a surrogate pair)") << QStringLiteral("\U0001F600");
        QTest::newRow("lone high surrogate") << QString(QChar(0xD83D));
        QTest::newRow("lone low surrogate in text") << QStringLiteral("ab") + QChar(0xDE00);
        QTest::newRow("replacement character") << QString(QChar(0xFFFD));
    }
    void refusesWhatTheCodePageCannotHold() {
        QFETCH(QString, text);
        QCOMPARE(ToCp1250(text), std::nullopt);
    }
};

QTEST_GUILESS_MAIN(TextCodecTest)
#include "test_text_codec.moc"
