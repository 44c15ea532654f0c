// The file manager's viewer-plug-in messages, sent as its host sends them
// (SendMessageW on the window's thread): the constant answers, sizes and
// the picture's description through the sender's records, zoom, clearing
// with the parent's notifications, the abort event, the key offer, and the
// view's bitmap. Made-up and unwritable pointers get 0 and leave the window
// working; a sender on another thread gets 0 for every pointer.
#include <windows.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include "bitmap_pixels_win.h"
#include "stores/profile.h"
#include "tarnwick/import/mesh_validate.h"
#include "tarnwick/viewer/window_messages.h"
#include "test_support.h"
#include "viewer_window/capture/host_status.h"
#include "viewer_window/fullscreen/full_screen.h"
#include "viewer_window/plugin_messages/host_messages.h"
#include "viewer_window/procedure/message_routes.h"
#include "viewer_window/rig/rig_test_support.h"
#include "viewer_window/state/pointer_side.h"
#include "viewer_window/state/viewer_state.h"
#include "viewer_window/support/test_scenes.h"
#include "viewer_window/support/viewer_test_window.h"

namespace {

using namespace tarnwick;
using namespace tarnwick::dopus;
using tarnwick::dopus::testing::make_viewer_window;
using tarnwick::dopus::testing::pump_until;

LRESULT send(HWND w, UINT id, WPARAM wparam = 0, LPARAM lparam = 0) { return SendMessageW(w, id, wparam, lparam); }

// A picture of width x height with a horizontal ramp, shown in the pane.
void show_picture(ViewerState& s, uint32_t width, uint32_t height) {
    s.shown_image.width = width;
    s.shown_image.height = height;
    s.shown_image.samples.assign(size_t(width) * height * 4, 1.0f);
    for (uint32_t y = 0; y < height; ++y)
        for (uint32_t x = 0; x < width; ++x) s.shown_image.samples[(size_t(y) * width + x) * 4] = float(x) / width;
    ++s.shown_image.generation;
    s.content_kind = ContentKind::picture;
}

using tarnwick::dopus::testing::tetrahedron;

// Pages of the test's own: committed read-write, read-only, a guard page,
// and one given back (its address no longer committed).
struct Pages {
    uint8_t* writable = nullptr;
    uint8_t* read_only = nullptr;
    uint8_t* guarded = nullptr;
    uint8_t* uncommitted = nullptr;
    uint8_t* before_uncommitted = nullptr;
    Pages() {
        writable = static_cast<uint8_t*>(VirtualAlloc(nullptr, 4096, MEM_COMMIT | MEM_RESERVE, PAGE_READWRITE));
        read_only = static_cast<uint8_t*>(VirtualAlloc(nullptr, 4096, MEM_COMMIT | MEM_RESERVE, PAGE_READONLY));
        guarded =
            static_cast<uint8_t*>(VirtualAlloc(nullptr, 4096, MEM_COMMIT | MEM_RESERVE, PAGE_READWRITE | PAGE_GUARD));
        // A page with nothing committed, held reserved so that no other
        // allocation can land in it while the test runs (a released one can
        // be handed out again), behind a committed page for records that run
        // off their page's end.
        before_uncommitted = static_cast<uint8_t*>(VirtualAlloc(nullptr, 8192, MEM_RESERVE, PAGE_NOACCESS));
        if (before_uncommitted && VirtualAlloc(before_uncommitted, 4096, MEM_COMMIT, PAGE_READWRITE))
            uncommitted = before_uncommitted + 4096;
    }
    ~Pages() {
        VirtualFree(before_uncommitted, 0, MEM_RELEASE);
        VirtualFree(writable, 0, MEM_RELEASE);
        VirtualFree(read_only, 0, MEM_RELEASE);
        VirtualFree(guarded, 0, MEM_RELEASE);
    }
};

TEST(HostMessages, ConstantAnswersWithAndWithoutState) {
    HWND w = make_viewer_window(0, 320, 240);
    ASSERT_TRUE(w);
    struct Case {
        UINT id;
        LRESULT with_state, without_state;
    } cases[] = {
        {kHostCapabilities, kHostCapabilityBits, kHostCapabilityBits},
        {kHostConstant, kHostConstantAnswer, kHostConstantAnswer},
        {kHostGetZoom, 100, 100},
        {kHostLast, 0, 0},
        {kHostRedraw, 1, 0},
        {kHostPictureSize, 1, 0},
        {kHostAbortEvent, 1, 0},
        {kHostClear, 1, 1},
        // Empty pane: nothing to describe, zoom or draw, no menu.
        {kHostDescribePicture, 0, 0},
        {kHostSetZoom, 0, 0},
        {kHostBitmap, 0, 0},
        {kHostMenuItems, 0, 0},
        // Not the window's: the system's answer.
        {0x8F03, 0, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.id);
        EXPECT_EQ(send(w, c.id, 0, 0), c.with_state);
        // The route the procedure takes before the state exists or after it went.
        EXPECT_EQ(route_private_message(nullptr, w, c.id, 0, 0), c.without_state);
    }
    DestroyWindow(w);
}

TEST(HostMessages, SizesAndTheDescriptionGoThroughTheSendersRecords) {
    HWND w = make_viewer_window(0, 320, 240);
    ASSERT_TRUE(w);
    ViewerState& s = *viewer_state_of(w);
    show_picture(s, 40, 30);
    s.opening.probed_width = 400;
    s.opening.probed_height = 300;
    int32_t bits = 0;
    uint64_t size = 0;
    EXPECT_EQ(send(w, kHostPictureSize, WPARAM(&bits), LPARAM(&size)), 1);
    EXPECT_EQ(bits, 32);
    EXPECT_EQ(size, 40u | (30ull << 32));
    EXPECT_EQ(send(w, kHostOriginalSize, 0, LPARAM(&size)), 1);
    EXPECT_EQ(size, 400u | (300ull << 32));

    alignas(8) uint8_t record[kDescribeRecordBytes];
    std::memset(record, 0xAB, sizeof record);
    std::memset(record + kDescribeTextAt, 0, 12);
    EXPECT_EQ(send(w, kHostDescribePicture, 0, LPARAM(record)), 1);
    uint32_t field = 0;
    std::memcpy(&field, record + kDescribeWidthAt, 4);
    EXPECT_EQ(field, 40u);
    std::memcpy(&field, record + kDescribeHeightAt, 4);
    EXPECT_EQ(field, 30u);
    std::memcpy(&field, record + kDescribeBitsAt, 4);
    EXPECT_EQ(field, 32u);
    EXPECT_EQ(record[kDescribeZeroAt] | record[kDescribeZeroAt + 1], 0);

    // A model pane answers the pane's size and writes its text within the
    // length the record gives.
    s.scene = tetrahedron();
    s.content_kind = ContentKind::model;
    EXPECT_EQ(send(w, kHostPictureSize, 0, LPARAM(&size)), 1);
    EXPECT_EQ(size, 320u | (240ull << 32));
    struct TextCase {
        uint32_t chars;
        const wchar_t* expected;  // null: refused
    } texts[] = {{64, L"3D model, 4 tris"}, {5, L"3D m"}, {1, L""}, {40000, nullptr}};
    for (const TextCase& c : texts) {
        SCOPED_TRACE(c.chars);
        std::vector<wchar_t> buffer(128, L'#');
        const uintptr_t address = uintptr_t(buffer.data());
        std::memcpy(record + kDescribeTextAt, &address, 8);
        std::memcpy(record + kDescribeTextCharsAt, &c.chars, 4);
        if (c.chars > buffer.size()) {
            // Longer than allowed: refused before any write, whatever lies beyond.
            EXPECT_EQ(send(w, kHostDescribePicture, 0, LPARAM(record)), 0);
            EXPECT_EQ(buffer[0], L'#');
            continue;
        }
        EXPECT_EQ(send(w, kHostDescribePicture, 0, LPARAM(record)), 1);
        EXPECT_EQ(std::wstring(buffer.data()), c.expected);
        EXPECT_EQ(buffer[c.chars], L'#') << "written past the given length";
    }
    DestroyWindow(w);
}

TEST(HostMessages, MadeUpPointersAreAnsweredZeroAndTouchNothing) {
    HWND w = make_viewer_window(0, 320, 240);
    ASSERT_TRUE(w);
    ViewerState& s = *viewer_state_of(w);
    s.scene = tetrahedron();
    s.content_kind = ContentKind::model;
    Pages pages;
    ASSERT_TRUE(pages.writable && pages.read_only && pages.guarded && pages.uncommitted);
    struct Address {
        const char* what;
        uintptr_t at;
    } addresses[] = {
        {"null page", 0x10},
        {"uncommitted page", uintptr_t(pages.uncommitted)},
        {"read-only page", uintptr_t(pages.read_only)},
        {"guard page", uintptr_t(pages.guarded)},
        {"past user space", uintptr_t(0xFFFF800000000000ull)},
        // A field whose last bytes run off the end of its page.
        {"record crossing into nothing", uintptr_t(pages.uncommitted) - 2},
    };
    for (const Address& a : addresses) {
        SCOPED_TRACE(a.what);
        EXPECT_EQ(send(w, kHostPictureSize, WPARAM(a.at), 0), 0);
        EXPECT_EQ(send(w, kHostPictureSize, 0, LPARAM(a.at)), 0);
        EXPECT_EQ(send(w, kHostOriginalSize, 0, LPARAM(a.at)), 0);
        EXPECT_EQ(send(w, kHostMenuItems, WPARAM(a.at), 0), 0);
        EXPECT_EQ(send(w, kHostDescribePicture, 0, LPARAM(a.at)), 0);
        EXPECT_EQ(send(w, kHostTranslateKey, 0, LPARAM(a.at)), 0);
    }
    // A good record naming a text buffer that cannot be written.
    alignas(8) uint8_t record[kDescribeRecordBytes] = {};
    const uintptr_t read_only = uintptr_t(pages.read_only);
    const uint32_t chars = 64;
    std::memcpy(record + kDescribeTextAt, &read_only, 8);
    std::memcpy(record + kDescribeTextCharsAt, &chars, 4);
    EXPECT_EQ(send(w, kHostDescribePicture, 0, LPARAM(record)), 0);
    // One whose length runs past the buffer's page.
    const uintptr_t near_end = uintptr_t(pages.writable) + 4096 - 8;
    std::memcpy(record + kDescribeTextAt, &near_end, 8);
    EXPECT_EQ(send(w, kHostDescribePicture, 0, LPARAM(record)), 0);
    EXPECT_EQ(pages.writable[4096 - 8], 0) << "the text was written although its length did not fit";
    MEMORY_BASIC_INFORMATION guard{};
    VirtualQuery(pages.guarded, &guard, sizeof guard);
    EXPECT_TRUE(guard.Protect & PAGE_GUARD) << "the guard page was touched";
    // The window lives on and answers.
    EXPECT_EQ(send(w, kHostCapabilities), kHostCapabilityBits);
    uint64_t size = 0;
    EXPECT_EQ(send(w, kHostPictureSize, 0, LPARAM(&size)), 1);
    DestroyWindow(w);
}

TEST(HostMessages, ASenderOnAnotherThreadGetsNothingWritten) {
    HWND w = make_viewer_window(0, 320, 240);
    ASSERT_TRUE(w);
    show_picture(*viewer_state_of(w), 40, 30);
    uint64_t size = 7;
    LRESULT answer = -1;
    std::thread sender([&] { answer = SendMessageW(w, kHostPictureSize, 0, LPARAM(&size)); });
    ASSERT_TRUE(pump_until([&] { return answer != -1; }));
    sender.join();
    EXPECT_EQ(answer, 0);
    EXPECT_EQ(size, 7u);
    DestroyWindow(w);
}

TEST(HostMessages, ZoomOfAPicture) {
    HWND w = make_viewer_window(0, 320, 240);
    ASSERT_TRUE(w);
    ViewerState& s = *viewer_state_of(w);
    show_picture(s, 40, 30);
    // The fit of 40 x 30 into 320 x 240 is 8 times.
    EXPECT_EQ(send(w, kHostGetZoom), 800);
    struct Case {
        int32_t asked;
        LRESULT answer;
        LRESULT zoom_after;
    } cases[] = {
        {250, 1, 250}, {0, 1, 100}, {-2, 0, 100}, {-5, 0, 100}, {-1, 1, 800}, {1, 1, 5}, {100000, 1, 3200},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.asked);
        EXPECT_EQ(send(w, kHostSetZoom, WPARAM(intptr_t(c.asked))), c.answer);
        EXPECT_EQ(send(w, kHostGetZoom), c.zoom_after);
    }
    EXPECT_EQ(send(w, kHostSetZoomToo, 300), 1);
    EXPECT_EQ(send(w, kHostGetZoom), 300);
    DestroyWindow(w);
}

// A model's zoom: 0 and -1 are the factor 1, -2 and percents below 1 are
// refused; every ask, a refused -2 too, leaves a named viewpoint.
TEST(HostMessages, ZoomOfAModel) {
    HWND w = make_viewer_window(0, 320, 240);
    ASSERT_TRUE(w);
    ViewerState& s = *viewer_state_of(w);
    s.scene = tetrahedron();
    s.content_kind = ContentKind::model;
    struct Case {
        int32_t asked;
        LRESULT answer;
        float zoom_after;
    } cases[] = {{250, 1, 2.5f}, {0, 1, 1}, {-2, 0, 1}, {300, 1, 3}, {-1, 1, 1}, {-5, 0, 1}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.asked);
        s.camera_view.named_viewpoint = 2;
        s.camera_view.held_view = true;
        EXPECT_EQ(send(w, kHostSetZoom, WPARAM(intptr_t(c.asked))), c.answer);
        EXPECT_FLOAT_EQ(orbit_zoom(s), c.zoom_after);
        EXPECT_EQ(s.camera_view.named_viewpoint, -1);
        EXPECT_FALSE(s.camera_view.held_view);
    }
    DestroyWindow(w);
}

// With the free camera in use the host's zoom moves the free camera: at
// 250 percent it stands at 1 / 2.5 of the framed distance from the model,
// looking the same way, and the pane's next frames are drawn from there.
TEST(HostMessages, ZoomOfAModelThroughTheFreeCamera) {
    const std::filesystem::path model = tarnwick::dopus::testing::duck();
    if (model.empty()) GTEST_SKIP() << "the glTF samples are not at hand (run tools/fetch-model-samples.sh)";
    tw_test::Profile profile;
    HWND w = tarnwick::dopus::testing::window_showing(model, 60000, 640, 480);
    ASSERT_TRUE(w);
    ViewerState& s = *viewer_state_of(w);
    SendMessageW(w, WM_KEYDOWN, 'C', 0);  // the free camera, as the key turns it on
    ASSERT_TRUE(pump_until([&] { return s.view_cameras.free_camera && !s.glide.active; }));
    const Bounds& b = s.scene.bounds;
    const auto distance = [&] {
        const Vec3& p = s.view_cameras.free_target.position;
        return std::hypot(p.x - (b.min_x + b.max_x) / 2, p.y - (b.min_y + b.max_y) / 2, p.z - (b.min_z + b.max_z) / 2);
    };
    const float framed = distance();
    const float yaw = s.view_cameras.free_target.yaw;
    // How far from the model's centre the camera of the frame on screen stood.
    const auto shown_distance = [&] {
        const Vec3& e = s.pane_frame.frame_camera.eye;
        return std::hypot(e.x - (b.min_x + b.max_x) / 2, e.y - (b.min_y + b.max_y) / 2, e.z - (b.min_z + b.max_z) / 2);
    };

    EXPECT_EQ(send(w, kHostSetZoom, 250), 1);
    EXPECT_NEAR(distance(), framed / 2.5f, framed * 1e-3f);
    EXPECT_EQ(s.view_cameras.free_target.yaw, yaw);
    EXPECT_TRUE(pump_until([&] { return std::fabs(shown_distance() - framed / 2.5f) < framed * 1e-2f; }, 10000))
        << "the pane's frame is still drawn from " << shown_distance();
    EXPECT_EQ(send(w, kHostSetZoom, 0), 1);
    EXPECT_NEAR(distance(), framed, framed * 1e-3f) << "100 percent is the framed distance";
    DestroyWindow(w);
}

TEST(HostMessages, ResizeAndTheAbortEvent) {
    HWND w = make_viewer_window(0, 320, 240);
    ASSERT_TRUE(w);
    ViewerState& s = *viewer_state_of(w);
    EXPECT_EQ(send(w, kHostResize, MAKEWPARAM(5, 6), MAKELPARAM(200, 100)), 1);
    RECT client{};
    GetClientRect(w, &client);
    EXPECT_EQ(client.right, 200);
    EXPECT_EQ(client.bottom, 100);

    HANDLE given = CreateEventW(nullptr, TRUE, FALSE, nullptr);
    EXPECT_EQ(send(w, kHostAbortEvent, 0, LPARAM(given)), 1);
    HANDLE kept = s.host_abort_event.raw;
    ASSERT_TRUE(kept);
    EXPECT_NE(kept, given) << "the host's own handle was kept instead of a duplicate";
    CloseHandle(given);
    // The duplicate stays good after the host closed its own.
    EXPECT_EQ(WaitForSingleObject(kept, 0), DWORD(WAIT_TIMEOUT));
    EXPECT_EQ(send(w, kHostAbortEvent, 0, LPARAM(HANDLE(uintptr_t(0x7777)))), 1) << "a bad handle is not kept";
    EXPECT_FALSE(s.host_abort_event.raw);
    DestroyWindow(w);
}

// A parent window that records the codes of the notifications it gets.
std::vector<int> g_codes;
LRESULT CALLBACK noting_parent(HWND w, UINT m, WPARAM wp, LPARAM lp) {
    if (m == WM_NOTIFY) g_codes.push_back(int(reinterpret_cast<const NMHDR*>(lp)->code));
    return DefWindowProcW(w, m, wp, lp);
}

TEST(HostMessages, ClearingEmptiesThePaneAndTellsTheParent) {
    WNDCLASSW wc{};
    wc.lpfnWndProc = &noting_parent;
    wc.hInstance = GetModuleHandleW(nullptr);
    wc.lpszClassName = L"TarnwickNotingParent";
    RegisterClassW(&wc);
    HWND parent = CreateWindowExW(0, wc.lpszClassName, L"", WS_POPUP, 0, 0, 400, 300, nullptr, nullptr,
                                  GetModuleHandleW(nullptr), nullptr);
    HWND w = make_viewer_window(0, 320, 240);
    ASSERT_TRUE(parent && w);
    SetParent(w, parent);
    ViewerState& s = *viewer_state_of(w);
    show_picture(s, 40, 30);
    s.file_path = L"picture.png";
    g_codes.clear();
    EXPECT_EQ(send(w, kHostClear), 1);
    EXPECT_EQ(s.content_kind, ContentKind::nothing);
    EXPECT_FALSE(s.shown_image.complete() && s.shown_image.width > 0);
    EXPECT_TRUE(s.file_path.empty());
    EXPECT_EQ(g_codes, (std::vector<int>{kNotifyStatus, kNotifyCleared}));
    // The next zoom change is told to the parent too.
    show_picture(s, 40, 30);
    g_codes.clear();
    EXPECT_EQ(send(w, kHostSetZoom, 200), 1);
    ASSERT_FALSE(g_codes.empty());
    EXPECT_EQ(g_codes.front(), kNotifyZoom);
    DestroyWindow(w);
    DestroyWindow(parent);
}

// A view glide tells the host its zoom when it starts and again when it
// ends: key 0 over a model glides back to the framed view.
TEST(HostMessages, AGlideOfTheViewTellsTheParentTheZoom) {
    const std::filesystem::path model = tarnwick::dopus::testing::duck();
    if (model.empty()) GTEST_SKIP() << "the glTF samples are not at hand (run tools/fetch-model-samples.sh)";
    tw_test::Profile profile;
    WNDCLASSW wc{};
    wc.lpfnWndProc = &noting_parent;
    wc.hInstance = GetModuleHandleW(nullptr);
    wc.lpszClassName = L"TarnwickNotingParent";
    RegisterClassW(&wc);
    HWND parent = CreateWindowExW(0, wc.lpszClassName, L"", WS_POPUP | WS_VISIBLE, 0, 0, 640, 480, nullptr, nullptr,
                                  GetModuleHandleW(nullptr), nullptr);
    HWND w = tarnwick::dopus::testing::window_showing(model, 60000, 640, 480);
    ASSERT_TRUE(parent && w);
    SetParent(w, parent);
    ViewerState& s = *viewer_state_of(w);
    EXPECT_EQ(send(w, kHostSetZoom, 250), 1);
    ASSERT_TRUE(pump_until([&] { return std::fabs(s.view_cameras.orbit_shown.zoom - 2.5f) < 1e-3f; }));
    const auto zooms = [] { return std::count(g_codes.begin(), g_codes.end(), kNotifyZoom); };
    g_codes.clear();
    SendMessageW(w, WM_KEYDOWN, '0', 0);
    ASSERT_TRUE(s.glide.active);
    EXPECT_EQ(zooms(), 1) << "the glide's start";
    ASSERT_TRUE(pump_until([&] { return !s.glide.active; }));
    EXPECT_EQ(zooms(), 2) << "the glide's end";
    EXPECT_EQ(send(w, kHostGetZoom), 100);
    DestroyWindow(w);
    DestroyWindow(parent);
}

// A scene script handed over with the load message opens into the script
// notebook (the file manager shows it as "Scene script"); the model shown
// stays, and no open of the script as a model is tried. The script file's
// extension is matched in any case.
TEST(HostMessages, LoadingAScriptOpensItBesideTheModel) {
    const std::filesystem::path model = tarnwick::dopus::testing::duck();
    if (model.empty()) GTEST_SKIP() << "the glTF samples are not at hand (run tools/fetch-model-samples.sh)";
    tw_test::Profile profile;
    tw_test::TempDir dir;
    HWND w = tarnwick::dopus::testing::window_showing(model, 60000, 640, 480);
    ASSERT_TRUE(w);
    ViewerState& s = *viewer_state_of(w);
    for (const char* name : {"turn.twds", "TURN.TWDS"}) {
        SCOPED_TRACE(name);
        const std::filesystem::path script = dir / name;
        const std::string text = "spin.rate = 30\n";
        tw_test::write_all(script, std::vector<uint8_t>(text.begin(), text.end()));
        s.opened_script_path.clear();
        const std::wstring path = script.wstring();
        EXPECT_EQ(send(w, kHostLoadMessage, 0, LPARAM(path.c_str())), 1);
        EXPECT_TRUE(pump_until([&] { return s.opened_script_path == path; })) << "the notebook did not open it";
        pump_until([] { return false; }, 300);
        EXPECT_EQ(s.content_kind, ContentKind::model);
        EXPECT_EQ(s.file_path, model.wstring()) << "the model gave way to the script";
    }
    DestroyWindow(w);
}

MSG key_message(HWND w, UINT vk) {
    MSG m{};
    m.hwnd = w;
    m.message = WM_KEYDOWN;
    m.wParam = vk;
    m.lParam = 0x00010001 | (LPARAM(MapVirtualKeyW(vk, MAPVK_VK_TO_VSC)) << 16);
    return m;
}

TEST(HostMessages, TheKeyOfferEndsFullScreenAndThePumpsCopyIsNotHandledAgain) {
    HWND host = CreateWindowExW(0, L"STATIC", L"", WS_POPUP | WS_VISIBLE, 0, 0, 400, 300, nullptr, nullptr,
                                GetModuleHandleW(nullptr), nullptr);
    HWND w = make_viewer_window(0, 320, 240);
    ASSERT_TRUE(host && w);
    SetParent(w, host);
    ViewerState& s = *viewer_state_of(w);
    show_picture(s, 40, 30);
    // A key the window has no use for is left to the host.
    MSG q = key_message(w, 'Q');
    EXPECT_EQ(send(w, kHostTranslateKey, 0, LPARAM(&q)), 0);
    EXPECT_FALSE(s.handled_key_pending);
    // A message other than a key-down is never taken.
    MSG up = key_message(w, VK_ESCAPE);
    up.message = WM_KEYUP;
    EXPECT_EQ(send(w, kHostTranslateKey, 0, LPARAM(&up)), 0);

    toggle_full_screen(full_screen_place(s), s.display_panel, w);
    ASSERT_TRUE(s.full_screen_window);
    MSG esc = key_message(w, VK_ESCAPE);
    EXPECT_EQ(send(w, kHostTranslateKey, 0, LPARAM(&esc)), 1);
    EXPECT_FALSE(s.full_screen_window);
    EXPECT_EQ(GetParent(w), host);
    ASSERT_TRUE(s.handled_key_pending);
    // The pump delivers the same key-down at once: swallowed, once.
    s.image_fit.channel = 0;
    MSG red = key_message(w, 'R');
    EXPECT_EQ(send(w, kHostTranslateKey, 0, LPARAM(&red)), 1);
    EXPECT_EQ(s.image_fit.channel, 1);
    EXPECT_EQ(send(w, WM_KEYDOWN, red.wParam, red.lParam), 0);
    EXPECT_EQ(s.image_fit.channel, 1) << "the pump's copy of the key was handled again";
    EXPECT_EQ(send(w, WM_KEYDOWN, red.wParam, red.lParam), 0);
    EXPECT_EQ(s.image_fit.channel, 0) << "a second press was taken for the copy";
    DestroyWindow(w);
    DestroyWindow(host);
}

using tw_test::bitmap_pixels;

#ifdef TW_RENDER_EXE
// The bitmap of a model pane is the picture the settled pane shows, lit as
// the pane lights it: by the rig, or by the model's own lamp.
TEST(HostMessages, TheBitmapOfAModelPaneIsWhatThePaneShows) {
    SetEnvironmentVariableW(L"TARNWICK_TEST_RENDER_DEADLINE_MS", L"100000");
    SceneLight lamp;
    lamp.name = "Lamp";
    lamp.color = {1, 0.2f, 0.1f};
    lamp.intensity = 40;
    lamp.position = {0, 2, 1};
    const struct {
        const char* what;
        std::vector<SceneLight> lights;
    } cases[] = {{"the rig", {}}, {"a lamp of its own", {lamp}}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        HWND w = make_viewer_window(0, 200, 160);
        ASSERT_TRUE(w);
        ViewerState& s = *viewer_state_of(w);
        s.scene = tetrahedron();
        s.scene.lights = c.lights;
        s.file_path = L"tetrahedron.obj";
        s.content_kind = ContentKind::model;
        InvalidateRect(w, nullptr, FALSE);
        ASSERT_TRUE(pump_until(
            [&] {
                return (s.shown_frame && !s.frame_loop.on && s.pane_frame.shown_key == s.pane_frame.requested_key) ||
                       s.cannot_open_card.kind == PaneStatusCard::CannotOpen;
            },
            100000));
        ASSERT_TRUE(s.shown_frame) << s.pane_frame.helper_text;
        const std::vector<uint8_t> shown = *s.shown_frame;
        HBITMAP bitmap = reinterpret_cast<HBITMAP>(send(w, kHostBitmap));
        ASSERT_TRUE(bitmap);
        const std::vector<uint8_t> pixels = bitmap_pixels(bitmap, 200, 160);
        DeleteObject(bitmap);
        ASSERT_EQ(pixels.size(), shown.size());
        int worst = 0;
        size_t differing = 0;
        for (size_t i = 0; i < pixels.size(); i += 4) {
            int d = 0;
            for (int k = 0; k < 3; ++k) d = std::max(d, std::abs(int(pixels[i + k]) - int(shown[i + k])));
            worst = std::max(worst, d);
            if (d > 4) ++differing;
        }
        EXPECT_LT(differing, pixels.size() / 4 / 100) << "worst difference " << worst;
        DestroyWindow(w);
    }
}
#endif

// The pane's picture as its CPU paint shows it (the panels drawn over part of
// it): the bitmap is the same picture wherever no panel covers it.
TEST(HostMessages, TheBitmapOfAPictureIsThePanesPicture) {
    HWND w = make_viewer_window(0, 320, 240);
    ASSERT_TRUE(w);
    ViewerState& s = *viewer_state_of(w);
    show_picture(s, 40, 30);
    InvalidateRect(w, nullptr, FALSE);
    UpdateWindow(w);
    const OffscreenDC& pane = s.pane_dcs[0];
    ASSERT_TRUE(pane.bits);
    ASSERT_EQ(pane.width, 320);
    ASSERT_EQ(pane.height, 240);
    HBITMAP bitmap = reinterpret_cast<HBITMAP>(send(w, kHostBitmap));
    ASSERT_TRUE(bitmap);
    const std::vector<uint8_t> pixels = bitmap_pixels(bitmap, 320, 240);
    DeleteObject(bitmap);
    ASSERT_EQ(pixels.size(), size_t(320) * 240 * 4);
    const auto* shown = static_cast<const uint8_t*>(pane.bits);
    size_t same = 0;
    for (size_t i = 0; i < pixels.size(); i += 4)
        if (std::memcmp(&pixels[i], &shown[i], 3) == 0) ++same;
    EXPECT_GT(same, pixels.size() / 4 * 6 / 10) << same << " of " << pixels.size() / 4 << " pixels agree";
    DestroyWindow(w);
}

}  // namespace
