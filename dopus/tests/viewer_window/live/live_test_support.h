// What the live-viewer tests share: real windows of a test class that count
// the messages they are posted, a settings store held in memory (so no test
// reads the profile's viewer.ini), and a control hub that records what it is
// told.
#pragma once

#include <windows.h>

#include <atomic>
#include <chrono>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "tarnwick/viewer/active_viewer.h"
#include "tarnwick/viewer/settings_changes.h"
#include "tarnwick/viewer/viewer_ini.h"

namespace tw_test {

// Messages posted to the counting windows, by window and id.
class PostedMessages {
public:
    static PostedMessages& get() {
        static PostedMessages one;
        return one;
    }
    void note(HWND window, UINT message) {
        std::lock_guard<std::mutex> hold(lock_);
        ++counts_[{window, message}];
    }
    int count(HWND window, UINT message) {
        std::lock_guard<std::mutex> hold(lock_);
        const auto it = counts_.find({window, message});
        return it == counts_.end() ? 0 : it->second;
    }
    void clear() {
        std::lock_guard<std::mutex> hold(lock_);
        counts_.clear();
    }

private:
    std::mutex lock_;
    std::map<std::pair<HWND, UINT>, int> counts_;
};

inline LRESULT CALLBACK counting_procedure(HWND window, UINT message, WPARAM w, LPARAM l) {
    if (message >= 0x1400 && message < 0x1600) {
        PostedMessages::get().note(window, message);
        return 0;
    }
    return DefWindowProcW(window, message, w, l);
}

// A top-level window of the counting class, destroyed with the object
// unless the test destroyed it first; hidden unless asked.
class CountingWindow {
public:
    explicit CountingWindow(bool visible = false) {
        static const ATOM atom = [] {
            WNDCLASSEXW wc{};
            wc.cbSize = sizeof(wc);
            wc.lpfnWndProc = counting_procedure;
            wc.hInstance = GetModuleHandleW(nullptr);
            wc.lpszClassName = L"TwLiveViewerTestWindow";
            return RegisterClassExW(&wc);
        }();
        (void)atom;
        hwnd_ = CreateWindowExW(0, L"TwLiveViewerTestWindow", L"", WS_OVERLAPPED | (visible ? WS_VISIBLE : 0), 0, 0,
                                64, 64, nullptr, nullptr, GetModuleHandleW(nullptr), nullptr);
    }
    ~CountingWindow() { destroy(); }
    CountingWindow(const CountingWindow&) = delete;
    CountingWindow& operator=(const CountingWindow&) = delete;
    HWND get() const { return hwnd_; }
    void destroy() {
        if (hwnd_ && IsWindow(hwnd_)) DestroyWindow(hwnd_);
    }

private:
    HWND hwnd_ = nullptr;
};

// Handles every message queued for this thread's windows.
inline void pump() {
    MSG msg;
    while (PeekMessageW(&msg, nullptr, 0, 0, PM_REMOVE)) DispatchMessageW(&msg);
}

// viewer.ini in memory: a path unique to each store (so nothing published
// for another test's path is seen), the settings text, and the threads that
// loaded it.
class MemorySettings {
public:
    explicit MemorySettings(int take_commands) : s_(std::make_shared<State>()) {
        static std::atomic<int> serial{0};
        s_->path = L"C:\\tw-live-test\\" + std::to_wstring(GetCurrentProcessId()) + L"-" +
                   std::to_wstring(serial.fetch_add(1)) + L"\\viewer.ini";
        tarnwick::dopus::ViewerSettings settings;
        settings.take_commands = take_commands;
        s_->text = tarnwick::dopus::write_viewer_settings_text(settings);
        const std::shared_ptr<State> st = s_;
        tarnwick::dopus::ViewerIniStore store;
        store.path = [st] { return st->path; };
        store.load = [st] {
            std::lock_guard<std::mutex> hold(st->lock);
            st->loaders.push_back(GetCurrentThreadId());
            return tarnwick::dopus::ViewerIniText{st->text, 0};
        };
        store.write = [](const std::function<std::string()>&) { return false; };
        store.now_ticks = [] { return tarnwick::dopus::unix_ticks_now(); };
        tarnwick::dopus::set_viewer_ini_store(store);
    }
    ~MemorySettings() { tarnwick::dopus::set_viewer_ini_store({}); }
    MemorySettings(const MemorySettings&) = delete;
    MemorySettings& operator=(const MemorySettings&) = delete;

    // Puts the file's settings in the published copy, as a read would.
    void publish() { tarnwick::dopus::read_viewer_settings(); }
    std::vector<DWORD> loaders() {
        std::lock_guard<std::mutex> hold(s_->lock);
        return s_->loaders;
    }

private:
    struct State {
        std::mutex lock;
        std::wstring path;
        std::string text;
        std::vector<DWORD> loaders;
    };
    std::shared_ptr<State> s_;
};

// The control hub as the choice sees it, recording what it is told.
class RecordingHub {
public:
    RecordingHub() {
        state().window.store(nullptr);
        state().picks.store(0);
        state().taking.store(-1);
        tarnwick::dopus::set_control_hub_seam({&set_window, &window, &take_commands});
    }
    ~RecordingHub() { tarnwick::dopus::set_control_hub_seam({}); }
    RecordingHub(const RecordingHub&) = delete;
    RecordingHub& operator=(const RecordingHub&) = delete;

    struct State {
        std::atomic<HWND> window{nullptr};
        std::atomic<int> picks{0};
        std::atomic<int> taking{-1};  // -1 never told, 0 stop, 1 take
    };
    static State& state() {
        static State one;
        return one;
    }
    HWND hub_window() const { return state().window.load(); }
    int picks() const { return state().picks.load(); }
    int taking() const { return state().taking.load(); }

private:
    static void set_window(HWND w) {
        state().window.store(w);
        state().picks.fetch_add(1);
    }
    static HWND window() { return state().window.load(); }
    static void take_commands(bool on) { state().taking.store(on ? 1 : 0); }
};

}  // namespace tw_test
