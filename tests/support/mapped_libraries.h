// SPDX-License-Identifier: GPL-3.0-or-later
// SPDX-FileCopyrightText: 2026 Quillant <metronom@quillant.hu>

#pragma once

#include <QByteArray>
#include <QFile>

namespace orv::testing {

// Whether a library whose file name starts with name is mapped into this
// process. True when the maps cannot be read, so that a check of absence
// cannot pass by accident.
inline bool LibraryMapped(const QByteArray& name) {
    QFile maps(QStringLiteral("/proc/self/maps"));
    if (!maps.open(QIODevice::ReadOnly))
        return true;
    return maps.readAll().contains("/" + name);
}

} // namespace orv::testing
