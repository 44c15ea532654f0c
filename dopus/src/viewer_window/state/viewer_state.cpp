#include "viewer_window/state/viewer_state.h"

#include "tarnwick/viewer/window_messages.h"
#include "viewer_window/state/paint_surface.h"

namespace tarnwick::dopus {

void OffscreenDC::release() {
    if (dc && displaced) SelectObject(dc, displaced);
    if (dc) DeleteDC(dc);
    if (bitmap) DeleteObject(bitmap);
    dc = nullptr;
    bitmap = nullptr;
    displaced = nullptr;
    width = height = 0;
    bits = nullptr;
}

bool OffscreenDC::ensure(HDC reference, int32_t w, int32_t h) {
    if (w <= 0 || h <= 0) return false;
    if (dc) {
        if (bitmap && width == w && height == h) return true;
        if (displaced) SelectObject(dc, displaced);
        DeleteDC(dc);
        dc = nullptr;
        displaced = nullptr;
    }
    if (bitmap) DeleteObject(bitmap);
    bitmap = nullptr;
    bits = nullptr;
    width = height = 0;
    BITMAPINFO info{};
    info.bmiHeader.biSize = sizeof(BITMAPINFOHEADER);
    info.bmiHeader.biWidth = w;
    info.bmiHeader.biHeight = -h;  // top-down rows
    info.bmiHeader.biPlanes = 1;
    info.bmiHeader.biBitCount = 32;
    info.bmiHeader.biCompression = BI_RGB;
    dc = CreateCompatibleDC(reference);
    if (!dc) return false;
    void* pixels = nullptr;
    HBITMAP made = CreateDIBSection(dc, &info, DIB_RGB_COLORS, &pixels, nullptr, 0);
    if (!made || !pixels) {
        if (made) DeleteObject(made);
        DeleteDC(dc);
        dc = nullptr;
        return false;
    }
    bitmap = made;
    bits = pixels;
    displaced = SelectObject(dc, bitmap);
    width = w;
    height = h;
    return true;
}

ViewerState::ViewerState(HWND window, uint32_t creation_flags) {
    // The shared objects every job may be handed, made before any job runs.
    motion_box = std::make_shared<MotionBox>();
    compose_box = std::make_shared<ComposeBox>();
    add_box = std::make_shared<AddBox>();
    clip_keys_box = std::make_shared<ClipKeysBox>();
    save_box = std::make_shared<SaveBox>();
    scene_box = std::make_shared<SceneBox>();
    settings_writer = std::make_shared<LatestWriter<SettingsJob>>();
    queued_runs = std::make_shared<std::atomic<uint32_t>>(0);
    shot_movie_count = std::make_shared<std::atomic<uint32_t>>(0);
    runs_changed = std::make_shared<std::atomic<bool>>(false);
    saved_anim_hash = std::make_shared<std::atomic<uint64_t>>(0);

    hwnd = window;
    in_preview_pane = (creation_flags & 4u) != 0;
    // The image panel's Reset returns every card control to the value it
    // was built with.
    image_panel.mark_values();
    capture_job.on_done = [window] { PostMessageW(window, VWM_CAPTURE_READY, 0, 0); };

    // The steps of the destruction that do more than free memory; each runs
    // where its member stands.
    paint_surface_release.run = [this] {
        // Dropping the future of a running build would wait for it here.
        abandon_paint_surface(paint_surface.building);
    };
    paint_workers_stop.run = [this] {
        if (paint_workers) paint_workers->stop();
    };
    gdi_object_delete.run = [this] {
        if (gdi_object) DeleteObject(gdi_object);
        gdi_object = nullptr;
    };
    load_progress_stop.run = [this] { load_progress.stop(); };
}

ViewerState::~ViewerState() = default;

// Out of line, where AddedObject is whole (viewer_records' box records).
AddRecords::AddRecords() = default;
AddRecords::~AddRecords() = default;

}  // namespace tarnwick::dopus
