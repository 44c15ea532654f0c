#include "viewer_window/paint/pane_paint.h"

#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

#include "tarnwick/viewer/pane_card_paint.h"
#include "viewer_window/paint/gpu_frames.h"
#include "viewer_window/paint/handle_paint.h"
#include "viewer_window/paint/image_picture.h"
#include "viewer_window/paint/mesh_requests.h"
#include "viewer_window/paint/paint_places.h"
#include "viewer_window/paint/pane_message_band.h"
#include "viewer_window/paint/print_bed.h"
#include "viewer_window/paint/sprite_preview_paint.h"
#include "viewer_window/pane/capture_region.h"
#include "viewer_window/pane/panel_host.h"
#include "viewer_window/pane/repaint_regions.h"
#include "viewer_window/pane/texture_stream.h"
#include "viewer_window/state/viewer_state.h"
#include "viewer_window/state/window_hooks.h"

namespace tarnwick::dopus {

namespace {

// Serials of the two kinds of pane picture never meet.
constexpr uint64_t kModelSerial = 1ull << 62;
constexpr uint64_t kImageSerial = 2ull << 62;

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

bool status_card_due(const ViewerState& s, uint64_t now_ms) {
    const int32_t kind = s.cannot_open_card.kind;
    if (kind == PaneStatusCard::CannotOpen) return true;
    return kind == PaneStatusCard::Loading && s.load_progress.due(now_ms);
}

void blit_frame(const ViewerState& s, HDC target, int32_t width, int32_t height) {
    BitBlt(target, 0, 0, width, height, s.pane_dcs[0].dc, 0, 0, SRCCOPY);
}

void fill_background(uint8_t* pixels, int32_t width, int32_t height) {
    const uint64_t size = uint64_t(width) * uint64_t(height) * 4;
    for (uint64_t i = 0; i < size; i += 4) {
        pixels[i] = kPaneBackground.b;
        pixels[i + 1] = kPaneBackground.g;
        pixels[i + 2] = kPaneBackground.r;
        pixels[i + 3] = 0xFF;
    }
}

void model_content(ViewerState& s, HWND window, int32_t width, int32_t height, uint64_t now_ms, PaneContent& out) {
    PaneFrameState& p = s.pane_frame;
    // While a resize runs the stored frame stretches and nothing is asked.
    const bool frozen = p.resizing && s.shown_frame;
    if (!frozen) {
        const PaneShown shown = paint_mesh(s, window, uint32_t(width), uint32_t(height));
        if (shown == PaneShown::Current) {
            // The picture is this view's: neither the loading card nor the
            // card of a frame the graphics card did not draw stays over it.
            const int32_t kind = s.cannot_open_card.kind;
            if (kind == PaneStatusCard::Loading || kind == PaneStatusCard::CannotOpen)
                s.cannot_open_card.show(PaneStatusCard::None, u"");
            s.progress_text = nullptr;
            // Texture limits changed since the last plan: the maps follow
            // them without waiting for the view to move.
            if (!p.refine_pending)
                stream_for_limits(s.texture_stream, s.scene, s.objects, limits_plan(s, window), window);
        } else {
            out.status_card = status_card_due(s, now_ms);
        }
    }
    if (s.shown_frame) {
        out.picture = s.shown_frame;
        out.picture_width = s.frame_width;
        out.picture_height = s.frame_height;
        out.picture_serial = kModelSerial | p.frame_count;
    }
}

}  // namespace

PaneContent pane_content(ViewerState& s, HWND window, int32_t width, int32_t height, uint64_t now_ms, bool full) {
    PaneContent out;
    if (width <= 0 || height <= 0) return out;
    if (s.content_kind == ContentKind::model) {
        model_content(s, window, width, height, now_ms, out);
    } else if (s.content_kind == ContentKind::picture && s.shown_image.complete() &&
               render_image_into_pane(s, uint32_t(width), uint32_t(height))) {
        const PaneBuffer& b = s.pane_frame.buffer;
        out.picture = b.pixels;
        out.picture_width = b.width;
        out.picture_height = b.height;
        out.picture_serial = kImageSerial | b.generation;
    } else {
        out.status_card = status_card_due(s, now_ms);
    }
    if (!full) {
        out.status_card = false;
        return out;
    }
    // The composition's note shows whenever the card has nothing else to say.
    if (s.cannot_open_card.kind == PaneStatusCard::None && !s.composition.note.empty())
        s.cannot_open_card.show(PaneStatusCard::Note, s.composition.note);
    if (s.cannot_open_card.kind == PaneStatusCard::Note) out.status_card = true;
    // The card's title names the file it speaks of.
    if (out.status_card) {
        const std::wstring& name = s.opening.file_name;
        s.cannot_open_card.set_title(std::u16string(name.begin(), name.end()));
    }
    out.demo_card = s.demo_scene_shown && !out.status_card;
    return out;
}

void blit_picture(uint8_t* target, int32_t stride, int32_t dw, int32_t dh, const ui::PixelView& picture) {
    const uint8_t* source = picture.pixels;
    const int32_t sw = picture.width, sh = picture.height;
    if (!target || !source || dw <= 0 || dh <= 0 || sw <= 0 || sh <= 0 || stride < dw) return;
    std::vector<int32_t> columns(static_cast<size_t>(dw));
    for (int32_t x = 0; x < dw; ++x) columns[size_t(x)] = int32_t((int64_t(x) * 2 + 1) * sw / (int64_t(dw) * 2));
    for (int32_t y = 0; y < dh; ++y) {
        const int32_t sy = dh == sh ? y : int32_t((int64_t(y) * 2 + 1) * sh / (int64_t(dh) * 2));
        const uint8_t* row = source + size_t(sy) * size_t(sw) * 4;
        uint8_t* out = target + size_t(y) * size_t(stride) * 4;
        if (dw == sw) {
            std::memcpy(out, row, size_t(dw) * 4);
            continue;
        }
        for (int32_t x = 0; x < dw; ++x) std::memcpy(out + size_t(x) * 4, row + size_t(columns[size_t(x)]) * 4, 4);
    }
}

namespace {

// The background and the picture (none without pixels) within one
// rectangle of the frame; the pane is `pane` (at the frame's top left).
void compose_area(uint8_t* pixels, int32_t width, int32_t height, const ui::Rect& r, const ui::PixelView& picture,
                  const ui::Rect& pane) {
    const int32_t pane_w = pane.x1, pane_h = pane.y1;
    const int32_t x0 = std::max(r.x0, 0), y0 = std::max(r.y0, 0);
    const int32_t x1 = std::min(r.x1, width), y1 = std::min(r.y1, height);
    if (x0 >= x1 || y0 >= y1) return;
    for (int32_t y = y0; y < y1; ++y) {
        uint8_t* row = pixels + (size_t(y) * size_t(width) + size_t(x0)) * 4;
        for (int32_t x = x0; x < x1; ++x, row += 4) {
            row[0] = kPaneBackground.b;
            row[1] = kPaneBackground.g;
            row[2] = kPaneBackground.r;
            row[3] = 0xFF;
        }
    }
    if (!picture.pixels || pane_w <= 0 || pane_h <= 0) return;
    const int32_t sw = picture.width, sh = picture.height;
    const uint8_t* source = picture.pixels;
    for (int32_t y = y0; y < std::min(y1, pane_h); ++y) {
        const int32_t sy = pane_h == sh ? y : int32_t((int64_t(y) * 2 + 1) * sh / (int64_t(pane_h) * 2));
        const uint8_t* src = source + size_t(sy) * size_t(sw) * 4;
        uint8_t* out = pixels + size_t(y) * size_t(width) * 4;
        for (int32_t x = x0; x < std::min(x1, pane_w); ++x) {
            const int32_t sx = pane_w == sw ? x : int32_t((int64_t(x) * 2 + 1) * sw / (int64_t(pane_w) * 2));
            std::memcpy(out + size_t(x) * 4, src + size_t(sx) * 4, 4);
        }
    }
}

}  // namespace

bool compose_pane_frame(ViewerState& s, HWND window, int32_t width, int32_t height, uint64_t now_ms,
                        const ui::Rect* area) {
    if (width <= 0 || height <= 0) return false;
    OffscreenDC& frame = s.pane_dcs[0];
    const bool had_frame = frame.bits && frame.width == width && frame.height == height;
    if (!ensure_frame_dc(frame, width, height)) return false;
    auto* pixels = static_cast<uint8_t*>(frame.bits);
    // The pane stands at the top left; the panel's docks take the rest.
    int32_t pane_w = width, pane_h = height;
    pane_area_of(s, width, height, pane_w, pane_h);
    const PaneContent content = pane_content(s, window, pane_w, pane_h, now_ms);
    const bool picture =
        content.picture &&
        content.picture->size() >= uint64_t(content.picture_width) * uint64_t(content.picture_height) * 4;
    // A new picture may be composed in part too when the area holds the
    // whole pane: outside the pane nothing depends on the picture (a new
    // frame of playback repaints the pane, not the docks beside it).
    const bool picture_kept =
        s.composed_serial == content.picture_serial ||
        (area && area->x0 <= 0 && area->y0 <= 0 && area->x1 >= pane_w && area->y1 >= pane_h);
    const bool partial = area && !area->empty() && had_frame && s.composed_valid && !content.status_card &&
                         !content.demo_card && picture_kept && s.composed_width == width &&
                         s.composed_height == height && s.composed_pane_w == pane_w && s.composed_pane_h == pane_h;
    const ui::Rect clip = partial ? *area : ui::Rect{0, 0, width, height};
    const ui::PixelView shown = picture ? ui::PixelView{content.picture->data(), content.picture->size(),
                                                        content.picture_width, content.picture_height}
                                        : ui::PixelView{};
    if (partial) {
        compose_area(pixels, width, height, clip, shown, ui::Rect{0, 0, pane_w, pane_h});
    } else {
        fill_background(pixels, width, height);
        if (picture) blit_picture(pixels, width, pane_w, pane_h, shown);
    }
    s.pane_frame.picture_painted = picture;
    ui::PaintOutput handle_text;
    RECT paths{};
    if (picture && s.content_kind == ContentKind::model) {
        ui::Canvas overlay = ui::Canvas::over(pixels, width, height);
        overlay.clip = intersect(overlay.clip, clip);
        paint_pane_gizmo(s, window, overlay);
        paths = paint_pane_handles(s, window, overlay, handle_text);
    }
    s.repaint.motion_path_seen = paths;
    ui::Canvas panel_canvas = ui::Canvas::over(pixels, width, height);
    panel_canvas.clip = intersect(panel_canvas.clip, clip);
    CanvasRegion region(panel_canvas);
    if (!handle_text.runs.empty()) region.present(handle_text);
    // The last sprite-sheet preview over the model, in the panel's 2D mode.
    if (picture) paint_sprite_preview(s, region, pane_w, pane_h);
    // The capture region's frame over the model or the picture.
    if (picture) paint_capture_region(s, region, pane_w, pane_h, now_ms);
    // The printer's bed labels over the model.
    if (picture) paint_print_bed_labels(s, region, pane_w, pane_h);
    // The pane's own notice, in a band along its bottom edge.
    paint_pane_message(s, region, pane_w, pane_h);
    note_painted_overlays(s.repaint, painted_overlays(s, window, pane_w, pane_h));
    paint_hosted_panel(s, width, height, region);
    const int32_t card_w = pane_w > 0 ? pane_w : width, card_h = pane_h > 0 ? pane_h : height;
    if (content.demo_card) paint_pane_card(s.demo_card, card_w, card_h, region);
    if (content.status_card) paint_pane_card(s.cannot_open_card, card_w, card_h, region);
    GdiFlush();
    // A part holding the whole pane leaves the new picture composed.
    if (partial) s.composed_serial = content.picture_serial;
    if (!partial) {
        s.composed_valid = true;
        s.composed_serial = content.picture_serial;
        s.composed_width = width;
        s.composed_height = height;
        s.composed_pane_w = pane_w;
        s.composed_pane_h = pane_h;
    }
    return true;
}

namespace {

// The update region's rectangles are worth composing apart (paint_places.h).
bool separate_places(const ViewerState& s, const RECT& paint) {
    if (!s.paint_has_update_rects) return false;
    std::vector<ui::Rect> places;
    places.reserve(s.update_rects.size());
    for (const RECT& u : s.update_rects)
        places.push_back({int32_t(u.left), int32_t(u.top), int32_t(u.right), int32_t(u.bottom)});
    return compose_places_apart(places,
                                {int32_t(paint.left), int32_t(paint.top), int32_t(paint.right), int32_t(paint.bottom)});
}

}  // namespace

void paint_pane(ViewerState& s, HWND window) {
    // A paint lets the pacer post its next tick, as the tick handler does.
    s.frame_loop.pacer.tick_handled();
    PAINTSTRUCT ps{};
    HDC dc = BeginPaint(window, &ps);
    int32_t width = 0, height = 0;
    const bool sized = client_size(window, width, height);
    if (sized && gpu_ui_wanted(s.presenter, s.pane_frame, window) && post_panel_frame(s, window, &ps.rcPaint)) {
        EndPaint(window, &ps);
        return;
    }
    // A paint of a part of the window (the panel's changed places) composes
    // and copies that part alone; a few places far apart (a moved playhead
    // and a changed label) each on its own.
    const RECT& r = ps.rcPaint;
    const bool part = sized && (r.left > 0 || r.top > 0 || r.right < width || r.bottom < height);
    const uint64_t now = GetTickCount64();
    if (dc && sized && part && separate_places(s, r)) {
        for (const RECT& u : s.update_rects) {
            const ui::Rect area{int32_t(u.left), int32_t(u.top), int32_t(u.right), int32_t(u.bottom)};
            if (!compose_pane_frame(s, window, width, height, now, &area)) break;
            BitBlt(dc, u.left, u.top, u.right - u.left, u.bottom - u.top, s.pane_dcs[0].dc, u.left, u.top, SRCCOPY);
        }
    } else if (dc && sized && part) {
        const ui::Rect area{int32_t(r.left), int32_t(r.top), int32_t(r.right), int32_t(r.bottom)};
        if (compose_pane_frame(s, window, width, height, now, &area))
            BitBlt(dc, r.left, r.top, r.right - r.left, r.bottom - r.top, s.pane_dcs[0].dc, r.left, r.top, SRCCOPY);
    } else if (dc && sized && compose_pane_frame(s, window, width, height, GetTickCount64())) {
        blit_frame(s, dc, width, height);
    }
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
    if (gpu_panel_usable(s->presenter, s->pane_frame) && IsWindowVisible(window)) {
        InvalidateRect(window, nullptr, FALSE);
        return;
    }
    HDC dc = GetDC(window);
    if (!dc) return;
    if (compose_pane_frame(*s, window, width, height, now)) blit_frame(*s, dc, width, height);
    GdiFlush();
    ReleaseDC(window, dc);
}

}  // namespace tarnwick::dopus
