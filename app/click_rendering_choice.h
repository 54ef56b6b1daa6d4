// SPDX-License-Identifier: GPL-3.0-or-later
// SPDX-FileCopyrightText: 2026 Quillant <metronom@quillant.hu>

#pragma once

#include "audio/click_rendering.h"

namespace orv {

// The program's click rendering: notes kept in files under the user's cache
// folder ($XDG_CACHE_HOME/Orvanto/clicks, ~/.cache/Orvanto/clicks without it),
// rendered by the render helper beside the program when not there, so that
// the program itself never loads the SoundFont.
MakeClickRendering StoredHelperRendering();

} // namespace orv
