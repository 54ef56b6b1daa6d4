// SPDX-License-Identifier: GPL-3.0-or-later
// SPDX-FileCopyrightText: 2026 Quillant <metronom@quillant.hu>

#include "ui/file_dialog_chooser.h"

#include "platform/text_codec.h"
#include "ui/msgbox/active_form.h"

#include <QFile>
#include <QFileDialog>

namespace orv {
namespace {

// Shows one dialog and returns the chosen path, or "" when cancelled.
std::string Choose(QFileDialog::AcceptMode mode, const FileDialogSettings& settings,
                   const std::string& initialName) {
    QFileDialog dialog(ActiveForm(), FromCp1250(settings.title));
    dialog.setObjectName(mode == QFileDialog::AcceptSave ? QStringLiteral("SaveDialog")
                                                         : QStringLiteral("OpenDialog"));
    dialog.setAcceptMode(mode);
    // An open dialog takes any name too: neither the file nor its folder has
    // to exist, the program reports what it cannot read.
    dialog.setFileMode(QFileDialog::AnyFile);
    const QString label = FromCp1250(settings.filterLabel);
    const QString pattern = FromCp1250(settings.filterPattern);
    dialog.setNameFilter(label.contains(pattern) ? label
                                                 : label + QStringLiteral(" (") + pattern + u')');
    dialog.setDefaultSuffix(FromCp1250(settings.defaultSuffix));
    dialog.setOption(QFileDialog::DontConfirmOverwrite, !settings.confirmOverwrite);
    if (!initialName.empty())
        dialog.selectFile(QFile::decodeName(QByteArray::fromStdString(initialName)));
    if (dialog.exec() != QDialog::Accepted || dialog.selectedFiles().isEmpty())
        return {};
    return QFile::encodeName(dialog.selectedFiles().front()).toStdString();
}

} // namespace

std::string FileDialogChooser::chooseSaveFile(const FileDialogSettings& settings,
                                              const std::string& initialName) {
    return Choose(QFileDialog::AcceptSave, settings, initialName);
}

std::string FileDialogChooser::chooseOpenFile(const FileDialogSettings& settings,
                                              const std::string& initialName) {
    return Choose(QFileDialog::AcceptOpen, settings, initialName);
}

} // namespace orv
