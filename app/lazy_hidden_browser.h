// SPDX-License-Identifier: GPL-3.0-or-later
// SPDX-FileCopyrightText: 2026 Quillant <metronom@quillant.hu>

#pragma once

#include "core/hidden_browser.h"

#include <QObject>
#include <memory>
#include <string>

namespace orv {

// The update check's hidden browser, loaded from its module
// (modules/orvanto-update.so beside the program) at the first navigation, so that
// the program starts without Qt Network and the HTML parser; the module stays
// loaded from then on. A module that cannot be loaded makes every navigation
// report a page that could not be read, as an event of its own, so that the
// check fails as any failed check does.
class LazyHiddenBrowser final : public QObject, public HiddenBrowser {
    Q_OBJECT
public:
    explicit LazyHiddenBrowser(std::string module);
    ~LazyHiddenBrowser() override;

    void navigate(const std::string& url, const std::vector<std::uint8_t>& postData,
                  const std::string& headers) override;
    std::string bodyOuterHtml() const override;

    // Whether the module has been loaded.
    bool loaded() const { return browser_ != nullptr; }

private:
    bool load();

    const std::string module_;
    std::unique_ptr<HiddenBrowser> browser_;
    bool failed_ = false;
};

} // namespace orv
