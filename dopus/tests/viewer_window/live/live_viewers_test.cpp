// The live viewer list with real windows under wine: joining and leaving,
// the broadcasts and their filters, the choice of the window that takes
// control commands (from the published settings only), the shown-file
// question, and the copy-on-write list changed by many threads while others
// read it.
#include <gtest/gtest.h>

#include <windows.h>

#include <algorithm>
#include <atomic>
#include <thread>
#include <vector>

#include "live_test_support.h"
#include "log_capture.h"
#include "tarnwick/viewer/active_viewer.h"
#include "viewer_window/live/live_viewers.h"

using namespace tarnwick::dopus;
using tw_test::CountingWindow;
using tw_test::MemorySettings;
using tw_test::PostedMessages;
using tw_test::pump;
using tw_test::RecordingHub;

namespace {

constexpr UINT kPanelTextReady = 0x1414;
constexpr UINT kHubChanged = 0x14E2;

size_t entries_of(HWND window) {
    const LiveViewerSnapshot list = live_viewers_snapshot();
    return static_cast<size_t>(std::count_if(list->begin(), list->end(), [&](const LiveViewer& v) { return v.hwnd == window; }));
}

// Leaves every window of the test out of the list again, whatever failed.
struct Forget {
    std::vector<HWND> windows;
    ~Forget() {
        for (HWND w : windows) forget_live_viewer(w);
    }
};

}  // namespace

TEST(LiveViewers, JoinLeaveAndBroadcastsWithSeveralWindows) {
    MemorySettings settings(1);
    settings.publish();
    RecordingHub hub;
    CountingWindow a, b, preview, gone;
    Forget forget{{a.get(), b.get(), preview.get(), gone.get()}};
    const size_t before = live_viewers_snapshot()->size();

    register_live_viewer(a.get(), false);
    register_live_viewer(preview.get(), true);
    register_live_viewer(b.get(), false);
    register_live_viewer(gone.get(), false);
    {
        const LiveViewerSnapshot list = live_viewers_snapshot();
        ASSERT_EQ(list->size(), before + 4);
        // Registration order, paths empty.
        EXPECT_EQ((*list)[before].hwnd, a.get());
        EXPECT_TRUE((*list)[before + 1].in_preview_pane);
        EXPECT_EQ((*list)[before + 2].hwnd, b.get());
        for (size_t i = before; i < list->size(); ++i) EXPECT_TRUE((*list)[i].path.empty());
    }
    // A window destroyed without leaving the list is skipped by the
    // broadcasts' window test.
    gone.destroy();
    pump();
    PostedMessages::get().clear();

    broadcast_panel_text_ready();
    broadcast_hub_changed();
    pump();
    struct Expect {
        HWND window;
        int panel_text;
        int hub;
    };
    const Expect expects[] = {{a.get(), 1, 1}, {b.get(), 1, 1}, {preview.get(), 1, 0}};
    for (const Expect& e : expects) {
        EXPECT_EQ(PostedMessages::get().count(e.window, kPanelTextReady), e.panel_text);
        EXPECT_EQ(PostedMessages::get().count(e.window, kHubChanged), e.hub);
    }

    // Twice registered, one forget removes both entries.
    register_live_viewer(a.get(), false);
    EXPECT_EQ(entries_of(a.get()), 2u);
    EXPECT_TRUE(forget_live_viewer(a.get()));
    EXPECT_EQ(entries_of(a.get()), 0u);
    EXPECT_EQ(entries_of(b.get()), 1u);
    EXPECT_FALSE(forget_live_viewer(a.get()));
    EXPECT_TRUE(forget_live_viewer(gone.get()));
}

TEST(LiveViewers, TheLastPlainViewerTakesCommandsWhileTheSettingSaysSo) {
    MemorySettings settings(1);
    settings.publish();
    const size_t reads = settings.loaders().size();
    RecordingHub hub;
    CountingWindow first, second, preview;
    Forget forget{{first.get(), second.get(), preview.get()}};

    register_live_viewer(first.get(), false);
    EXPECT_EQ(hub.hub_window(), first.get());
    register_live_viewer(second.get(), false);
    EXPECT_EQ(hub.hub_window(), second.get());
    EXPECT_EQ(hub.taking(), 1);

    // A preview pane's viewer runs no choice and is never chosen.
    const int picks = hub.picks();
    register_live_viewer(preview.get(), true);
    EXPECT_EQ(hub.picks(), picks);
    EXPECT_EQ(hub.hub_window(), second.get());

    // Forgetting a window that is not the hub's runs no choice; forgetting
    // the hub's window hands the commands back to the one before.
    EXPECT_TRUE(forget_live_viewer(first.get()));
    EXPECT_EQ(hub.picks(), picks);
    register_live_viewer(first.get(), false);
    EXPECT_EQ(hub.hub_window(), first.get());
    EXPECT_TRUE(forget_live_viewer(first.get()));
    EXPECT_EQ(hub.hub_window(), second.get());
    EXPECT_TRUE(forget_live_viewer(second.get()));
    EXPECT_EQ(hub.hub_window(), nullptr);
    EXPECT_EQ(hub.taking(), 0);

    // The choice is made from the published copy: none of it read the file.
    EXPECT_EQ(settings.loaders().size(), reads);
}

TEST(LiveViewers, WithoutTheSettingNoWindowTakesCommands) {
    MemorySettings settings(0);
    settings.publish();
    RecordingHub hub;
    CountingWindow window;
    Forget forget{{window.get()}};
    register_live_viewer(window.get(), false);
    EXPECT_EQ(hub.hub_window(), nullptr);
    EXPECT_EQ(hub.taking(), 0);
}

TEST(LiveViewers, WithNothingPublishedTheFileIsReadOffTheWindowsThread) {
    MemorySettings settings(1);  // not published
    RecordingHub hub;
    CountingWindow window;
    Forget forget{{window.get()}};
    register_live_viewer(window.get(), false);
    ASSERT_TRUE(tw_test::eventually([&] { return hub.hub_window() == window.get(); }));
    const std::vector<DWORD> loaders = settings.loaders();
    ASSERT_FALSE(loaders.empty());
    for (DWORD thread : loaders) EXPECT_NE(thread, GetCurrentThreadId());
}

TEST(LiveViewers, AnotherViewerShowsTheFile) {
    MemorySettings settings(0);
    settings.publish();
    CountingWindow asker, other(true), hidden, preview(true);
    Forget forget{{asker.get(), other.get(), hidden.get(), preview.get()}};
    for (HWND w : {asker.get(), other.get(), hidden.get()}) register_live_viewer(w, false);
    register_live_viewer(preview.get(), true);
    set_live_viewer_path(asker.get(), L"C:\\Models\\Own.glb");
    set_live_viewer_path(hidden.get(), L"C:\\Models\\Hidden.glb");
    set_live_viewer_path(preview.get(), L"C:\\Models\\Preview.glb");
    set_live_viewer_path(other.get(), L"C:\\Models\\Shown.glb");

    struct Case {
        const wchar_t* path;
        bool shown;
    };
    const Case cases[] = {
        {L"", false},
        {L"C:\\Models\\Shown.glb", true},
        {L"c:\\MODELS\\shown.GLB", true},      // letter case is ignored
        {L"C:\\Models\\Own.glb", false},       // the asker's own entry
        {L"C:\\Models\\Hidden.glb", false},    // a hidden viewer does not count
        {L"C:\\Models\\Preview.glb", false},   // nor one in a preview pane
        {L"C:\\Models\\Shown.glb.bak", false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << std::string(c.path, c.path + wcslen(c.path)));
        EXPECT_EQ(another_viewer_shows(asker.get(), c.path), c.shown);
    }
    // A decode under way empties the path again.
    set_live_viewer_path(other.get(), L"");
    EXPECT_FALSE(another_viewer_shows(asker.get(), L"C:\\Models\\Shown.glb"));
}

TEST(LiveViewers, ChangesFromManyThreadsAreNeitherLostNorDoubledWhileReadersWalk) {
    // Handles that are not windows: the list never looks at them, and the
    // preview flag keeps the choice out of it.
    constexpr int kThreads = 4;
    constexpr int kPerThread = 200;
    auto handle = [](int thread, int i) { return reinterpret_cast<HWND>(uintptr_t(0x7000000) + thread * 0x10000 + i * 4); };
    auto thread_of = [](HWND h) { return int((reinterpret_cast<uintptr_t>(h) - 0x7000000) / 0x10000); };
    auto index_of = [](HWND h) { return int((reinterpret_cast<uintptr_t>(h) - 0x7000000) % 0x10000 / 4); };
    auto path_of = [](int thread, int i) { return L"C:\\t" + std::to_wstring(thread) + L"\\" + std::to_wstring(i); };

    std::atomic<bool> writing{true};
    std::atomic<int> bad_snapshots{0};
    std::vector<std::thread> readers;
    for (int r = 0; r < 2; ++r)
        readers.emplace_back([&] {
            while (writing.load()) {
                const LiveViewerSnapshot list = live_viewers_snapshot();
                int last[kThreads] = {-1, -1, -1, -1};
                for (const LiveViewer& v : *list) {
                    if (!v.in_preview_pane) continue;
                    const int t = thread_of(v.hwnd), i = index_of(v.hwnd);
                    if (t < 0 || t >= kThreads) continue;
                    // Each thread's entries stay in registration order and
                    // carry no path but their own.
                    if (i <= last[t] || (!v.path.empty() && v.path != path_of(t, i))) bad_snapshots.fetch_add(1);
                    last[t] = i;
                }
            }
        });
    std::vector<std::thread> writers;
    for (int t = 0; t < kThreads; ++t)
        writers.emplace_back([&, t] {
            for (int i = 0; i < kPerThread; ++i) {
                register_live_viewer(handle(t, i), true);
                set_live_viewer_path(handle(t, i), path_of(t, i));
                if (i % 2 == 1) forget_live_viewer(handle(t, i - 1));
            }
        });
    for (std::thread& w : writers) w.join();
    writing.store(false);
    for (std::thread& r : readers) r.join();
    EXPECT_EQ(bad_snapshots.load(), 0);

    const LiveViewerSnapshot list = live_viewers_snapshot();
    std::vector<int> seen[kThreads];
    for (const LiveViewer& v : *list) {
        const int t = thread_of(v.hwnd);
        if (t < 0 || t >= kThreads || !v.in_preview_pane) continue;
        seen[t].push_back(index_of(v.hwnd));
        EXPECT_EQ(v.path, path_of(t, index_of(v.hwnd)));
    }
    for (int t = 0; t < kThreads; ++t) {
        ASSERT_EQ(seen[t].size(), size_t(kPerThread / 2));
        for (int k = 0; k < kPerThread / 2; ++k) EXPECT_EQ(seen[t][k], 2 * k + 1);
        for (int i = 1; i < kPerThread; i += 2) forget_live_viewer(handle(t, i));
    }
}

// A window's activation value is recorded in its entries; a 0 runs the
// choice of the window that takes commands again, any other value does not.
TEST(LiveViewers, AnActivationOfZeroPicksTheActiveViewerAgain) {
    MemorySettings settings(1);
    settings.publish();
    RecordingHub hub;
    CountingWindow first, second;
    Forget forget{{first.get(), second.get()}};
    register_live_viewer(first.get(), false);
    register_live_viewer(second.get(), false);
    const int picks = hub.picks();

    viewer_activated(first.get(), 2);
    EXPECT_EQ(hub.picks(), picks);
    const auto activation_of = [](HWND w) {
        const LiveViewerSnapshot list = live_viewers_snapshot();
        for (const LiveViewer& v : *list)
            if (v.hwnd == w) return v.activation;
        return -1;
    };
    EXPECT_EQ(activation_of(first.get()), 2);
    EXPECT_EQ(activation_of(second.get()), 0);

    claim_hub_window(first.get());
    ASSERT_EQ(hub.hub_window(), first.get());
    const int claimed = hub.picks();
    viewer_activated(first.get(), 0);
    EXPECT_EQ(hub.picks(), claimed + 1);
    EXPECT_EQ(activation_of(first.get()), 0);
    EXPECT_EQ(hub.hub_window(), second.get()) << "the choice made again: the last plain viewer";
}

// A window that let go of being active is passed over while it is the last
// plain viewer; once it reports again it can be chosen.
TEST(LiveViewers, AWindowThatLetGoIsNotChosen) {
    MemorySettings settings(1);
    settings.publish();
    RecordingHub hub;
    CountingWindow first, second;
    Forget forget{{first.get(), second.get()}};
    register_live_viewer(first.get(), false);
    register_live_viewer(second.get(), false);
    ASSERT_EQ(hub.hub_window(), second.get());

    viewer_activated(second.get(), 0);
    EXPECT_EQ(hub.hub_window(), first.get()) << "the last viewer let go";
    pick_active_viewer();
    EXPECT_EQ(hub.hub_window(), first.get()) << "a later choice passes it over too";

    viewer_activated(first.get(), 0);
    EXPECT_EQ(hub.hub_window(), nullptr) << "every viewer let go";
    EXPECT_EQ(hub.taking(), 0);

    const int picks = hub.picks();
    viewer_activated(second.get(), 1);
    EXPECT_EQ(hub.picks(), picks) << "a value other than 0 chooses nothing";
    pick_active_viewer();
    EXPECT_EQ(hub.hub_window(), second.get());
}
