// SPDX-License-Identifier: GPL-3.0-or-later
// SPDX-FileCopyrightText: 2026 Quillant <metronom@quillant.hu>

#pragma once

#include "core/bar_indicator.h"

namespace orv::testing {

// The bar indicator without a widget: the range the beat moves, for tests
// and benchmarks that run the beat engine.
class RangeIndicator final : public BarIndicator {
public:
    explicit RangeIndicator(int maximum)
        : range(maximum, 0) {}
    int position() const override { return range.position(); }
    void setPosition(int position) override { range.setPosition(position); }
    int maximum() const override { return range.maximum(); }
    void setMaximum(int maximum) override { range.setMaximum(maximum); }
    ClampedRange range;
};

} // namespace orv::testing
