/*
 * Wraps malloc, realloc and free so that a block carries its own size in front and the calling
 * thread's record can be charged and credited without a table of blocks. The pointer handed out
 * lies 16 bytes past the real allocation, so it must come back through these functions and not go
 * to plain free.
 */
#include "image/codecs/stb_budget.h"

#include <cstdlib>
#include <cstring>

namespace tarnwick {
namespace {

constexpr size_t header_bytes = 16;  // keeps stb_image's blocks 16-byte aligned

thread_local StbBudget current;

uint64_t header_size(void* block) {
    uint64_t size;
    std::memcpy(&size, static_cast<uint8_t*>(block) - header_bytes, sizeof size);
    return size;
}

void* finish(void* base, size_t size) {
    const uint64_t stored = size;
    std::memcpy(base, &stored, sizeof stored);
    return static_cast<uint8_t*>(base) + header_bytes;
}

}  // namespace

StbBudget& stb_budget() { return current; }

StbBudgetScope::StbBudgetScope(uint64_t limit) : saved_(current) { current = StbBudget{limit, 0, false}; }

StbBudgetScope::~StbBudgetScope() { current = saved_; }

void* stb_budget_malloc(size_t size) {
    StbBudget& b = current;
    if (size > SIZE_MAX - header_bytes) return nullptr;
    // Written as a subtraction so that the sum cannot overflow; the first test keeps limit - size
    // from wrapping. With a limit of 100 and 70 in use, 40 more is refused, as 70 > 60.
    if (b.limit != 0 && (size > b.limit || b.in_use > b.limit - size)) {
        b.over_budget = true;
        return nullptr;
    }
    void* base = std::malloc(size + header_bytes);
    if (!base) return nullptr;
    b.in_use += size;
    return finish(base, size);
}

void* stb_budget_realloc(void* block, size_t size) {
    if (!block) return stb_budget_malloc(size);
    if (size > SIZE_MAX - header_bytes) return nullptr;
    StbBudget& b = current;
    const uint64_t old = header_size(block);
    // A block charged under another record (a scope began or ended since) may be larger than
    // in_use; the count then restarts from the new size instead of wrapping below zero.
    const uint64_t in_use = b.in_use < old ? size : b.in_use - old + size;
    if (b.limit != 0 && in_use > b.limit) {
        b.over_budget = true;
        // The old block is untouched here and stays charged; the caller still owns it.
        return nullptr;
    }
    void* base = std::realloc(static_cast<uint8_t*>(block) - header_bytes, size + header_bytes);
    if (!base) return nullptr;
    b.in_use = in_use;
    return finish(base, size);
}

void stb_budget_free(void* block) {
    if (!block) return;
    StbBudget& b = current;
    const uint64_t size = header_size(block);
    b.in_use = b.in_use < size ? 0 : b.in_use - size;
    std::free(static_cast<uint8_t*>(block) - header_bytes);
}

}  // namespace tarnwick
