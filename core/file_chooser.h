// SPDX-License-Identifier: GPL-3.0-or-later
// SPDX-FileCopyrightText: 2026 Quillant <metronom@quillant.hu>

#pragma once

#include <string>

namespace orv {

// How a file dialog looks and what it accepts.
struct FileDialogSettings {
    std::string title;         // Windows-1250; empty: the desktop's own title
    std::string filterLabel;   // "Orvanto (*.zelk)"
    std::string filterPattern; // "*.zelk"
    std::string defaultSuffix; // added to a name typed without one ("zelk")
    bool confirmOverwrite = false;
};

// The program's file dialogs: each returns the chosen file's path, or the
// empty text when the user cancelled. initialName is the file name the dialog
// opens with.
class FileChooser {
public:
    virtual ~FileChooser() = default;
    virtual std::string chooseSaveFile(const FileDialogSettings& settings,
                                       const std::string& initialName) = 0;
    virtual std::string chooseOpenFile(const FileDialogSettings& settings,
                                       const std::string& initialName) = 0;
};

} // namespace orv
