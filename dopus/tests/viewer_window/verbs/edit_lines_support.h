// What the edit-line tests of a real viewer window share: one batch applied
// as a client's apply call, a read's text, the scene text without its
// revision line, a look of the pane's view and how far two looks differ, and
// the window's messages pumped for a while (compositions land through them).
#pragma once

#include <windows.h>

#include <cmath>
#include <cstdint>
#include <memory>
#include <string>

#include "tarnwick/image/codecs/decoders.h"
#include "tarnwick/image/image.h"
#include "tarnwick/platform/render_service.h"
#include "viewer_window/state/window_hooks.h"
#include "viewer_window/support/viewer_test_window.h"
#include "viewer_window/verbs/control_edit.h"
#include "viewer_window/verbs/control_verbs.h"

namespace tarnwick::dopus::testing {

struct Edited {
    uint32_t status = 0;
    std::string text;
};

inline Edited apply_batch(ViewerState& s, HWND w, const std::string& body, uint32_t mode = 0) {
    platform::ControlRequest r;
    r.kind = platform::ControlRequestKind::Apply;
    r.text = body;
    r.mode = mode;
    const platform::ControlAnswer a = control_edit(s, w, r);
    return {a.status, std::string(a.body.begin(), a.body.end())};
}

// The body of a read (`status`, `get`, `list ...`) as a client reads it.
inline std::string read_text(ViewerState& s, HWND w, const std::string& what) {
    platform::ControlRequest r;
    r.kind = platform::ControlRequestKind::Get;
    r.text = what;
    const platform::ControlAnswer a = control_get(s, w, r);
    return std::string(a.body.begin(), a.body.end());
}

inline std::string scene_text(ViewerState& s, HWND w) {
    const std::string text = read_text(s, w, "get *");
    return text.substr(text.find('\n') + 1);  // past the revision line
}

// A look through the pane's camera at width x height, one sample a pixel,
// as a client asks it; an empty image when none came back. The look is
// answered when its render ends, which may be behind what the helper is
// still drawing (a tile of a capture just abandoned is drawn to the end of
// its sample, minutes on a loaded machine): it is waited for while the
// window holds the call, up to the deadline of the render itself; a call
// the window let go unanswered ends the wait at once.
inline Image look_picture(ViewerState& s, HWND w, int32_t width = 160, int32_t height = 120) {
    platform::ControlRequest r;
    r.kind = platform::ControlRequestKind::Look;
    r.connection = 1;
    r.camera = -1;
    r.width = width, r.height = height;
    r.format = 1;
    r.samples = 1;
    const auto call = std::make_shared<platform::ControlCall>(r);
    perform_control_call(s, w, call);
    const auto answered = [&] { return call->state() == platform::ControlCall::Answered; };
    pump_until([&] { return answered() || !s.control || s.control->look_call != call; },
               int32_t(platform::render_kind_deadline_ms(platform::Render_Long)));
    if (!answered()) return Image{};
    const platform::ControlAnswer answer = call->take_answer();
    if (answer.status != 0) return Image{};
    Result<Image> image = make_stb_decoder()->decode(ByteView(answer.body.data(), answer.body.size()));
    if (!image.ok()) return Image{};
    return std::move(image).value();
}

// The mean absolute difference of two looks' colour channels (1 when they
// are not of one size).
inline double look_difference(const Image& a, const Image& b) {
    if (a.pixels.size() != b.pixels.size() || a.pixels.empty()) return 1;
    double sum = 0;
    for (size_t i = 0; i + 3 < a.pixels.size(); i += 4)
        for (size_t c = 0; c < 3; ++c) sum += std::fabs(double(a.pixels[i + c]) - double(b.pixels[i + c]));
    return sum / double(a.pixels.size() / 4 * 3);
}

// A look once the pane's view has settled: looks are taken until two in a
// row agree, so that what lands after the window opened (the floor's and the
// environment's pictures, streamed textures) is not taken for a change.
inline Image settled_look(ViewerState& s, HWND w, int32_t width = 160, int32_t height = 120) {
    Image look = look_picture(s, w, width, height);
    for (int i = 0; i < 20; ++i) {
        for (int round = 0; round < 10; ++round) {
            MSG m;
            while (PeekMessageW(&m, w, 0, 0, PM_REMOVE)) DispatchMessageW(&m);
            Sleep(5);
        }
        Image again = look_picture(s, w, width, height);
        const bool same = look_difference(again, look) <= 0.0005;
        look = std::move(again);
        if (same) break;
    }
    return look;
}

inline void pump_messages(HWND w, int rounds = 100) {
    for (int i = 0; i < rounds; ++i) {
        MSG m;
        while (PeekMessageW(&m, w, 0, 0, PM_REMOVE)) DispatchMessageW(&m);
        Sleep(5);
    }
}

}  // namespace tarnwick::dopus::testing
