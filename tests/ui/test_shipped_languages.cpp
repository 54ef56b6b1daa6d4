// SPDX-License-Identifier: GPL-3.0-or-later
// SPDX-FileCopyrightText: 2026 Quillant <metronom@quillant.hu>

// The language files shipped with the program: their structure, their code
// page, and that their texts fit the places the window gives them.

#include "core/ui_text_table.h"
#include "platform/text_codec.h"
#include "ui/widgets/fonts.h"

#include <QFile>
#include <QFontMetrics>
#include <QTest>
#include <string>
#include <vector>

using namespace orv;

namespace {

struct LanguageFile {
    const char* name;
    const char* path; // below the source folder
};

const LanguageFile kLanguageFiles[] = {
    {"hungarian", "/resources/language.lng"},
    {"english", "/resources/lang/english.lng"},
    {"german", "/resources/lang/german.lng"},
};

std::string ReadBytes(const QString& path) {
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return {};
    return file.readAll().toStdString();
}

// One text drawn in one of the window's fonts, with what the program appends.
struct Piece {
    int index;
    FontRole role;
    const char* suffix = "";
};
using Pieces = std::vector<Piece>;

// A fixed caption of the window that a text must not run into.
struct FixedCaption {
    const char* text = "";
    FontRole role = FontRole::W;
};

// A place on the window: texts that share one row, and the room they have
// (the distance to the next thing in their way, less a small gap), which a
// right-aligned fixed caption in the way narrows by its own width.
struct Place {
    const char* name;
    Pieces pieces;
    int room;
    FixedCaption narrowedBy = {};
};

// Button captions need room for the button's frame and padding.
constexpr int kButtonPadding = 12;

const Place Places[] = {
    {"Label11 before the indicator", {{0, FontRole::H}}, 446 - 160 - 4},
    {"TempoLabel before TempoEdit", {{1, FontRole::C}}, 256 - 200 - 2},
    // UtemLabel pushes the field and the arrows, which end 90 px after its
    // width, towards the right-aligned "Swing:" of Label13 (168 to 217).
    {"UtemLabel with field and arrows before Label13",
     {{2, FontRole::C}},
     217 - 90,
     {"Swing:", FontRole::C}},
    {"HangLabel", {{3, FontRole::C}}, 91},
    {"Label4 in the save panel", {{4, FontRole::H}}, 257 - 7 - 2},
    // Label12 centres its text in 0 to 53; MentesEdit starts at 48.
    {"Label12 before MentesEdit", {{5, FontRole::S}}, 2 * 48 - 53},
    {"MentesLabel in the save panel", {{6, FontRole::K}}, 248 - 2},
    {"Label1", {{12, FontRole::H}}, 233},
    {"Label1 and MuveletLabel", {{12, FontRole::H}, {7, FontRole::K}}, 735 - 480 - 4},
    {"RegLabel", {{13, FontRole::S}}, 329},
    {"NyelvLabel and RegLabel", {{8, FontRole::K}, {13, FontRole::S}}, 463 - 14 - 8},
    {"NyelvLabel while checking, and RegLabel",
     {{26, FontRole::K}, {13, FontRole::S}},
     463 - 14 - 8},
    {"OK button", {{22, FontRole::W}}, 86 - kButtonPadding},
    {"Yes button", {{23, FontRole::W}}, 86 - kButtonPadding},
    {"No button", {{24, FontRole::W}}, 86 - kButtonPadding},
    {"MessungsButton while measuring", {{48, FontRole::W, " (3)"}}, 119 - kButtonPadding},
    {"Label14 before MessungsButton", {{49, FontRole::B}}, 344 - 8 - 4},
    {"Label15 before MessungsButton", {{50, FontRole::W}}, 344 - 8 - 4},
};

} // namespace

class ShippedLanguagesTest : public QObject {
    Q_OBJECT

    static QString SourcePath(const char* path) {
        return QStringLiteral(ORVANTO_SOURCE_DIR) + QString::fromLatin1(path);
    }

    static UiTextTable Load(const QString& path) {
        UiTextTable table;
        table.LoadFromFile(path.toStdString());
        return table;
    }

private Q_SLOTS:
    void structure_data() {
        QTest::addColumn<QString>("path");
        for (const LanguageFile& file : kLanguageFiles)
            QTest::newRow(file.name) << SourcePath(file.path);
    }

    void structure() {
        QFETCH(QString, path);
        const std::string bytes = ReadBytes(path);
        QVERIFY2(!bytes.empty(), qPrintable(path));
        for (std::size_t i = 0; i < bytes.size(); ++i) {
            if (bytes[i] == '\r')
                QVERIFY2(i + 1 < bytes.size() && bytes[i + 1] == '\n', "CR without LF");
            if (bytes[i] == '\n')
                QVERIFY2(i > 0 && bytes[i - 1] == '\r', "LF without CR");
        }
        QVERIFY2(bytes.ends_with("\r\n"), "last line without CR LF");

        const UiTextTable table = Load(path);
        QCOMPARE(table.Count(), 51);
        for (int n = 0; n < table.Count(); ++n) {
            const QString text = FromCp1250(std::string(table.Text(n)));
            const std::string where = "line " + std::to_string(n);
            QVERIFY2(!text.contains(QChar::ReplacementCharacter),
                     (where + ": not Windows-1250").c_str());
            for (QChar c : text)
                QVERIFY2(c.unicode() >= 0x20, (where + ": control character").c_str());
            // Labels and the message dialog would take "&" for an access key.
            QVERIFY2(!text.contains(QLatin1Char('&')), (where + ": access key").c_str());
            const bool read = n <= 28 || n >= 48;
            if (read)
                QVERIFY2(!table.Text(n).empty(), (where + ": empty").c_str());
        }
        QCOMPARE(std::string(table.Text(25)), std::string("Orvanto"));
    }

    void hungarianKeepsItsLongVowels() {
        const UiTextTable table = Load(SourcePath("/resources/language.lng"));
        QCOMPARE(std::string(table.Text(3)), std::string("Hanger\xF5:"));
        QCOMPARE(std::string(table.Text(7)), std::string("M\xFBveletek"));
        QVERIFY(std::string(table.Text(15)).starts_with("Ilyen nev\xFB "));
        QVERIFY(std::string(table.Text(16)).find("el\xF5sz\xF6r a t\xF6rlend\xF5 ") !=
                std::string::npos);
        QVERIFY(std::string(table.Text(21)).find("azonos nev\xFB ") != std::string::npos);
    }

    void textsFitTheirPlaces_data() {
        QTest::addColumn<QString>("path");
        QTest::addColumn<int>("place");
        for (const LanguageFile& file : kLanguageFiles) {
            for (int p = 0; p < static_cast<int>(std::size(Places)); ++p) {
                QTest::addRow("%s: %s", file.name, Places[p].name) << SourcePath(file.path) << p;
            }
        }
    }

    void textsFitTheirPlaces() {
        // Without Tahoma the widths would not be the window's: a missing
        // package, which fails the test rather than passing it unchecked.
        QVERIFY2(LoadProgramFonts(), "Tahoma is not installed (/usr/share/wine/fonts/tahoma.ttf); "
                                     "install fonts-wine (scripts/install-deps.sh)");
        QFETCH(QString, path);
        QFETCH(int, place);
        const UiTextTable table = Load(path);
        const Place& where = Places[place];
        const int room =
            where.room - QFontMetrics(ProgramFont(where.narrowedBy.role))
                             .horizontalAdvance(QString::fromUtf8(where.narrowedBy.text));
        int width = 0;
        QStringList texts;
        for (const Piece& piece : where.pieces) {
            const QString text = FromCp1250(std::string(table.Text(piece.index))) +
                                 QString::fromLatin1(piece.suffix);
            width += QFontMetrics(ProgramFont(piece.role)).horizontalAdvance(text);
            texts << text;
        }
        QVERIFY2(width <= room, qPrintable(QStringLiteral("\"%1\" is %2 px wide, room %3")
                                               .arg(texts.join(QStringLiteral("\" + \"")))
                                               .arg(width)
                                               .arg(room)));
    }
};

QTEST_MAIN(ShippedLanguagesTest)
#include "test_shipped_languages.moc"
