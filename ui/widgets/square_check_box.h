// SPDX-License-Identifier: GPL-3.0-or-later
// SPDX-FileCopyrightText: 2026 Quillant <metronom@quillant.hu>

#pragma once

#include <QCheckBox>

namespace orv {

// A check box without a caption whose whole square is its click rectangle,
// not only the smaller box the style draws inside it: clicks anywhere in it
// toggle it, and assistive technology reports the same square.
class SquareCheckBox final : public QCheckBox {
    Q_OBJECT
public:
    explicit SquareCheckBox(QWidget* parent = nullptr);
};

} // namespace orv
