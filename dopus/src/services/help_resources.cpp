/*
 * Reads indexed texts from the program's resources and builds the help catalogue once, in detached
 * work. A window calls request_help_catalogue(), is posted its message after publishing, and then
 * calls help_catalogue(). The two sides meet only through the atomics below.
 */
#include "tarnwick/viewer/help_resources.h"

#include <atomic>

#include "tarnwick/base/detached_work.h"
#include "tarnwick/ui/embedded_resources.h"

namespace tarnwick::dopus {
namespace {

constexpr size_t kWaitingSlots = 16;

std::atomic<const HelpCatalogue*> g_published{nullptr};
// Cleared only when the work could not be started, so that a later request tries again.
std::atomic<bool> g_loading{false};
std::atomic<HWND> g_waiting[kWaitingSlots];
// One number for all waiting windows; the latest request sets it.
std::atomic<uint32_t> g_message{0};

void publish(const HelpCatalogue* catalogue) {
    g_published.store(catalogue, std::memory_order_release);
    const uint32_t message = g_message.load(std::memory_order_acquire);
    // The pointer is stored before this sweep. The exchange writes to empty slots too, so a window
    // registering afterwards reads that write and is sure to see the pointer in its own check.
    for (std::atomic<HWND>& slot : g_waiting)
        if (const HWND window = slot.exchange(nullptr, std::memory_order_acq_rel))
            PostMessageW(window, message, 0, 0);  // a window that went loses nothing
}

}  // namespace

std::vector<IndexedResource> read_resource_index(std::string_view index_name, std::string_view prefix) {
    std::vector<IndexedResource> out;
    const std::span<const uint8_t> index = ui::named_resource_view(index_name);
    if (index.empty()) return out;
    for (std::string& name : resource_index_names(index)) {
        // Looked up before the name is moved from on the next line.
        const std::span<const uint8_t> text = ui::named_resource_view(indexed_resource_name(prefix, name));
        out.push_back(IndexedResource{std::move(name), text});
    }
    return out;
}

std::vector<IndexedResource> load_script_index() { return read_resource_index("SCRIPT_INDEX", "SCRIPT_"); }

std::vector<IndexedResource> load_template_index() { return read_resource_index("TEMPLATE_INDEX", "TEMPLATE_"); }

HelpCatalogue load_help_catalogue() {
    HelpCatalogue catalogue;
    for (const IndexedResource& r : read_resource_index("HELP_INDEX", "HELP_")) read_help_text(r.name, r.text, catalogue);
    return catalogue;
}

void request_help_catalogue(HWND window, uint32_t message) {
    g_message.store(message, std::memory_order_release);
    if (g_published.load(std::memory_order_acquire)) {
        PostMessageW(window, message, 0, 0);
        return;
    }
    std::atomic<HWND>* slot = nullptr;
    for (std::atomic<HWND>& s : g_waiting) {
        HWND empty = nullptr;
        if (s.compare_exchange_strong(empty, window, std::memory_order_acq_rel)) {
            slot = &s;
            break;
        }
    }
    if (!g_loading.exchange(true, std::memory_order_acq_rel)) {
        const bool started = run_detached([] {
            const HelpCatalogue* made = nullptr;
            try {
                made = new HelpCatalogue(load_help_catalogue());
            } catch (...) {
                // An empty catalogue is still published, so waiting windows get their message.
                made = new (std::nothrow) HelpCatalogue();
            }
            if (made) publish(made);
        });
        if (!started) g_loading.store(false, std::memory_order_release);
    }
    if (!slot || !g_published.load(std::memory_order_acquire)) return;
    // Published meanwhile: whoever takes the window out of its slot posts.
    HWND mine = window;
    // Only one side can empty the slot, so the window gets one message for this request, not two.
    if (slot->compare_exchange_strong(mine, nullptr, std::memory_order_acq_rel)) PostMessageW(window, message, 0, 0);
}

// Null until the catalogue has been published.
std::shared_ptr<const HelpCatalogue> help_catalogue() {
    const HelpCatalogue* c = g_published.load(std::memory_order_acquire);
    // Never freed: the panels hold it without owning it.
    return c ? std::shared_ptr<const HelpCatalogue>(c, [](const HelpCatalogue*) {}) : nullptr;
}

}  // namespace tarnwick::dopus
