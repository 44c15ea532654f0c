// A per-thread byte budget over stb_image's allocations: every block it asks
// for is charged to the calling thread, and an allocation that would pass the
// installed limit fails, which makes stb_image give up on the file. This is
// what stops a small file whose compressed data expands far past its
// declared size (a decompression bomb).
#pragma once

#include <cstddef>
#include <cstdint>

namespace tarnwick {

struct StbBudget {
    uint64_t limit = 0;   // 0: no limit
    uint64_t in_use = 0;  // bytes stb_image holds on this thread
    bool over_budget = false;
};

// The calling thread's record.
StbBudget& stb_budget();

// Installs a limit with nothing in use for one load and puts the thread's
// previous record back when it ends.
class StbBudgetScope {
public:
    explicit StbBudgetScope(uint64_t limit);
    ~StbBudgetScope();
    StbBudgetScope(const StbBudgetScope&) = delete;
    StbBudgetScope& operator=(const StbBudgetScope&) = delete;

private:
    StbBudget saved_;
};

// stb_image's allocator: blocks carry a 16-byte header holding their size.
void* stb_budget_malloc(size_t size);
void* stb_budget_realloc(void* block, size_t size);
void stb_budget_free(void* block);

}  // namespace tarnwick
