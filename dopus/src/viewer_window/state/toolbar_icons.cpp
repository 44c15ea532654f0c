#include "viewer_window/state/toolbar_icons.h"

#include <atomic>
#include <chrono>
#include <filesystem>
#include <memory>
#include <string>

#include "tarnwick/base/detached_work.h"
#include "tarnwick/base/log.h"
#include "tarnwick/base/utf16.h"
#include "tarnwick/ui/embedded_resources.h"
#include "tarnwick/ui/resource_reader.h"
#include "tarnwick/viewer/content_folders.h"
#include "tarnwick/viewer/jobs/hand_back.h"
#include "tarnwick/viewer/window_messages.h"
#include "viewer_window/jobs/job_start.h"

namespace tarnwick::dopus {

namespace {

// Set once and never freed: windows hold plain pointers to it.
std::atomic<const ui::IconStore*> g_glyphs{nullptr};

// Another window's job may be first; ours then goes.
const ui::IconStore* read_glyphs_once() {
    return publish_once(g_glyphs, [] {
        auto mine = std::make_unique<ui::IconStore>();
        mine->source = read_icons(*mine);
        return mine;
    });
}

}  // namespace

std::string read_icons(ui::IconStore& set) {
    const auto start = std::chrono::steady_clock::now();
    std::string source;
    if (set.load_resources() > 0) {
        source = "the module's own resources";
    } else {
        // A module without the glyphs: TARNWICK_ICON_DIR, else the icons
        // folder beside the render helper.
        std::string folder = read_env_utf8(L"TARNWICK_ICON_DIR");
        if (folder.size() > 259) folder.clear();
        if (folder.empty() && !install_dir().empty()) folder = install_dir() + "\\icons";
        if (!folder.empty()) set.load(std::filesystem::path(utf8_to_utf16(folder)));
        source = folder;
    }
    set.load_ms = std::chrono::duration<float, std::milli>(std::chrono::steady_clock::now() - start).count();
    return source;
}

const ui::IconStore* toolbar_glyphs() { return g_glyphs.load(); }

void ensure_icons(HWND window, bool& requested, bool& failed) {
    if (requested) return;
    requested = true;
    // A host that installed no reader of its own gets the module's embedded
    // icon set.
    if (!ui::has_resource_reader()) ui::install_resource_reader();
    const bool started =
        run_detached([window] { post_process_object(window, VWM_ICONS_READY, read_glyphs_once()); });
    if (started) return;
    failed = true;
    TW_WARN("icons: no thread to read the glyphs; the toolbar draws empty frames");
}

void icons_ready(DisplayPanel& display_panel, image::ImagePanel& image_panel, PaneStatusCard& cannot_open_card,
                 HWND window, const ui::IconStore* store) {
    if (!store || store != g_glyphs.load()) return;
    // A complete set is both sizes of every icon but the reserved one.
    const int32_t total = ui::kLoadableIconPictures;
    if (store->source.empty())
        TW_WARN("icons: no asset directory beside the module; the toolbar has no glyphs");
    else if (store->loaded < total)
        TW_WARN("icons: {} of {} decoded from {} - the rest draw as empty frames", store->loaded, total, store->source);
    TW_INFO("icons: {} of {} decoded from {}, drawn at 1x", store->loaded, total, store->source);
    // The set is never freed, so the panel's pointer owns nothing.
    display_panel.set_icons(std::shared_ptr<const ui::IconStore>(std::shared_ptr<void>(), store), 1.0f);
    image_panel.set_icons(std::shared_ptr<const ui::IconStore>(std::shared_ptr<void>(), store), 1);
    cannot_open_card.set_icons(std::shared_ptr<const ui::IconStore>(std::shared_ptr<void>(), store), 1.0f);
    // The toolbars are drawn again with the glyphs.
    if (window) InvalidateRect(window, nullptr, FALSE);
}

}  // namespace tarnwick::dopus
