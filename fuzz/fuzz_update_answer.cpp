// The update service's answer, from its bytes to the verdict: the HTML5
// parse within its budget, the body's outer HTML and the position test. Any
// bytes must give a verdict without a crash, a leak or undefined behaviour,
// and the outer HTML must be well formed as the check reads it.

#include "update/answer_page.h"

#include <cstdint>
#include <cstdlib>

using namespace orv;

namespace {

void Require(bool condition) {
    if (!condition)
        std::abort();
}

bool StartsWith(const std::string& text, std::string_view prefix) {
    return text.compare(0, prefix.size(), prefix) == 0;
}

bool EndsWith(const std::string& text, std::string_view suffix) {
    return text.size() >= suffix.size() &&
           text.compare(text.size() - suffix.size(), suffix.size(), suffix) == 0;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    // The hidden browser never reads more than a megabyte.
    if (size > (std::size_t{1} << 20))
        return 0;
    const std::string_view page(reinterpret_cast<const char*>(data), size);
    const auto outer = BodyOuterHtmlOf(page);
    if (!outer)
        return 0;
    Require((StartsWith(*outer, "<body") && EndsWith(*outer, "</body>")) ||
            (StartsWith(*outer, "<frameset") && EndsWith(*outer, "</frameset>")));
    for (std::size_t i = 0; i < outer->size(); ++i)
        Require((*outer)[i] != '\n' || (i > 0 && (*outer)[i - 1] == '\r'));
    const UpdateVerdict verdict = JudgeBodyOuterHtml(*outer);
    Require((verdict == UpdateVerdict::Yes) == WordAt(*outer, 9, "YES"));
    Require(verdict != UpdateVerdict::No || WordAt(*outer, 9, "NO"));
    return 0;
}
