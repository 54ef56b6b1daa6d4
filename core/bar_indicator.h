// SPDX-License-Identifier: GPL-3.0-or-later
// SPDX-FileCopyrightText: 2026 Quillant <metronom@quillant.hu>

#pragma once

#include "core/errors.h"

namespace orv {

// The vertical bar indicator. Its minimum is 0; it keeps its position within
// 0 and its maximum, clamping whatever position it is given, and refuses a
// maximum below its minimum with ERangeError.
class BarIndicator {
public:
    virtual ~BarIndicator() = default;
    virtual int position() const = 0;
    virtual void setPosition(int position) = 0;
    virtual int maximum() const = 0;
    virtual void setMaximum(int maximum) = 0;
};

// The range rules on their own, for the widget and for tests.
class ClampedRange {
public:
    explicit ClampedRange(int maximum, int position = 0)
        : maximum_(maximum) {
        setPosition(position);
    }
    int position() const { return position_; }
    int maximum() const { return maximum_; }
    void setPosition(int position) {
        position_ = position < 0 ? 0 : (position > maximum_ ? maximum_ : position);
    }
    void setMaximum(int maximum) {
        if (maximum < 0)
            throw ERangeError(maximum);
        maximum_ = maximum;
        setPosition(position_);
    }

private:
    int maximum_;
    int position_ = 0;
};

} // namespace orv
