// SPDX-License-Identifier: GPL-3.0-or-later
// SPDX-FileCopyrightText: 2026 Quillant <metronom@quillant.hu>

#pragma once

#include "audio/click_sound.h"

#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace orv {

// Where rendered notes come from: the synthesizer in this process
// (ClickRenderer), the render helper process (HelperClickRendering), or the
// files of earlier renders (StoredClickRendering). One thread uses it at a time.
class ClickRendering {
public:
    virtual ~ClickRendering() = default;
    // Gets ready to render (loads the SoundFont where that is the work); false
    // when nothing can be rendered.
    virtual bool load() = 0;
    // The note's sound; nothing for velocity 0 or when it cannot be rendered.
    virtual std::shared_ptr<const ClickSound> render(const ClickKey& key) = 0;
    // Lets go of what rendering holds (a helper process, a loaded SoundFont)
    // once no render is expected soon; a later render takes it up again.
    virtual void release() {}
};

// Makes the rendering for a list of readable SoundFonts.
using MakeClickRendering =
    std::function<std::unique_ptr<ClickRendering>(const std::vector<std::string>& soundFonts)>;

// The synthesizer in this process (ClickRenderer).
std::unique_ptr<ClickRendering> RenderInProcess(const std::vector<std::string>& soundFonts);

} // namespace orv
