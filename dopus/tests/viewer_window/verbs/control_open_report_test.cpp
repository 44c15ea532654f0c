// A control verb's open of a file reports to its job whether the file
// reached the pane.
#include <gtest/gtest.h>

#include <string>

#include "viewer_window/state/control_session.h"
#include "viewer_window/state/viewer_state.h"
#include "viewer_window/support/viewer_test_window.h"
#include "viewer_window/verbs/control_open_report.h"

namespace {

using namespace tarnwick::dopus;

// Checks how the outcome of a control open is told, first as text alone and then through the job
// that asked. The text is built from a path, an outcome and a node list. The continuation is given
// the window, job id and path beforehand and the outcome later; it then ends the job and answers
// the call waiting on it.
TEST(ControlOpenReport, TextsByOutcomeAndNodes) {
    const struct {
        bool shown;
        // The count covers the whole list but the added line names only its first node: crate 7
        // and lamp 9 give "2 objects" and "+ #7 crate". A failed open leaves the nodes out.
        std::vector<ControlSceneNode> nodes;
        const char* text;
    } cases[] = {
        {true, {}, "opened C:\\m\\boxes.glb, 0 objects"},
        {true, {{7, "crate"}, {9, "lamp"}}, "opened C:\\m\\boxes.glb, 2 objects\n+ #7 crate"},
        {false, {{7, "crate"}}, "C:\\m\\boxes.glb could not be opened"},
    };
    for (const auto& c : cases) EXPECT_EQ(control_open_report_text("C:\\m\\boxes.glb", c.shown, c.nodes), c.text);
}

TEST(ControlOpenReport, TheContinuationEndsTheJobThatAsked) {
    HWND w = tarnwick::dopus::testing::make_viewer_window();
    ASSERT_NE(w, nullptr);
    ViewerState& s = *viewer_state_of(w);
    s.control = make_control_session();
    ASSERT_NE(s.control, nullptr);
    const struct {
        bool shown;
        int32_t state;
        uint32_t status;
        const char* answer;
    } cases[] = {
        {true, 1, 0, ": opened C:\\a.png, 0 objects"},
        {false, 2, 9, ": C:\\a.png could not be opened"},
    };
    for (const auto& c : cases) {
        ControlJob& job = add_control_job(*s.control, "open");
        // Copied out so that the job can be looked up afresh afterwards, without leaning on the
        // reference.
        const uint64_t id = job.id;
        auto waiter = std::make_shared<tarnwick::platform::ControlCall>(tarnwick::platform::ControlRequest{});
        // Joined before the continuation runs, so that the answer has a call to land in.
        job.waiters.push_back(waiter);
        control_open_report(w, id, "C:\\a.png")(c.shown);
        ASSERT_NE(find_control_job(*s.control, id), nullptr);
        EXPECT_EQ(find_control_job(*s.control, id)->state, c.state);
        ASSERT_EQ(waiter->state(), tarnwick::platform::ControlCall::Answered);
        const auto a = waiter->take_answer();
        EXPECT_EQ(a.status, c.status);
        EXPECT_EQ(std::string(a.body.begin(), a.body.end()),
                  "job " + std::to_string(id) + " open" + c.answer);
    }
    // A window that was closed first: nothing to tell.
    const auto later = control_open_report(w, 99, "C:\\a.png");
    DestroyWindow(w);
    // The handle is dead by now; the call only has to return.
    later(true);
}

}  // namespace
