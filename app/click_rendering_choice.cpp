// SPDX-License-Identifier: GPL-3.0-or-later
// SPDX-FileCopyrightText: 2026 Quillant <metronom@quillant.hu>

#include "app/click_rendering_choice.h"

#include "audio/helper_click_rendering.h"
#include "audio/stored_click_rendering.h"

#include <QCoreApplication>
#include <QFile>
#include <QStandardPaths>

namespace orv {

MakeClickRendering StoredHelperRendering() {
    const std::string helper =
        QFile::encodeName(QCoreApplication::applicationDirPath()).toStdString() + "/orvanto-clicks";
    const QString cache = QStandardPaths::writableLocation(QStandardPaths::CacheLocation);
    const std::string folder =
        cache.isEmpty() ? std::string() : QFile::encodeName(cache).toStdString() + "/clicks";
    return [helper, folder](const std::vector<std::string>& soundFonts) {
        auto rendering = std::make_unique<HelperClickRendering>(helper, soundFonts);
        if (folder.empty())
            return std::unique_ptr<ClickRendering>(std::move(rendering));
        std::vector<std::string> identity = soundFonts;
        identity.push_back(helper);
        return std::unique_ptr<ClickRendering>(std::make_unique<StoredClickRendering>(
            folder, ClickFingerprint(identity), std::move(rendering)));
    };
}

} // namespace orv
