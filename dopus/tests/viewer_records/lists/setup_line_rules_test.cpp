#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "tarnwick/scene_state/scene_state_lists.h"
#include "tarnwick/script/controls.h"
#include "tarnwick/script/edit_line.h"
#include "tarnwick/viewer_records/lists/setup_line_rules.h"

using namespace tarnwick::dopus;

namespace {

bool has_key(const SceneLines& lines, std::string_view key) { return find_value(lines, key).has_value(); }

bool any_key_starts(const SceneLines& lines, std::string_view prefix) {
    return std::any_of(lines.begin(), lines.end(), [prefix](const SceneLine& l) { return l.key.starts_with(prefix); });
}

SceneState composed_setup() {
    SceneState s;
    s.model = "C:/m/chair.glb";
    s.sources.push_back({"C:/m/chair.glb", 100, 7});
    SceneObjectEntry object;
    object.src = 0;
    object.name = "chair";
    s.objects.push_back(object);
    s.shadowed_lights = 3;
    s.rig_lights = true;
    s.exposure_ev = 1.5f;
    s.light_members.push_back({2, "lamp", 0, false, std::nullopt});
    return s;
}

}  // namespace

TEST(SetupLineFilters, WhichKeysEachFilterRemoves) {
    struct Case {
        const char* key;
        bool composition, model, light_rig, reset_plain, reset_camera_floor;
    };
    const Case cases[] = {
        {"src.count", true, false, false, true, true},
        {"src.0.path", true, false, false, true, true},
        {"obj.count", true, false, false, true, true},
        {"obj.3.name", true, false, false, true, true},
        {"obj", false, false, false, false, false},        // a prefix needs its dot
        {"src", false, false, false, false, false},
        {"Obj.count", false, false, false, false, false},  // case counts
        {"scene.model", false, true, false, true, true},
        {"scene.model.x", false, false, false, false, false},
        {"scene.variant", false, false, false, false, false},
        {"lights.shadowed", false, false, true, false, false},
        {"lights.contact", false, false, true, false, false},
        {"lights.soft_moving", false, false, true, false, false},
        {"lights.rig", false, false, true, false, false},
        {"lights.file", false, false, true, false, false},
        {"lights.glowing", false, false, true, false, false},
        {"lights.member.count", false, false, false, false, false},
        {"lights.rigs", false, false, false, false, false},
        {"edit.translation_x", false, false, false, true, true},
        {"edit.", false, false, false, true, true},
        {"cam.azimuth", false, false, false, false, true},
        {"cam.", false, false, false, false, true},
        {"camera.x", false, false, false, false, false},
        {"floor.on", false, false, false, false, true},
        {"floor.grid", false, false, false, false, true},
        {"floor.height", false, false, false, false, false},
        {"floor.material", false, false, false, false, false},
        {"tone.gamma", false, false, false, false, false},
        {"spin.rate", false, false, false, true, true},
        {"record.format", false, false, false, true, true},
        {"capture.scale", false, false, false, true, true},
        {"sprite.cell", false, false, false, true, true},
        {"spinner", false, false, false, false, false},
    };
    for (const Case& c : cases) {
        const SceneLine line{c.key, "1"};
        EXPECT_EQ(drop_composition_keys(line), c.composition) << c.key;
        EXPECT_EQ(drop_model_key(line), c.model) << c.key;
        EXPECT_EQ(drop_light_rig_keys(line), c.light_rig) << c.key;
        EXPECT_EQ(drop_reset_keys(line, false), c.reset_plain) << c.key;
        EXPECT_EQ(drop_reset_keys(line, true), c.reset_camera_floor) << c.key;
    }
}

TEST(SetupLineFilters, FiltersKeepTheOrderOfWhatStays) {
    SceneLines lines = {{"a", "1"}, {"src.0.path", "x"}, {"b", "2"}, {"obj.count", "1"}, {"c", "3"}, {"obj.0.id", "4"}};
    std::erase_if(lines, drop_composition_keys);
    ASSERT_EQ(lines.size(), 3u);
    EXPECT_EQ(lines[0].key, "a");
    EXPECT_EQ(lines[1].key, "b");
    EXPECT_EQ(lines[2].key, "c");
}

TEST(ControlWords, WordsMatchAndReadOnlyReasons) {
    const struct {
        const char* a;
        const char* b;
        bool match;
    } cases[] = {
        {"Studio Turn", "studio turn", true},
        {"studio  turn", "studio_turn", true},
        {"studio-_ \tturn", "studio turn", true},
        {"  studio turn--", "studio turn", true},
        {"studio.turn", "studio turn", false},
        {"studioturn", "studio turn", false},
        {"", "  _- ", true},
        {"\xc3\x89tude", "\xc3\xa9tude", false},  // only A-Z fold
    };
    for (const auto& c : cases) EXPECT_EQ(tarnwick::script::words_match(c.a, c.b), c.match) << c.a << " / " << c.b;

    EXPECT_EQ(tarnwick::script::read_only_key_reason("scene.model"), "the open file is changed with open, not set");
    EXPECT_EQ(tarnwick::script::read_only_key_reason("src.2.path"), "the composition is edited through its nodes");
    EXPECT_EQ(tarnwick::script::read_only_key_reason("obj.count"), "the composition is edited through its nodes");
    EXPECT_FALSE(tarnwick::script::read_only_key_reason("obj.0.name"));
    EXPECT_FALSE(tarnwick::script::read_only_key_reason("tone.gamma"));
}

TEST(SetupLines, CurrentSetupKeepsEverythingButTheComposition) {
    const SceneState s = composed_setup();
    const SceneLines all = write_scene_state(s);
    const SceneLines current = current_setup_lines(s);
    EXPECT_TRUE(has_key(current, "scene.model"));
    EXPECT_TRUE(has_key(current, "lights.shadowed"));
    EXPECT_TRUE(has_key(current, "lights.rig"));
    EXPECT_FALSE(any_key_starts(current, "src."));
    EXPECT_FALSE(any_key_starts(current, "obj."));
    EXPECT_TRUE(any_key_starts(all, "obj."));
    // Line for line the whole state's lines without the composition's, in
    // their order (the object lines are never written for it).
    SceneLines expected = all;
    std::erase_if(expected, drop_composition_keys);
    EXPECT_TRUE(same_setup_lines(current, expected));
    EXPECT_EQ(current.size(), expected.size());
}

TEST(SceneMemory, NeverKeepsTheModelOrTheLightRigKeys) {
    const SceneState s = composed_setup();
    const SceneLines kept = scene_memory_lines(s);
    EXPECT_FALSE(has_key(kept, "scene.model"));
    for (const char* key : {"lights.shadowed", "lights.contact", "lights.soft_moving", "lights.rig", "lights.file",
                            "lights.glowing"})
        EXPECT_FALSE(has_key(kept, key)) << key;
    EXPECT_EQ(find_value(kept, "tone.exposure_ev"), "1.5");
    EXPECT_TRUE(any_key_starts(kept, "obj."));  // the composition is part of the memory
}

TEST(SceneMemory, RestoreAppliesAllButTheLightRigKeys) {
    SceneState stored_from;
    stored_from.exposure_ev = 2.0f;
    stored_from.gamma = 1.8f;
    SceneLines stored = write_scene_state(stored_from);
    // A memory written before the light-rig keys were left out.
    stored.push_back({"lights.shadowed", "2"});
    stored.push_back({"lights.glowing", "1"});

    SceneState current;
    current.shadowed_lights = 5;
    const SceneMemoryRestore r = restore_scene_memory(stored, current, true);
    EXPECT_EQ(r.setup.exposure_ev, 2.0f);
    EXPECT_EQ(r.setup.gamma, 1.8f);
    EXPECT_EQ(r.setup.shadowed_lights, 5u);  // the window's own rig values stay
    EXPECT_FALSE(r.setup.glowing_lights.has_value());
    // The stored lines had one lights.shadowed from the state and two added.
    const size_t rig_lines = size_t(std::count_if(stored.begin(), stored.end(), drop_light_rig_keys));
    EXPECT_EQ(r.applied_lines, stored.size() - rig_lines);
    EXPECT_TRUE(same_setup_lines(r.written, scene_memory_lines(r.setup)));

    // Nothing stored, or per-file records off: nothing applied or written.
    for (const auto& [lines, may_keep] : {std::pair{SceneLines{}, true}, std::pair{stored, false}}) {
        const SceneMemoryRestore none = restore_scene_memory(lines, current, may_keep);
        EXPECT_TRUE(none.written.empty());
        EXPECT_EQ(none.applied_lines, 0u);
        EXPECT_EQ(none.setup.exposure_ev, current.exposure_ev);
    }
}

TEST(SceneMemory, SameLinesComparesKeysAndValuesInPlace) {
    const SceneLines a = {{"x", "1"}, {"y", "2"}};
    EXPECT_TRUE(same_setup_lines(a, a));
    EXPECT_FALSE(same_setup_lines(a, {{"y", "2"}, {"x", "1"}}));
    EXPECT_FALSE(same_setup_lines(a, {{"x", "1"}, {"y", "3"}}));
    EXPECT_FALSE(same_setup_lines(a, {{"x", "1"}}));
    EXPECT_TRUE(same_setup_lines({}, {}));
}

TEST(SetupLines, ResetSetupFromTheDefaultState) {
    const SceneLines plain = reset_setup_lines(false);
    const SceneLines camera_and_floor = reset_setup_lines(true);
    EXPECT_TRUE(has_key(plain, "cam.azimuth"));
    EXPECT_TRUE(has_key(plain, "floor.on"));
    EXPECT_FALSE(has_key(plain, "scene.model"));
    EXPECT_FALSE(any_key_starts(plain, "edit."));
    EXPECT_FALSE(any_key_starts(camera_and_floor, "cam."));
    EXPECT_FALSE(has_key(camera_and_floor, "floor.on"));
    EXPECT_FALSE(has_key(camera_and_floor, "floor.grid"));
    EXPECT_TRUE(has_key(camera_and_floor, "floor.height"));
    EXPECT_TRUE(has_key(camera_and_floor, "tone.gamma"));
}
