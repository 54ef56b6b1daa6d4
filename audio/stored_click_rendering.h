// SPDX-License-Identifier: GPL-3.0-or-later
// SPDX-FileCopyrightText: 2026 Quillant <metronom@quillant.hu>

#pragma once

#include "audio/click_rendering.h"

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace orv {

// Rendered notes kept in files, so that a later start plays its notes without
// loading the synthesizer: each note is read from its file when one is there
// and valid, otherwise rendered by the rendering given and written to its file.
//
// One file per note in the folder, named by the note and a hash of the
// fingerprint (what else the sound depends on: the SoundFont files, the
// renderer, see ClickFingerprint()). A file is trusted only whole: a regular
// file of at most MaxFileBytes, read no further than that, whose header holds
// this fingerprint and this note, whose length matches its declared frames
// exactly and whose checksum matches; anything else is ignored and the note
// rendered again (and the file written anew). Writing goes to a temporary
// file renamed over the old one, so a reader never sees half a file; a file
// that cannot be written costs only the next start's render. Writing a note
// removes the files of other fingerprints, so the folder holds the notes of
// one synthesizer only.
class StoredClickRendering final : public ClickRendering {
public:
    static constexpr std::size_t MaxFingerprintBytes = 4096;
    // A two-second stereo note with the longest fingerprint and its header.
    static const std::size_t MaxFileBytes;

    StoredClickRendering(std::string folder, const std::string& fingerprint,
                         std::unique_ptr<ClickRendering> rendering);

    // With no note of this fingerprint stored (a first start), the rendering
    // gets ready at once, so that the first notes wait less for it; otherwise
    // nothing loads until a note is not in its file.
    bool load() override;
    std::shared_ptr<const ClickSound> render(const ClickKey& key) override;
    void release() override { rendering_->release(); }

    // The file that holds the note.
    std::string pathFor(const ClickKey& key) const;

    // The file's bytes for a note (what render() writes).
    static std::vector<char> Encode(const std::string& fingerprint, const ClickKey& key,
                                    const ClickSound& sound);

private:
    std::shared_ptr<const ClickSound> read(const ClickKey& key) const;
    void write(const ClickKey& key, const ClickSound& sound) const;
    void removeOtherFingerprints() const;
    bool anyStored() const;

    const std::string folder_;
    const std::string fingerprint_;
    const std::string prefix_; // the fingerprint's hash, the start of each file name
    const std::unique_ptr<ClickRendering> rendering_;
};

// What a rendered note depends on besides its key: the format, the sample
// rate, FluidSynth's version and each file given (the SoundFonts, the
// renderer's program) by path, size and modification time. Files that cannot
// be examined are named as such.
std::string ClickFingerprint(const std::vector<std::string>& files);

} // namespace orv
