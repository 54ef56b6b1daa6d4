#include "ui/widgets/fonts.h"

#include "platform/logging.h"

#include <QFontDatabase>
#include <QFontMetrics>
#include <QGuiApplication>
#include <QPalette>
#include <algorithm>

namespace orv {
namespace {

// Tahoma's cell: ascent 2049 and descent 423 units of 2048 per em.
constexpr double TahomaAscent = 2049.0 / 2048.0;
constexpr double TahomaCellHeight = (2049.0 + 423.0) / 2048.0;

const char* const WineTahomaFiles[] = {"/usr/share/wine/fonts/tahoma.ttf",
                                       "/usr/share/wine/fonts/tahomabd.ttf"};

// The family Tahoma is found under, or empty when there is none.
QString FindTahoma() {
    QString family;
    for (const char* file : WineTahomaFiles) {
        const int id = QFontDatabase::addApplicationFont(QString::fromLatin1(file));
        const QStringList families = QFontDatabase::applicationFontFamilies(id);
        if (!families.isEmpty())
            family = families.first();
    }
    if (family.isEmpty() && QFontDatabase::families().contains(QStringLiteral("Tahoma")))
        family = QStringLiteral("Tahoma");
    if (family.isEmpty())
        qCWarning(LogUi, "no Tahoma face (fonts-wine): DejaVu Sans stands in");
    return family;
}

const QString& LoadedTahoma() {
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
    font.setPixelSize(pixelHeight);
    font.setBold(bold);
    // Text widths follow the window's design, which was measured without kerning.
    font.setKerning(false);
    return font;
}

int DesignLineHeight(const QFont& font) {
    return qRound(font.pixelSize() * TahomaCellHeight);
}

int DesignBaselineShift(const QFont& font) {
    return std::max(0, qRound(font.pixelSize() * TahomaAscent) - QFontMetrics(font).ascent());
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
        return TahomaFont(13, true);
    case FontRole::C: {
        // The labels of the controls band measure about 0.3 px a character
        // wider in fonts-wine's Tahoma bold than in the Tahoma they were
        // designed with ("Tempo:" 49 px for 47). Narrowing them keeps the
        // written widths, so the time-signature field and arrows, placed after
        // their label, stay clear of the "Swing:" label.
        QFont font = TahomaFont(13, true);
        if (font.family() == QStringLiteral("Tahoma"))
            font.setLetterSpacing(QFont::AbsoluteSpacing, -0.3);
        return font;
    }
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
