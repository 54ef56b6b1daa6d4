// SPDX-License-Identifier: GPL-3.0-or-later
// SPDX-FileCopyrightText: 2026 Quillant <metronom@quillant.hu>

#pragma once

#include "core/file_chooser.h"

namespace orv {

// The program's file dialogs over QFileDialog, owned by the active form.
// Paths come back in the file system's own encoding.
class FileDialogChooser final : public FileChooser {
public:
    std::string chooseSaveFile(const FileDialogSettings& settings,
                               const std::string& initialName) override;
    std::string chooseOpenFile(const FileDialogSettings& settings,
                               const std::string& initialName) override;
};

} // namespace orv
