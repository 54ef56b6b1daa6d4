// SPDX-License-Identifier: GPL-3.0-or-later
// SPDX-FileCopyrightText: 2026 Quillant <metronom@quillant.hu>

#include "app/app_version.h"

#include <QCoreApplication>
#include <QFile>
#include <QJsonDocument>
#include <QJsonObject>
#include <QStringList>
#include <cstring>
#include <elf.h>

namespace orv {
namespace {

// Note type and owner of the package-metadata note (see systemd.io/ELF_PACKAGE_METADATA).
constexpr Elf64_Word PackageMetadataNote = 0xcafe1a7e;
constexpr char PackageMetadataOwner[] = "FDO";

template <typename T> bool ReadAt(const QByteArray& file, quint64 offset, T& out) {
    const auto size = static_cast<quint64>(file.size());
    if (offset > size || sizeof(T) > size - offset)
        return false;
    std::memcpy(&out, file.constData() + offset, sizeof(T));
    return true;
}

constexpr quint64 Align4(quint64 n) {
    return (n + 3) & ~quint64{3};
}

// The JSON text of the package-metadata note in a 64-bit ELF file, or empty.
QByteArray PackageMetadata(const QByteArray& file) {
    Elf64_Ehdr header;
    if (!ReadAt(file, 0, header) || std::memcmp(header.e_ident, ELFMAG, SELFMAG) != 0 ||
        header.e_ident[EI_CLASS] != ELFCLASS64 || header.e_shentsize != sizeof(Elf64_Shdr))
        return {};
    for (quint64 i = 0; i < header.e_shnum; ++i) {
        Elf64_Shdr section;
        if (!ReadAt(file, header.e_shoff + i * sizeof(Elf64_Shdr), section))
            return {};
        if (section.sh_type != SHT_NOTE)
            continue;
        quint64 at = section.sh_offset;
        const quint64 end = section.sh_offset + section.sh_size;
        while (at + sizeof(Elf64_Nhdr) <= end) {
            Elf64_Nhdr note;
            if (!ReadAt(file, at, note))
                return {};
            const quint64 name = at + sizeof(Elf64_Nhdr);
            const quint64 desc = name + Align4(note.n_namesz);
            at = desc + Align4(note.n_descsz);
            if (at > end || end > static_cast<quint64>(file.size()))
                return {};
            if (note.n_type == PackageMetadataNote &&
                note.n_namesz == sizeof(PackageMetadataOwner) &&
                std::memcmp(file.constData() + name, PackageMetadataOwner,
                            sizeof(PackageMetadataOwner)) == 0) {
                QByteArray json(file.constData() + desc, static_cast<qsizetype>(note.n_descsz));
                while (json.endsWith('\0'))
                    json.chop(1);
                return json;
            }
        }
    }
    return {};
}

} // namespace

std::string GetAppVersion(const std::string& programFile) {
    QFile file(QString::fromLocal8Bit(programFile.c_str()));
    if (!file.open(QIODevice::ReadOnly) || file.size() == 0)
        return {};
    // Mapped, not read: only the headers and the note are touched, not the
    // whole program file.
    const uchar* mapped = file.map(0, file.size());
    if (!mapped)
        return {};
    const QByteArray contents = QByteArray::fromRawData(reinterpret_cast<const char*>(mapped),
                                                        static_cast<qsizetype>(file.size()));
    const QJsonDocument json = QJsonDocument::fromJson(PackageMetadata(contents));
    const QStringList parts =
        json.object().value(QStringLiteral("version")).toString().split(QLatin1Char('.'));
    if (parts.size() != 4)
        return {};
    unsigned numbers[4];
    for (int i = 0; i < 4; ++i) {
        bool ok = false;
        numbers[i] = parts[i].toUInt(&ok);
        if (!ok || numbers[i] > 0xFFFF)
            return {};
    }
    char text[32];
    // Each part is a 16-bit number, so it is an int without loss.
    std::snprintf(text, sizeof text, "%d.%d.%d.%d", static_cast<int>(numbers[0]),
                  static_cast<int>(numbers[1]), static_cast<int>(numbers[2]),
                  static_cast<int>(numbers[3]));
    return text;
}

std::string GetAppVersion() {
    return GetAppVersion(QCoreApplication::applicationFilePath().toLocal8Bit().toStdString());
}

} // namespace orv
