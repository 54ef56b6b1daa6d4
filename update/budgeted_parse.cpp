// SPDX-License-Identifier: GPL-3.0-or-later
// SPDX-FileCopyrightText: 2026 Quillant <metronom@quillant.hu>

#include "update/budgeted_parse.h"

#include <csetjmp>
#include <cstdlib>

namespace orv {

// Every block the parser asks for, linked so that all of them can be freed at
// once. When a limit is reached the pool jumps back out of the parser, which
// is plain C and holds nothing else that would need releasing.
struct ParsedDocument::Pool {
    struct alignas(std::max_align_t) Block {
        Block* prev;
        Block* next;
        std::size_t cost;
    };

    ParseBudget budget;
    std::chrono::steady_clock::time_point deadline;
    std::size_t used = 0;
    Block* blocks = nullptr;
    std::jmp_buf* giveUp = nullptr;

    ~Pool() {
        while (blocks) {
            Block* next = blocks->next;
            std::free(blocks);
            blocks = next;
        }
    }

    // What a block takes from the heap: the parser asks for many small
    // ones, so the block's header and the allocator's own header and
    // rounding count as much as the size asked for.
    static std::size_t Cost(std::size_t size) {
        constexpr std::size_t AllocatorHeader = 8;
        constexpr std::size_t Granule = 16;
        return (size + sizeof(Block) + AllocatorHeader + Granule - 1) / Granule * Granule;
    }

    void* allocate(std::size_t size) {
        const std::size_t cost = Cost(size);
        if (giveUp && (cost > budget.maxBytes - used || budget.cancelled() ||
                       std::chrono::steady_clock::now() > deadline))
            std::longjmp(*giveUp, 1);
        auto* block = static_cast<Block*>(std::malloc(sizeof(Block) + size));
        if (!block) {
            if (giveUp)
                std::longjmp(*giveUp, 1);
            std::abort();
        }
        block->prev = nullptr;
        block->next = blocks;
        block->cost = cost;
        if (blocks)
            blocks->prev = block;
        blocks = block;
        used += cost;
        return block + 1;
    }

    void release(void* memory) {
        if (!memory)
            return;
        Block* block = static_cast<Block*>(memory) - 1;
        if (block->prev)
            block->prev->next = block->next;
        else
            blocks = block->next;
        if (block->next)
            block->next->prev = block->prev;
        used -= block->cost;
        std::free(block);
    }

    static void* Allocate(void* pool, std::size_t size) {
        return static_cast<Pool*>(pool)->allocate(size);
    }
    static void Release(void* pool, void* memory) { static_cast<Pool*>(pool)->release(memory); }
};

namespace {

// Kept apart from everything with a destructor, so that the jump out of the
// parser skips no C++ clean-up.
GumboOutput* ParseOrGiveUp(const GumboOptions* options, const char* bytes, std::size_t size,
                           std::jmp_buf* giveUp) {
    if (setjmp(*giveUp) != 0)
        return nullptr;
    return gumbo_parse_with_options(options, bytes, size);
}

} // namespace

ParsedDocument::~ParsedDocument() {
    if (output_)
        gumbo_destroy_output(&options_, output_);
}

std::unique_ptr<ParsedDocument>
ParsedDocument::Parse(std::string_view bytes, const ParseBudget& budget,
                      std::chrono::steady_clock::time_point deadline) {
    std::unique_ptr<ParsedDocument> doc(new ParsedDocument);
    doc->pool_ = std::make_unique<Pool>();
    doc->pool_->budget = budget;
    doc->pool_->deadline = deadline;
    doc->options_ = kGumboDefaultOptions;
    doc->options_.allocator = &Pool::Allocate;
    doc->options_.deallocator = &Pool::Release;
    doc->options_.userdata = doc->pool_.get();
    // Parse errors are not looked at; recording them would copy the stack of
    // open elements for each one.
    doc->options_.max_errors = 0;

    std::jmp_buf giveUp;
    doc->pool_->giveUp = &giveUp;
    doc->output_ = ParseOrGiveUp(&doc->options_, bytes.data(), bytes.size(), &giveUp);
    doc->pool_->giveUp = nullptr;
    if (!doc->output_)
        return nullptr;
    return doc;
}

} // namespace orv
