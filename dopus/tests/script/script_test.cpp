// Whole twd scripts: the faults of malformed scripts, line for line, and
// the steps of well-formed ones.
#include <gtest/gtest.h>

#include "tarnwick/script/script.h"

using namespace tarnwick::script;

namespace {

// Runs whole script texts through parse_script, which fills a list of steps and a text of faults,
// and compares both exactly. This helper keeps only the faults, so an empty result means the
// script was accepted. One test covers the fault lists, the next the steps of accepted scripts,
// and the last the two helpers that tell scripts from batches and match names. No scene is needed:
// number ranges are unrolled while parsing, and loops over scene objects are kept as a query with
// its body.
std::string errors_of(const std::string& text) {
    std::vector<ScriptStep> steps;
    std::string errors;
    parse_script(text, steps, errors);
    return errors;
}

// Every copy ends in a line break, so count is also the number of lines, which the tests of the
// 4096 limit rely on.
std::string repeated(const std::string& line, int count) {
    std::string out;
    for (int i = 0; i < count; ++i) out += line + "\n";
    return out;
}

}  // namespace

TEST(Script, MalformedScriptsGiveTheirExactErrorLists) {
    // The texts are owned strings because some are put together by repeated() and would not
    // outlive the array as pointers.
    struct Case {
        const char* what;
        std::string text;
        std::string errors;
    };
    // A fault does not end the reading; later faults are listed too, by line, and those of one
    // line stay in the order found. The limit counts unrolled statements: one undo and 1000 rounds
    // of five lines make 5001, and the fault is put on the each line. 1e30 rounds fit no integer
    // type, and the range from -3.4e38 to 3.4e38 is wider than the largest float, so a round count
    // must be held against the limit before it is narrowed.
    const Case cases[] = {
        {"another version", "twd 2.0\nundo\n", "line 1: this viewer speaks twd 1.0, not twd 2.0\n"},
        {"a header on the third kept line", "undo\nredo\ntwd 1.0\n",
         "line 3: twd 1.0 opens a script, before its first line\n"},
        {"a step the wrong way", "each i in 0..1 step -1:\n  turn #1 0 $i 0\n",
         "line 1: a step of -1 never reaches 1\n"},
        {"a step of zero", "each i in 0..1 step 0:\n  undo\n", "line 1: a step of zero never ends\n"},
        {"an unknown query", "each n in lamps:\n  undo\n",
         "line 1: each goes over objects, models, lights, groups, cameras or bones\n"},
        {"an each without body", "each i in 0..4:\nundo\n", "line 1: an each needs indented lines under it\n"},
        {"an indented line under a statement", "undo\n  redo\n", "line 2: an indented line belongs to an each\n"},
        {"a name set twice", "$a = add light\n$a = add light\n", "line 2: $a is set already, on line 1\n"},
        {"a name used before it is set", "turn $b 0 90 0\n$b = add light\n", "line 1: $b was never set\n"},
        {"a nested each", "each i in 0..1:\n  each j in 0..1:\n  undo\n", "line 2: an each's lines hold no each\n"},
        {"an open quote", "add model \"kit/a.glb\nundo\n", "line 1: a quote is not closed\n"},
        {"a bad point", "place #1 at {1 2}\n",
         "line 1: { } is a point: three numbers, or points added and taken away\n"},
        {"a division by zero", "turn #1 0 (90 / (2 - 2)) 0\n", "line 1: a division by zero\n"},
        {"4097 statements", repeated("undo", 4097), "line 4097: the script unrolls past 4096 lines\n"},
        {"a loop of 1e30 rounds", "each i in 0..1e30:\n  turn #1 0 $i 0\n", "line 1: the script unrolls past 4096 lines\n"},
        {"a loop past the cap after a statement", "undo\neach i in 1..1000:\n" + repeated("  undo", 5),
         "line 2: the script unrolls past 4096 lines\n"},
        {"a huge range with a tiny step", "each i in -3.4e38..3.4e38 step 1e-38:\n  undo\n",
         "line 1: the script unrolls past 4096 lines\n"},
        {"faults listed by line", "undo\nundo\nturn $c 0 0 0\nundo\nundo\nundo\nsing\n",
         "line 3: $c was never set\nline 7: no verb is called sing\n"},
        {"two faults of one line keep their order", "turn $x $y 0 0\n", "line 1: $x was never set\nline 1: $y was never set\n"},
        {"each forms", "each i in 0..4\n  undo\neach 1x in 0..4:\n  undo\neach i of 0..4:\n  undo\neach i in 0...4:\n  undo\n",
         "line 1: each <name> in <query> [where name ~|= <text>]: or each <name> in <a>..<b> [step <s>]:\n"
         "line 3: each <name> in <query> [where name ~|= <text>]: or each <name> in <a>..<b> [step <s>]:\n"
         "line 5: each <name> in <query> [where name ~|= <text>]: or each <name> in <a>..<b> [step <s>]:\n"
         "line 7: each <name> in <query> [where name ~|= <text>]: or each <name> in <a>..<b> [step <s>]:\n"},
        {"a loop that sets a name", "each i in 0..1:\n  $x = add light\n",
         "line 2: a name is set once; an each would set $x each time round\nline 2: $x was never set\n"},
        {"an empty assignment", "$a =\n", "line 1: $a = <statement>\n"},
        {"a bad name", "$1a = add light\n", "line 1: a name is $ and a letter, then letters, digits or _\n"},
        {"an anchor a node does not have", "place #1 at {$a.roof}\n$a = add light\n",
         "line 1: $a was never set\nline 1: $a has no anchor .roof; a node's anchors are top bottom centre front back "
         "left right pivot size\n"},
    };
    for (const Case& c : cases) EXPECT_EQ(errors_of(c.text), c.errors) << c.what;
}

TEST(Script, WellFormedScriptsGiveTheirSteps) {
    std::vector<ScriptStep> steps;
    std::string errors;
    // Comments may stand before the header, since only kept lines count for its place. Seven lines
    // give four steps, as comments and the header make none.
    ASSERT_TRUE(parse_script("# a comment\n# another\ntwd 1.0\n$lamp = add light spot as Key\nwait\n"
                             "turn $lamp 0 90 0\nset $lamp.intensity = 2\n",
                             steps, errors))
        << errors;
    ASSERT_EQ(steps.size(), 4u);
    EXPECT_EQ(steps[0].kind, Statement);
    EXPECT_EQ(steps[0].line, 4);
    EXPECT_EQ(steps[0].name, "lamp");
    EXPECT_EQ(steps[0].text, "add light spot as Key");
    EXPECT_EQ(steps[1].kind, Wait);
    // A name for a node stays in the text as $lamp, unlike a loop's number, which is written in
    // while parsing.
    EXPECT_EQ(steps[2].text, "turn $lamp 0 90 0");
    // The = in this line belongs to the set statement. Only a line that opens with a $ name and =
    // assigns, so the step has no name.
    EXPECT_EQ(steps[3].name, "");
    EXPECT_EQ(steps[3].text, "set $lamp.intensity = 2");

    struct Loop {
        const char* head;
        std::vector<std::string> values;
    };
    // Both ends of a range belong to it, and without a step it counts down when the first number
    // is larger. In doubles 0.3 / 0.1 comes out just under 3, so rounding down plainly would lose
    // the last value; the list expects 0.3 to be there. Where both ends are equal, even a step of
    // -1 gives one round.
    const Loop loops[] = {
        {"each i in 0..4:", {"0", "1", "2", "3", "4"}},
        {"each i in 4..0:", {"4", "3", "2", "1", "0"}},
        {"each i in 0..1 step 0.25:", {"0", "0.25", "0.5", "0.75", "1"}},
        {"each i in 0..0.3 step 0.1:", {"0", "0.1", "0.2", "0.3"}},
        {"each i in 2..2 step -1:", {"2"}},
    };
    for (const Loop& l : loops) {
        ASSERT_TRUE(parse_script(std::string(l.head) + "\n  turn #1 0 $i \"$i\"\n  wait\n", steps, errors)) << l.head << errors;
        // Two body lines a round make twice as many steps as values. The same vector serves every
        // loop, so the count also shows that parse_script drops the steps of the call before.
        ASSERT_EQ(steps.size(), l.values.size() * 2) << l.head;
        for (size_t k = 0; k < l.values.size(); ++k) {
            // The bare $i becomes the number, while the one inside quotes is plain text and stays.
            EXPECT_EQ(steps[2 * k].text, "turn #1 0 " + l.values[k] + " \"$i\"") << l.head;
            EXPECT_EQ(steps[2 * k].line, 2);
            EXPECT_EQ(steps[2 * k + 1].kind, Wait);
        }
    }

    ASSERT_TRUE(parse_script("each n in lights where name ~ \"lamp*\":\n  turn $n 0 90 0\neach m in models:\n  frame $m\n",
                             steps, errors))
        << errors;
    // A query's nodes are not known while parsing, so each loop stays one step with its body
    // instead of being unrolled.
    ASSERT_EQ(steps.size(), 2u);
    EXPECT_EQ(steps[0].kind, EachQuery);
    EXPECT_EQ(steps[0].query, "lights");
    EXPECT_EQ(steps[0].op, "~");
    EXPECT_EQ(steps[0].match, "lamp*");
    ASSERT_EQ(steps[0].body.size(), 1u);
    EXPECT_EQ(steps[0].body[0].number, 2);
    EXPECT_EQ(steps[1].body.size(), 1u) << "the second loop's lines are its own";

    // "twd" alone is a statement; names set before or outside the script.
    EXPECT_EQ(errors_of("twd\n"), "line 1: no verb is called twd\n");
    // Names known beforehand are handed in through two lists, and a name in either one counts as
    // set. Without them this line would give "never set" for both $a and $b.
    const std::vector<std::string> set = {"a"}, outside = {"b"};
    EXPECT_TRUE(parse_script("turn $a $b 0 0\n", steps, errors, set, outside)) << errors;
    // A $ inside quotes is not a reference; 4096 statements are allowed.
    EXPECT_EQ(errors_of("add model \"$nothing.glb\"\n"), "");
    EXPECT_EQ(errors_of(repeated("undo", 4096)), "");
}

TEST(Script, TellsScriptsFromBatchesAndMatchesWhereClauses) {
    // A key line stays a batch even when its value is a $ name, and a $ inside quotes does not
    // count either. "wait" alone makes a script, but not after a template save line.
    const std::pair<const char*, bool> cases[] = {
        {"tone.gamma = 2.2", false}, {"tone.gamma = $g", false},  {"turn $left 0 90 0", true},
        {"$left = add light", true}, {"wait", true},              {"template save \"A\"\nwait", false},
        {"", false},                 {"each i in 0..1:\n  undo", true}, {"twd 1.0", true},
        {"label = \"$x\"", false},
    };
    for (const auto& [text, script] : cases) EXPECT_EQ(is_script(text), script) << text;
    // Case is ignored for both operators. With ~ a star stands for any run of characters, and a
    // pattern without a star may sit anywhere in the name, so "amp" finds "Lamp"; = wants the
    // whole name.
    EXPECT_TRUE(where_name_matches("~", "LAMP*", "lamp 2"));
    EXPECT_TRUE(where_name_matches("~", "*2", "lamp 2"));
    EXPECT_TRUE(where_name_matches("~", "amp", "Lamp"));
    EXPECT_FALSE(where_name_matches("=", "amp", "Lamp"));
    EXPECT_TRUE(where_name_matches("=", "LAMP", "lamp"));
    // An empty operator means the each had no where clause, so every name passes.
    EXPECT_TRUE(where_name_matches("", "x", "y"));
    // With a star in it the pattern must cover the whole name: "l*x" fails because "lamp" does not
    // end in x, while in "l*m*" the last star takes the p.
    EXPECT_FALSE(where_name_matches("~", "l*x", "lamp"));
    EXPECT_TRUE(where_name_matches("~", "l*m*", "lamp"));
}
