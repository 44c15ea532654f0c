// Placeholder until frame drawing lands: every request is refused.
#include "engine/place_request.h"

#include <atomic>

namespace tarnwick::render {

namespace {
std::atomic<Cancel_Hook> cancel_hook{nullptr};
}

Vk_Error place_request(const Device&, Request_View&, const Place_Outputs&) { return Vk_Error::No_Feature; }
void placed_destroy() {}

void set_frame_cancel_hook(Cancel_Hook hook) { cancel_hook.store(hook); }
bool frame_cancel_requested() {
    const Cancel_Hook hook = cancel_hook.load();
    return hook != nullptr && hook();
}

}  // namespace tarnwick::render
