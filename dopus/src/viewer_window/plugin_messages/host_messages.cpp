/*
 * Decides what the window replies to each message of the host: answer_host_message picks the
 * handler by id, puts the reply in result and returns whether the id was taken. Ids that work
 * without a state are settled first; a null state then ends the rest, so the handlers further down
 * can take a reference. Model panes report the client area as their size, picture panes the size
 * of the image. The menu, the abort event and the zoom a handler changes stay in ViewerState,
 * where later messages find them: view_bitmap, for one, passes the stored abort event to its
 * render.
 */
#include "viewer_window/plugin_messages/host_messages.h"

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <cstring>
#include <cwchar>
#include <memory>

#include "tarnwick/base/log.h"
#include "tarnwick/image/view2d.h"
#include "tarnwick/scene/camera.h"
#include "tarnwick/viewer/host_services.h"
#include "tarnwick/viewer/registry.h"
#include "tarnwick/wire/settings.h"
#include "viewer_window/cameras/view_cameras.h"
#include "viewer_window/cameras/view_glide.h"
#include "viewer_window/capture/host_status.h"
#include "viewer_window/keys/keyboard.h"
#include "viewer_window/live/live_viewers.h"
#include "viewer_window/paint/frame_lights.h"
#include "viewer_window/paint/image_picture.h"
#include "viewer_window/paint/mesh_requests.h"
#include "viewer_window/state/guarded_text.h"
#include "viewer_window/state/pointer_side.h"
#include "viewer_window/state/viewer_state.h"
#include "viewer_window/state/window_hooks.h"
#include "viewer_window/timers/frame_clock.h"

namespace tarnwick::dopus {
namespace {

// The pointer-carrying ids are answered only for a sender on the window's
// own thread: an address from another thread's or process's call is not
// the window's to read or write, whatever memory it happens to name here.
bool sent_from_this_thread() { return (InSendMessageEx(nullptr) & ISMEX_SEND) == 0; }

struct PaneSize {
    uint32_t width = 0, height = 0;
};

// A client area that cannot be read counts as 0 by 0, which view_bitmap answers with no bitmap.
// The clamp comes before the cast because a negative LONG would become a huge unsigned size.
PaneSize pane_size(HWND window) {
    RECT client{};
    if (!GetClientRect(window, &client)) return {};
    return {uint32_t(std::max<LONG>(client.right - client.left, 0)),
            uint32_t(std::max<LONG>(client.bottom - client.top, 0))};
}

// Writes `value` at `offset` of the sender's record.
template <typename T>
bool write_field(uintptr_t record, size_t offset, const T& value) {
    // Exactly sizeof(T) bytes are written, so the argument's type sets the field's width. That is
    // why callers pass int32_t(32) or uint16_t(0) instead of a bare literal.
    return guarded_write(record + offset, &value, sizeof(T));
}

// 0x8F14 and 0x8F1A: 32 bits a pixel through wParam, the size through lParam.
LRESULT answer_size(const ViewerState& s, HWND window, WPARAM wparam, LPARAM lparam, bool original) {
    if (!sent_from_this_thread()) return 0;
    if (wparam && !write_field(uintptr_t(wparam), 0, int32_t(32))) return 0;
    // Both pointers are optional: without lParam the answer is 1 as soon as the depth, if asked
    // for, is written.
    if (!lparam) return 1;
    uint32_t width = 0, height = 0;
    // A model has no pixel size of its own, so the pane's stands in and `original` makes no
    // difference.
    if (s.content_kind == ContentKind::model) {
        const PaneSize size = pane_size(window);
        width = size.width;
        height = size.height;
    } else if (original && s.opening.probed_width > 0) {
        // Taken only with a probed width above 0; otherwise both messages give the shown image's
        // size.
        width = uint32_t(s.opening.probed_width);
        height = uint32_t(s.opening.probed_height);
    } else {
        width = s.shown_image.width;
        height = s.shown_image.height;
    }
    // Width in the low half, height in the high half: 640 by 480 becomes 0x000001E000000280, which
    // lies in memory as two 32-bit values, width first.
    const uint64_t packed = uint64_t(width) | (uint64_t(height) << 32);
    return write_field(uintptr_t(lparam), 0, packed) ? 1 : 0;
}

// 0x8F06: the record's size fields, and in a model pane the text within the
// buffer the record names, checked for the length it gives.
LRESULT describe_picture(const ViewerState& s, HWND window, LPARAM lparam) {
    const uintptr_t record = uintptr_t(lparam);
    // The whole record is checked for writing here, before any field is touched, so the field
    // writes further down do not look at their results.
    if (!record || !sent_from_this_thread() || !guarded_range(record, kDescribeRecordBytes, true)) return 0;
    uint32_t width = 0, height = 0;
    if (s.content_kind == ContentKind::model) {
        const PaneSize size = pane_size(window);
        width = size.width;
        height = size.height;
    } else if (host_picture_shown(s)) {
        width = s.shown_image.width;
        height = s.shown_image.height;
    } else {
        // With neither a model nor a host picture shown, the record stays as the sender filled it.
        return 0;
    }
    // The sizes go in before the text is looked at, so a 0 from one of the text checks still
    // leaves them filled.
    write_field(record, kDescribeZeroAt, uint16_t(0));
    write_field(record, kDescribeWidthAt, width);
    write_field(record, kDescribeHeightAt, height);
    write_field(record, kDescribeBitsAt, uint32_t(32));
    if (s.content_kind != ContentKind::model) return 1;
    uintptr_t buffer = 0;
    uint32_t chars = 0;
    guarded_read(record + kDescribeTextAt, &buffer, sizeof(buffer));
    guarded_read(record + kDescribeTextCharsAt, &chars, sizeof(chars));
    // A null buffer or a count of 0 means that no text is wanted. This also keeps the later `chars
    // - 1` from wrapping.
    if (!buffer || !chars) return 1;
    if (chars > kDescribeTextLimit) return 0;
    wchar_t text[64];
    const int n = std::swprintf(text, 64, L"3D model, %zu tris", size_t(s.scene.indices.size() / 3));
    if (n < 0) return 0;
    // As much as fits with its NUL, and only into memory the sender can
    // be written through for the whole length it gave.
    if (!guarded_range(buffer, size_t(chars) * sizeof(wchar_t), true)) return 0;
    // One character is reserved for the NUL. For 12 triangles the text has 17 characters; with
    // chars = 8, kept is 7 and the host gets "3D mode" and a NUL, 16 bytes in all. With chars = 1
    // it gets the NUL alone.
    const size_t kept = std::min<size_t>(size_t(n), size_t(chars) - 1);
    text[kept] = L'\0';
    guarded_write(buffer, text, (kept + 1) * sizeof(wchar_t));
    return 1;
}

// Only the size in lParam is applied. The position in wParam is just logged, as SWP_NOMOVE keeps
// the window where it is.
LRESULT resize(HWND window, WPARAM wparam, LPARAM lparam) {
    const int width = LOWORD(lparam), height = HIWORD(lparam);
    SetWindowPos(window, nullptr, 0, 0, width, height, SWP_NOMOVE | SWP_NOZORDER | SWP_NOACTIVATE);
    RECT outer{}, client{};
    GetWindowRect(window, &outer);
    GetClientRect(window, &client);
    // SetWindowPos sets the outer size, so a window with a frame ends up with a smaller client
    // area; the log entry marks that case. The answer is 1 either way.
    const LONG cw = client.right - client.left, ch = client.bottom - client.top;
    TW_WARN("viewer: RESIZE asked {}x{} at ({},{}); window is {}x{}, client is {}x{}{}", width, height,
            int(LOWORD(wparam)), int(HIWORD(wparam)), outer.right - outer.left, outer.bottom - outer.top, cw, ch,
            cw != width || ch != height ? "  <-- CLIENT DOES NOT MATCH THE REQUEST" : "");
    InvalidateRect(window, nullptr, TRUE);
    return 1;
}

// 0x8F0B and 0x8F0C: a zoom in percent, 0 for 100, -1 to fit, -2 for none.
bool host_zoom(ViewerState& s, HWND window, int32_t percent) {
    if (s.content_kind == ContentKind::nothing) return false;
    if (s.content_kind != ContentKind::model) {
        // The refusals in the picture branch come before the view is changed, unlike those of the
        // model branch.
        if (percent == -2 || !host_picture_shown(s)) return false;
        if (percent == -1) {
            const PaneSize size = pane_size(window);
            keep_picture_view(s.image_fit, s.image_panel, pane_picture_view(s.shown_image, size.width, size.height));
        } else {
            const int32_t p = percent == 0 ? 100 : percent;
            if (p < 1) return false;
            View2D v = host_picture_view(s.image_fit, s.shown_image, window);
            // Written as a negation so that a NaN is refused as well as 0; the zoom is the divisor
            // of the next step.
            if (!(v.zoom > 0)) return false;
            const PaneSize size = pane_size(window);
            // zoom_about is given a factor, not the target zoom. With the view at 0.5 and 200
            // percent asked, it is 2.0 / 0.5 = 4, applied about the middle of the pane.
            v.zoom_about((float(p) / 100.0f) / v.zoom, float(size.width) / 2, float(size.height) / 2, kMinZoom,
                         kMaxZoom);
            keep_picture_view(s.image_fit, s.image_panel, v);
        }
        send_host_zoom(window, s);
        InvalidateRect(window, nullptr, TRUE);
        return true;
    }
    TW_INFO("zoom: the host asked for {} with the orbit at {:.3f}", percent, orbit_zoom(s));
    // Any zoom the host asks for ends a held view and a named viewpoint,
    // even one it then refuses.
    s.camera_view.held_view = false;
    leave_camera_view(s.camera_view);
    if (percent == -2) return false;
    // For a model, fit and 0 both mean 100 percent; other values below 1 are refused.
    const int32_t p = percent == 0 || percent == -1 ? 100 : percent;
    if (p < 1) return false;
    const float f = std::clamp(float(p) / 100.0f, kMinZoom, kMaxZoom);
    if (free_camera_in_use(s)) {
        // The free camera goes to the distance at which the framed model
        // shows at that scale, looking the way it looks.
        finish_view_glide(s.glide, s.view_cameras, s.frame_loop, window);
        // finish_view_glide is given the same view_cameras that the clamp below changes, so it
        // runs first and the new distance has the last word.
        uint32_t w = 0, h = 0;
        ::tarnwick::dopus::pane_size(window, w, h);
        // The height is a divisor below, so a pane without height leaves the camera where it is.
        // Passing f as both limits pins the distance to one scale instead of a range.
        if (h > 0)
            clamp_walk_distance(s.view_cameras.free_target, s.scene.z_up != 0, s.scene.bounds, f, f,
                                float(w) / float(h), kPaneFov);
    } else {
        // A zoom that is not above 0 is replaced by 1 to keep the division valid. The product
        // comes to f whatever the current zoom: from 0.5 to f = 2 it is 0.5 * (2 / 0.5) = 2.
        float current = orbit_zoom(s);
        if (!(current > 0)) current = 1;
        set_orbit_zoom(s, window, std::clamp(current * (f / current), kMinZoom, kMaxZoom));
    }
    start_frame_loop(s.frame_loop, s.pane_frame, window);
    send_host_zoom(window, s);
    return true;
}

// The window's menu records take the menu built now: its actions, the menu
// the host reads and whether it is open.
LRESULT menu_items(const ViewerState& s, std::vector<int32_t>& menu_actions, std::shared_ptr<HostMenu>& host_menu,
                   bool& menu_open, WPARAM wparam) {
    if (!sent_from_this_thread()) return 0;
    // The count is zeroed first, so a sender whose menu turns out empty reads 0. If this write
    // fails, the kept menu is left alone.
    if (wparam && !write_field(uintptr_t(wparam), 0, int32_t(0))) return 0;
    auto menu = std::make_shared<HostMenu>();
    std::vector<uint32_t> flags;
    std::vector<int32_t> actions;
    if (s.content_kind == ContentKind::model) context_menu_actions(s, menu->texts, flags, actions);
    // The shortest of the three lists sets the length, so that index i is valid in each of them.
    const size_t n = std::min({menu->texts.size(), flags.size(), actions.size()});
    // The texts get their final length before c_str() is taken from them: a later change to the
    // vector could move the strings and leave those pointers dangling.
    menu->texts.resize(n);
    // An entry's id is 0x7A00 plus its index, which is also its index in menu_actions: the third
    // entry has id 0x7A02 and its action at 2.
    for (size_t i = 0; i < n; ++i)
        menu->items.push_back(HostMenuItem{menu->texts[i].c_str(), flags[i], uint32_t(0x7A00 + i)});
    actions.resize(n);
    menu_actions = std::move(actions);
    // The window must hold on to this menu, since the host is handed the address of its items.
    // That address lasts until the next menu request or clear_viewer replaces or drops the menu.
    host_menu = menu;
    menu_open = n > 0;
    if (n == 0) return 0;
    if (wparam) write_field(uintptr_t(wparam), 0, int32_t(n));
    return reinterpret_cast<LRESULT>(menu->items.data());
}

// The event kept so far is dropped first, so a null lParam simply clears it. The window keeps a
// duplicate, which stays valid after the host closes its own handle and has only the right to be
// waited on. `raw` is that same handle for polling; `shared` closes it when its last holder goes.
LRESULT abort_event(HostAbortEvent& abort, LPARAM lparam) {
    abort = HostAbortEvent{};
    HANDLE given = reinterpret_cast<HANDLE>(lparam);
    HANDLE copy = nullptr;
    if (given && DuplicateHandle(GetCurrentProcess(), given, GetCurrentProcess(), &copy, SYNCHRONIZE, FALSE, 0)) {
        abort.raw = copy;
        abort.shared = std::shared_ptr<void>(copy, [](void* h) { CloseHandle(h); });
    }
    return 1;
}

LRESULT clear_viewer(ViewerState* s, HWND window) {
    if (s) {
        s->content_kind = ContentKind::nothing;
        // The frame loop and the capture job are stopped before the scene and the picture are
        // emptied.
        stop_frame_loop(s->frame_loop);
        s->capture_job.cancel();
        s->shown_image = ShownImage{};
        s->scene = Scene{};
        s->shown_frame.reset();
        s->frame_width = s->frame_height = 0;
        s->opening.probed_width = s->opening.probed_height = 0;
        s->image_fit.scale = 0;
        s->file_path.clear();
        s->host_status.clear();
        s->menu_actions.clear();
        s->host_menu.reset();
        s->menu_open = false;
        set_live_viewer_path(window, L"");
        InvalidateRect(window, nullptr, TRUE);
    }
    // The host is told even when there is no state. Its handlers run before SendMessageW returns,
    // so the state is emptied by then and `s` is not used from here on.
    if (parent_on_this_thread(window)) {
        HWND parent = GetParent(window);
        HostStatusNotice status{host_notify_header(window, kNotifyStatus), nullptr, 1, 0};
        SendMessageW(parent, WM_NOTIFY, status.header.idFrom, reinterpret_cast<LPARAM>(&status));
        NMHDR cleared = host_notify_header(window, kNotifyCleared);
        // The parent is checked again because its handler for the status notice may have destroyed
        // it.
        if (IsWindow(parent)) SendMessageW(parent, WM_NOTIFY, cleared.idFrom, reinterpret_cast<LPARAM>(&cleared));
    }
    return 1;
}

LRESULT translate_key(ViewerState& s, HWND window, LPARAM lparam) {
    MSG message{};
    // The message is copied whole, so offer_host_key works on a local MSG and not on the sender's
    // memory.
    if (!lparam || !sent_from_this_thread() || !guarded_read(uintptr_t(lparam), &message, sizeof(message))) return 0;
    return offer_host_key(s, window, message) ? 1 : 0;
}

// The render gives up once the host's abort event is signalled.
bool host_aborted(void* user) {
    // A zero timeout makes this a poll that never blocks the render; without an event the render
    // runs to its end.
    HANDLE stop = static_cast<HANDLE>(user);
    return stop && WaitForSingleObject(stop, 0) == WAIT_OBJECT_0;
}

HBITMAP frame_bitmap(const ViewerState& s, PaneSize size) {
    // The kept frame serves only at exactly the pane's size, since its pixels are read with that
    // width and height.
    if (!s.shown_frame || uint32_t(s.frame_width) != size.width || uint32_t(s.frame_height) != size.height)
        return nullptr;
    return bgra_to_hbitmap(*s.shown_frame, size.width, size.height);
}

// 0x8F26: the current view as a bitmap the caller owns. A picture's render
// may keep its decoded pixels in the window's shown image and picture panel.
LRESULT view_bitmap(ViewerState& s, HWND window) {
    const PaneSize size = pane_size(window);
    if (s.content_kind == ContentKind::nothing || size.width == 0 || size.height == 0) return 0;
    if (s.content_kind != ContentKind::model) {
        const std::vector<uint8_t> pixels = render_picture(s, size.width, size.height);
        if (pixels.empty()) return 0;
        return reinterpret_cast<LRESULT>(bgra_to_hbitmap(pixels, size.width, size.height));
    }
    // While a capture job has a state, no further render is started and the last shown frame is
    // used.
    if (s.capture_job.state) return reinterpret_cast<LRESULT>(frame_bitmap(s, size));
    platform::RenderService& service = render_service();
    const Camera camera = orbit_camera_for(s, size.width, size.height);
    // The pane's lights with their balance, and the settled pane's samples,
    // so that the bitmap is the picture the pane shows once still.
    RenderLights lights;
    // Fills `lights` as well, so it has to come before the render call that reads the records.
    const wire::RenderSettings settings = view_render_settings(s, camera, size.width, size.height, lights);
    // At least 2 samples, even when moving_samples is 0 or 1.
    const int32_t samples = int32_t(std::max<uint32_t>(s.pane_frame.moving_samples, 2));
    const std::vector<uint8_t> pixels =
        service.render_with_lights(s.scene, camera, settings, std::span<const wire::LightRecord>(lights.records),
                                   lights_left_out(lights), size.width, size.height, &host_aborted,
                                   s.host_abort_event.raw, platform::Render_Pane, samples);
    // Only a full picture of 4 bytes a pixel is accepted: 800 by 600 needs 1,920,000 bytes. The
    // size_t cast comes first so that the product is not formed in 32 bits.
    if (pixels.size() == size_t(size.width) * size.height * 4)
        return reinterpret_cast<LRESULT>(bgra_to_hbitmap(pixels, size.width, size.height));
    if (service.gpu_state() != 0) return reinterpret_cast<LRESULT>(frame_bitmap(s, size));
    return 0;
}

}  // namespace

// An id outside the range leaves `result` untouched; inside it, answer_host_message sets it to 0
// before anything else.
bool on_host_message(ViewerState* s, HWND window, UINT message, WPARAM wparam, LPARAM lparam, LRESULT& result) {
    // The inspection and automation ids come with their own package.
    if (message < kHostDescribePicture || message > kHostLast) return false;
    return answer_host_message(s, window, message, wparam, lparam, result);
}

bool answer_host_message(ViewerState* s, HWND window, UINT message, WPARAM wparam, LPARAM lparam, LRESULT& result) {
    // Cases that return true without setting a result answer 0 through this.
    result = 0;
    switch (message) {
    case kHostCapabilities: result = kHostCapabilityBits; return true;
    case kHostConstant: result = kHostConstantAnswer; return true;
    case kHostGetZoom: result = s ? zoom_percent(*s, window) : 100; return true;
    case kHostClear: result = clear_viewer(s, window); return true;
    case kHostLast: return true;
    default: break;
    }
    if (!s) {
        // Every other id the window answers needs its state.
        switch (message) {
        // These return true with the 0 set at the start, which keeps them from DefWindowProcW. An
        // id added to the last switch belongs here too, or it would be passed on whenever there is
        // no state.
        case kHostDescribePicture:
        case kHostResize:
        case kHostSetZoom:
        case kHostSetZoomToo:
        case kHostRedraw:
        case kHostPictureSize:
        case kHostWheel:
        case kHostMenuItems:
        case kHostAbortEvent:
        case kHostOriginalSize:
        case kHostTranslateKey:
        case kHostBitmap: return true;
        default: return false;
        }
    }
    switch (message) {
    case kHostDescribePicture: result = describe_picture(*s, window, lparam); return true;
    case kHostResize: result = resize(window, wparam, lparam); return true;
    // The cast keeps the low 32 bits of wParam, so 0xFFFFFFFF arrives as -1, the request to fit.
    case kHostSetZoom:
    case kHostSetZoomToo: result = host_zoom(*s, window, int32_t(wparam)) ? 1 : 0; return true;
    case kHostRedraw:
        InvalidateRect(window, nullptr, TRUE);
        result = 1;
        return true;
    case kHostPictureSize: result = answer_size(*s, window, wparam, lparam, false); return true;
    case kHostOriginalSize: result = answer_size(*s, window, wparam, lparam, true); return true;
    case kHostWheel: {
        // As the wheel itself; the history step after it is the procedure's.
        LRESULT ignored = 0;
        // The wheel handler's own result is dropped, so the host gets 0 whether or not the wheel
        // was used.
        on_pointer_message(s, window, WM_MOUSEWHEEL, wparam, lparam, ignored);
        return true;
    }
    case kHostMenuItems: result = menu_items(*s, s->menu_actions, s->host_menu, s->menu_open, wparam); return true;
    case kHostAbortEvent: result = abort_event(s->host_abort_event, lparam); return true;
    case kHostTranslateKey: result = translate_key(*s, window, lparam); return true;
    case kHostBitmap: result = view_bitmap(*s, window); return true;
    default: return false;
    }
}

}  // namespace tarnwick::dopus
