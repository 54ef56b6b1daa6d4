// SPDX-License-Identifier: GPL-3.0-or-later
// SPDX-FileCopyrightText: 2026 Quillant <metronom@quillant.hu>

#pragma once

namespace orv {

enum class Click { Accent, Normal, OffBeat };

// Where the beat engine sends its clicks; the click output decides whether and
// how loud each one sounds.
class ClickSink {
public:
    virtual ~ClickSink() = default;
    virtual void click(Click kind) = 0;
};

} // namespace orv
