// SPDX-License-Identifier: GPL-3.0-or-later
// SPDX-FileCopyrightText: 2026 Quillant <metronom@quillant.hu>

#pragma once

#include <cstddef>
#include <functional>
#include <gumbo.h>
#include <optional>
#include <string>

namespace orv {

// An element's outer HTML by the HTML5 fragment serialisation rules, as UTF-8,
// with every line feed written as CR LF (the way the update service's pages
// have always been read). Works without recursion, so that any depth of
// nesting is safe. goOn is asked before each node and at the end with the
// size written so far (line feeds not yet doubled); when it says no, the
// result is empty.
std::optional<std::string> OuterHtml(const GumboNode& element,
                                     const std::function<bool(std::size_t written)>& goOn);

// The document's body element (or frameset), as the document's body property
// gives it; nullptr when it has none.
const GumboNode* BodyOf(const GumboNode& document);

} // namespace orv
