// The window's small texts: template call lines, choice keys, the dropped
// features' names, thousands separators and the slow-model warning.
#include <gtest/gtest.h>

#include "viewer_window/state/small_texts.h"

namespace tarnwick::dopus {
namespace {

// A call needs an opening bracket or brace outside quotes. An equals sign before it makes the line
// an assignment, but one inside the brackets, as in speed=2, does not. In the row with the
// backslash, the escaped quote leaves the string open, so its bracket is still quoted text.
TEST(SmallTexts, TemplateCallLines) {
    const struct {
        const char* line;
        bool call;
    } cases[] = {
        {"f(1)", true},
        {"orbit {", true},
        {"turn table(speed=2)", true},
        {"x = f(1)", false},
        {"x=f(1)", false},
        {"scene.variant = (\"b\")", false},
        {"env.id(3)", false},
        {"say \"(not a call)\"", false},
        {"say \"a\" (b)", true},
        {"say \"a\\\" (b\"", false},
        {"orbit 30", false},
        {"", false},
    };
    for (const auto& c : cases) EXPECT_EQ(is_template_call_line(c.line), c.call) << c.line;
}

TEST(SmallTexts, ChoiceKeysFeaturesAndThousands) {
    // Keys match whole and by case: a prefix such as "env", a longer path or "env.ID" is refused.
    for (const char* key : {"env.id", "floor.material", "floor.user_hash", "scene.variant", "scene.display_mode"})
        EXPECT_TRUE(is_choice_key(key)) << key;
    for (const char* key : {"env.ID", "env", "floor.material.x", ""}) EXPECT_FALSE(is_choice_key(key)) << key;

    EXPECT_EQ(dropped_features_text(0), "");
    // Bits 1, 2 and 32 have no text of their own, so a mask of them alone reads as empty.
    EXPECT_EQ(dropped_features_text(1 | 2 | 32), "");
    EXPECT_EQ(dropped_features_text(8), "depth of field and soft shadows");
    EXPECT_EQ(dropped_features_text(4 | 16), "haze, global illumination");
    // Names follow the order of their bits, joined by commas. The "and" belongs to the text of bit
    // 8 and is not a joiner before the last name.
    EXPECT_EQ(dropped_features_text(4 | 8 | 16), "haze, depth of field and soft shadows, global illumination");

    // Groups of three count from the right, so the first may be shorter: 1234567 gives 1,234,567.
    // The last row is the largest 64-bit value, which a signed conversion would turn into -1.
    const struct {
        uint64_t n;
        const char* text;
    } numbers[] = {{0, "0"}, {999, "999"}, {1000, "1,000"}, {1234567, "1,234,567"}, {100000, "100,000"},
                   {18446744073709551615ull, "18,446,744,073,709,551,615"}};
    for (const auto& c : numbers) EXPECT_EQ(thousands_text(c.n), c.text) << c.n;
}

// The slow-model warning starts at 9,548,023 whole triangles.
TEST(SmallTexts, TheSlowModelWarningStartsAtItsTriangleCount) {
    // Three indices make a triangle and a remainder is dropped: 28644068 holds 9,548,022 whole
    // ones and returns the bare name, while one index more completes the 9,548,023rd and adds the
    // warning.
    const struct {
        uint64_t indices;
        const wchar_t* line;
    } cases[] = {
        {0, L"spider.stl"},
        {28644068, L"spider.stl"},
        {28644069, L"spider.stl 9,548,023 triangles: this model will be slow to turn."},
        {30000000, L"spider.stl 10,000,000 triangles: this model will be slow to turn."},
    };
    for (const auto& c : cases) EXPECT_EQ(slow_model_warning(c.indices, L"spider.stl"), c.line) << c.indices;
}

}  // namespace
}  // namespace tarnwick::dopus
