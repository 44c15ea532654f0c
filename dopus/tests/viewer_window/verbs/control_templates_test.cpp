// Templates in a real viewer window under wine: the three shipped ones read
// from the program's resources, the template verb's refusals, a saved
// template's file, run lines in batches with their arguments, the nesting
// limit, and a script's calls keeping the template's own names apart.
#include <gtest/gtest.h>

#include <windows.h>

#include <filesystem>
#include <string>
#include <vector>

#include "tarnwick/base/utf16.h"
#include "test_support.h"
#include "viewer_window/history/history.h"
#include "viewer_window/input/input_test_support.h"
#include "viewer_window/state/control_session.h"
#include "viewer_window/state/window_hooks.h"
#include "viewer_window/verbs/control_edit.h"
#include "viewer_window/verbs/control_templates.h"
#include "viewer_window/verbs/control_test_support.h"
#include "viewer_window/verbs/control_verbs.h"
#include "viewer_window/verbs/script_runs.h"

namespace {

using namespace tarnwick;
using namespace tarnwick::dopus;
using namespace tarnwick::dopus::testing;
namespace tp = tarnwick::platform;

// Drives templates and scripts through the control entry points and compares answers, scene values
// and files on disk. Template bodies mostly go straight to control_edit, which answers at once; a
// save, list or drop also starts a job that ends while the window's messages are pumped. Whole
// scripts go through perform_control_call, and their answer arrives in a shared call. The tests
// start from two committed boxes and a session with its templates read, so a template folder has
// to be named before that setup.
struct Edited {
    uint32_t status = 0, applied = 0, refused = 0;
    uint64_t job = 0;
    std::string text;
};

// Calls control_edit directly, so the answer is there on return and only a job it started needs
// pumping. The result is filled by position: aux0 lands in applied and aux1 in refused, so the
// fields of Edited must keep their order.
Edited edit(ViewerState& s, HWND w, const std::string& body) {
    tp::ControlRequest r;
    r.kind = tp::ControlRequestKind::Apply;
    r.text = body;
    const tp::ControlAnswer a = control_edit(s, w, r);
    return {a.status, a.aux0, a.aux1, a.job_id, std::string(a.body.begin(), a.body.end())};
}



// The job's end, the window's messages handled meanwhile.
const ControlJob* wait_for_job(ViewerState& s, HWND w, uint64_t id) {
    // Bounded, so that a job that never ends fails its test instead of hanging it.
    for (int i = 0; i < 2000; ++i) {
        const ControlJob* job = find_control_job(*s.control, id);
        // State 0 is a job still under way. Null means that the session holds no job of this id,
        // which pumping would not change.
        if (!job || job->state != 0) return job;
        pump_once(w);
    }
    // After the last round the job may still be in state 0, so a caller that needs it finished
    // checks the state or the message.
    return find_control_job(*s.control, id);
}

// The template folder named for the test, put back afterwards.
class TemplateFolder {
public:
    explicit TemplateFolder(const std::filesystem::path& folder) {
        // The variable belongs to the whole process, so one of these must be alive before the
        // templates are read and for as long as the test uses the folder.
        SetEnvironmentVariableW(L"TARNWICK_TEMPLATE_DIR", folder.wstring().c_str());
    }
    // A null value removes the variable, so a later test in the same process does not inherit this
    // folder.
    ~TemplateFolder() { SetEnvironmentVariableW(L"TARNWICK_TEMPLATE_DIR", nullptr); }
};

// Two boxes shown and committed, a session open and its templates read.
void serve_boxes_with_templates(ViewerState& s, HWND w) {
    show_two_boxes(s);
    commit_history_step(s);
    // The session has to exist before the read starts, because the templates are kept in it.
    open_control_session(s.control, nullptr, {});
    read_templates_detached(s, w, 0);
    // The read returns before its result is in; the list fills while messages are handled. An
    // empty list after 2000 rounds is left for the test's own checks to catch.
    for (int i = 0; i < 2000 && s.control->templates.empty(); ++i) pump_once(w);
}

// Keeps the session's order and marks the shipped ones, so a comparison also catches a changed
// order or a saved template standing in for a shipped one.
std::vector<std::string> names_of(const ViewerState& s) {
    std::vector<std::string> names;
    for (const tarnwick::script::ScriptTemplate& t : s.control->templates) names.push_back(t.name + (t.shipped ? " (shipped)" : ""));
    return names;
}

}  // namespace

TEST(Templates, SavedListedShownRunAndDropped) {
    tw_test::TempDir dir;
    // Missing at first: the read makes it.
    const std::filesystem::path folder = dir / "made" / "Templates";
    // Declared between the folder and the viewer: destruction runs backwards, so the viewer goes
    // first, then the variable, then the folder.
    const TemplateFolder env(folder);
    HiddenViewer v;
    ViewerState& s = v.s;
    serve_boxes_with_templates(s, v.w);
    ASSERT_EQ(names_of(s), (std::vector<std::string>{"Product shot (shipped)", "Three-point lighting (shipped)",
                                                     "Turntable (shipped)"}));
    EXPECT_TRUE(std::filesystem::is_directory(folder));

    const Edited listed = edit(s, v.w, "template list");
    ASSERT_EQ(listed.status, 0u) << listed.text;
    // The immediate answer only names the job. The list itself is the job's message, there once
    // the state is 1.
    EXPECT_EQ(listed.text, "job " + std::to_string(listed.job) + " template list\n");
    const ControlJob* list_job = wait_for_job(s, v.w, listed.job);
    ASSERT_NE(list_job, nullptr);
    EXPECT_EQ(list_job->state, 1);
    EXPECT_EQ(list_job->message, "3 templates in " + narrow(folder.wstring()) +
                                     "\n\"Product shot\" (subject, name=Product, distance=3, rise=0.6, lens=85) shipped"
                                     "\n\"Three-point lighting\" (subject, reach=2.5, height=2) shipped"
                                     "\n\"Turntable\" (stem=turntable, format=mp4, size=720p, frames=120) shipped");

    struct Refusal {
        std::string batch, text;
    };
    const Refusal refusals[] = {
        {"template", "template save | list | show | drop\n"},
        {"template rename x", "template save | list | show | drop\n"},
        {"template list\nobj.#2.t = 0 1 0", "template list stands alone\n"},
        {"template show", "template show \"<name>\"\n"},
        {"template drop a b", "template drop \"<name>\"\n"},
        {"template show \"open", "line 1: a quote is not closed\n"},
        {"template show nothing", "no template is called nothing; template list names them\n"},
        {"template drop turntable", "Turntable ships with Tarnwick and cannot be dropped\n"},
        {"template save \"a/b\" (h)\nobj.#2.t = 0 $h 0\nend", "line 1: a/b cannot name a file\n"},
        {"template save \"NUL\"\nobj.#2.t = 0 1 0\nend", "line 1: NUL cannot name a file\n"},
        {"template save \"Lift\" (h)\nend", "a template's lines end with a line end, and it holds at least one\n"},
        {"template save \"Lift\" (h)\nobj.#2.t = 0 $h 0",
         "a template's lines end with a line end, and it holds at least one\n"},
        {"template save \"Lift\" (h)\n\ntemplate list\nend", "line 3: a template does not save templates\n"},
        {"template save \"Lift\" (h)\nobj.#2.name = \"x\nend", "line 2: a quote is not closed\n"},
        {"template save \"Lift\" (h)\nobj.#2.t = 0 $k 0\nend",
         "the template Lift names $k, which is not one of its parameters\n"},
    };
    for (const Refusal& r : refusals) {
        SCOPED_TRACE(r.batch);
        const Edited e = edit(s, v.w, r.batch);
        EXPECT_EQ(e.status, 2u);
        EXPECT_EQ(e.text, r.text);
        // Job 0 means that none was started, so a refusal leaves nothing to wait for.
        EXPECT_EQ(e.job, 0u);
    }
    EXPECT_EQ(s.control->templates.size(), 3u) << "a refused save keeps nothing";

    const Edited saved = edit(s, v.w, "template save \"Lift it\" (h=1)\nobj.#2.t = 0 $h 0\nend");
    ASSERT_EQ(saved.status, 0u) << saved.text;
    EXPECT_EQ(saved.text, "job " + std::to_string(saved.job) + " template save Lift it\n");
    EXPECT_EQ(saved.applied, 1u);
    // Known at once, before its file is written.
    EXPECT_EQ(edit(s, v.w, "run lift-it 2").status, 0u);
    EXPECT_EQ(scene_value(s, v.w, "obj.#2.t"), "0 2 0");
    // The session keeps each run line as typed, paired with the edit lines it became.
    ASSERT_EQ(s.control->batch_template_runs.size(), 1u);
    EXPECT_EQ(s.control->batch_template_runs[0].first, "run lift-it 2");
    EXPECT_EQ(s.control->batch_template_runs[0].second, "obj.#2.t = 0 2 0\n");
    // Waited for only after the run above; an earlier wait would hide whether a template can be
    // used before its file exists.
    const ControlJob* save_job = wait_for_job(s, v.w, saved.job);
    ASSERT_NE(save_job, nullptr);
    EXPECT_EQ(save_job->state, 1) << save_job->message;
    // The file takes the template's name with its case and space kept, not the form used to look
    // it up.
    const std::filesystem::path file = folder / "Lift it.twtemplate";
    EXPECT_EQ(save_job->message, "saved Lift it to " + narrow(file.wstring()));
    EXPECT_TRUE(std::filesystem::exists(file));

    // Capitals and a doubled space still find the template.
    const Edited shown = edit(s, v.w, "template show \"LIFT  IT\"");
    EXPECT_EQ(shown.status, 0u);
    // The text shows the stored line with $h unfilled and its equals sign escaped by one
    // backslash, which sets it apart from the sign after "line".
    EXPECT_NE(shown.text.find("name = Lift it\nparam = h 1\nline = obj.#2.t \\= 0 $h 0\n"), std::string::npos)
        << shown.text;

    // Arguments by place, by name and by default; errors by line, nothing
    // applied.
    EXPECT_EQ(edit(s, v.w, "run \"Lift it\" h=3").status, 0u);
    EXPECT_EQ(scene_value(s, v.w, "obj.#2.t"), "0 3 0");
    EXPECT_EQ(edit(s, v.w, "run lift_it").status, 0u);
    EXPECT_EQ(scene_value(s, v.w, "obj.#2.t"), "0 1 0");
    const Edited bad = edit(s, v.w, "obj.#2.t = 0 5 0\nrun\nrun lift.it\nrun lift-it 1 2");
    EXPECT_EQ(bad.status, 2u);
    EXPECT_EQ(bad.refused, 3u);
    EXPECT_EQ(bad.text,
              "line 2: run \"<name>\" [<argument> ...]\n"
              "line 3: no template is called lift.it; template list names them\n"
              "line 4: the template Lift it takes 1 arguments\n");
    EXPECT_EQ(scene_value(s, v.w, "obj.#2.t"), "0 1 0");

    // A saved template of a shipped one's name hides it until it is dropped.
    const Edited shadow = edit(s, v.w, "template save \"turntable\"\nobj.#1.t = 0 7 0\nend");
    ASSERT_EQ(shadow.status, 0u) << shadow.text;
    // The save's job ends here, before the drop of the same template is asked for.
    wait_for_job(s, v.w, shadow.job);
    // Turntable gives way to turntable, so hiding ignores case. The two saved templates stand
    // last, in the order they were saved.
    EXPECT_EQ(names_of(s), (std::vector<std::string>{"Product shot (shipped)", "Three-point lighting (shipped)",
                                                     "Lift it", "turntable"}));
    const Edited unshadow = edit(s, v.w, "template drop Turntable");
    ASSERT_EQ(unshadow.status, 0u) << unshadow.text;
    // The answer spells the name as it was saved, not as the drop wrote it. The same drop was
    // refused earlier, when only the shipped template had this name.
    EXPECT_EQ(unshadow.text, "job " + std::to_string(unshadow.job) + " template drop turntable\n");
    const ControlJob* unshadowed = wait_for_job(s, v.w, unshadow.job);
    ASSERT_NE(unshadowed, nullptr);
    EXPECT_EQ(unshadowed->message, "dropped turntable");
    // The shipped Turntable is back, and Lift it now comes first rather than last, so a template's
    // place in the list is not fixed.
    EXPECT_EQ(names_of(s), (std::vector<std::string>{"Lift it", "Product shot (shipped)", "Three-point lighting (shipped)",
                                                     "Turntable (shipped)"}));

    const Edited dropped = edit(s, v.w, "template drop \"lift it\"");
    ASSERT_EQ(dropped.status, 0u) << dropped.text;
    const ControlJob* drop_job = wait_for_job(s, v.w, dropped.job);
    ASSERT_NE(drop_job, nullptr);
    EXPECT_EQ(drop_job->state, 1);
    EXPECT_EQ(drop_job->message, "dropped Lift it");
    EXPECT_FALSE(std::filesystem::exists(file));
    EXPECT_EQ(edit(s, v.w, "run lift-it").text, "line 1: no template is called lift-it; template list names them\n");
}

TEST(Templates, RunsNestAtMostFourDeep) {
    tw_test::TempDir dir;
    const TemplateFolder env(dir.path());
    HiddenViewer v;
    ViewerState& s = v.s;
    serve_boxes_with_templates(s, v.w);
    // Saved first to last, so that no save yet sees the chain it starts.
    for (int i = 1; i <= 4; ++i) {
        // D1 holds "run D2", and so on to D4 with "run D5". Each target is still unknown when its
        // caller is saved, and that alone does not refuse a save.
        const Edited e = edit(s, v.w, "template save \"D" + std::to_string(i) + "\"\nrun D" + std::to_string(i + 1) + "\nend");
        ASSERT_EQ(e.status, 0u) << e.text;
    }
    ASSERT_EQ(edit(s, v.w, "template save \"D5\"\nobj.#2.t = 0 5 0\nend").status, 0u);

    // Four templates inside one another expand; a fifth is one too many.
    EXPECT_EQ(edit(s, v.w, "run D2").status, 0u);
    EXPECT_EQ(scene_value(s, v.w, "obj.#2.t"), "0 5 0");
    const Edited deep = edit(s, v.w, "obj.#1.t = 0 9 0\nrun D1");
    EXPECT_EQ(deep.status, 2u);
    EXPECT_EQ(deep.text, "line 2: inside D1, inside D2, inside D3, inside D4, templates run more than 4 deep\n");
    EXPECT_NE(scene_value(s, v.w, "obj.#1.t"), "0 9 0");

    // A save sees the chain it starts: four deep saves, five does not, and
    // a template that comes back to itself does not.
    EXPECT_EQ(edit(s, v.w, "template save \"C\"\nrun D3\nend").status, 0u);
    EXPECT_EQ(edit(s, v.w, "template save \"E\"\nrun D2\nend").text, "the template E runs templates more than 4 deep\n");
    // Ping can name pong because no such template exists yet. Saving Pong would close the loop, so
    // that is the save refused.
    ASSERT_EQ(edit(s, v.w, "template save \"Ping\"\nrun pong\nend").status, 0u);
    EXPECT_EQ(edit(s, v.w, "template save \"Pong\"\nrun ping\nend").text, "the template Pong runs itself\n");
    EXPECT_EQ(edit(s, v.w, "template save \"Self\"\nrun self\nend").text, "the template Self runs itself\n");
    // The saves above started jobs that were not waited for; these rounds give them a chance to
    // report while the window and folder still exist.
    for (int i = 0; i < 50; ++i) pump_once(v.w);
}

TEST(Templates, AScriptsCallsKeepTheTemplatesNamesApart) {
    tw_test::TempDir dir;
    const TemplateFolder env(dir.path());
    HiddenViewer v;
    ViewerState& s = v.s;
    serve_boxes_with_templates(s, v.w);
    // The parameter what has no default and must be given, y falls back to 4, and $c is a name the
    // template makes for itself.
    ASSERT_EQ(edit(s, v.w, "template save \"Copy up\" (what, y=4)\n$c = duplicate $what\nobj.$c.t = 0 $y 0\nend").status,
              0u);

    // Each call's own names take its number.
    ScriptRun run;
    tarnwick::script::ScriptStep step;
    step.line = 3;
    // Already split into words: the verb, the name without its quotes, then the arguments.
    const std::vector<std::string> words = {"run", "copy up", "#2"};
    std::vector<tarnwick::script::ScriptStep> first, second;
    std::string error;
    ASSERT_TRUE(expand_template_call(s, run, step, words, first, error)) << error;
    ASSERT_TRUE(expand_template_call(s, run, step, words, second, error)) << error;
    ASSERT_EQ(first.size(), 2u);
    ASSERT_EQ(second.size(), 2u);
    EXPECT_EQ(first[0].name, "t1_c");
    // Parameters are filled in with their values, here $y with 4, while the template's own $c
    // stays a variable under its new name.
    EXPECT_EQ(first[1].text, "obj.$t1_c.t = 0 4 0");
    EXPECT_EQ(second[0].name, "t2_c");
    EXPECT_EQ(second[1].text, "obj.$t2_c.t = 0 4 0");
    // Expanded steps keep the line of the run that called them, here 3, and sit one level deeper
    // than it.
    EXPECT_EQ(first[1].line, 3);
    EXPECT_EQ(first[1].depth, 1);
    EXPECT_EQ(run.template_calls, 2);
    struct Fault {
        std::vector<std::string> words;
        uint8_t depth;
        std::string error;
    };
    // The last case is a sound call refused for its depth alone: its step already sits inside four
    // templates.
    const Fault faults[] = {
        {{"run"}, 0, "run \"<name>\" [<argument> ...] [<param>=<value> ...]"},
        {{"run", "nothing"}, 0, "no template is called nothing; template list names them"},
        {{"run", "copy up"}, 0, "the template Copy up needs what"},
        {{"run", "copy up", "#2"}, 4, "templates run more than 4 deep"},
    };
    for (const Fault& f : faults) {
        step.depth = f.depth;
        std::vector<tarnwick::script::ScriptStep> none;
        EXPECT_FALSE(expand_template_call(s, run, step, f.words, none, error));
        EXPECT_EQ(error, f.error);
    }

    // Run for real: two copies, each lifted, in one undo step.
    const size_t objects = s.objects.size();
    const size_t steps = s.undo_steps.size();
    tp::ControlRequest r;
    r.kind = tp::ControlRequestKind::Apply;
    // The first call uses the default y and the second gives 6, so copies #3 and #4 end at heights
    // 4 and 6.
    r.text = "twd 1.0\nrun \"Copy up\" #2\nrun \"Copy up\" #1 y=6\n";
    // Shared, because the answer may come after perform_control_call has returned, while messages
    // are pumped.
    auto call = std::make_shared<tp::ControlCall>(r);
    perform_control_call(s, v.w, call);
    for (int i = 0; i < 2000 && call->state() == tp::ControlCall::Pending; ++i) pump_once(v.w);
    ASSERT_EQ(call->state(), tp::ControlCall::Answered);
    const tp::ControlAnswer a = call->take_answer();
    EXPECT_EQ(a.status, 0u) << std::string(a.body.begin(), a.body.end());
    EXPECT_EQ(s.objects.size(), objects + 2);
    // Two duplicates and two moves add a single step, so one undo takes back the whole script.
    EXPECT_EQ(s.undo_steps.size(), steps + 1);
    EXPECT_EQ(scene_value(s, v.w, "obj.#3.t"), "0 4 0");
    EXPECT_EQ(scene_value(s, v.w, "obj.#4.t"), "0 6 0");
    for (int i = 0; i < 50; ++i) pump_once(v.w);
}

// An applied text whose only run line names a template that holds script
// lines (a "$name =" statement, "each", "wait", "twd") runs as a script; a
// template of edit lines alone keeps the text an edit batch, answered at
// once.
TEST(Templates, ARunOfAScriptTemplateRunsAsAScript) {
    tw_test::TempDir dir;
    const TemplateFolder env(dir.path());
    HiddenViewer v;
    ViewerState& s = v.s;
    serve_boxes_with_templates(s, v.w);
    const char* saves[] = {
        "template save \"Copy up\" (what, y=4)\n$c = duplicate $what\nobj.$c.t = 0 $y 0\nend",
        "template save \"Lift\" (what)\n$what.t = 0 2 0\nend",
        "template save \"Each lift\" ()\neach o in objects\n  $o.t = 0 3 0\nend",
        "template save \"Pause\" ()\nwait\nend",
    };
    // Lift stays an edit template although its line begins with $what: that is a parameter
    // followed by a field, not a "$name =" statement.
    for (const char* save : saves) ASSERT_EQ(edit(s, v.w, save).status, 0u) << save;
    // The second text is a script even with a plain edit after its run line. An unknown template
    // counts as no script.
    struct Case {
        const char* text;
        bool script;
    } cases[] = {
        {"run \"Copy up\" #2", true},
        {"run \"Copy up\" #1 y=6\nobj.#1.hidden = false", true},
        {"run \"Each lift\"", true},
        {"run \"Pause\"", true},
        {"run \"Lift\" #1", false},
        {"run \"No such template\" #1", false},
        {"obj.#1.t = 0 1 0", false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        EXPECT_EQ(runs_script_template(s, c.text), c.script);
    }

    // Through the dispatch: the copy is made by the script runner (an edit
    // batch refuses the "$c =" line).
    const size_t objects = s.objects.size();
    tp::ControlRequest r;
    r.kind = tp::ControlRequestKind::Apply;
    // There is no "twd" line here, so only the template's content can send this text to the script
    // runner.
    r.text = "run \"Copy up\" #2\n";
    auto call = std::make_shared<tp::ControlCall>(r);
    perform_control_call(s, v.w, call);
    for (int i = 0; i < 2000 && call->state() == tp::ControlCall::Pending; ++i) pump_once(v.w);
    ASSERT_EQ(call->state(), tp::ControlCall::Answered);
    const tp::ControlAnswer a = call->take_answer();
    EXPECT_EQ(a.status, 0u) << std::string(a.body.begin(), a.body.end());
    EXPECT_EQ(s.objects.size(), objects + 1);
    EXPECT_EQ(scene_value(s, v.w, "obj.#3.t"), "0 4 0");
    for (int i = 0; i < 50; ++i) pump_once(v.w);
}

// A script's lines reach the verbs that take a whole batch: a journal line
// is the journal verb's, and a destination line starts its read job, which
// the run waits for.
TEST(ScriptRuns, ScriptLinesReachTheJournalAndDestinationVerbs) {
    HiddenViewer v;
    ViewerState& s = v.s;
    serve_boxes_with_templates(s, v.w);
    const auto run = [&](const std::string& text) {
        tp::ControlRequest r;
        r.kind = tp::ControlRequestKind::Apply;
        r.text = text;
        auto call = std::make_shared<tp::ControlCall>(r);
        perform_control_call(s, v.w, call);
        for (int i = 0; i < 2000 && call->state() == tp::ControlCall::Pending; ++i) pump_once(v.w);
        // A call still pending after 2000 rounds gives a text that neither check below accepts.
        if (call->state() != tp::ControlCall::Answered) return std::string("no answer");
        const tp::ControlAnswer a = call->take_answer();
        return std::string(a.body.begin(), a.body.end());
    };
    EXPECT_EQ(run("twd 1.0\nobj.#2.t = 0 1 0\njournal stop\n"), "line 3: no journal is running; journal start begins one\n");
    // Two backslashes reach the script for each one in the path, since the path is written inside
    // quotes there.
    const std::string read = run("twd 1.0\ndestination \"C:\\\\no such folder\\\\shots.ini\"\n");
    // The read's failure is in the script's own answer, which shows that the run waited for the
    // job instead of answering when it began.
    EXPECT_NE(read.find("the file could not be read"), std::string::npos) << read;
    for (int i = 0; i < 50; ++i) pump_once(v.w);
}
