// The --call grammar, endpoint names, script-word quoting and the answer's
// printable forms.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "control/call_grammar.h"
#include "control/route_options.h"

namespace tarnwick::app {
namespace {

std::optional<CallPlan> parse(const std::vector<std::string>& words) {
    return parse_call_args(words, [](std::string_view file) {
        return file == "missing" ? std::string() : "C:\\work dir\\" + std::string(file);
    });
}

TEST(CallGrammar, RefusedWords) {
    // Many rows are one step away from a form that is accepted. A size needs both sides and a
    // small x, so 320 and 320X240 fail. A number must be read to its end, so 12abc fails. "script
    // run missing" has the right form and fails only because the lookup gives no path.
    const std::vector<std::vector<std::string>> cases = {
        {},
        {"frobnicate"},
        {"status", "extra"},
        {"get"},
        {"list"},
        {"list", "objects", "2"},
        {"list", "controls", "2", "3"},
        {"apply", "a.twds", "b.twds"},
        {"apply", "--base", "a.twds"},  // --base without a number is the file; a.twds a second one
        {"look", "--bogus"},
        {"look", "--size"},
        {"look", "--size", "320"},
        {"look", "--size", "320X240"},
        {"look", "--size", "-320x240"},
        {"look", "--quality", "-1"},
        {"look", "--quality", "12abc"},
        {"look", "--camera", "one"},
        {"look", "--overlay", "heat"},
        {"look", "--eye", "1", "2"},
        {"look", "--out"},
        {"pick", "1", "2"},
        {"pick", "1", "2", "-3"},
        {"pick", "1", "2", "3", "4"},
        {"job"},
        {"job", "list", "1"},
        {"job", "cancel"},
        {"job", "wait", "x"},
        {"job", "wait", "1", "2", "3"},
        {"job", "kill", "1"},
        {"run"},
        {"script", "save"},
        {"script", "run", "missing"},
        {"script", "delete", "x"},
    };
    for (const auto& words : cases) {
        std::string shown;
        for (const auto& w : words) shown += "[" + w + "]";
        EXPECT_FALSE(parse(words).has_value()) << shown;
    }
}

TEST(CallGrammar, BuiltRequests) {
    auto plan = parse({"list", "controls", "2"});
    ASSERT_TRUE(plan);
    EXPECT_EQ(plan->call.tool, "list");
    // The count is not a field of its own: it travels as text behind the kind of list.
    EXPECT_EQ(plan->call.what, "controls 2");

    plan = parse({"get", "light.*", "floor.on"});
    ASSERT_TRUE(plan);
    EXPECT_EQ(plan->call.what, "light.* floor.on");

    plan = parse({"apply"});
    ASSERT_TRUE(plan);
    // No file at all means standard input, just as a lone "-" does below.
    EXPECT_EQ(plan->input, CallPlan::Input::StandardInput);
    plan = parse({"apply", "-", "--dry-run"});
    ASSERT_TRUE(plan);
    EXPECT_EQ(plan->input, CallPlan::Input::StandardInput);
    EXPECT_TRUE(plan->call.dry_run);
    plan = parse({"apply", "--base", "12", "edit.twds"});
    ASSERT_TRUE(plan);
    // The word after --base reads as a number and is used up as its value, which leaves edit.twds
    // as the one file.
    EXPECT_EQ(plan->call.base_revision, 12);
    EXPECT_EQ(plan->input, CallPlan::Input::File);
    EXPECT_EQ(plan->input_path, "edit.twds");
    plan = parse({"apply", "--base"});
    ASSERT_TRUE(plan);
    // With no number after it, --base is itself taken for the file name, and the revision stays at
    // -1, meaning none was given. This is why the client answers "cannot read --base" in such a
    // case.
    EXPECT_EQ(plan->call.base_revision, -1);
    EXPECT_EQ(plan->input_path, "--base");

    plan = parse({"look", "--png", "--size", "320x240", "--out", "F.png", "--camera", "-3", "--overlay", "weights",
                  "--bone", "hand.L", "--eye", "1", "2", "3", "--lens", "35"});
    ASSERT_TRUE(plan);
    EXPECT_TRUE(plan->call.png);
    EXPECT_EQ(plan->call.width, 320u);
    EXPECT_EQ(plan->call.height, 240u);
    EXPECT_EQ(plan->out_path, "F.png");
    // The -3 was accepted first and then replaced: an eye position given later puts -2 in the
    // camera's place.
    EXPECT_EQ(plan->call.camera, -2);  // --eye came after --camera
    EXPECT_EQ(plan->call.overlay, 2u);
    // Bone, eye and lens have no fields here; each becomes a line of text, in the order given.
    EXPECT_EQ(plan->call.look_lines, "bone hand.L\neye 1 2 3\nlens 35\n");

    plan = parse({"pick", "7", "10", "20"});
    ASSERT_TRUE(plan);
    EXPECT_EQ(plan->call.look_id, 7u);
    EXPECT_EQ(plan->call.y, 20u);

    plan = parse({"job", "wait", "5", "soon"});
    ASSERT_TRUE(plan);
    EXPECT_EQ(plan->call.job_op, "wait");
    EXPECT_EQ(plan->call.job_id, 5u);
    // The client's cases show that a 0 does not mean no waiting: it is sent as 60000 ms.
    EXPECT_EQ(plan->call.timeout_ms, 0u);  // an unreadable timeout counts as 0

    plan = parse({"run", "shot", "a b", "k=v", "say \"hi\""});
    ASSERT_TRUE(plan);
    EXPECT_EQ(plan->call.tool, "apply");
    // A run is sent as an apply of one line. The name is quoted even when it is plain, "a b"
    // because of its space, and k=v stays bare. Double quotes inside a word become single ones, so
    // say "hi" arrives as say 'hi'.
    EXPECT_EQ(plan->call.lines, "run \"shot\" \"a b\" k=v \"say 'hi'\"\n");
    EXPECT_TRUE(plan->call.wait_for_job);
    EXPECT_FALSE(plan->call.print_written_file);

    plan = parse({"script"});
    ASSERT_TRUE(plan);
    // Without further words, script saves under the name "scene" and asks for the written file to
    // be printed.
    EXPECT_EQ(plan->call.lines, "script save scene\n");
    EXPECT_TRUE(plan->call.print_written_file);
    plan = parse({"script", "save", "my scene"});
    ASSERT_TRUE(plan);
    EXPECT_EQ(plan->call.lines, "script save \"my scene\"\n");
    plan = parse({"script", "open", "a.twds"});
    ASSERT_TRUE(plan);
    EXPECT_EQ(plan->call.lines, "script open \"C:\\work dir\\a.twds\"\n");
    // Opening a script is waited for like a job, but there is no written file to print.
    EXPECT_TRUE(plan->call.wait_for_job);
    EXPECT_FALSE(plan->call.print_written_file);
}

TEST(CallGrammar, EndpointNames) {
    // Letters, digits, dash, dot and underscore pass, up to 48 characters, and so does the empty
    // name. The "caf" row ends in the two UTF-8 bytes of an accented e, so letters outside ASCII
    // are refused.
    const struct {
        std::string name;
        bool ok;
    } cases[] = {
        {"", true},
        {"runner-1.a_b", true},
        {std::string(48, 'a'), true},
        {std::string(49, 'a'), false},
        {"x --agent", false},
        {"x\"y", false},
        {"a\\b", false},
        {"caf\xc3\xa9", false},
        {"tab\there", false},
    };
    for (const auto& c : cases) EXPECT_EQ(is_endpoint_name(c.name), c.ok) << c.name;
}

TEST(CallGrammar, QuoteWord) {
    EXPECT_EQ(quote_word("plain"), "plain");
    // Without the quotes an empty word would vanish from the line, and the words after it would
    // move up one place.
    EXPECT_EQ(quote_word(""), "\"\"");
    EXPECT_EQ(quote_word("a\tb"), "\"a\tb\"");
    // The inner quote is replaced, not escaped, so the original word cannot be got back from the
    // result.
    EXPECT_EQ(quote_word("a\"b"), "\"a'b\"");
}

// An apply's relative paths are the client's: an open or a script run or
// open names its file by the full path; everything else is sent as written,
// line for line.
TEST(CallGrammar, ApplyLinesNameTheClientsFiles) {
    // The lookup has three outcomes: an empty string for a path that cannot be resolved, a device
    // path for con.obj, of the kind Windows gives for reserved names, and otherwise the file under
    // C:\work dir\.
    const FullPathOf full = [](std::string_view file) {
        return file == "unresolved.glb" ? std::string()
               : file == "con.obj"      ? std::string("\\\\.\\con")
                                        : "C:\\work dir\\" + std::string(file);
    };
    // A rewritten path is put in quotes with its backslashes doubled, while forward slashes and
    // ".." stay. In the second row the spaces before open are dropped, but the word replace and
    // the \r\n are kept. A last line without a line end gets none. Lines with two files or an
    // unclosed quote go out unchanged.
    const struct {
        std::string lines, sent;
    } cases[] = {
        {"open Duck.gltf\n", "open \"C:\\\\work dir\\\\Duck.gltf\"\n"},
        {"  open \"kit/a b.glb\" replace\r\n", "open \"C:\\\\work dir\\\\kit/a b.glb\" replace\r\n"},
        {"script run house.twds\nscript open ../h.twds", "script run \"C:\\\\work dir\\\\house.twds\"\n"
                                                         "script open \"C:\\\\work dir\\\\../h.twds\""},
        // Already whole, not a path, not resolved, not an open's form.
        {"open C:\\models\\a.glb\nopen \\\\server\\share\\a.glb\nopen library:Chair\n",
         "open C:\\models\\a.glb\nopen \\\\server\\share\\a.glb\nopen library:Chair\n"},
        {"open con.obj replace\nopen unresolved.glb\nopen a.glb b.glb\nopen \"a.glb\n",
         "open con.obj replace\nopen unresolved.glb\nopen a.glb b.glb\nopen \"a.glb\n"},
        {"add model kit/floor.glb\n# open a.glb\nscript save house\n\nundo",
         "add model kit/floor.glb\n# open a.glb\nscript save house\n\nundo"},
    };
    for (const auto& c : cases) EXPECT_EQ(lines_with_full_paths(c.lines, full), c.sent) << c.lines;
}

TEST(RouteResultText, Forms) {
    RouteResult none;
    none.error = "no Tarnwick viewer is serving, and none could be started";
    EXPECT_TRUE(none.is_error());
    // With no answer there is no status to sum up, so the text is the error alone.
    EXPECT_EQ(route_result_text(none), none.error);

    RouteResult applied;
    applied.answered = true;
    applied.revision = 12;
    applied.applied = 3;
    applied.body = {'d', 'o', 'n', 'e'};
    EXPECT_FALSE(applied.is_error());
    EXPECT_EQ(route_result_summary(applied), "ok, revision 12, applied 3");
    // A body that is text follows the summary on a new line. Job, look and size are still zero
    // here and are left out.
    EXPECT_EQ(route_result_text(applied), "ok, revision 12, applied 3\ndone");

    RouteResult picture;
    picture.answered = true;
    picture.status = 1;  // Partial
    picture.job_id = 4;
    picture.body_kind = BODY_PNG;
    picture.look_id = 9;
    picture.width = 320;
    picture.height = 240;
    picture.body = {1, 2, 3};
    EXPECT_FALSE(picture.is_error());
    // The three bytes of the picture stay out of the text. An applied count of 0 is left out too,
    // but revision 0 is shown.
    EXPECT_EQ(route_result_text(picture), "partial, revision 0, job 4, look 9, 320x240");

    // Statuses 0 and 1 were no errors above; these are, even 9, so a number the client does not
    // know is not taken for success.
    for (const uint32_t status : {2u, 3u, 4u, 5u, 9u}) {
        RouteResult refused;
        refused.answered = true;
        refused.status = status;
        EXPECT_TRUE(refused.is_error()) << status;
    }
    RouteResult odd;
    odd.answered = true;
    odd.status = 5;
    EXPECT_EQ(route_result_summary(odd), "unknown, revision 0");
}

}  // namespace
}  // namespace tarnwick::app
