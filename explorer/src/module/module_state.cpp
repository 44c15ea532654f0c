#include "module/module_state.h"

namespace tarnwick::explorer {
namespace {

std::atomic<HMODULE> g_module{nullptr};
std::atomic<int32_t> g_locks{0};
std::atomic<int32_t> g_thumbnails{0};
std::atomic<int32_t> g_previews{0};

}  // namespace

HMODULE own_module() { return g_module.load(); }
void set_own_module(HMODULE module) { g_module.store(module); }
std::atomic<int32_t>& server_locks() { return g_locks; }
std::atomic<int32_t>& live_thumbnail_providers() { return g_thumbnails; }
std::atomic<int32_t>& live_preview_handlers() { return g_previews; }

}  // namespace tarnwick::explorer
