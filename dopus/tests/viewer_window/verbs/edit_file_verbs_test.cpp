// The file-writing lines of an edit batch in a real viewer window: the
// refusals of their forms and ranges by line with nothing started, the
// plans that sound lines fill, and the window's state (a file job running,
// the capture slot held, the free camera, a host that writes no files).
// The files themselves are written by the capture and serving-viewer tests.
#include <gtest/gtest.h>

#include <windows.h>

#include <string>
#include <vector>

#include "viewer_window/history/history.h"
#include "viewer_window/input/input_test_support.h"
#include "viewer_window/state/pointer_side.h"
#include "viewer_window/state/window_hooks.h"
#include "viewer_window/verbs/control_edit.h"
#include "viewer_window/verbs/control_verbs.h"
#include "viewer_window/verbs/edit_file_verbs.h"
#include "viewer_window/verbs/edit_lines_support.h"

namespace {

using namespace tarnwick;
using namespace tarnwick::dopus;
using namespace tarnwick::dopus::testing;
namespace tp = tarnwick::platform;

// Runs the body as one batch and hands back its status and answer text. Mode 0 applies the lines
// for real; the tests below pass 1 for a dry run, which answers "would apply 1 lines" for a sound
// line.
Edited edit(ViewerState& s, HWND w, const std::string& body, uint32_t mode = 0) {
    return apply_batch(s, w, body, mode);
}

// The order matters: the boxes become a committed history step before the control session opens,
// and the tests read s.control->jobs, so the session must exist before any of them counts jobs.
void show_served_boxes(ViewerState& s) {
    show_two_boxes(s);
    commit_history_step(s);
    open_control_session(s.control, nullptr, {});
}

// Splits on single spaces to feed plan_export_line directly: "save scene s" gives save, scene, s.
// Quotes have no meaning here, and two spaces in a row would give an empty word, so test lines
// keep to plain words. An empty line gives no words.
std::vector<std::string> words_of(const std::string& line) {
    std::vector<std::string> w;
    size_t at = 0;
    while (at < line.size()) {
        const size_t end = line.find(' ', at);
        w.push_back(line.substr(at, end - at));
        // At the last word find returns npos; jumping to the line's size ends the loop, where npos
        // + 1 would wrap to 0 and start over.
        at = end == std::string::npos ? line.size() : end + 1;
    }
    return w;
}

}  // namespace

TEST(EditFileLines, RefusedFormsAndRangesStartNothing) {
    HiddenViewer v;
    ViewerState& s = v.s;
    show_served_boxes(s);
    // Both counts are taken after the setup, so that only the lines under test can move them.
    const uint64_t revision = s.scene_revision;
    const size_t jobs = s.control->jobs.size();
    // Starts with a space because each row puts the refused stem in front of it.
    const std::string not_a_name = " is not a file name: no folder, drive, colon, wildcard or leading dot";
    const std::string still_form = "still <stem> [<width>x<height>] [samples <n>]";
    // The frames word belongs to a turntable: "record spin clip frames 10" gets this form back,
    // not a range.
    const std::string record_form =
        "record <stem> turntable|clip [png|apng|gif|mp4] [pane|512|720p|1080p] [fps <n>] [frames <n>]";
    // The answer for a word shaped like a size, even when its numbers do not read: "12pxx10" gets
    // this text, while "big", which has no x, gets the whole form. A bad sample count also gets
    // the form.
    const std::string still_range = "a still is 1 to 16384 pixels each way";
    const struct {
        const char* body;
        std::string text;
    } rows[] = {
        {"save house", "save scene <stem>"},
        {"save scene", "save scene <stem>"},
        {"save scene s extra", "save scene <stem>"},
        {"export house", "export model <stem> [glb|fbx]"},
        {"export model house obj", "export model <stem> [glb|fbx]"},
        {"export model house glb fbx", "export model <stem> [glb|fbx]"},
        {"script save a b", "script save <stem>"},
        {"script write a", "script save <stem>"},
        {"still", "still names the file's stem"},
        {"record", "record names the file's stem"},
        {"save scene a/b", "a/b" + not_a_name},
        {"save scene .hidden", ".hidden" + not_a_name},
        {"still c:front", "c:front" + not_a_name},
        {"still NUL", "NUL" + not_a_name},
        {"still front 20000x10", still_range},
        {"still front 0x10", still_range},
        {"still front 1920x1080x2", still_range},
        {"still front 12pxx10", still_range},
        // Not finite, and not integers: the words do not read.
        {"still front nanxinf", still_range},
        {"still front 1e3x10", still_range},
        {"still front samples 0", still_form},
        {"still front samples 513", still_form},
        {"still front samples", still_form},
        {"still front big", still_form},
        {"screenshot s card", "screenshot <stem> [card <page>] [png]"},
        {"screenshot s jpg", "screenshot <stem> [card <page>] [png]"},
        {"screenshot s card nosuchpage", "no card's page is called nosuchpage"},
        {"sprite walk 8", "sprite <stem>; the sheet's cells, directions and maps are the Sprites card's"},
        {"record spin", record_form},
        {"record spin gif", record_form},
        {"record spin clip frames 10", record_form},
        {"record spin turntable fps", record_form},
        {"record spin turntable wmv", record_form},
        {"record spin turntable fps 240", "fps is 1 to 120"},
        {"record spin turntable fps 0", "fps is 1 to 120"},
        {"record spin turntable fps inf", "fps is 1 to 120"},
        {"record spin turntable frames 100001", "a turn is 1 to 100000 frames"},
        {"record spin turntable frames 1e3", "a turn is 1 to 100000 frames"},
        // Two boxes have neither a clip nor keys.
        {"record spin clip", "nothing moves: the model has no clip and no keys"},
    };
    // The rows share one window and run for real in mode 0, so a line wrongly accepted could also
    // disturb the rows after it. The trace names the row that failed.
    for (const auto& row : rows) {
        SCOPED_TRACE(row.body);
        const Edited e = edit(s, v.w, row.body);
        EXPECT_EQ(e.status, uint32_t(tp::ControlStatus::Refused));
        EXPECT_EQ(e.text, "line 1: " + row.text + "\n");
    }
    // A file line stands alone, and each of two is refused on its own.
    const Edited two = edit(s, v.w, "still front\nstill front 0x0");
    EXPECT_EQ(two.text, "line 2: " + still_range + "\nline 1: a file is written in a batch of its own\n");
    // The edit in front is sound by itself, yet the batch is refused as a whole; the unchanged
    // revision below shows that the box was not moved.
    EXPECT_EQ(edit(s, v.w, "obj.#1.t = 0 1 0\nsave scene s").text, "line 1: a file is written in a batch of its own\n");
    EXPECT_EQ(s.scene_revision, revision);
    EXPECT_EQ(s.control->jobs.size(), jobs) << "a refused line started a job";
    // An id of 0 means that no file job runs.
    EXPECT_EQ(s.captures.export_job.id, 0u);
}

TEST(EditFileLines, SoundLinesFillTheirPlanAndDryRunsStartNothing) {
    HiddenViewer v;
    ViewerState& s = v.s;
    show_served_boxes(s);
    // Asks the planner directly, since the batch's answer does not show the plan. Each call starts
    // from a fresh ExportPlan, so nothing carries over from the line before; why stays empty for a
    // sound line.
    const auto plan_of = [&](const std::string& line, std::string& why) {
        ExportPlan plan;
        why = plan_export_line(s, words_of(line), plan);
        return plan;
    };
    std::string why;
    ExportPlan p = plan_of("still front 1920x1080 samples 64", why);
    EXPECT_EQ(why, "");
    EXPECT_EQ(p.kind, "still");
    EXPECT_EQ(p.stem, L"front");
    EXPECT_EQ(p.width, 1920u);
    EXPECT_EQ(p.height, 1080u);
    EXPECT_EQ(p.samples, 64u);
    p = plan_of("record spin turntable mp4 720p fps 30 frames 90", why);
    EXPECT_EQ(why, "");
    EXPECT_EQ(p.kind, "record");
    EXPECT_EQ(p.clip, 0u);
    // Format and size are places in the form's word lists, counted from 0: mp4 is 3 in png, apng,
    // gif, mp4, and 720p is 2 in pane, 512, 720p, 1080p.
    EXPECT_EQ(p.record_format, 3);
    EXPECT_EQ(p.record_size, 2);
    EXPECT_EQ(p.fps, 30);
    EXPECT_EQ(p.frames, 90);
    p = plan_of("record spin turntable", why);
    EXPECT_EQ(why, "");
    // It has to be -1 and not 0, because 0 is already the first word of the list.
    EXPECT_EQ(p.record_format, -1) << "no format word keeps the card's";
    EXPECT_EQ(p.record_size, -1);
    p = plan_of("export model house", why);
    EXPECT_EQ(why, "");
    EXPECT_EQ(p.kind, "model");
    EXPECT_FALSE(p.fbx);
    p = plan_of("export model house fbx", why);
    EXPECT_TRUE(p.fbx);
    p = plan_of("save scene s", why);
    EXPECT_EQ(why, "");
    EXPECT_EQ(p.kind, "scene");
    p = plan_of("screenshot s card tone png", why);
    EXPECT_EQ(why, "");
    EXPECT_EQ(p.card_page, "tone");
    EXPECT_TRUE(p.png);
    p = plan_of("script save walk", why);
    EXPECT_EQ(why, "");
    EXPECT_EQ(p.kind, "script");

    const size_t jobs = s.control->jobs.size();
    // The same kind of lines through the whole batch path, in mode 1; in mode 0 they would begin
    // writing files.
    for (const char* line : {"still front 1920x1080 samples 64", "sprite walk", "record spin turntable gif 512 frames 24",
                             "export model house glb", "save scene s", "screenshot s"}) {
        SCOPED_TRACE(line);
        const Edited e = edit(s, v.w, line, 1);
        EXPECT_EQ(e.status, uint32_t(tp::ControlStatus::Ok));
        EXPECT_EQ(e.text, "would apply 1 lines\n");
    }
    EXPECT_EQ(s.control->jobs.size(), jobs);
}

TEST(EditFileLines, TheWindowsStateRefusesWhatItCannotWrite) {
    HiddenViewer v;
    ViewerState& s = v.s;
    show_served_boxes(s);
    // Runs in mode 0, so each state must be in place before its lines are tried.
    const auto refusal = [&](const char* line) { return edit(s, v.w, line).text; };

    // A file job that still runs holds every file line.
    s.captures.export_job.id = 7;
    // The id is set by hand and no job stands behind it; the answer quotes it. Each state is put
    // back after its checks, so that the next refusal has only its own cause.
    EXPECT_EQ(refusal("save scene s"), "line 1: job 7 is still writing its file\n");
    s.captures.export_job.id = 0;

    // The capture slot holds the stills, recordings and sheets only.
    s.captures.recording_active = true;
    for (const char* line : {"still front", "record spin turntable", "sprite walk"})
        EXPECT_EQ(refusal(line), "line 1: a capture or a recording holds the capture slot\n") << line;
    // A dry run, because a model export does not need the capture slot and would really start.
    EXPECT_EQ(edit(s, v.w, "export model house", 1).text, "would apply 1 lines\n");
    s.captures.recording_active = false;

    // A free camera has no turn and no directions.
    set_free_camera(s, v.w, true);
    // Stops here if the camera did not become free, since the next two lines would then be sound
    // and start recording.
    ASSERT_TRUE(free_camera_on(s));
    EXPECT_EQ(refusal("record spin turntable"), "line 1: a free camera has no turn to record\n");
    EXPECT_EQ(refusal("sprite walk"), "line 1: a free camera has no directions to turn through\n");
    set_free_camera(s, v.w, false);

    // The preview pane's host writes no files: every file line is refused.
    s.in_preview_pane = true;
    // One line for each file verb, including those the capture slot does not hold.
    for (const char* line : {"still front", "screenshot s", "record spin turntable", "sprite walk", "save scene s",
                             "script save s", "export model m fbx"})
        EXPECT_EQ(refusal(line), "line 1: this host writes no files of its own\n") << line;
    s.in_preview_pane = false;
}
