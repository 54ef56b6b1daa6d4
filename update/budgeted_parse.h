// SPDX-License-Identifier: GPL-3.0-or-later
// SPDX-FileCopyrightText: 2026 Quillant <metronom@quillant.hu>

#pragma once

#include <atomic>
#include <chrono>
#include <cstddef>
#include <gumbo.h>
#include <memory>
#include <string_view>

namespace orv {

// How much reading one answer may cost: its HTML5 parse and writing out its
// body. Some inputs take the parser time that grows with the square of their
// nesting (a megabyte of unclosed elements takes minutes) or memory far
// beyond their size (formatting elements cloned again and again, which also
// makes the written-out body huge); a read that reaches a limit is given up.
struct ParseBudget {
    // The parser's memory, as the heap counts it.
    std::size_t maxBytes = std::size_t{16} << 20;
    // The body written out, before its line breaks become CR LF.
    std::size_t maxOutputBytes = std::size_t{4} << 20;
    // Parse and writing out together.
    std::chrono::milliseconds maxTime{2000};
    // When set, the read is given up as soon as this turns true (it may be
    // set from another thread).
    const std::atomic<bool>* cancel = nullptr;

    bool cancelled() const { return cancel && cancel->load(std::memory_order_relaxed); }
};

// A parsed document. All of its memory comes from one pool that is released
// as a whole, so a parse given up half way leaves nothing behind.
class ParsedDocument {
public:
    ~ParsedDocument();
    ParsedDocument(const ParsedDocument&) = delete;
    ParsedDocument& operator=(const ParsedDocument&) = delete;

    // The document node.
    const GumboNode& document() const { return *output_->document; }

    // Parses bytes as HTML5 (read as UTF-8); empty when the budget's memory
    // or deadline was reached or it was cancelled.
    static std::unique_ptr<ParsedDocument> Parse(std::string_view bytes, const ParseBudget& budget,
                                                 std::chrono::steady_clock::time_point deadline);

    struct Pool;

private:
    ParsedDocument() = default;

    std::unique_ptr<Pool> pool_;
    GumboOptions options_{};
    GumboOutput* output_ = nullptr;
};

} // namespace orv
