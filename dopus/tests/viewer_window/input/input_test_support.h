// Scenes and windows for the pointer and history tests: hidden viewer
// windows (nothing paints, so no render helper starts) showing a picture, a
// model, or a scene composed of two boxes.
#pragma once

#include <windows.h>

#include <cstdint>
#include <vector>

#include "tarnwick/composition/lights/placed_light.h"
#include "tarnwick/composition/objects/compose.h"
#include "tarnwick/import/mesh_validate.h"
#include "viewer_window/state/viewer_state.h"
#include "viewer_window/support/viewer_test_window.h"

namespace tarnwick::dopus::testing {

// An axis-aligned box from `lo` to `hi` as a mesh.
inline Scene box_mesh(Vec3 lo, Vec3 hi) {
    Scene s;
    std::vector<Vec3> p;
    for (int i = 0; i < 8; ++i) p.push_back({(i & 1) ? hi.x : lo.x, (i & 2) ? hi.y : lo.y, (i & 4) ? hi.z : lo.z});
    s.positions = SharedVec<Vec3>(std::move(p));
    s.indices = SharedVec<uint32_t>(std::vector<uint32_t>{0, 2, 1, 1, 2, 3, 4, 5, 6, 5, 7, 6, 0, 1, 4, 1, 5, 4,
                                                          2, 6, 3, 3, 6, 7, 0, 4, 2, 2, 4, 6, 1, 3, 5, 3, 7, 5});
    return validate_mesh(std::move(s), nullptr, nullptr, 1).value();
}

// The window's client area as it paints it (WM_PRINTCLIENT), BGRA rows, four bytes a pixel.
inline std::vector<uint8_t> client_pixels(HWND w, int32_t& width, int32_t& height) {
    RECT client;
    GetClientRect(w, &client);
    width = client.right, height = client.bottom;
    BITMAPINFO info{};
    info.bmiHeader = {sizeof(BITMAPINFOHEADER), width, -height, 1, 32, BI_RGB};
    void* bits = nullptr;
    HDC dc = CreateCompatibleDC(nullptr);
    HBITMAP dib = CreateDIBSection(dc, &info, DIB_RGB_COLORS, &bits, nullptr, 0);
    std::vector<uint8_t> out;
    if (dc && dib && bits) {
        HGDIOBJ old = SelectObject(dc, dib);
        SendMessageW(w, WM_PRINTCLIENT, reinterpret_cast<WPARAM>(dc), PRF_CLIENT);
        GdiFlush();
        const auto* p = static_cast<const uint8_t*>(bits);
        out.assign(p, p + size_t(width) * size_t(height) * 4);
        SelectObject(dc, old);
    }
    if (dib) DeleteObject(dib);
    if (dc) DeleteDC(dc);
    return out;
}

// A hidden viewer window of 400 x 300 (hidden windows get no WM_PAINT).
inline HWND hidden_viewer() { return make_viewer_window(0, 400, 300, false); }

inline void show_model(ViewerState& s, Scene scene) {
    s.scene = std::move(scene);
    s.content_kind = ContentKind::model;
    s.file_path = L"model.obj";
}

inline void show_picture(ViewerState& s) {
    s.content_kind = ContentKind::picture;
    s.shown_image.width = s.shown_image.height = 2;
    s.shown_image.samples.assign(16, 0.5f);
    s.image_fit.scale = 1;
}

// Two boxes of one unit, their bottoms one unit above the floor: object 0
// around x = 0, object 1 from x = 2 to 3.
inline void show_two_boxes(ViewerState& s) {
    s.objects.clear();
    SceneObjectSource a, b;
    a.path = L"a.obj";
    a.name = "a.obj";
    a.scene = box_mesh({-0.5f, 1, -0.5f}, {0.5f, 2, 0.5f});
    b.path = L"b.obj";
    b.name = "b.obj";
    b.scene = box_mesh({2, 1, -0.5f}, {3, 2, 0.5f});
    s.objects.push_back(std::move(a));
    s.objects.push_back(std::move(b));
    assign_object_ids(s.objects, s.composition.next_object_id);
    show_model(s, compose_scene(s.objects).value());
}

// A unit box around the origin (object 0) and a point light at `light`
// (object 1), composed.
inline void show_box_and_light(ViewerState& s, Vec3 light) {
    s.objects.clear();
    SceneObjectSource box, lamp;
    box.path = L"a.obj";
    box.name = "a.obj";
    box.scene = box_mesh({-1, -1, -1}, {1, 1, 1});
    lamp.name = "Point light";
    lamp.light = PlacedLightSpec{};
    lamp.scene = make_light_scene(*lamp.light);
    lamp.base.m[12] = light.x, lamp.base.m[13] = light.y, lamp.base.m[14] = light.z;
    s.objects.push_back(std::move(box));
    s.objects.push_back(std::move(lamp));
    assign_object_ids(s.objects, s.composition.next_object_id);
    show_model(s, compose_scene(s.objects).value());
    s.composition.composed_objects = s.objects;
}

inline LPARAM at(int x, int y) { return MAKELPARAM(x, y); }

// A pointer move as the system delivers it: the move the system queued on
// its own (after a capture, say) is taken out first, so that the drag's
// rule for a burst of queued moves does not absorb the one sent.
inline LRESULT send_move(HWND w, WPARAM keys, int x, int y) {
    MSG m;
    while (PeekMessageW(&m, w, WM_MOUSEMOVE, WM_MOUSEMOVE, PM_REMOVE)) {
    }
    return SendMessageW(w, WM_MOUSEMOVE, keys, at(x, y));
}

// A left click at the middle of `r`, the pointer moved there first; false,
// with nothing sent, for an empty rectangle (a control hidden or greyed out).
inline bool click_middle(HWND w, const ::tarnwick::ui::Rect& r) {
    if (r.empty()) return false;
    const int32_t x = (r.x0 + r.x1) / 2, y = (r.y0 + r.y1) / 2;
    send_move(w, 0, x, y);
    SendMessageW(w, WM_LBUTTONDOWN, MK_LBUTTON, at(x, y));
    SendMessageW(w, WM_LBUTTONUP, 0, at(x, y));
    return true;
}

// A viewer window destroyed with its scope. The mouse is let go and the
// thread's queue emptied before the window goes, so that nothing of the
// test's input outlives it.
struct OwnedViewer {
    HWND w;
    ViewerState& s;
    explicit OwnedViewer(HWND window) : w(window), s(*viewer_state_of(window)) {}
    OwnedViewer(const OwnedViewer&) = delete;
    OwnedViewer& operator=(const OwnedViewer&) = delete;
    ~OwnedViewer() {
        if (GetCapture() == w) ReleaseCapture();
        DestroyWindow(w);
        MSG m;
        while (PeekMessageW(&m, nullptr, 0, 0, PM_REMOVE)) DispatchMessageW(&m);
    }
};

// A hidden viewer window destroyed with its scope.
struct HiddenViewer : OwnedViewer {
    HiddenViewer() : OwnedViewer(hidden_viewer()) {}
};

}  // namespace tarnwick::dopus::testing
