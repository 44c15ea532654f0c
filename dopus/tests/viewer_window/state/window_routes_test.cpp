// What reaches a viewer window's handlers: records only when this process
// put them into flight with their id, requests only while their in-process
// sender's call runs, the host's load path only through a guarded, bounded
// read. Another process posting and sending the ids with made-up pointers
// leaves the window working; records still queued at destruction are freed
// (control calls answered); a handler that throws leaves the window usable.
// (The settings seed and the host's load message belong to the opening
// road's own tests.)
#include <windows.h>

#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>
#include <span>
#include <sstream>
#include <stdexcept>
#include <string>
#include <vector>

#include "tarnwick/platform/child_process.h"
#include "tarnwick/platform/control_channel.h"
#include "tarnwick/stores/viewer_settings.h"
#include "tarnwick/viewer/jobs/hand_back.h"
#include "tarnwick/viewer/jobs/records_in_flight.h"
#include "tarnwick/viewer/shell_open.h"
#include "tarnwick/viewer/window.h"
#include "tarnwick/viewer/window_messages.h"
#include "tarnwick/viewer_records/settings/settings_records.h"
#include "test_support.h"
#include "viewer_window/image_actions/image_saved.h"
#include "viewer_window/open/open_file.h"
#include "viewer_window/state/control_session.h"
#include "viewer_window/state/guarded_text.h"
#include "viewer_window/state/payload_drain.h"
#include "viewer_window/state/viewer_state.h"
#include "viewer_window/state/window_hooks.h"
#include "viewer_window/state/window_proc.h"
#include "viewer_window/state/window_services.h"
#include "viewer_window/support/peer_process.h"
#include "viewer_window/support/viewer_test_window.h"
// Last: they open a dopus::ui namespace that would hide tarnwick::ui above.
#include "tarnwick/viewer/host_registry.h"
#include "viewer_window/support/plain_test_host.h"

namespace {

using namespace tarnwick;
using namespace tarnwick::dopus;
using tarnwick::dopus::testing::make_viewer_window;
using tarnwick::dopus::testing::pump_until;
using platform::ControlCall;

using CallBox = std::shared_ptr<ControlCall>;

std::shared_ptr<ControlCall> new_call() { return std::make_shared<ControlCall>(platform::ControlRequest{}); }

std::string answer_text(ControlCall& call) {
    const platform::ControlAnswer a = call.take_answer();
    return std::to_string(a.status) + " " + std::string(a.body.begin(), a.body.end());
}

// The window after its settings arrived.
HWND ready_viewer_window() {
    HWND w = make_viewer_window();
    if (!w) return nullptr;
    // Settings arrive from a job of their own, late on a loaded machine.
    pump_until([w] { return window_ready(*viewer_state_of(w)); }, 30000);
    return w;
}

TEST(WindowRoutes, AnotherProcessPostingAndSendingMadeUpPointersIsAnsweredZero) {
    HWND w = ready_viewer_window();
    ASSERT_NE(w, nullptr);
    const size_t in_flight = records_in_flight_count();
    set_shell_stub(false);
    const int32_t opens = shell_stub_open_count();
    const size_t objects = viewer_state_of(w)->objects.size();
    // A frame in the log, which the peer's clear must not reach; put there
    // once the window's first size has settled (the settling starts a new
    // log).
    ASSERT_TRUE(pump_until([w] { return !viewer_state_of(w)->pane_frame.resizing; }));
    viewer_state_of(w)->pane_frame.records.push_back(FrameRecord{});
    viewer_state_of(w)->pane_frame.record_count = 1;
    const dopus::testing::PeerRun run = dopus::testing::run_peer(L"foreign_sender_peer.exe", w);
    ASSERT_EQ(run.exit_code, 0u);
    ASSERT_EQ(run.lines.size(), 19u * 4u + 7u + 3u + 2u * 4u);
    for (const std::string& line : run.lines) EXPECT_EQ(line.substr(line.find(' ')), " 0") << line;
    // The posts it left are handled too; none is taken for a record.
    MSG msg{};
    while (PeekMessageW(&msg, w, 0, 0, PM_REMOVE)) DispatchMessageW(&msg);
    EXPECT_TRUE(IsWindow(w));
    ASSERT_NE(viewer_state_of(w), nullptr);
    // The window's own work may still post a record of its own (a listing
    // that ends late under load); none of the peer's posts is ever counted.
    EXPECT_TRUE(pump_until([&] { return records_in_flight_count() == in_flight; }))
        << records_in_flight_count() << " records in flight, " << in_flight << " before the peer ran";
    // Nothing switched or added: the stub stays off, no add is in flight.
    EXPECT_FALSE(shell_stub_enabled());
    EXPECT_EQ(shell_stub_open_count(), opens);
    EXPECT_EQ(viewer_state_of(w)->objects.size(), objects);
    EXPECT_EQ(viewer_state_of(w)->adds.reads_outstanding, 0);
    EXPECT_EQ(viewer_state_of(w)->pane_frame.records.size(), 1u) << "another process cleared the frame log";
    EXPECT_FALSE(viewer_state_of(w)->pad_walk.held_keys_in_use) << "another process fed the walk";
    EXPECT_FALSE(viewer_state_of(w)->display_panel.scene_list.group_switches[0].has_value())
        << "another process switched the rig group";
    // The window still takes what this process sends it.
    const CallBox call = new_call();
    ASSERT_EQ(post_shared_owner(w, VWM_CONTROL_CALL, call), PostOutcome::posted);
    ASSERT_TRUE(pump_until([&] { return call->state() == ControlCall::Answered; }));
    EXPECT_EQ(answer_text(*call), "9 this window does not serve");
    EXPECT_EQ(call.use_count(), 1);
    DestroyWindow(w);
}

TEST(WindowRoutes, InProcessRecordsAndRequestsCountOnlyInFlight) {
    HWND w = ready_viewer_window();
    ASSERT_NE(w, nullptr);
    // A control call's box this process made but never put into flight:
    // neither answered nor freed by the window.
    auto* stray = new CallBox(new_call());
    const CallBox seen = *stray;
    ASSERT_TRUE(PostMessageW(w, VWM_CONTROL_CALL, 0, reinterpret_cast<LPARAM>(stray)));
    MSG msg{};
    while (PeekMessageW(&msg, w, VWM_CONTROL_CALL, VWM_CONTROL_CALL, PM_REMOVE)) DispatchMessageW(&msg);
    EXPECT_EQ(seen->state(), ControlCall::Pending);
    EXPECT_EQ(seen.use_count(), 2);
    delete stray;

    // A request counts only inside send_viewer_request's call.
    const std::wstring endpoint = L"window-routes-" + std::to_wstring(GetCurrentProcessId());
    StartControlRequest request;
    request.endpoint = endpoint.c_str();
    EXPECT_EQ(SendMessageW(w, VWM_START_CONTROL, 0, reinterpret_cast<LPARAM>(&request)), 0);
    EXPECT_EQ(request.result, -1);
    EXPECT_EQ(viewer_state_of(w)->control, nullptr);
    EXPECT_EQ(send_viewer_request(w, VWM_START_CONTROL, 0, &request), 1);
    EXPECT_EQ(request.result, 0);
    EXPECT_NE(std::wstring(request.pipe_name).find(endpoint), std::wstring::npos);
    EXPECT_NE(viewer_state_of(w)->control, nullptr);
    EXPECT_FALSE(request_in_call(VWM_START_CONTROL, reinterpret_cast<LPARAM>(&request)));
    DestroyWindow(w);
}

TEST(WindowRoutes, QueuedRecordsAreFreedAtDestructionAndCallsAnswered) {
    HWND w = ready_viewer_window();
    ASSERT_NE(w, nullptr);
    // The kinds this test posts only: the window's own jobs may have records
    // of other kinds in flight at any time.
    const auto ours = [] {
        return records_in_flight_count(VWM_CONTROL_CALL) + records_in_flight_count(VWM_SETTINGS_SEED) +
               records_in_flight_count(VWM_SETTINGS_WRITTEN);
    };
    const size_t in_flight = ours();
    std::vector<CallBox> calls;
    for (int i = 0; i < 3; ++i) {
        calls.push_back(new_call());
        ASSERT_EQ(post_shared_owner(w, VWM_CONTROL_CALL, calls.back()), PostOutcome::posted);
    }
    for (int i = 0; i < 2; ++i)
        ASSERT_EQ(post_record(w, VWM_SETTINGS_SEED, std::make_unique<SettingsSeed>(), RecordRetry{1}),
                  PostOutcome::posted);
    ASSERT_EQ(post_record(w, VWM_SETTINGS_WRITTEN, std::make_unique<ViewerSettings>(), RecordRetry{1}),
              PostOutcome::posted);
    EXPECT_EQ(ours(), in_flight + 6);
    ASSERT_TRUE(DestroyWindow(w));
    // Every record was taken out of flight, and so freed; the calls were
    // answered and their boxes let go.
    EXPECT_EQ(ours(), in_flight);
    for (const CallBox& call : calls) {
        ASSERT_EQ(call->state(), ControlCall::Answered);
        EXPECT_EQ(answer_text(*call), "9 this window does not serve");
        EXPECT_EQ(call.use_count(), 1);
    }
}

// A host whose delivery fails by throwing, so that the saved-picture
// handler throws half-way through its record.
class ThrowingHost : public tarnwick::dopus::testing::PlainTestHost {
public:
    int deliveries = 0;
    bool deliver_artefact(dopus::ui::ArtefactKind, dopus::ui::ArtefactFormat, std::span<const uint8_t>,
                          const std::wstring&, std::wstring&) override {
        ++deliveries;
        throw std::runtime_error("a handler failed");
    }
};

TEST(WindowRoutes, AHandlerThatThrowsIsAnsweredLikeDefWindowProcAndTheWindowGoesOn) {
    HWND w = ready_viewer_window();
    ASSERT_NE(w, nullptr);
    ThrowingHost host;
    struct Restore {
        dopus::ui::Host* before = dopus::ui::current_host();
        ~Restore() { dopus::ui::install_host(before); }
    } restore;
    dopus::ui::install_host(&host);
    for (int i = 0; i < 2; ++i) {
        // A PNG for a host, of a picture the window does not show.
        auto record = std::make_unique<ImageSaved>();
        record->bytes = {0x89, 'P', 'N', 'G'};
        record->source = L"C:\\elsewhere\\shot_" + std::to_wstring(i) + L".exr";
        ASSERT_TRUE(register_record_in_flight(VWM_IMAGE_SAVED, record.get()));
        EXPECT_EQ(ViewerWndProc(w, VWM_IMAGE_SAVED, 0, reinterpret_cast<LPARAM>(record.release())),
                  DefWindowProcW(w, VWM_IMAGE_SAVED, 0, 0));
    }
    EXPECT_EQ(host.deliveries, 2);
    // Still a working window with its state.
    ASSERT_NE(viewer_state_of(w), nullptr);
    const CallBox call = new_call();
    ASSERT_EQ(post_shared_owner(w, VWM_CONTROL_CALL, call), PostOutcome::posted);
    ASSERT_TRUE(pump_until([&] { return call->state() == ControlCall::Answered; }));
    DestroyWindow(w);
}

// After a release, a key-up, the wheel, a menu command or a lost capture
// the history step is committed, unless a drag still runs; while a pose
// solve is pending it waits for the solve.
TEST(WindowRoutes, TheHistoryStepWaitsForDragsAndPendingPoseSolves) {
    HWND w = ready_viewer_window();
    ASSERT_NE(w, nullptr);
    ViewerState& s = *viewer_state_of(w);
    s.pose_solve.requested = 2;
    s.pose_solve.applied = 1;
    const struct {
        const char* name;
        UINT message;
        int32_t pane_drag;
        bool panel_drag;
        bool waits;
    } cases[] = {
        {"a key up during a pane drag", WM_KEYUP, 4, false, false},
        {"the release that ends a pane drag", WM_LBUTTONUP, 4, false, true},
        {"button up during a panel drag", WM_RBUTTONUP, 0, true, false},
        {"a move ends nothing", WM_MOUSEMOVE, 0, false, false},
        {"button up", WM_MBUTTONUP, 0, false, true},
        {"key up", WM_KEYUP, 0, false, true},
        {"the host's forwarded wheel", kHostForwardedWheel, 0, false, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        s.history_commit_pending = false;
        s.pane_drag = c.pane_drag;
        s.panel_drag = c.panel_drag;
        SendMessageW(w, c.message, 0, 0);
        EXPECT_EQ(s.history_commit_pending, c.waits);
    }
    DestroyWindow(w);
}

TEST(WindowRoutes, AFailedSettingsWriteIsKeptToBeWrittenAgain) {
    HWND w = ready_viewer_window();
    ASSERT_NE(w, nullptr);
    ViewerState& s = *viewer_state_of(w);
    for (const char* name : {"first", "second"}) {
        auto unsaved = std::make_unique<ViewerSettings>();
        unsaved->env_name = name;
        ASSERT_EQ(post_record(w, VWM_SETTINGS_WRITTEN, std::move(unsaved), RecordRetry{1}), PostOutcome::posted);
    }
    MSG msg{};
    while (PeekMessageW(&msg, w, VWM_SETTINGS_WRITTEN, VWM_SETTINGS_WRITTEN, PM_REMOVE)) DispatchMessageW(&msg);
    ASSERT_NE(s.unsaved_settings, nullptr);
    EXPECT_EQ(s.unsaved_settings->env_name, "second");
    EXPECT_TRUE(s.settings_write_pending);
    DestroyWindow(w);
}

// --- the guarded read of a sender's path ---

class Pages {
public:
    Pages() {
        SYSTEM_INFO info{};
        GetSystemInfo(&info);
        page = info.dwPageSize;
        base = static_cast<uint8_t*>(VirtualAlloc(nullptr, page * 3, MEM_RESERVE, PAGE_NOACCESS));
        VirtualAlloc(base, page * 2, MEM_COMMIT, PAGE_READWRITE);
    }
    ~Pages() { VirtualFree(base, 0, MEM_RELEASE); }
    // Characters from `offset` bytes before the end of the first page.
    wchar_t* before_first_end(size_t bytes) { return reinterpret_cast<wchar_t*>(base + page - bytes); }
    wchar_t* before_second_end(size_t bytes) { return reinterpret_cast<wchar_t*>(base + 2 * page - bytes); }
    void protect_second(DWORD protection) {
        DWORD old = 0;
        VirtualProtect(base + page, page, protection, &old);
    }
    size_t page = 4096;
    uint8_t* base = nullptr;
};

TEST(GuardedText, ReadsOnlyCommittedReadableMemoryUpToTheBound) {
    Pages pages;
    ASSERT_NE(pages.base, nullptr);
    // "ab" and its NUL at the very end of the first page.
    wchar_t* at_end = pages.before_first_end(3 * sizeof(wchar_t));
    std::memcpy(at_end, L"ab", 3 * sizeof(wchar_t));
    // "abcd" running from the first page into the second.
    wchar_t* across = pages.before_first_end(2 * sizeof(wchar_t));
    // The second page ends with characters and no NUL before the uncommitted third.
    wchar_t* unended = pages.before_second_end(4 * sizeof(wchar_t));
    std::vector<wchar_t> longest(kLongestPathChars + 1, L'x');
    longest.back() = L'\0';
    std::vector<wchar_t> too_long(kLongestPathChars + 2, L'x');
    too_long.back() = L'\0';

    const struct {
        const char* name;
        std::function<void()> arrange;
        LPARAM address;
        bool read;
        size_t length;
    } cases[] = {
        {"null", [] {}, 0, false, 0},
        {"odd", [] {}, reinterpret_cast<LPARAM>(pages.base) + 1, false, 0},
        {"ends at a page end", [] {}, reinterpret_cast<LPARAM>(at_end), true, 2},
        {"across two pages", [&] { std::memcpy(across, L"abcd", 5 * sizeof(wchar_t)); },
         reinterpret_cast<LPARAM>(across), true, 4},
        {"no end before uncommitted memory",
         [&] { std::memcpy(unended, L"wxyz", 4 * sizeof(wchar_t)); }, reinterpret_cast<LPARAM>(unended), false, 0},
        {"into a page that cannot be read", [&] { pages.protect_second(PAGE_NOACCESS); },
         reinterpret_cast<LPARAM>(across), false, 0},
        {"into a guard page", [&] { pages.protect_second(PAGE_READWRITE | PAGE_GUARD); },
         reinterpret_cast<LPARAM>(across), false, 0},
        {"uncommitted", [] {}, reinterpret_cast<LPARAM>(pages.base + 2 * pages.page), false, 0},
        {"outside the address space", [] {}, LPARAM(uintptr_t(0xFFFF800000000000ull)), false, 0},
        {"the longest path", [] {}, reinterpret_cast<LPARAM>(longest.data()), true, kLongestPathChars},
        {"one character longer", [] {}, reinterpret_cast<LPARAM>(too_long.data()), false, 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        c.arrange();
        std::wstring text = L"left over";
        EXPECT_EQ(read_guarded_wide_text(c.address, text), c.read);
        EXPECT_EQ(text.size(), c.length);
    }
    // The guard page was never touched: it still guards.
    MEMORY_BASIC_INFORMATION region{};
    VirtualQuery(pages.base + pages.page, &region, sizeof(region));
    EXPECT_TRUE(region.Protect & PAGE_GUARD);
}

// --- window management ---

TEST(WindowRoutes, CreationPrimesTheBackgroundAndEraseFillsOnlyGrowth) {
    HWND parent = tarnwick::dopus::testing::test_host_frame();
    const RECT r{10, 20, 330, 260};
    EXPECT_EQ(create_viewer_window(nullptr, &r, 0), nullptr);
    EXPECT_EQ(create_viewer_window(parent, nullptr, 0), nullptr);

    const struct {
        unsigned flags;
        RECT rect;
        bool border, preview;
    } cases[] = {
        {0, {10, 20, 330, 260}, false, false},
        {6, {0, 0, 200, 100}, true, true},
        {4, {5, 5, 5, 105}, false, true},  // no width: created, nothing filled
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.flags);
        HWND w = create_viewer_window(parent, &c.rect, c.flags);
        ASSERT_NE(w, nullptr);
        ViewerState* s = viewer_state_of(w);
        ASSERT_NE(s, nullptr);
        EXPECT_EQ((GetWindowLongW(w, GWL_STYLE) & WS_BORDER) != 0, c.border);
        EXPECT_EQ(s->in_preview_pane, c.preview);
        RECT client{};
        GetClientRect(w, &client);
        const bool filled = client.right > 0 && client.bottom > 0;
        EXPECT_EQ(s->background_width, filled ? uint32_t(client.right) : 0u);
        EXPECT_EQ(s->background_height, filled ? uint32_t(client.bottom) : 0u);
        DestroyWindow(w);
    }

    HWND w = create_viewer_window(parent, &r, 0);
    ASSERT_NE(w, nullptr);
    ViewerState& s = *viewer_state_of(w);
    HDC dc = GetDC(w);
    // Shrunk: nothing filled, the filled size kept; grown: the new size.
    SetWindowPos(w, nullptr, 0, 0, 100, 80, SWP_NOMOVE | SWP_NOZORDER);
    EXPECT_EQ(SendMessageW(w, WM_ERASEBKGND, reinterpret_cast<WPARAM>(dc), 0), 1);
    EXPECT_EQ(s.background_width, 320u);
    EXPECT_EQ(s.background_height, 240u);
    SetWindowPos(w, nullptr, 0, 0, 400, 200, SWP_NOMOVE | SWP_NOZORDER);
    EXPECT_EQ(SendMessageW(w, WM_ERASEBKGND, reinterpret_cast<WPARAM>(dc), 0), 1);
    EXPECT_EQ(s.background_width, 400u);
    EXPECT_EQ(s.background_height, 200u);
    ReleaseDC(w, dc);
    DestroyWindow(w);
}

TEST(WindowRoutes, TheBackBufferKeepsItsPixelsAtTheSameSize) {
    DibSurface surface;
    HDC screen = GetDC(nullptr);
    ASSERT_TRUE(surface.ensure(screen, 64, 32));
    void* first = surface.bits;
    ASSERT_NE(first, nullptr);
    static_cast<uint32_t*>(first)[0] = 0x11223344;
    EXPECT_TRUE(surface.ensure(screen, 64, 32));
    EXPECT_EQ(surface.bits, first);
    EXPECT_EQ(static_cast<uint32_t*>(surface.bits)[0], 0x11223344u);
    // No height: refused, the bitmap kept.
    EXPECT_FALSE(surface.ensure(screen, 64, 0));
    EXPECT_EQ(surface.bits, first);
    EXPECT_TRUE(surface.ensure(screen, 16, 8));
    EXPECT_EQ(surface.width, 16);
    EXPECT_EQ(surface.height, 8);
    ReleaseDC(nullptr, screen);

    const struct {
        RECT in;
        bool grown;
        RECT out;
    } rects[] = {
        {{0, 0, 0, 0}, false, {}},
        {{5, 5, 4, 9}, false, {}},
        {{5, 5, 9, 5}, false, {}},
        {{5, 6, 7, 9}, true, {4, 5, 8, 10}},
    };
    for (const auto& c : rects) {
        RECT out{};
        EXPECT_EQ(grow_rect_by_one(c.in, out), c.grown);
        if (c.grown) {
            EXPECT_TRUE(EqualRect(&out, &c.out));
        }
    }
}

}  // namespace

namespace {

TEST(WindowServices, TheDownloadMark) {
    tw_test::TempDir dir;
    const std::filesystem::path file = dir / "plain.png";
    std::ofstream(file, std::ios::binary) << "picture";
    EXPECT_FALSE(tarnwick::dopus::remove_download_mark(L""));
    // A file without the mark: nothing to delete, the file untouched.
    EXPECT_FALSE(tarnwick::dopus::remove_download_mark(file.wstring()));
    EXPECT_EQ(std::filesystem::file_size(file), 7u);
}

}  // namespace
