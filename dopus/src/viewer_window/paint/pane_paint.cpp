#include "viewer_window/paint/pane_paint.h"

#include "viewer_window/open/open_paint.h"
#include "viewer_window/paint/pane_card_paint.h"
#include "viewer_window/state/viewer_state.h"

namespace tarnwick::dopus {

namespace {

// The frame's context at width x height: a top-down 32-bit DIB section.
bool ensure_frame_dc(OffscreenDC& frame, int32_t width, int32_t height) {
    if (frame.dc && frame.bits && frame.width == width && frame.height == height) return true;
    frame.release();
    HDC screen = GetDC(nullptr);
    HDC dc = CreateCompatibleDC(screen);
    ReleaseDC(nullptr, screen);
    if (!dc) return false;
    BITMAPINFO info{};
    info.bmiHeader.biSize = sizeof(BITMAPINFOHEADER);
    info.bmiHeader.biWidth = width;
    info.bmiHeader.biHeight = -height;
    info.bmiHeader.biPlanes = 1;
    info.bmiHeader.biBitCount = 32;
    info.bmiHeader.biCompression = BI_RGB;
    void* bits = nullptr;
    HBITMAP bitmap = CreateDIBSection(dc, &info, DIB_RGB_COLORS, &bits, nullptr, 0);
    if (!bitmap || !bits) {
        if (bitmap) DeleteObject(bitmap);
        DeleteDC(dc);
        return false;
    }
    frame.dc = dc;
    frame.bitmap = bitmap;
    frame.displaced = SelectObject(dc, bitmap);
    frame.width = width;
    frame.height = height;
    frame.bits = bits;
    return true;
}

bool status_card_shown(const ViewerState& s, uint64_t now_ms) {
    const int32_t kind = s.cannot_open_card.kind;
    if (kind == PaneStatusCard::CannotOpen) return true;
    return kind == PaneStatusCard::Loading && s.load_progress.due(now_ms);
}

void blit_frame(ViewerState& s, HDC target, int32_t width, int32_t height) {
    BitBlt(target, 0, 0, width, height, s.pane_dcs[0].dc, 0, 0, SRCCOPY);
}

bool client_size(HWND window, int32_t& width, int32_t& height) {
    RECT r{};
    if (!GetClientRect(window, &r)) return false;
    width = r.right - r.left;
    height = r.bottom - r.top;
    return width > 0 && height > 0;
}

}  // namespace

bool compose_pane_frame(ViewerState& s, int32_t width, int32_t height, uint64_t now_ms) {
    if (width <= 0 || height <= 0) return false;
    OffscreenDC& frame = s.pane_dcs[0];
    if (!ensure_frame_dc(frame, width, height)) return false;
    auto* pixels = static_cast<uint8_t*>(frame.bits);
    const uint64_t size = uint64_t(width) * uint64_t(height) * 4;
    for (uint64_t i = 0; i < size; i += 4) {
        pixels[i] = kPaneBackground.b;
        pixels[i + 1] = kPaneBackground.g;
        pixels[i + 2] = kPaneBackground.r;
        pixels[i + 3] = 0xFF;
    }
    paint_opened_content(s, pixels, width, height);  // the opening road: the picture or the model's frame
    CanvasRegion region(ui::Canvas::over(pixels, width, height));
    if (s.demo_scene_shown) paint_pane_card(s.demo_card, width, height, region);
    if (status_card_shown(s, now_ms)) paint_pane_card(s.cannot_open_card, width, height, region);
    GdiFlush();
    return true;
}

void paint_pane(ViewerState& s, HWND window) {
    PAINTSTRUCT ps{};
    HDC dc = BeginPaint(window, &ps);
    int32_t width = 0, height = 0;
    if (dc && client_size(window, width, height) && compose_pane_frame(s, width, height, GetTickCount64()))
        blit_frame(s, dc, width, height);
    EndPaint(window, &ps);
}

void paint_load_progress(void* context, uint8_t final_flag) {
    auto* s = static_cast<ViewerState*>(context);
    if (!s) return;
    const uint64_t now = GetTickCount64();
    if (!s->load_progress.due(now)) return;
    (void)final_flag;  // the render-progress values arrive with the pane's render client
    HWND window = s->hwnd;
    int32_t width = 0, height = 0;
    if (!client_size(window, width, height)) return;
    // Laid out first: the bar steps only while it is placed.
    s->cannot_open_card.layout(width, height);
    if (!s->cannot_open_card.pulse(now)) return;
    if (s->presenter.ready() && IsWindowVisible(window)) {
        InvalidateRect(window, nullptr, FALSE);
        return;
    }
    HDC dc = GetDC(window);
    if (!dc) return;
    if (compose_pane_frame(*s, width, height, now)) blit_frame(*s, dc, width, height);
    GdiFlush();
    ReleaseDC(window, dc);
}

}  // namespace tarnwick::dopus
