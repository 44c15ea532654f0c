// Script expressions and the expansion of a statement into a control line.
#include <gtest/gtest.h>

#include <cmath>

#include "tarnwick/script/line_expansion.h"
#include "tarnwick/script/script_errors.h"

using namespace tarnwick::script;

namespace {

// A scene of two nodes: #7 ($door) with its top at (0, 2, 0), and the
// numbers $i = 2 and $n = 5; $job is a job that has not ended.
Evaluator scene_evaluator() {
    Evaluator ev;
    // Three names share node #7, so a test can use whichever reads best. Returning nullopt is what
    // leads to the "was never set" message, while a Pending value means the name exists but has no
    // result yet.
    ev.value = [](std::string_view name) -> std::optional<NameValue> {
        if (name == "door" || name == "a" || name == "front") return NameValue{NameValue::Node, "#7"};
        if (name == "g") return NameValue{NameValue::Node, "#9"};
        if (name == "i") return NameValue{NameValue::Number, "2"};
        if (name == "n") return NameValue{NameValue::Number, "5"};
        if (name == "job") return NameValue{NameValue::Pending, ""};
        return std::nullopt;
    };
    ev.point = [](std::string_view node, std::string_view anchor, Vec3& out, std::string& error) {
        // An unknown node sets an error, but an unknown anchor on #7 returns false with the error
        // left empty. The evaluator then words the fault itself.
        if (node != "#7") {
            error = std::string(node) + " is not a node";
            return false;
        }
        if (anchor == "top") out = {0, 2, 0};
        else if (anchor == "centre") out = {0, 1, 0};
        else return false;
        return true;
    };
    ev.terrain = [](std::string_view terrain, double x, double z, double& height, std::string& error) {
        if (terrain != "#9") {
            error = "no terrain";
            return false;
        }
        // A slope of x + z makes the height easy to trace: ground($g, 1, 2) must give 3, and
        // swapped or dropped arguments can be told from a constant.
        height = x + z;
        return true;
    };
    return ev;
}

struct ExprCase {
    const char* text;
    std::string error;  // empty: evaluates
    double number;
};

}  // namespace

TEST(Expressions, EvaluatesNumbersOrNamesTheFault) {
    const Evaluator ev = scene_evaluator();
    // Multiplication binds tighter than addition, so 2 + 3 * 4 is 14. The messages show how far
    // reading got: in (1 2) the second number stands where a closing bracket was due, and in (1e)
    // the 1 is read alone and the e is left over. 3.5e38 is a valid double but too large for a
    // float, so it is not accepted as a number.
    const ExprCase cases[] = {
        {"(2 + 3 * 4)", "", 14},
        {"(-(2))", "", -2},
        {"(1e5)", "", 100000},
        {"($i * 15)", "", 30},
        {"($door.top.y)", "", 2},
        {"(ground($g, 1, 2))", "", 3},
        {"(1 / 0)", "a division by zero", 0},
        {"(1 / 0.0)", "a division by zero", 0},
        {"(1 +)", "( ) is a number: a number, a name or an anchor is missing", 0},
        {"(1 2)", "a ( opened is not closed", 0},
        {"2x", "( ) is a number: something follows its end", 0},
        {"(1 ~ 2)", "\"~\" has no meaning here", 0},
        {"(1.2.3)", "1.2.3 is not a number", 0},
        {"(1e)", "a ( opened is not closed", 0},
        {"($door.top.w)", ".top is a point; its parts are .x .y and .z", 0},
        {"($door.top + 1)", "a point and a number do not add", 0},
        {"($n.top)", "$n is a number and has no .top", 0},
        {"($zz)", "$zz was never set", 0},
        {"(random(0, 1))", "( ) is a number: random takes low, high and seed", 0},
        {"(ground(3, 1, 2))", "( ) is a number: ground takes a terrain, then x and z", 0},
        {"($1)", "a name is $ and a letter, then letters, digits or _", 0},
        {"(\"open)", "a quote opened is not closed", 0},
        {"", "( ) is a number: it is empty", 0},
        {"(3.5e38)", "3.5e38 is not a number", 0},
    };
    for (const ExprCase& c : cases) {
        ExprValue v;
        std::string error;
        bool pending = false;
        EXPECT_EQ(evaluate_expression(c.text, ev, v, error, pending), c.error.empty()) << c.text;
        // Accepted cases must leave the error empty as well, which the empty text in their rows
        // checks.
        EXPECT_EQ(error, c.error) << c.text;
        if (c.error.empty()) {
            EXPECT_DOUBLE_EQ(v.number, c.number) << c.text;
        }
    }
    // Without a limit on nesting, each bracket would cost another level of recursion and 5000 of
    // them could use up the stack.
    std::string deep(5000, '(');
    ExprValue v;
    std::string error;
    bool pending = false;
    EXPECT_FALSE(evaluate_expression(deep + "1", ev, v, error, pending)) << "deep nesting is refused, not recursed";
}

TEST(Expressions, RandomIsStableAndFoldsPointSeeds) {
    const Evaluator ev = scene_evaluator();
    ExprValue a, b, c;
    std::string error;
    bool pending;
    ASSERT_TRUE(evaluate_expression("(random(0, 360, 7))", ev, a, error, pending));
    ASSERT_TRUE(evaluate_expression("(random(0, 360, 7))", ev, b, error, pending));
    // The comparison is exact, not approximate, because the same range and seed must give the same
    // bits on every evaluation. The low end is included and the high end is not.
    EXPECT_EQ(a.number, b.number);
    EXPECT_GE(a.number, 0);
    EXPECT_LT(a.number, 360);
    // A seed may also be a point, which has to be folded into a single seed first.
    ASSERT_TRUE(evaluate_expression("(random(0, 1, $door.top))", ev, c, error, pending));
    // Zero and minus zero are equal but differ in their bits, so a generator seeded from the bits
    // must treat them as one.
    EXPECT_EQ(script_random(0, 1, 0.0), script_random(0, 1, -0.0));
    EXPECT_NE(script_random(0, 1, 1), script_random(0, 1, 2));
}

TEST(Expressions, EvaluatesPoints) {
    const Evaluator ev = scene_evaluator();
    struct Case {
        const char* text;
        bool ok;
        Vec3 p;
    };
    // Points are added part by part: 1 2 3 + 0 0 1 gives 1 2 4, and $a.top, which is 0 2 0, plus 0
    // 1 0 gives 0 3 0. A term needs exactly three numbers or an anchor, so a lone 1 cannot be
    // added, and the text may neither begin nor end with a plus.
    const Case cases[] = {{"1 2 3 + 0 0 1", true, {1, 2, 4}}, {"$a.top + 0 1 0", true, {0, 3, 0}},
                          {"1 2", false, {}},                 {"+ 1 2 3", false, {}},
                          {"$a.top + 1", false, {}},          {"1 2 3 +", false, {}},
                          {"", false, {}},                    {"(1 + 1) (2 * 2) \"x\"", false, {}}};
    for (const Case& c : cases) {
        Vec3 p;
        std::string error;
        bool pending = false;
        EXPECT_EQ(evaluate_point(c.text, ev, p, error, pending), c.ok) << c.text;
        if (c.ok) {
            EXPECT_FLOAT_EQ(p.x, c.p.x);
            EXPECT_FLOAT_EQ(p.y, c.p.y);
            EXPECT_FLOAT_EQ(p.z, c.p.z);
        } else {
            EXPECT_FALSE(error.empty()) << c.text;
        }
    }
}

TEST(Expressions, FormatsScriptNumbers) {
    // Values too small to matter, minus zero and NaN are all written as 0, so a line never carries
    // "-0" or "nan". Very large and very small numbers keep an exponent.
    const std::pair<double, const char*> cases[] = {{1e-13, "0"}, {0.1, "0.1"},        {100, "100"},
                                                    {1e20, "1e+20"}, {2.5e-7, "2.5e-07"}, {-0.0, "0"},
                                                    {std::nan(""), "0"}};
    for (const auto& [x, text] : cases) EXPECT_EQ(format_script_number(x), text) << x;
    double v;
    // Hexadecimal is not a script number. The next two lines probe the upper limit: the largest
    // float is read, and 3.41e38, just above it, is refused although a double could hold it.
    EXPECT_FALSE(parse_script_number("0x10", v));
    EXPECT_TRUE(parse_script_number("3.4028234663852886e38", v));
    EXPECT_FALSE(parse_script_number("3.41e38", v));
}

TEST(LineExpansion, PutsValuesIntoLines) {
    const Evaluator ev = scene_evaluator();
    struct Case {
        const char* text;
        const char* out;
    };
    // A bracket opens an expression only at the start of a word or after a leading minus, so
    // 90-(5) is kept as typed while -(5) becomes -5. A point in braces after run is quoted
    // together with its at= so that it stays a single argument. Quoted text is copied untouched,
    // and .name is no anchor, so only $door in front of it is replaced.
    const Case cases[] = {
        {"turn $door 0 ($i * 15) 0", "turn #7 0 30 0"},
        {"place $door at {$front.top + 0 0 -2}", "place #7 at 0 2 -2"},
        {"run \"shelf\" at={1 2 3}", "run \"shelf\" \"at=1 2 3\""},
        {"run \"shelf\" {1 2 3}", "run \"shelf\" \"1 2 3\""},
        {"turn $door 0 90-(5) 0", "turn #7 0 90-(5) 0"},
        {"turn $door 0 -(5) 0", "turn #7 0 -5 0"},
        {"add model \"kit/$a (b).glb\"", "add model \"kit/$a (b).glb\""},
        {"set $door.name = x", "set #7.name = x"},
        {"x $door.top", "x 0 2 0"},
        {"x $door.top.x", "x 0"},
        {"a = (1 + 1)", "a = 2"},
        {"", ""},
    };
    for (const Case& c : cases) {
        std::string out, error;
        bool pending = false;
        EXPECT_TRUE(expand_line(c.text, ev, out, error, pending)) << c.text << ": " << error;
        EXPECT_EQ(out, c.out) << c.text;
    }
    // The first three are texts that end too early, each with a message for the sign left open;
    // the last two are a malformed name and an unknown one.
    const std::pair<const char*, std::string> faults[] = {
        {"x {1 2 3", "a { opened is not closed"},
        {"x (1 + 2", "a ( opened is not closed"},
        {"x \"open", "a quote is not closed"},
        {"x $9", "a name is $ and a letter, then letters, digits or _"},
        {"x $nobody", "$nobody was never set"},
    };
    for (const auto& [text, message] : faults) {
        std::string out, error;
        bool pending = false;
        EXPECT_FALSE(expand_line(text, ev, out, error, pending)) << text;
        EXPECT_EQ(error, message) << text;
    }
    std::string out, error;
    bool pending = false;
    // Waiting is reported as false with pending set and no error text. A caller that looks only at
    // the return value would take an unfinished job for a fault.
    EXPECT_FALSE(expand_line("turn $job 0 0 0", ev, out, error, pending));
    EXPECT_TRUE(pending);
    EXPECT_TRUE(error.empty());
}

TEST(LineExpansion, CollectsSubstitutesAndComparesValues) {
    // Names inside quotes are not collected, an anchor is cut off its name, and $9 is skipped
    // because a digit cannot begin one.
    EXPECT_EQ(collect_name_refs("turn $a \"$b\" $c.top $9 $_x"), (std::vector<std::string>{"a", "c", "_x"}));
    // The whole name must match, so $index is left alone when i is replaced, and so is the quoted
    // $i.
    EXPECT_EQ(substitute_loop_name("turn $i $index \"$i\"", "i", "3"), "turn 3 $index \"$i\"");
    EXPECT_EQ(normalise_number_words("0.100000001 2 abc 1e3"), "0.1 2 abc 1000");
    // Words are rewritten in place, so the two spaces survive.
    EXPECT_EQ(normalise_number_words("a  b"), "a  b");
    // Two lists of numbers are alike only if they have the same count. Text such as Oak is not
    // measured against the numbers at all.
    EXPECT_FALSE(value_like("1 2 3", "4 5"));
    EXPECT_TRUE(value_like("Oak", "4 5"));
    EXPECT_TRUE(value_like("1 2", "3 4"));
    // Numbers agree within a small tolerance, but words must be identical and the counts equal.
    EXPECT_TRUE(values_agree("1 2 3", "1.0000001 2 3"));
    EXPECT_FALSE(values_agree("Oak", "oak"));
    EXPECT_FALSE(values_agree("1 2", "1 2 3"));
    // A text with an unclosed quote cannot be split into words, so it agrees with nothing, not
    // even itself.
    EXPECT_FALSE(values_agree("\"open", "\"open"));
}

TEST(ScriptErrors, DescribesCodesWithDetails) {
    // The details fill the message in the order they are passed: 2 is the step and 5 the end it
    // misses.
    EXPECT_EQ(describe_script_error("step-way", "2", "5"), "a step of 2 never reaches 5");
    EXPECT_EQ(describe_script_error("point-form"), "{ } is a point: three numbers, or points added and taken away");
    // A code with no message here comes back as it is, so the caller still has something to show.
    EXPECT_EQ(describe_script_error("quote-open"), "quote-open");
    EXPECT_EQ(describe_script_error("unset", "lamp"), "$lamp was never set");
    // The sizes are pinned, so a new row in either table needs its count changed here. The ten
    // forms also enter the line count of the grammar text.
    EXPECT_EQ(script_error_table().size(), 43u);
    EXPECT_EQ(script_form_table().size(), 10u);
}
