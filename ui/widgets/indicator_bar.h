// SPDX-License-Identifier: GPL-3.0-or-later
// SPDX-FileCopyrightText: 2026 Quillant <metronom@quillant.hu>

#pragma once

#include "core/bar_indicator.h"

#include <QProgressBar>

namespace orv {

// The bar indicator as a vertical, smooth progress bar that fills upwards and
// keeps its position within 0 and its maximum.
class IndicatorBar final : public QProgressBar, public BarIndicator {
    Q_OBJECT
public:
    explicit IndicatorBar(QWidget* parent = nullptr);

    int position() const override { return range_.position(); }
    void setPosition(int position) override;
    int maximum() const override { return range_.maximum(); }
    void setMaximum(int maximum) override;

private:
    void sync();
    ClampedRange range_{3, 0};
};

} // namespace orv
