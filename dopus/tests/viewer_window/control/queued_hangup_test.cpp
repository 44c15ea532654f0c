// A client that hangs up while its call waits in the window's queue, through
// the real pipe: the client is a process of its own, ended while a
// composition holds the queue. Its call is dropped when the queue runs (no
// activity entry, no work), and the next client is answered.
#include <windows.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <string>

#include "tarnwick/base/utf16.h"
#include "tarnwick/platform/activity_ring.h"
#include "tarnwick/platform/control_channel.h"
#include "tarnwick/viewer/jobs/hand_back.h"
#include "tarnwick/viewer/window.h"
#include "tarnwick/viewer/window_messages.h"
#include "viewer_window/state/control_session.h"
#include "viewer_window/state/viewer_state.h"
#include "viewer_window/support/peer_process.h"
#include "viewer_window/support/viewer_test_window.h"

namespace {

using namespace tarnwick;
using namespace tarnwick::dopus;
using namespace tarnwick::dopus::testing;
namespace tp = tarnwick::platform;

// The queued call of that kind, or null.
std::shared_ptr<tp::ControlCall> queued(const ViewerState& s, tp::ControlRequestKind kind) {
    for (const auto& c : s.control->queue)
        if (c && c->request.kind == kind) return c;
    return nullptr;
}

TEST(ControlQueue, ACallWhoseClientHangsUpWhileQueuedIsDropped) {
    HWND w = ready_viewer_window();
    ASSERT_NE(w, nullptr);
    ViewerState& s = *viewer_state_of(w);
    const std::wstring endpoint = L"queued-hangup-" + std::to_wstring(GetCurrentProcessId());
    StartControlRequest request;
    request.endpoint = endpoint.c_str();
    ASSERT_EQ(send_viewer_request(w, VWM_START_CONTROL, 0, &request), 1);
    ASSERT_EQ(request.result, 0);
    const std::wstring pipe = request.pipe_name;
    ASSERT_NE(s.control, nullptr);
    ASSERT_NE(s.control->ring, nullptr);

    // A composition in flight holds the queue.
    s.compose_ticket = s.adopted_ticket + 1;
    StartedProgram peer =
        start_program(test_program_folder() / L"control_caller_peer.exe", {window_hex(w), pipe, L"get obj.hangup.*"});
    ASSERT_TRUE(peer);
    std::shared_ptr<tp::ControlCall> call;
    EXPECT_TRUE(pump_until([&] { return (call = queued(s, tp::ControlRequestKind::Get)) != nullptr; }, 20000))
        << "the peer's read never reached the queue";
    if (!call) {
        peer.end(9);
        DestroyWindow(w);
        return;
    }
    EXPECT_EQ(call->request.text, "get obj.hangup.*");
    const uint64_t head_before = s.control->ring->head();

    // The client goes; the server gives its call up.
    peer.end(9);
    EXPECT_TRUE(pump_until([&] { return call->state() == tp::ControlCall::Abandoned; }, 20000));
    EXPECT_NE(queued(s, tp::ControlRequestKind::Get), nullptr) << "the call still waits while the queue is held";

    // The composition ends: the queue runs, and the call is dropped.
    s.compose_ticket = s.adopted_ticket;
    ASSERT_EQ(post_shared_owner<tp::ControlCall>(w, VWM_CONTROL_CALL, nullptr), PostOutcome::posted);
    EXPECT_TRUE(pump_until([&] { return s.control->queue.empty(); }, 10000));
    EXPECT_EQ(call->state(), tp::ControlCall::Abandoned);
    for (uint64_t n = head_before + 1; n <= s.control->ring->head(); ++n) {
        tp::ActivityEntry e;
        if (!s.control->ring->read(n, e)) continue;
        EXPECT_EQ(e.detail.find("obj.hangup"), std::string::npos) << e.phrase;
        EXPECT_EQ(e.phrase.find("obj.hangup"), std::string::npos) << e.phrase;
    }

    // The next client is answered.
    const PeerRun next = run_peer(L"control_caller_peer.exe", w, {pipe, L"status"});
    EXPECT_EQ(next.exit_code, 0u);
    const bool answered = std::any_of(next.lines.begin(), next.lines.end(),
                                      [](const std::string& l) { return l.rfind("answered 0 revision ", 0) == 0; });
    EXPECT_TRUE(answered) << (next.lines.empty() ? std::string("no output") : next.lines.back());
    DestroyWindow(w);
}

}  // namespace
