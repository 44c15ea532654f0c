/*
 * Checks how scenario text turns into a window size and a list of steps, or into one error with a
 * line and a message. Both tests pass parse_scenario a lookup made by variables, so the values it
 * finds come from the test and not from the machine's environment. The first test reads the fields
 * of the steps from one valid text, and the second compares line and message for one bad text
 * after another. The result is a variant, so a test asserts which alternative it holds before
 * reading it.
 */
#include <gtest/gtest.h>

#include <map>

#include "metrics_run/scenario.h"

namespace tarnwick::app {
namespace {

// The lambda keeps its own copy of the map, so the lookup stays valid after this function returns.
// A missing name gives nullopt, which is distinct from a variable set to an empty text.
VariableLookup variables(std::map<std::string, std::string> values) {
    return [values](const std::string& name) -> std::optional<std::string> {
        const auto found = values.find(name);
        if (found == values.end()) return std::nullopt;
        return found->second;
    };
}

TEST(Scenario, Steps) {
    const std::string text =
        "# a scene\n"
        "window 1920 1080\n"
        "\n"
        "load $TARNWICK_CORPUS/models/box.glb\n"
        "add C:/models/chair.obj 600\n"
        "add C:/models/chair.obj 400\n"
        "orbit 300 1000 # half a turn\n"
        "traced all\n"
        "lights 4093 diagonal\n"
        "rig on\n"
        "time-every-frame\n";
    const auto parsed = parse_scenario(text, variables({{"TARNWICK_CORPUS", "D:\\corpus"}}));
    // The message on the right is evaluated only when the assertion fails, and then the variant
    // does hold the error.
    ASSERT_TRUE(std::holds_alternative<Scenario>(parsed)) << std::get<ScenarioError>(parsed).message;
    const Scenario& s = std::get<Scenario>(parsed);
    EXPECT_EQ(s.width, 1920);
    EXPECT_EQ(s.height, 1080);
    // Eleven lines give eight steps: the comment, the blank line and window, which only sets the
    // size, add none.
    ASSERT_EQ(s.steps.size(), 8u);
    // The variable is replaced by its value and the forward slashes become backslashes.
    EXPECT_EQ(s.steps[0].path, L"D:\\corpus\\models\\box.glb");
    EXPECT_EQ(s.steps[0].line, 4);
    // 600 and 400 come to exactly 1000 objects, the most that is accepted.
    EXPECT_EQ(s.steps[2].first, 400);
    EXPECT_EQ(s.steps[3].kind, StepKind::orbit);
    EXPECT_EQ(s.steps[3].second, 1000);
    EXPECT_EQ(s.steps[4].first, 15);
    EXPECT_EQ(s.steps[5].first, 4093);
    // The optional word diagonal is stored as 1 in second, beside the count in first.
    EXPECT_EQ(s.steps[5].second, 1);
    EXPECT_EQ(s.steps[6].first, 1);
}

TEST(Scenario, Refusals) {
    struct Case {
        std::string text;
        int32_t line;
        std::string message;
    };
    const Case cases[] = {
        {"# nothing\n\n", 0, "the scenario has no steps"},
        {"load a.glb\nwindow 800 600\n", 2, "window must come before every other step"},
        {"window 100 600\n", 1, "window takes a width and a height"},
        {"add a.glb 600\nadd b.glb 500\n", 2, "the adds come to more than 1000 objects"},
        {"add a.glb\n", 1, "add takes a path and a count from 1 to 1000"},
        {"load\n", 1, "load takes a path"},
        {"orbit 300 1000 more\n", 1, "unexpected text after the step"},
        {"orbit-release 300\n", 1, "orbit takes pixels and milliseconds"},
        {"lights 4094\n", 1, "lights takes a count from 0 to 4093"},
        {"lights 4 sideways\n", 1, "lights takes a count and optionally diagonal"},
        {"traced everything\n", 1, "traced takes none, all, ao, key-shadow, specular or transmission"},
        {"jump 3\n", 1, "unknown step jump"},
        {"load $HOME/a.glb\n", 1, "$HOME is not a corpus variable; those are named TARNWICK_..."},
        {"load $TARNWICK_MISSING/a.glb\n", 1, "TARNWICK_MISSING is not set"},
        {"load //server/share/a.glb\n", 1, "a network path is refused"},
        {"load \\??\\C:\\a.glb\n", 1, "an NT object path is refused"},
        {"load C:/mod\xc3\xa8le.glb\n", 1, "a scenario path must be ASCII"},
    };
    for (const Case& c : cases) {
        // The lookup knows no variables, yet $HOME and $TARNWICK_MISSING fail differently: the
        // first for its name, the second for having no value.
        const auto parsed = parse_scenario(c.text, variables({}));
        ASSERT_TRUE(std::holds_alternative<ScenarioError>(parsed)) << c.text;
        EXPECT_EQ(std::get<ScenarioError>(parsed).line, c.line) << c.text;
        EXPECT_EQ(std::get<ScenarioError>(parsed).message, c.message) << c.text;
    }
    std::string many;
    for (int i = 0; i < 257; ++i) many += "wait-frame\n";
    const auto parsed = parse_scenario(many, variables({}));
    ASSERT_TRUE(std::holds_alternative<ScenarioError>(parsed));
    EXPECT_EQ(std::get<ScenarioError>(parsed).message, "more than 256 steps");
    EXPECT_EQ(std::get<ScenarioError>(parsed).line, 257);
}

}  // namespace
}  // namespace tarnwick::app
