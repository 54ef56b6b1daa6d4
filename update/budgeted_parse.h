#pragma once

#include <chrono>
#include <cstddef>
#include <gumbo.h>
#include <memory>
#include <string_view>

namespace orv {

// How much an HTML5 parse of one answer may cost. Some inputs take the parser
// time that grows with the square of their nesting (a megabyte of unclosed
// elements takes minutes) or memory far beyond their size (formatting
// elements cloned again and again); a parse that reaches a limit is given up.
struct ParseBudget {
    std::size_t maxBytes = std::size_t{256} << 20;
    std::chrono::milliseconds maxTime{2000};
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

    // Parses bytes as HTML5 (read as UTF-8); empty when the budget ran out.
    static std::unique_ptr<ParsedDocument> Parse(std::string_view bytes, ParseBudget budget);

    struct Pool;

private:
    ParsedDocument() = default;

    std::unique_ptr<Pool> pool_;
    GumboOptions options_{};
    GumboOutput* output_ = nullptr;
};

} // namespace orv
