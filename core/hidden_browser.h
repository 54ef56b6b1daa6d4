// SPDX-License-Identifier: GPL-3.0-or-later
// SPDX-FileCopyrightText: 2026 Quillant <metronom@quillant.hu>

#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

namespace orv {

// The browser the update check asks through, which the user never sees. It
// posts a body to an address and, later and on the UI thread, reports that a
// page has loaded: the answer, or its own error page when the answer could
// not be had. Each navigation loads a fresh page and reports it once.
class HiddenBrowser {
public:
    virtual ~HiddenBrowser() = default;

    // Starts loading and returns at once. headers: "Name: value" lines,
    // separated by any mix of CR and LF.
    virtual void navigate(const std::string& url, const std::vector<std::uint8_t>& postData,
                          const std::string& headers) = 0;

    // The outer HTML of the loaded page's body element as 8-bit text, one
    // byte per character, each line break written as CR LF. The page is read
    // before its load is reported, so that this only hands over what was
    // read (the UI thread never waits on a page). Throws Error when no page
    // has loaded yet, or when the loaded page could not be read (it has no
    // body element).
    virtual std::string bodyOuterHtml() const = 0;

    // Runs once for every page loaded.
    void setOnDocumentComplete(std::function<void()> handler) {
        onDocumentComplete_ = std::move(handler);
    }

protected:
    void documentComplete() {
        if (onDocumentComplete_)
            onDocumentComplete_();
    }

private:
    std::function<void()> onDocumentComplete_;
};

} // namespace orv
