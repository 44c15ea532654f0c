// The records still queued for a viewer window when it is destroyed are
// freed, each once, in the drain's order; a quit message met on the way
// stays for the thread's loop; a record that reaches a window without state
// is freed too.
#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <mutex>
#include <vector>

#include "tarnwick/viewer/jobs/hand_back.h"
#include "tarnwick/viewer/jobs/records_in_flight.h"
#include "tarnwick/viewer/window_messages.h"
#include "viewer_window/state/payload_drain.h"
#include "viewer_window/state/viewer_state.h"
#include "viewer_window/state/window_proc.h"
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

void free_record(WPARAM, LPARAM lparam) {
    std::unique_ptr<Record> r(reinterpret_cast<Record*>(lparam));
    if (!r) return;
    std::lock_guard lock(g_mutex);
    g_freed.push_back(*r);
}

// The drained ids whose records no handler of the window takes yet, so
// that their freer frees them (the window's own handlers free the settings,
// the control calls (window_routes_test.cpp), the light drops, the read
// scene files, the host's choices, the checked scripts, the read script
// files, the external app's send answers, the volume series' records, the
// rig file and guide answers, the printer lists and the poses at the
// playhead).
std::vector<UINT> freer_ids() {
    std::vector<UINT> ids;
    for (UINT id : kDrainedRecordMessages)
        if (id != VWM_SETTINGS_SEED && id != VWM_SETTINGS_WRITTEN && id != VWM_CONTROL_CALL &&
            id != VWM_LIGHT_DROPPED && id != VWM_RECOVERED_SCENE && id != VWM_HOST_CHOSEN && id != VWM_SCRIPT_CHECKED &&
            id != VWM_SCRIPT_READ && id != VWM_SEND_SESSION && id != VWM_SEND_DONE && id != VWM_SEQUENCE_FOUND &&
            id != VWM_SEQUENCE_FRAME && id != VWM_RIG_FILE && id != VWM_RIG_MANUAL && id != VWM_PRINTERS &&
            id != VWM_PLAYHEAD_POSE)
            ids.push_back(id);
    return ids;
}

class PayloadDrain : public ::testing::Test {
protected:
    void SetUp() override {
        for (UINT id : freer_ids()) set_payload_freer(id, &free_record);
        g_freed.clear();
    }
    void TearDown() override {
        for (UINT id : freer_ids()) set_payload_freer(id, nullptr);
    }
};

bool post_record(HWND w, UINT id, int serial) {
    auto r = std::make_unique<Record>(Record{id, serial});
    if (post_owned(w, id, r.get(), RecordRetry{1}) != PostOutcome::posted) return false;
    r.release();
    return true;
}

TEST_F(PayloadDrain, QueuedRecordsAreFreedOnceInDrainOrder) {
    HWND w = make_viewer_window();
    ASSERT_NE(w, nullptr);
    // Posted in the reverse of the drain's order, two of each id, with bare
    // notices and a message of an id without a record between them.
    int serial = 0;
    const std::vector<UINT> ids = freer_ids();
    for (auto it = ids.rbegin(); it != ids.rend(); ++it) {
        ASSERT_TRUE(post_record(w, *it, serial++));
        ASSERT_TRUE(post_record(w, *it, serial++));
        ASSERT_TRUE(PostMessageW(w, 0x1410, 0, 0));
    }
    ASSERT_TRUE(DestroyWindow(w));
    ASSERT_EQ(g_freed.size(), ids.size() * 2);
    for (size_t i = 0; i < ids.size(); ++i) {
        // Within an id, the order of posting.
        EXPECT_EQ(g_freed[2 * i].id, ids[i]);
        EXPECT_EQ(g_freed[2 * i + 1].id, ids[i]);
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
    ASSERT_TRUE(post_record(w, 0x147F, 1));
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
    // A record of each id delivered to the procedure without a state (as the
    // drain does) is freed by its freer, once.
    HWND other = CreateWindowExW(0, L"STATIC", L"", WS_POPUP, 0, 0, 10, 10, nullptr, nullptr, nullptr, nullptr);
    ASSERT_NE(other, nullptr);
    const std::vector<UINT> ids = freer_ids();
    int serial = 0;
    for (UINT id : ids) {
        auto* r = new Record{id, ++serial};
        ASSERT_TRUE(register_record_in_flight(id, r));
        EXPECT_EQ(ViewerWndProc(other, id, 0, reinterpret_cast<LPARAM>(r)), 0) << std::hex << id;
    }
    DestroyWindow(other);
    ASSERT_EQ(g_freed.size(), ids.size());
    for (size_t i = 0; i < ids.size(); ++i) {
        EXPECT_EQ(g_freed[i].id, ids[i]);
        EXPECT_EQ(g_freed[i].serial, int(i) + 1);
    }
    // Ids outside the window's range, and ids without a freer, free nothing.
    EXPECT_FALSE(free_message_payload(WM_USER, 0, 0));
    EXPECT_FALSE(free_message_payload(0x1410, 0, 0));
    DestroyWindow(w);
}

// Another process (or a stray post) can send a record id with an lParam of
// its own: the window frees only what this process put into flight with that
// very id, once.
TEST_F(PayloadDrain, OnlyRecordsInFlightWithTheirIdAreFreed) {
    auto* posted = new Record{0x147F, 1};
    Record on_stack{0x147F, 2};
    const size_t before = records_in_flight_count();
    ASSERT_TRUE(register_record_in_flight(0x147F, posted));
    const struct {
        UINT id;
        LPARAM lparam;
        size_t freed_after;
    } cases[] = {
        {0x147F, 0, 0},                                              // no record
        {0x147F, reinterpret_cast<LPARAM>(&on_stack), 0},            // never posted
        {0x147F, LPARAM(0x12345678), 0},                             // made up
        {0x147B, reinterpret_cast<LPARAM>(posted), 0},               // in flight, but with another id
        {0x147F, reinterpret_cast<LPARAM>(posted), 1},               // the real one
        {0x147F, reinterpret_cast<LPARAM>(posted), 1},               // again: already taken
    };
    for (const auto& c : cases) {
        EXPECT_TRUE(free_message_payload(c.id, 0, c.lparam));
        EXPECT_EQ(g_freed.size(), c.freed_after) << std::hex << c.lparam;
    }
    EXPECT_EQ(records_in_flight_count(), before);
}

}  // namespace
