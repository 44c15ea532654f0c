// The start-up read of the viewer settings: one read off the window's thread
// serves every window made while it runs, and a process that ends right
// after making a window waits for that read before its statics go.
#include <gtest/gtest.h>

#include <windows.h>

#include <atomic>
#include <filesystem>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "tarnwick/platform/child_process.h"
#include "tarnwick/viewer/settings_changes.h"
#include "tarnwick/viewer/viewer_ini.h"
#include "test_support.h"
#include "viewer_window/live/settings_seed.h"
#include "viewer_window/state/user_files_switch.h"
#include "viewer_window/state/viewer_state.h"
#include "viewer_window/support/viewer_test_window.h"

namespace tarnwick::dopus {
namespace {

using testing::make_viewer_window;
using testing::pump_until;

// viewer.ini in memory behind a gate: a read waits (up to 20 s) until the
// test opens it, and notes its thread and whether the gate or the time let
// it go.
class GatedSettings {
public:
    GatedSettings() : s_(std::make_shared<State>()) {
        static std::atomic<int> serial{0};
        s_->path = L"C:\\tw-seed-test\\" + std::to_wstring(GetCurrentProcessId()) + L"-" +
                   std::to_wstring(serial.fetch_add(1)) + L"\\viewer.ini";
        s_->gate = CreateEventW(nullptr, TRUE, FALSE, nullptr);
        ViewerSettings settings;
        settings.exposure_ev = 1.5f;
        s_->text = write_viewer_settings_text(settings);
        const std::shared_ptr<State> st = s_;
        ViewerIniStore store;
        store.path = [st] { return st->path; };
        store.load = [st] {
            const bool opened = WaitForSingleObject(st->gate, 20000) == WAIT_OBJECT_0;
            std::lock_guard<std::mutex> hold(st->lock);
            st->reads.push_back({GetCurrentThreadId(), opened});
            return ViewerIniText{st->text, 0};
        };
        store.write = [](const std::function<std::string()>&) { return false; };
        store.now_ticks = [] { return unix_ticks_now(); };
        set_viewer_ini_store(store);
    }
    ~GatedSettings() {
        open();
        join_settings_seed();
        set_viewer_ini_store({});
        CloseHandle(s_->gate);
    }
    GatedSettings(const GatedSettings&) = delete;
    GatedSettings& operator=(const GatedSettings&) = delete;

    void open() { SetEvent(s_->gate); }
    struct Read {
        DWORD thread;
        bool opened;
    };
    std::vector<Read> reads() {
        std::lock_guard<std::mutex> hold(s_->lock);
        return s_->reads;
    }

private:
    struct State {
        std::mutex lock;
        std::wstring path;
        std::string text;
        HANDLE gate = nullptr;
        std::vector<Read> reads;
    };
    std::shared_ptr<State> s_;
};

TEST(SettingsSeed, OneReadOffTheWindowsThreadServesEveryWindowMadeWhileItRuns) {
    GatedSettings settings;
    HWND first = make_viewer_window(0, 64, 48);
    HWND second = make_viewer_window(0, 64, 48);
    ASSERT_TRUE(first && second);
    ViewerState* a = viewer_state_of(first);
    ViewerState* b = viewer_state_of(second);
    ASSERT_TRUE(a && b);
    // Both windows exist while the read still waits at its gate.
    pump_until([] { return false; }, 200);
    EXPECT_FALSE(a->opening.ready);
    EXPECT_FALSE(b->opening.ready);
    EXPECT_TRUE(settings.reads().empty());

    settings.open();
    ASSERT_TRUE(pump_until([&] { return a->opening.ready && b->opening.ready; }, 20000));
    // One read for both seeds and the choice of the active viewer, off the
    // window's thread.
    const std::vector<GatedSettings::Read> reads = settings.reads();
    ASSERT_EQ(reads.size(), 1u) << "the store was read more than once";
    EXPECT_TRUE(reads[0].opened) << "the window's creation waited for the read";
    EXPECT_NE(reads[0].thread, GetCurrentThreadId());
    EXPECT_EQ(a->settings.exposure_ev, 1.5f);
    EXPECT_EQ(b->settings.exposure_ev, 1.5f);

    // Published now: a later window takes the copy without a read.
    HWND third = make_viewer_window(0, 64, 48);
    ViewerState* c = viewer_state_of(third);
    ASSERT_TRUE(c);
    ASSERT_TRUE(pump_until([&] { return c->opening.ready; }, 20000));
    EXPECT_EQ(settings.reads().size(), 1u);
    EXPECT_EQ(c->settings.exposure_ev, 1.5f);
    for (HWND w : {first, second, third}) DestroyWindow(w);
}

TEST(SettingsSeed, AWindowGoneBeforeTheReadEndsIsNotTold) {
    GatedSettings settings;
    HWND gone = make_viewer_window(0, 64, 48);
    HWND kept = make_viewer_window(0, 64, 48);
    ASSERT_TRUE(gone && kept);
    DestroyWindow(gone);
    settings.open();
    ViewerState* s = viewer_state_of(kept);
    ASSERT_TRUE(pump_until([&] { return s->opening.ready; }, 20000));
    DestroyWindow(kept);
}

// With the settings not to be read, a window starts from the defaults and
// viewer.ini is not read; switched back, the next window reads it.
TEST(SettingsSeed, AWindowStartsFromTheDefaultsWhileTheSettingsAreNotRead) {
    GatedSettings settings;
    settings.open();
    set_settings_not_read(true);
    HWND fresh = make_viewer_window(0, 64, 48);
    ViewerState* s = fresh ? viewer_state_of(fresh) : nullptr;
    ASSERT_TRUE(s);
    ASSERT_TRUE(pump_until([&] { return s->opening.ready; }, 20000));
    set_settings_not_read(false);
    EXPECT_EQ(s->settings.exposure_ev, ViewerSettings{}.exposure_ev);
    EXPECT_TRUE(settings.reads().empty()) << "viewer.ini was read";

    HWND reading = make_viewer_window(0, 64, 48);
    ViewerState* r = reading ? viewer_state_of(reading) : nullptr;
    ASSERT_TRUE(r);
    ASSERT_TRUE(pump_until([&] { return r->opening.ready; }, 20000));
    EXPECT_EQ(r->settings.exposure_ev, 1.5f);
    for (HWND w : {fresh, reading}) DestroyWindow(w);
}

std::filesystem::path own_folder() {
    wchar_t buffer[32768];
    const DWORD n = GetModuleFileNameW(nullptr, buffer, 32768);
    return std::filesystem::path(std::wstring(buffer, n)).parent_path();
}

// The process ends while the read runs: it waits for the read (the marker
// the read writes after a second is there) and ends cleanly.
TEST(SettingsSeed, AProcessEndingDuringTheReadWaitsForItAndEndsCleanly) {
    tw_test::TempDir dir;
    const std::filesystem::path marker = dir / "read.done";
    const std::wstring program = (own_folder() / "settings_seed_peer.exe").wstring();
    std::wstring line = platform::make_command_line(program, {marker.wstring()});
    STARTUPINFOW startup{};
    startup.cb = sizeof(startup);
    PROCESS_INFORMATION process{};
    ASSERT_TRUE(CreateProcessW(program.c_str(), line.data(), nullptr, nullptr, FALSE, CREATE_NO_WINDOW, nullptr,
                               nullptr, &startup, &process));
    CloseHandle(process.hThread);
    ASSERT_EQ(WaitForSingleObject(process.hProcess, 60000), WAIT_OBJECT_0);
    DWORD code = 0xFFFF;
    GetExitCodeProcess(process.hProcess, &code);
    CloseHandle(process.hProcess);
    EXPECT_EQ(code, 0u);
    EXPECT_TRUE(std::filesystem::exists(marker)) << "the process ended before its settings read did";
}

}  // namespace
}  // namespace tarnwick::dopus
