// SPDX-License-Identifier: GPL-3.0-or-later
// SPDX-FileCopyrightText: 2026 Quillant <metronom@quillant.hu>

#include "app/lazy_hidden_browser.h"

#include "core/errors.h"
#include "platform/logging.h"

#include <QFile>
#include <QLibrary>
#include <QTimer>

namespace orv {

LazyHiddenBrowser::LazyHiddenBrowser(std::string module)
    : module_(std::move(module)) {}

LazyHiddenBrowser::~LazyHiddenBrowser() = default;

bool LazyHiddenBrowser::load() {
    if (browser_)
        return true;
    if (failed_)
        return false;
    // Never unloaded: the browser's threads and Qt's own state live in it.
    QLibrary library(QFile::decodeName(module_.c_str()));
    library.setLoadHints(QLibrary::ResolveAllSymbolsHint);
    using Make = HiddenBrowser* (*)();
    const auto make = reinterpret_cast<Make>(library.resolve("OrvantoMakeHiddenBrowser"));
    if (!make) {
        qCWarning(LogUpdate) << "the update module did not load:" << library.errorString();
        failed_ = true;
        return false;
    }
    browser_.reset(make());
    browser_->setOnDocumentComplete([this] { documentComplete(); });
    return true;
}

void LazyHiddenBrowser::navigate(const std::string& url, const std::vector<std::uint8_t>& postData,
                                 const std::string& headers) {
    if (load()) {
        browser_->navigate(url, postData, headers);
        return;
    }
    QTimer::singleShot(0, this, [this] { documentComplete(); });
}

std::string LazyHiddenBrowser::bodyOuterHtml() const {
    if (!browser_)
        throw Error("The update check could not be loaded");
    return browser_->bodyOuterHtml();
}

} // namespace orv
