// Key targets in words: names parsed into targets with the help texts of
// wrong names, and channels named back.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "tarnwick/anim/anim_document.h"
#include "viewer_window/anim/key_targets.h"
#include "viewer_window/state/viewer_state.h"
#include "viewer_window/support/test_scenes.h"
#include "viewer_window/support/viewer_test_window.h"

namespace {

using namespace tarnwick;
using namespace tarnwick::dopus;
using tarnwick::dopus::testing::make_viewer_window;
using tarnwick::dopus::testing::rigged_tetrahedron;

// Cuts the line at single spaces. Two spaces in a row would give an empty word, a trailing space
// gives none, and an empty line gives an empty list. Quotes have no meaning here, so names in the
// rows below must be one word.
std::vector<std::string> split(const std::string& line) {
    std::vector<std::string> words;
    size_t at = 0;
    while (at < line.size()) {
        const size_t space = line.find(' ', at);
        // On the last word space is npos; the huge count that results is clamped by substr to the
        // rest of the line.
        words.push_back(line.substr(at, space - at));
        if (space == std::string::npos) break;
        at = space + 1;
    }
    return words;
}

TEST(KeyTargets, NamesParseIntoTargetsOrTheirHelpText) {
    HWND w = make_viewer_window(0, 200, 150, false);
    ASSERT_NE(w, nullptr);
    ViewerState& s = *viewer_state_of(w);
    // The rows rely on this scene having a bone "tip" at index 1 and none at index 9.
    s.scene = rigged_tetrahedron();
    s.content_kind = ContentKind::model;
    AnimCamera front;
    // The only camera the test adds, expected at index 0, so "key camera Front lens" must give
    // target 0.
    front.name = "Front";
    s.animation.cameras.push_back(front);

    struct Case {
        const char* line;
        bool ok;
        // Words consumed, counting the leading "key": 2 for "key light.2.on", 4 for "key bone tip
        // rx".
        int32_t used;
        uint8_t kind;
        // Rig light channels are 0x100000 + 16 * light + field, so light.2.on is 0x100000 + 32 and
        // light.0.azimuth is 0x100000 + 1. Bones and cameras give their index, and the cut gives
        // -1.
        int32_t target;
        uint8_t property;
        // The on switch and the cut expect 0, the continuous values 2.
        uint8_t interpolation;
        const char* error;
    };
    const Case cases[] = {
        {"key light.2.on", true, 2, 3, 0x100000 + 32, 15, 0, ""},
        {"key light.0.azimuth", true, 2, 3, 0x100000 + 1, 15, 2, ""},
        {"key light.3.on", false, 0, 0, 0, 0, 0, "the rig's lights are light.0 to light.2"},
        {"key light.x.on", false, 0, 0, 0, 0, 0, "the rig's lights are light.0 to light.2"},
        {"key light.1", false, 0, 0, 0, 0, 0,
         "a rig light keys on, azimuth, elevation, distance, intensity, size, red, green or blue"},
        {"key bone tip rx", true, 4, 0, 1, 3, 2, ""},
        {"key bone tip sx", false, 0, 0, 0, 0, 0, "a bone keys rx ry rz (degrees, over what plays under it) or tx ty tz"},
        {"key bone tip", false, 0, 0, 0, 0, 0, "key bone <name> rx|ry|rz|tx|ty|tz ..."},
        {"key camera Front lens", true, 4, 2, 0, 13, 2, ""},
        {"key camera Front rx", false, 0, 0, 0, 0, 0, "a camera keys tx ty tz (its eye), ax ay az (its aim) or lens"},
        {"key cut", true, 2, 2, -1, 14, 0, ""},
        {"key control", false, 0, 0, 0, 0, 0, "key control <page>.<words> ..."},
        {"key", false, 0, 0, 0, 0, 0, "key names light.<n>.<field>, a node and its channel, bone, camera or control"},
    };
    for (const Case& c : cases) {
        const std::vector<std::string> words = split(c.line);
        KeyTarget t;
        // Starts at a value no row expects, so a successful parse that leaves it unset fails the
        // check.
        int32_t used = -1;
        std::string error;
        const bool ok = parse_key_target(s, words, used, t, error);
        ASSERT_EQ(ok, c.ok) << c.line << ": " << error;
        if (!ok) {
            EXPECT_EQ(error, c.error) << c.line;
            // A refused line is checked by its text alone; the zeros in its row are fillers that
            // are not compared.
            continue;
        }
        EXPECT_EQ(used, c.used) << c.line;
        EXPECT_EQ(t.kind, c.kind) << c.line;
        EXPECT_EQ(t.target, c.target) << c.line;
        EXPECT_EQ(t.property, c.property) << c.line;
        EXPECT_EQ(t.interpolation, c.interpolation) << c.line;
    }

    // Channels named back.
    struct Named {
        uint8_t kind;
        int32_t target;
        uint8_t property;
        const char* name;
    };
    // Targets that resolve to nothing give an empty name: bone 9, camera 4, and light slot 3, one
    // past the last rig light. In the last row 7 * 16 + 4 splits into id 7 and field 4, hence "#7
    // cone".
    const Named named[] = {
        {0, 1, kPropRx, "bone \"tip\" rx"}, {0, 9, kPropRx, ""},
        {2, -1, kPropCam, "cut"},            {2, 0, kPropLens, "camera \"Front\" lens"},
        {2, 4, kPropLens, ""},               {3, 0x100000 + 32, kPropValue, "light.2.on"},
        {3, 0x100000 + 3 * 16, kPropValue, ""},
        {3, 0x200000 + 7 * 16 + 4, kPropValue, "#7 cone"},
    };
    for (const Named& n : named) {
        Curve c = make_curve(n.kind, n.target, n.property);
        EXPECT_EQ(describe_key_target(s, c, {}), n.name) << int(n.kind) << " " << n.target;
    }
    // The id ties this entry to the curve's target, 377. Only the section holds a space, so only
    // it is quoted in the name.
    ControlEntry exposure;
    exposure.card_key = "look";
    exposure.section = u"Tone map";
    exposure.name = u"Exposure";
    exposure.id = 377;
    const ControlEntry controls[] = {exposure};
    EXPECT_EQ(describe_key_target(s, make_curve(kTargetControl, 377, kPropValue), controls),
              "control look.\"Tone map\".Exposure");
    // An empty string comes back empty, not as a pair of quotes.
    EXPECT_EQ(quote_if_spaced(""), "");
    EXPECT_EQ(quote_if_spaced("Key light"), "\"Key light\"");
    DestroyWindow(w);
}

}  // namespace
