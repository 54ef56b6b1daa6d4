// SPDX-License-Identifier: GPL-3.0-or-later
// SPDX-FileCopyrightText: 2026 Quillant <metronom@quillant.hu>

#pragma once

#include <QTest>
#include <unistd.h>

namespace orv::test {

// Runs a block as the unprivileged user "nobody" when the test runs as root,
// whom file modes do not stop.
template <typename Block> void WithoutPrivileges(Block&& block) {
    const bool root = geteuid() == 0;
    if (root)
        QVERIFY(seteuid(65534) == 0);
    block();
    if (root)
        QVERIFY(seteuid(0) == 0);
}

} // namespace orv::test
