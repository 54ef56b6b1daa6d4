// SPDX-License-Identifier: GPL-3.0-or-later
// SPDX-FileCopyrightText: 2026 Quillant <metronom@quillant.hu>

#pragma once

#include <QByteArray>
#include <QFile>
#include <QString>

namespace orv::testing {

// Whether a library whose file name starts with name is mapped into process
// pid (this process by default). True when the maps cannot be read, so that a
// check of absence cannot pass by accident.
inline bool LibraryMapped(const QByteArray& name, qint64 pid = 0) {
    QFile maps(pid ? QStringLiteral("/proc/%1/maps").arg(pid) : QStringLiteral("/proc/self/maps"));
    if (!maps.open(QIODevice::ReadOnly))
        return true;
    return maps.readAll().contains("/" + name);
}

} // namespace orv::testing
