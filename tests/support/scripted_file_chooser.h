// SPDX-License-Identifier: GPL-3.0-or-later
// SPDX-FileCopyrightText: 2026 Quillant <metronom@quillant.hu>

#pragma once

#include "core/file_chooser.h"

#include <deque>
#include <string>
#include <vector>

namespace orv::test {

// The file dialogs for tests: each dialog returns the next scripted path ("" is
// a cancel; an empty script cancels) and is remembered with its settings and
// the name it opened with.
class ScriptedFileChooser final : public FileChooser {
public:
    struct Shown {
        bool save;
        FileDialogSettings settings;
        std::string initialName;
    };

    std::deque<std::string> paths;
    std::vector<Shown> shown;

    std::string chooseSaveFile(const FileDialogSettings& settings,
                               const std::string& initialName) override {
        return next(true, settings, initialName);
    }
    std::string chooseOpenFile(const FileDialogSettings& settings,
                               const std::string& initialName) override {
        return next(false, settings, initialName);
    }

private:
    std::string next(bool save, const FileDialogSettings& settings,
                     const std::string& initialName) {
        shown.push_back({save, settings, initialName});
        if (paths.empty())
            return {};
        std::string path = paths.front();
        paths.pop_front();
        return path;
    }
};

} // namespace orv::test
