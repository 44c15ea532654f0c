// The records still queued for a viewer window when it is destroyed are
// freed, each once, in the drain's order; a quit message met on the way
// stays for the thread's loop; a record that reaches a window without state
// is freed too.
#include <gtest/gtest.h>

#include <algorithm>
#include <mutex>
#include <vector>

#include "viewer_records/settings/settings_records.h"
#include "viewer_window/jobs/messages.h"
#include "viewer_window/state/payload_drain.h"
#include "viewer_window/state/window_proc.h"
#include "viewer_window/state/viewer_state.h"
#include "viewer_window/support/viewer_test_window.h"

namespace {

using namespace tarnwick::dopus;
using tarnwick::dopus::testing::make_viewer_window;

// A record as a job posts it: heap-owned, freed by whoever takes it last.
struct Record {
    UINT id;
    int serial;
};

std::mutex g_mutex;
std::vector<Record> g_freed;
std::vector<const Record*> g_posted;  // the records this test made

void free_record(WPARAM, LPARAM lparam) {
    std::lock_guard lock(g_mutex);
    const auto* posted = reinterpret_cast<const Record*>(lparam);
    if (!posted) return;
    if (std::find(g_posted.begin(), g_posted.end(), posted) == g_posted.end()) {
        // Not this test's: the window's own settings seed, queued by its
        // creation and drained with the others.
        delete reinterpret_cast<tarnwick::dopus::SettingsSeed*>(lparam);
        return;
    }
    std::unique_ptr<const Record> r(posted);
    g_freed.push_back(*r);
}

class PayloadDrain : public ::testing::Test {
protected:
    void SetUp() override {
        for (UINT id : kDrainedRecordMessages) set_payload_freer(id, &free_record);
        g_freed.clear();
    }
    void TearDown() override {
        for (UINT id : kDrainedRecordMessages) set_payload_freer(id, nullptr);
    }
};

bool post_record(HWND w, UINT id, int serial) {
    auto r = std::make_unique<Record>(Record{id, serial});
    {
        std::lock_guard lock(g_mutex);
        g_posted.push_back(r.get());
    }
    if (!PostMessageW(w, id, 0, reinterpret_cast<LPARAM>(r.get()))) return false;
    r.release();
    return true;
}

TEST_F(PayloadDrain, QueuedRecordsAreFreedOnceInDrainOrder) {
    HWND w = make_viewer_window();
    ASSERT_NE(w, nullptr);
    // Posted in the reverse of the drain's order, two of each id, with bare
    // notices and a message of an id without a record between them.
    int serial = 0;
    for (auto it = kDrainedRecordMessages.rbegin(); it != kDrainedRecordMessages.rend(); ++it) {
        ASSERT_TRUE(post_record(w, *it, serial++));
        ASSERT_TRUE(post_record(w, *it, serial++));
        ASSERT_TRUE(PostMessageW(w, 0x1410, 0, 0));
    }
    ASSERT_TRUE(DestroyWindow(w));
    ASSERT_EQ(g_freed.size(), kDrainedRecordMessages.size() * 2);
    for (size_t i = 0; i < kDrainedRecordMessages.size(); ++i) {
        // Within an id, the order of posting.
        EXPECT_EQ(g_freed[2 * i].id, kDrainedRecordMessages[i]);
        EXPECT_EQ(g_freed[2 * i + 1].id, kDrainedRecordMessages[i]);
        EXPECT_LT(g_freed[2 * i].serial, g_freed[2 * i + 1].serial);
    }
    // Nothing of the window is left in the queue but what carries nothing.
    MSG msg{};
    int left = 0;
    while (PeekMessageW(&msg, nullptr, kFirstViewerMessage, kLastViewerMessage, PM_REMOVE)) {
        EXPECT_FALSE(carries_record(msg.message)) << msg.message;
        ++left;
    }
    EXPECT_LE(left, int(kDrainedRecordMessages.size()));
}

TEST_F(PayloadDrain, AQuitMessageSurvivesTheDrain) {
    HWND w = make_viewer_window();
    ASSERT_NE(w, nullptr);
    ASSERT_TRUE(post_record(w, 0x1460, 1));
    PostQuitMessage(7);
    ASSERT_TRUE(post_record(w, 0x1500, 2));
    ASSERT_TRUE(DestroyWindow(w));
    EXPECT_EQ(g_freed.size(), 2u);
    MSG msg{};
    bool quit = false;
    if (PeekMessageW(&msg, nullptr, WM_QUIT, WM_QUIT, PM_REMOVE)) {
        quit = msg.message == WM_QUIT;
        EXPECT_EQ(msg.wParam, 7u);
    }
    EXPECT_TRUE(quit);
}

TEST_F(PayloadDrain, RecordsReachingNoStateAreFreed) {
    HWND w = make_viewer_window();
    ASSERT_NE(w, nullptr);
    // A record delivered while the window has its state, but no handler
    // takes it yet; and one delivered to the same procedure without a state
    // (as the drain does).
    ASSERT_TRUE(post_record(w, 0x1460, 1));
    MSG msg{};
    while (PeekMessageW(&msg, w, 0x1460, 0x1460, PM_REMOVE)) DispatchMessageW(&msg);
    auto* r = new Record{0x14FB, 2};
    {
        std::lock_guard lock(g_mutex);
        g_posted.push_back(r);
    }
    HWND other = CreateWindowExW(0, L"STATIC", L"", WS_POPUP, 0, 0, 10, 10, nullptr, nullptr, nullptr, nullptr);
    ASSERT_NE(other, nullptr);
    EXPECT_EQ(ViewerWndProc(other, 0x14FB, 0, reinterpret_cast<LPARAM>(r)), 0);
    DestroyWindow(other);
    ASSERT_EQ(g_freed.size(), 2u);
    EXPECT_EQ(g_freed[0].serial, 1);
    EXPECT_EQ(g_freed[1].serial, 2);
    // Ids outside the window's range, and ids without a freer, free nothing.
    EXPECT_FALSE(free_message_payload(WM_USER, 0, 0));
    EXPECT_FALSE(free_message_payload(0x1410, 0, 0));
    DestroyWindow(w);
}

}  // namespace
