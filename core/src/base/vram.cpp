/*
 * Keeps the process-wide figures for device video memory and host memory, and works out the
 * viewer's texture ceiling from the budget at each query. Each value is its own atomic, so callers
 * need no lock, but two values read in turn are not one snapshot.
 */
#include "tarnwick/base/vram.h"

#include <algorithm>
#include <atomic>

#include "tarnwick/base/log.h"
#include "tarnwick/base/sys.h"

namespace tarnwick {

namespace {

std::atomic<uint64_t> g_budget{0};
std::atomic<uint64_t> g_host_memory{0};
std::atomic<VramBudgetListener> g_listener{nullptr};

uint64_t ceiling_of(uint64_t budget) {
    // Zero means no budget is known. Otherwise a sixth is taken, held between 128 MiB and 2 GiB: 6
    // GiB gives 1 GiB.
    if (budget == 0) return 268'435'456;
    return std::clamp<uint64_t>(budget / 6, 134'217'728, 2'147'483'648);
}

}  // namespace

void set_device_vram_budget(uint64_t bytes) {
    // The exchange makes one of two racing calls with the same value the
    // one that logs and notifies.
    if (g_budget.exchange(bytes) == bytes) return;
    TW_INFO("vram: device budget {} bytes -> viewer texture ceiling {} bytes", bytes, ceiling_of(bytes));
    if (VramBudgetListener listener = g_listener.load()) listener(bytes);
}

// Succeeds only while no budget is set, and neither logs nor calls the listener.
bool offer_device_vram_budget(uint64_t bytes) {
    if (bytes == 0) return false;
    uint64_t expected = 0;
    return g_budget.compare_exchange_strong(expected, bytes);
}

uint64_t device_vram_budget() { return g_budget.load(); }
uint64_t viewer_texture_ceiling() { return ceiling_of(g_budget.load()); }

void set_vram_budget_listener(VramBudgetListener listener) { g_listener.store(listener); }
VramBudgetListener vram_budget_listener() { return g_listener.load(); }

void set_host_memory(uint64_t bytes) { g_host_memory.store(bytes); }
uint64_t host_memory() { return g_host_memory.load(); }

void record_host_memory() {
    const uint64_t total = sys_total_memory();
    if (total != 0) set_host_memory(total);
}

// The listener stays registered and is not called.
void reset_vram_state() {
    g_budget.store(0);
    g_host_memory.store(0);
}

}  // namespace tarnwick
