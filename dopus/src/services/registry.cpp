#include "tarnwick/viewer/registry.h"

#include <windows.h>

#include <atomic>
#include <memory>

#include "tarnwick/base/log.h"
#include "tarnwick/viewer/device_budget_store.h"

namespace tarnwick::dopus {
namespace {

struct ModuleSlot {
    std::atomic<HMODULE> handle{nullptr};
};
ModuleSlot g_pinned;

std::atomic<bool> g_service_created{false};

// The holder is made once and never destroyed: at process exit the
// service's threads may still be rendering (or already be gone), and a
// destructor run then would wait for them; the plug-in's unload shuts the
// service down instead.
std::unique_ptr<platform::RenderService>& service_holder() {
    static std::unique_ptr<platform::RenderService>* const holder = [] {
        auto made = std::make_unique<std::unique_ptr<platform::RenderService>>(
            platform::RenderService::create(platform::default_render_service_options()));
        g_service_created.store(true);
        return made.release();
    }();
    return *holder;
}

}  // namespace

const ImageDecoderRegistry& image_decoders() { return ::tarnwick::image_decoders(); }

const MeshDecoderRegistry& mesh_decoders() {
    // The first model decode of a run already sizes its textures from the
    // budget remembered for this machine and card.
    load_device_budget_once();
    return ::tarnwick::mesh_decoders();
}

platform::RenderService& render_service() {
    pin_own_module();
    return *service_holder();
}

bool render_service_created() { return g_service_created.load(); }

void shutdown_render_service() {
    if (!g_service_created.load()) {
        unpin_own_module();
        return;
    }
    if (service_holder()->shutdown()) {
        unpin_own_module();
        return;
    }
    TW_WARN("dopus: the render service refused to shut down because a render was still in flight; tarnwick.dll "
            "stays resident and tarnwick_render.exe is left running. /flushplugins will not be able to replace the "
            "plugin file until this Opus session ends.");
}

void pin_own_module() {
    if (g_pinned.handle.load()) return;
    HMODULE module = nullptr;
    if (!GetModuleHandleExW(GET_MODULE_HANDLE_EX_FLAG_FROM_ADDRESS, reinterpret_cast<LPCWSTR>(&pin_own_module),
                            &module))
        return;
    HMODULE expected = nullptr;
    if (!g_pinned.handle.compare_exchange_strong(expected, module)) FreeLibrary(module);
}

void unpin_own_module() {
    const HMODULE module = g_pinned.handle.exchange(nullptr);
    if (module) FreeLibrary(module);
}

bool own_module_pinned() { return g_pinned.handle.load() != nullptr; }

}  // namespace tarnwick::dopus
