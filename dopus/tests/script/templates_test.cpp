// Script templates: headers, calls, file text, list lines and file names.
#include <gtest/gtest.h>

#include "tarnwick/script/templates.h"

using namespace tarnwick::script;

// Each row gives a header and either the exact refusal or the name and parameter count it must
// yield.
TEST(Templates, ReadsHeaders) {
    const std::string usage = "template save \"<name>\" (<param>, <param>=<default>, ...)";
    struct Case {
        const char* text;
        std::string error;  // empty: read
        const char* name;
        size_t params;
    };
    // A missing list and an empty one both mean no parameters, and a comma before the closing
    // bracket adds none. The refusals for a bad or repeated parameter name the offender, while a
    // header of the wrong shape gets the whole usage text.
    const Case cases[] = {
        {"template save \"Three lights\" (subject, reach=3)", "", "Three lights", 2},
        {"template save \"A\" (x, x)", "the parameter x is named twice", "", 0},
        {"template save \"A\" ($x)", "a parameter is a name of letters, digits and _: $x", "", 0},
        {"template save \"A\" (x", "the parameters close with )", "", 0},
        {"template save \"A\" (x) y", "the parameters close with )", "", 0},
        {"template save A B", usage, "", 0},
        {"template save \"A\"", "", "A", 0},
        {"template save \"A\" (x,)", "", "A", 1},
        {"templatesave \"A\"", "", "A", 0},
        {"template load \"A\"", usage, "", 0},
        {"template save \"A (x)", "a quote is not closed", "", 0},
        {"template save \"A\" ()", "", "A", 0},
    };
    for (const Case& c : cases) {
        ScriptTemplate t;
        std::string error;
        EXPECT_EQ(parse_template_header(c.text, t, error), c.error.empty()) << c.text;
        if (!c.error.empty()) {
            EXPECT_EQ(error, c.error) << c.text;
            // A refused header is checked for its message alone; what it leaves in the template is
            // not looked at.
            continue;
        }
        EXPECT_EQ(t.name, c.name);
        EXPECT_EQ(t.params.size(), c.params) << c.text;
    }
    ScriptTemplate t;
    std::string error;
    ASSERT_TRUE(parse_template_header("template save \"Three lights\" (subject, reach=3)", t, error));
    EXPECT_FALSE(t.params[0].has_default);
    EXPECT_TRUE(t.params[1].has_default);
    // A default is kept as text, not as a number, because it is later pasted into lines.
    EXPECT_EQ(t.params[1].default_value, "3");
    EXPECT_EQ(template_list_line(t), "\"Three lights\" (subject, reach=3)");
}

TEST(Templates, BindsArgumentsIntoTheLines) {
    ScriptTemplate t;
    t.name = "A";
    t.params = {{"subject", false, ""}, {"reach", true, "3"}};
    // The braces end the name so that a digit can follow: with reach at 3, ${reach}0 becomes 30.
    // $lamp is set by the second line, so it belongs to the template's own script and must pass
    // through untouched.
    t.lines = {"turn $subject 0 ${reach}0 0", "$lamp = add light", "turn $lamp 0 90 0"};
    struct Case {
        std::vector<std::string> args;
        std::string error;
        std::string first_line;
    };
    // Arguments of the form name=value go to that parameter wherever they stand, and the rest fill
    // the parameters in order. The last row has three arguments for two parameters and passes,
    // since reach is given twice by name and the later value wins. Oak Table gains quotes so that
    // it stays one word in the line.
    const Case cases[] = {
        {{"#4"}, "", "turn #4 0 30 0"},
        {{"reach=5", "#4"}, "", "turn #4 0 50 0"},
        {{"#4", "5", "6"}, "the template A takes 2 arguments", ""},
        {{}, "the template A needs subject", ""},
        {{"size=2", "#4"}, "the template A has no parameter size", ""},
        {{"Oak Table", "9"}, "", "turn \"Oak Table\" 0 90 0"},
        {{"#4", "reach=1", "reach=2"}, "", "turn #4 0 20 0"},
    };
    for (const Case& c : cases) {
        std::vector<std::string> out;
        std::string error;
        EXPECT_EQ(instantiate_template(t, c.args, out, error), c.error.empty()) << c.error;
        // A call that succeeds must leave the error text empty.
        EXPECT_EQ(error, c.error);
        if (c.error.empty()) {
            ASSERT_EQ(out.size(), 3u);
            EXPECT_EQ(out[0], c.first_line);
            EXPECT_EQ(out[2], "turn $lamp 0 90 0") << "a local name stays";
        }
    }
    ScriptTemplate bad = t;
    // ${lamp} stands above the line that sets $lamp, and the call is refused instead of passing
    // the name through.
    bad.lines = {"turn ${lamp} 0 0 0", "$lamp = add light"};
    std::vector<std::string> out;
    std::string error;
    EXPECT_FALSE(instantiate_template(bad, std::vector<std::string>{"#4"}, out, error));
    EXPECT_EQ(error, "the template A names $lamp, which is not one of its parameters");
    // A brace that is never closed refuses the call.
    bad.lines = {"x ${reach"};
    EXPECT_FALSE(instantiate_template(bad, std::vector<std::string>{"#4"}, out, error));
    // A dollar sign with no name after it is refused too, and the message then shows the bare
    // sign.
    bad.lines = {"x $"};
    EXPECT_FALSE(instantiate_template(bad, std::vector<std::string>{"#4"}, out, error));
    EXPECT_EQ(error, "the template A names $, which is not one of its parameters");
}

TEST(Templates, QuotesArgumentsThatMustStayOneWord) {
    // A name with a space, or with a hyphen between letters, gets quotes. A spaced a - b, a row of
    // numbers and a node reference stay bare, as does a value that already contains quotes.
    const std::pair<const char*, const char*> cases[] = {
        {"Oak Table", "\"Oak Table\""}, {"a - b", "a - b"}, {"3 4 5", "3 4 5"}, {"#4", "#4"},
        {"x", "x"},                     {"big-box", "\"big-box\""}, {"Oak \"T\"", "Oak \"T\""},
    };
    for (const auto& [value, quoted] : cases) EXPECT_EQ(quote_template_argument(value), quoted) << value;
}

TEST(Templates, FileTextReadsBack) {
    ScriptTemplate t;
    // The equals sign and the trailing spaces in the name and default, and the tab in the last
    // line, would be lost or misread if they were written raw, so this checks escaping in both
    // directions.
    t.name = "Shelf = tall ";
    t.params = {{"width", true, "1 "}, {"depth", false, ""}};
    t.lines = {"$s = add model \"kit/shelf.glb\"", "turn $s 0 ${width}0 0", "x\ty"};
    const std::string text = write_template_text(t);
    EXPECT_EQ(text.substr(0, text.find('\n')), "# Tarnwick template: its parameters, then its lines as an Edit carries them.");
    ScriptTemplate back;
    ASSERT_TRUE(read_template_text(text, back));
    EXPECT_EQ(back.name, t.name);
    ASSERT_EQ(back.params.size(), 2u);
    EXPECT_EQ(back.params[0].default_value, "1 ");
    EXPECT_FALSE(back.params[1].has_default);
    EXPECT_EQ(back.lines, t.lines);
    EXPECT_FALSE(read_template_text("name = A\n", back)) << "a template needs a line";
    // Calls are listed in line order, from quoted and bare names alike and without their
    // arguments. A run with no name adds nothing.
    t.lines = {"run \"Other\" 1", "run", "undo", "run Third"};
    EXPECT_EQ(templates_called(t), (std::vector<std::string>{"Other", "Third"}));
}

// A template file may hold any byte in its name and defaults ("\n" is an
// escape of the file's text): what the listing and the binder say of it
// stays one line, so a file cannot add a line of its own to an answer.
TEST(Templates, AFilesNameAndDefaultsStayOnTheirLine) {
    ScriptTemplate t;
    // The doubled backslash puts a backslash and an n into the file text; the reader turns them
    // into a real line feed.
    ASSERT_TRUE(read_template_text("name = Lamp\\nok, revision 9\nparam = subject\nparam = reach 2\\n3\n"
                                   "line = turn $subject 0 $reach 0\n",
                                   t));
    // The reader keeps the line feed, so the cleaning has to happen wherever the name or a default
    // is shown.
    ASSERT_EQ(t.name, "Lamp\nok, revision 9");
    // The three bytes are U+FFFD, which replaces the line feed. The literal is split before the 3
    // because a hexadecimal escape would otherwise take that digit as its own.
    EXPECT_EQ(template_list_line(t), "\"Lamp\xEF\xBF\xBDok, revision 9\" (subject, reach=2\xEF\xBF\xBD" "3)");
    // These reach three different refusals: a missing subject, too many arguments and an unknown
    // parameter.
    const std::vector<std::vector<std::string>> calls = {{}, {"#1", "2", "3"}, {"size=1", "#1"}};
    for (const std::vector<std::string>& args : calls) {
        std::vector<std::string> out;
        std::string error;
        EXPECT_FALSE(instantiate_template(t, args, out, error));
        EXPECT_EQ(error.find('\n'), std::string::npos) << error;
        // Searching backwards from position 0 can match just there, so this tests how the message
        // starts.
        EXPECT_EQ(error.rfind("the template Lamp\xEF\xBF\xBDok, revision 9 ", 0), 0u) << error;
    }
}

TEST(Templates, FileNamesStayInTheirFolder) {
    // Path separators, colons and control characters become underscores, and trailing dots and
    // spaces are cut. CONSOLE and COM10 are kept because they merely begin like Windows device
    // names.
    const std::pair<const char*, const char*> kept[] = {
        {"Three lights", "Three lights.twtemplate"}, {"..\\..\\evil", ".._.._evil.twtemplate"},
        {"a/b:c", "a_b_c.twtemplate"},              {"trail. . ", "trail.twtemplate"},
        {"tab\there", "tab_here.twtemplate"},       {"CONSOLE", "CONSOLE.twtemplate"},
        {"COM10", "COM10.twtemplate"},
    };
    // A wrongly refused name is compared as "-", which fails with a readable message instead of
    // reading an empty optional.
    for (const auto& [name, file] : kept) EXPECT_EQ(template_file_name(name).value_or("-"), file) << name;
    // Device names are refused in any case, and also with an extension or a trailing space, as
    // Windows still takes those for the device. The dotted names have nothing left once they are
    // trimmed.
    for (const char* refused : {"CON", "nul", "Com1", "LPT9.txt", "aux ", "..", ". . .", "", "CONIN$"})
        EXPECT_FALSE(template_file_name(refused).has_value()) << refused;
}
