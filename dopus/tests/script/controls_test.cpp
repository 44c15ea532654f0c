// Card control values by kind, control paths and the lookup of the one
// control a path names.
#include <gtest/gtest.h>

#include "tarnwick/script/controls.h"

using namespace tarnwick::script;

namespace {

// Everything the tests don't pass in stays at the ControlDesc defaults, and the page is lighting
// unless a test changes it afterwards.
ControlDesc control(ControlKind kind, std::string label, float low = 0, float high = 1) {
    ControlDesc c;
    c.page = "lighting";
    c.page_title = "Lighting";
    c.label = std::move(label);
    c.kind = kind;
    c.low = low;
    c.high = high;
    return c;
}

// For a refused case the value is not compared, so the 0 in those rows says nothing about what the
// check leaves behind.
struct ValueCase {
    ControlDesc control;
    const char* text;
    std::string refusal;  // empty: accepted
    float value;
};

}  // namespace

// One check serves the kinds that take a value. It returns the refusal as text, with an empty
// string for accepted, and writes the parsed value through its reference.
TEST(ControlValues, ChecksValuesByKind) {
    ControlDesc stepper = control(ControlKind::stepper, "Quality", 1, 8);
    ControlDesc named = control(ControlKind::stepper, "Edge", 0, 2);
    named.names = {"Endless", "Wall", "Open"};
    ControlDesc choice = control(ControlKind::choice, "Detail");
    choice.names = {"Low", "High"};
    const ControlDesc slider = control(ControlKind::slider, "Softness");
    const ControlDesc toggle = control(ControlKind::toggle, "Shadow");
    // Sliders forgive a tiny overshoot and clamp it: 1.000005 on 0 to 1 gives exactly the end of
    // the range, while 1.1 is refused. The same holds for a range of no width, where 0.000009
    // becomes 0. Named steppers and choices take an entry's name in any case or its index, so
    // "wall" and "1" both give 1, but 2 is past the end of a list of two.
    const ValueCase cases[] = {
        {toggle, "On", "", 1},
        {toggle, "TRUE", "", 1},
        {toggle, " 1 ", "", 1},
        {toggle, "Off", "", 0},
        {toggle, "false", "", 0},
        {toggle, "yes", "Shadow takes 0 or 1", 0},
        {slider, "1.000005", "", 1},
        {slider, "1.1", "Softness takes 0 to 1", 0},
        {slider, "abc", "Softness takes a number, 0 to 1", 0},
        {control(ControlKind::slider, "Zero", 0, 0), "0.000009", "", 0},
        {stepper, "2.5", "Quality takes a whole number, 1 to 8", 0},
        {stepper, "3", "", 3},
        {named, "wall", "", 1},
        {choice, "high", "", 1},
        {choice, "1", "", 1},
        {choice, "2", "Detail takes one of: Low, High", 0},
        {choice, "-1", "Detail takes one of: Low, High", 0},
        {choice, "0.5", "Detail takes one of: Low, High", 0},
        {control(ControlKind::button, "Reset"), "1", "Reset is pressed rather than set", 0},
    };
    for (const ValueCase& c : cases) {
        // The start value of -99 is no expected result, so an accepted case that never writes its
        // value fails the comparison below.
        float value = -99, rgb[3];
        EXPECT_EQ(check_control_value(c.control, c.text, value, rgb), c.refusal) << c.control.label << " " << c.text;
        if (c.refusal.empty()) {
            EXPECT_FLOAT_EQ(value, c.value) << c.text;
        }
    }
    const ControlDesc colour = control(ControlKind::colour, "Tint");
    float v, rgb[3];
    EXPECT_EQ(check_control_value(colour, "1 0.5 0", v, rgb), "");
    EXPECT_FLOAT_EQ(rgb[1], 0.5f);
    // One channel too few, one below zero and one too many all get the same message. There is no
    // upper bound in that message, since the channels are linear.
    for (const char* bad : {"1 0.5", "1 -0.1 0", "1 0.5 0 1"})
        EXPECT_EQ(check_control_value(colour, bad, v, rgb), "Tint takes three linear channels, r g b, none below 0");
}

TEST(ControlValues, TellsWhyAControlCannotBeUsedAndListsIt) {
    ControlDesc c = control(ControlKind::slider, "Softness");
    c.visible = false;
    c.enabled = false;
    // With both flags off, the hidden reason wins over the disabled one; only after visible is set
    // again does the second reason show.
    EXPECT_EQ(control_unavailable_reason(c), "Softness is hidden for this file");
    c.visible = true;
    EXPECT_EQ(control_unavailable_reason(c), "Softness is disabled");
    c.enabled = true;
    EXPECT_EQ(control_unavailable_reason(c), "");

    ControlDesc a = control(ControlKind::slider, "Softness");
    a.section = "Key";
    a.value = 0.4f;
    // The copy differs from the first only in its section, which makes the label ambiguous on the
    // page.
    ControlDesc b = a;
    b.section = "Fill";
    // Because two controls on this page are called Softness, the written path has to carry the
    // section. Reset is unique and has no range, so its line ends after the kind.
    const std::vector<ControlDesc> page = {a, b, control(ControlKind::button, "Reset")};
    EXPECT_EQ(control_line(page, page[0]), "lighting.Key.Softness slider 0.4 0..1");
    EXPECT_EQ(control_line(page, page[2]), "lighting.Reset button");
    // With no second Softness in the list, the section is left out of the path although the
    // control still has one.
    const std::vector<ControlDesc> alone = {a};
    EXPECT_EQ(control_path_of(alone, alone[0]), "lighting.Softness");
}

TEST(ControlValues, ResolvesNamedValues) {
    NamedChoices modes;
    // The list position becomes the value, as text, so an entry's name and its number must resolve
    // to the same string.
    for (size_t i = 0; i < display_modes().size(); ++i) {
        modes.names.emplace_back(display_modes()[i]);
        modes.values.push_back(std::to_string(i));
    }
    std::string value, error;
    // Names are compared loosely, so "normal map" and "Normal-Map" both find entry 8. A number is
    // taken as a value of the list, with spaces around it ignored.
    EXPECT_TRUE(resolve_named_value("scene.display_mode", modes, "normal map", value, error));
    EXPECT_EQ(value, "8");
    EXPECT_TRUE(resolve_named_value("scene.display_mode", modes, "Normal-Map", value, error));
    EXPECT_EQ(value, "8");
    EXPECT_TRUE(resolve_named_value("scene.display_mode", modes, " 8 ", value, error));
    EXPECT_EQ(value, "8");
    // A number that is no value of the list is no entry either.
    EXPECT_FALSE(resolve_named_value("scene.display_mode", modes, "24", value, error));
    // The message names the first eight entries and counts the others: 8 and 16 more make 24
    // modes, numbered 0 to 23, so 24 is the first number past the end. Adding a mode changes this
    // text and the number that is out of range.
    EXPECT_EQ(error, "scene.display_mode has no entry numbered 24; it takes shaded, wireframe, normals, uv, albedo, "
                     "depth, geometric normals, tangents and 16 more");
    EXPECT_FALSE(resolve_named_value("scene.display_mode", modes, "x ray", value, error));
    EXPECT_EQ(error, "scene.display_mode has no entry called x ray; it takes shaded, wireframe, normals, uv, albedo, "
                     "depth, geometric normals, tangents and 16 more");
    // An empty list needs its own wording, as there is nothing to offer in place of the refused
    // name.
    EXPECT_FALSE(resolve_named_value("env.id", NamedChoices{}, "studio", value, error));
    EXPECT_EQ(error, "env.id has no entry called studio; it has none");
}

TEST(ControlPaths, ReadsPathsOfTwoOrThreeSegments) {
    struct Case {
        const char* text;
        std::string error;  // empty: read
        ControlPath path;
    };
    const std::string path_error = "a control is named <page>.<words> or <page>.<section>.<words>";
    // A quoted segment may hold dots, so "Web still 2.1" stays one section. Quotes must enclose
    // the whole segment, which rules out Ke"y" and text after a closing quote, and an empty
    // segment is refused whether quoted or not. An unclosed quote is reported as such and not as a
    // wrong path.
    const Case cases[] = {
        {"lighting.Softness", "", {"lighting", "", "Softness"}},
        {"lighting . Key . Softness", "", {"lighting", "Key", "Softness"}},
        {R"(shots."Web still 2.1".Width)", "", {"shots", "Web still 2.1", "Width"}},
        {"lighting", path_error, {}},
        {"a.b.c.d", path_error, {}},
        {"lighting..Softness", path_error, {}},
        {R"(lighting."".x)", path_error, {}},
        {R"(lighting."Key" light.x)", path_error, {}},
        {R"(lighting."Key)", "a quote is not closed", {}},
        {R"(lighting.Ke"y".x)", path_error, {}},
    };
    for (const Case& c : cases) {
        ControlPath p;
        std::string error;
        EXPECT_EQ(parse_control_path(c.text, p, error), c.error.empty()) << c.text;
        EXPECT_EQ(error, c.error) << c.text;
        if (c.error.empty()) {
            EXPECT_EQ(p.page, c.path.page);
            EXPECT_EQ(p.section, c.path.section);
            EXPECT_EQ(p.words, c.path.words);
        }
    }
}

TEST(ControlPaths, ComparesLabelsLoosely) {
    // Case, outer spaces and the kind or number of separators between words don't count: a space,
    // a hyphen and two underscores all match one space. A dot is no such separator, as it divides
    // path segments.
    for (const char* same : {"Key Light", "key-light", "KEY__LIGHT", "  key light "}) EXPECT_TRUE(words_match(same, "key light"));
    EXPECT_FALSE(words_match("key.light", "Key Light"));
    // These are the UTF-8 bytes of a small and a capital e with an acute accent. They don't match,
    // so case is folded for ASCII letters only.
    EXPECT_FALSE(words_match("K\xC3\xA9y", "K\xC3\x89Y"));
}

TEST(ControlPaths, ResolvesTheOneControlOrSaysWhy) {
    ControlDesc top = control(ControlKind::slider, "Size");
    top.page = "capture";
    top.page_title = "Capture";
    ControlDesc shadow = top;
    shadow.section = "Shadow";
    ControlDesc reset = control(ControlKind::button, "Reset");
    ControlDesc field = control(ControlKind::field, "Name");
    ControlDesc soft[3];
    const char* sections[] = {"Key", "Fill", "Rim"};
    for (int i = 0; i < 3; ++i) {
        soft[i] = control(ControlKind::slider, "Softness");
        soft[i].section = sections[i];
    }
    // The expected indices below are positions in this list, so a control inserted anywhere but at
    // the end shifts them.
    const std::vector<ControlDesc> all = {top, shadow, reset, field, soft[0], soft[1], soft[2]};
    struct Case {
        const char* path;
        bool press;
        int32_t index;
        std::string error;
    };
    // A path without a section prefers a control that has none: capture.Size picks index 0
    // although Shadow also has a Size. When only sectioned controls share the label, as with the
    // three called Softness, the path is refused and the sections are listed. The press flag must
    // suit the kind, and a field suits neither.
    const Case cases[] = {
        {"capture.Size", false, 0, ""},
        {"Capture.Shadow.size", false, 1, ""},
        {"lighting.Reset", true, 2, ""},
        {"lighting.Reset", false, -1, "Reset is a button, which is pressed rather than set"},
        {"lighting.Key.Softness", true, -1, "Softness is a slider, which is set rather than pressed"},
        {"lighting.Name", false, -1, "Name is a field, typed into rather than set or pressed"},
        {"nowhere.Size", false, -1, "no page is called nowhere; list controls names them"},
        {"lighting.Key.Softnes", false, -1, "no control on lighting is called Softnes in Key"},
        {"lighting.Softness", false, -1,
         "3 controls on lighting are called Softness: in Key, Fill, Rim; name the section as "
         "lighting.<section>.Softness"},
        {"lighting.fill.softness", false, 5, ""},
    };
    for (const Case& c : cases) {
        ControlPath p;
        std::string error;
        ASSERT_TRUE(parse_control_path(c.path, p, error)) << c.path;
        EXPECT_EQ(resolve_control(all, p, c.press, error), c.index) << c.path;
        if (c.index < 0) {
            EXPECT_EQ(error, c.error) << c.path;
        }
    }
    // Of several, the one that can be used now.
    std::vector<ControlDesc> usable = {soft[0], soft[1]};
    // With Key disabled, Fill is the only one left to use, so the same short path that was
    // ambiguous above now resolves to index 1.
    usable[0].enabled = false;
    ControlPath p;
    std::string error;
    ASSERT_TRUE(parse_control_path("lighting.Softness", p, error));
    EXPECT_EQ(resolve_control(usable, p, false, error), 1);
}
