/*
 * Finds a Tahoma font once and builds the program's fonts by role on top of it, with a matching
 * text color for each role. Every font made here goes through TahomaFont, which takes its family
 * from the result LoadedTahoma keeps, or DejaVu Sans when that is empty. The first call does the
 * loading, so the QGuiApplication must exist by then.
 */
#include "fonts.h"

#include <QFontDatabase>
#include <QGuiApplication>
#include <QPalette>

namespace orv {
namespace {

const char* const kWineTahoma[] = {"/usr/share/wine/fonts/tahoma.ttf",
                                   "/usr/share/wine/fonts/tahomabd.ttf"};

// The family Tahoma is found under, or empty when there is none.
QString FindTahoma() {
    QString family;
    for (const char* file : kWineTahoma) {
        // A file that cannot be loaded gives id -1, whose family list is empty, so it is skipped.
        const int id = QFontDatabase::addApplicationFont(QString::fromLatin1(file));
        const QStringList families = QFontDatabase::applicationFontFamilies(id);
        if (!families.isEmpty())
            family = families.first();
    }
    // An installed Tahoma counts only when neither file gave a family.
    if (family.isEmpty() && QFontDatabase::families().contains(QStringLiteral("Tahoma")))
        family = QStringLiteral("Tahoma");
    return family;
}

const QString& LoadedTahoma() {
    // The search runs once per process; an empty result is kept too.
    static const QString family = FindTahoma();
    return family;
}

} // namespace

bool LoadProgramFonts() {
    return !LoadedTahoma().isEmpty();
}

QString TahomaFamily() {
    const QString& family = LoadedTahoma();
    return family.isEmpty() ? QStringLiteral("DejaVu Sans") : family;
}

QFont TahomaFont(int pixelHeight, bool bold) {
    QFont font(TahomaFamily());
    // Pixels rather than points keep the size independent of the screen's DPI.
    font.setPixelSize(pixelHeight);
    font.setBold(bold);
    // Text widths follow the window's design, which was measured without kerning.
    font.setKerning(false);
    return font;
}

QFont MsSansSerifFont(int pixelHeight, bool bold) {
    return TahomaFont(pixelHeight, bold);
}

QFont ProgramFont(FontRole role) {
    switch (role) {
    case FontRole::W:
        return MsSansSerifFont(11);
    case FontRole::B:
        return MsSansSerifFont(11, true);
    case FontRole::E:
        return MsSansSerifFont(13, true);
    case FontRole::H:
    case FontRole::C:
        return TahomaFont(13, true);
    case FontRole::L:
    case FontRole::G:
        return TahomaFont(13);
    case FontRole::K: {
        QFont font = TahomaFont(11, true);
        font.setUnderline(true);
        return font;
    }
    case FontRole::S:
        return TahomaFont(11);
    }
    return MsSansSerifFont(11);
}

QColor ProgramFontColor(FontRole role) {
    switch (role) {
    case FontRole::W:
    case FontRole::B:
        // Read on each call, so a later palette change shows in the next color returned.
        return QGuiApplication::palette().color(QPalette::WindowText);
    case FontRole::E:
    case FontRole::C:
        return QColor(0x80, 0x00, 0x00);
    case FontRole::H:
    case FontRole::L:
    case FontRole::S:
        return QColor(0x44, 0x44, 0x44);
    case FontRole::G:
        return QColor(0x80, 0x80, 0x80);
    case FontRole::K:
        return QColor(0x00, 0x40, 0x80);
    }
    return QGuiApplication::palette().color(QPalette::WindowText);
}

} // namespace orv
