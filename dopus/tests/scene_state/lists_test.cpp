#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "tarnwick/base/log.h"
#include "tarnwick/composition/presets/preset_records.h"
#include "tarnwick/scene_state/scene_state_lists.h"

using namespace tarnwick;
using namespace tarnwick::dopus;

namespace {

SceneLines lines_of(std::initializer_list<std::pair<const char*, const char*>> pairs) {
    SceneLines out;
    for (const auto& [k, v] : pairs) out.push_back({k, v});
    return out;
}

LightMember member(uint32_t source, std::string name, int32_t index, std::optional<bool> enabled,
                   std::optional<bool> casts = std::nullopt) {
    LightMember m;
    m.source = source;
    m.name = std::move(name);
    m.index = index;
    m.enabled = enabled;
    m.casts = casts;
    return m;
}

bool same_member(const LightMember& a, const LightMember& b) {
    return a.source == b.source && a.name == b.name && a.index == b.index && a.enabled == b.enabled &&
           a.casts == b.casts;
}

bool same_object(const SceneObjectEntry& a, const SceneObjectEntry& b) {
    return a.parent == b.parent && a.src == b.src && a.id == b.id && a.name == b.name && a.piece == b.piece &&
           a.piece_index == b.piece_index && std::memcmp(a.translation, b.translation, sizeof a.translation) == 0 &&
           std::memcmp(a.rotation, b.rotation, sizeof a.rotation) == 0 &&
           std::memcmp(a.scale, b.scale, sizeof a.scale) == 0 && a.has_origin == b.has_origin &&
           std::memcmp(a.origin, b.origin, sizeof a.origin) == 0 && a.hidden == b.hidden &&
           a.carried_bone == b.carried_bone && std::memcmp(a.base, b.base, sizeof a.base) == 0 &&
           a.texture_override == b.texture_override && a.texture_max == b.texture_max &&
           a.texture_min == b.texture_min && a.light == b.light && a.terrain == b.terrain && a.scatter == b.scatter;
}

const SceneLine* find_line(const SceneLines& lines, std::string_view key) {
    for (const SceneLine& l : lines)
        if (l.key == key) return &l;
    return nullptr;
}

// The "scene: " lines logged since the last take (the sink stays installed).
struct SceneWarnings : LogSink {
    std::vector<std::string> texts;
    void write(const LogRecord& r) override {
        if (r.text.rfind("scene: ", 0) == 0) texts.push_back(r.text);
    }
    static SceneWarnings& get() {
        static SceneWarnings* sink = [] {
            auto owned = std::make_unique<SceneWarnings>();
            SceneWarnings* raw = owned.get();
            add_log_sink(std::move(owned));
            return raw;
        }();
        return *sink;
    }
    static std::vector<std::string> take() { return std::exchange(get().texts, {}); }
};

}  // namespace

TEST(SceneStateLists, IndexedKeys) {
    struct Case {
        const char* key;
        bool ok;
        size_t index;
        const char* field;
    } cases[] = {
        {"obj.7.name", true, 7, "name"},   {"obj.07.name", true, 7, "name"}, {"obj.4096.x", true, 4096, "x"},
        {"obj.4097.x", false, 0, ""},      {"obj.3name", false, 0, ""},      {"obj..name", false, 0, ""},
        {"obj.5000.name", false, 0, ""},   {"obj.", false, 0, ""},           {"obj.3", false, 0, ""},
        {"obj.3.", true, 3, ""},           {"obj.3.a.b", true, 3, "a.b"},    {"obj.-1.name", false, 0, ""},
        {"obx.1.name", false, 0, ""},      {"obj.00000000000000000001.t", true, 1, "t"},
    };
    for (const Case& c : cases) {
        const std::optional<IndexedKey> k = parse_indexed_key(c.key, "obj.");
        ASSERT_EQ(k.has_value(), c.ok) << c.key;
        if (!c.ok) continue;
        EXPECT_EQ(k->index, c.index) << c.key;
        EXPECT_EQ(k->field, c.field) << c.key;
    }
}

TEST(SceneStateLists, WholeRecordRoundTripIsBitExact) {
    SceneState s;
    s.light_members = {member(1, "Lamp", 1, false), member(2, "", 0, std::nullopt, true),
                       member(0, "Key", 0, true, false)};
    s.sources = {{"C:/models/a b.glb", 123456789012345ull, 42}, {"", 0, 0}};
    SceneObjectEntry a;
    a.src = 0;
    a.id = 7;
    a.name = "  chair\nwith = odd text  ";
    a.piece = "leg";
    a.piece_index = 3;
    const float t[3] = {0.1f, -1e-30f, 3.4028235e38f};
    std::memcpy(a.translation, t, sizeof t);
    a.rotation[0] = 1.0f / 3.0f;
    a.scale[1] = 7e-8f;
    a.has_origin = true;
    a.origin[2] = -0.0f;
    a.hidden = true;
    a.carried_bone = 0;
    a.base[12] = 5.5f;
    a.texture_override = true;
    a.texture_max = 4096;
    a.texture_min = 16;
    SceneObjectEntry b;
    b.parent = 0;
    b.light = "sun 1 1 1 1 0 0.349999994 0.5 0 1 1 1 0 0 -1 0";
    b.terrain = "20 20 2 128 1 0.5 0.32 0.36 0.24 0 0 0";
    b.scatter = "1 0 10 10 100 1 0 360 1 1 0";
    s.objects = {a, b};

    const SceneLines lines = write_scene_state(s);
    EXPECT_EQ(find_line(lines, "lights.member.count")->value, "3");
    for (const SceneLine& l : lines) EXPECT_EQ(l.key.find("portfolio"), std::string::npos) << l.key;

    const SceneState back = read_scene_state(lines, SceneState{});
    ASSERT_EQ(back.light_members.size(), 3u);
    for (size_t i = 0; i < 3; ++i) EXPECT_TRUE(same_member(back.light_members[i], s.light_members[i])) << i;
    ASSERT_EQ(back.sources.size(), 2u);
    EXPECT_EQ(back.sources[0].path, s.sources[0].path);
    EXPECT_EQ(back.sources[0].size, s.sources[0].size);
    EXPECT_EQ(back.sources[0].modified, 42u);
    ASSERT_EQ(back.objects.size(), 2u);
    EXPECT_TRUE(same_object(back.objects[0], a));
    EXPECT_TRUE(same_object(back.objects[1], b));
    // -0 keeps its sign bit.
    EXPECT_TRUE(std::signbit(back.objects[0].origin[2]));
}

TEST(SceneStateLists, ObjectLinesOrderAndOmissions) {
    SceneState s;
    s.objects.resize(1);
    SceneLines lines;
    write_scene_objects(s, lines);
    std::vector<std::string> keys;
    for (const SceneLine& l : lines) keys.push_back(l.key);
    EXPECT_EQ(keys, (std::vector<std::string>{"src.count", "obj.count", "obj.0.parent", "obj.0.src", "obj.0.t",
                                              "obj.0.r", "obj.0.s"}));
    EXPECT_EQ(find_line(lines, "obj.0.r")->value, "0 0 0 1");

    // A NaN in the base is not the identity, so it is written (and refused on reading).
    s.objects[0].base[5] = NAN;
    lines.clear();
    write_scene_objects(s, lines);
    ASSERT_NE(find_line(lines, "obj.0.base"), nullptr);

    // Sources without objects write nothing, so the lines leave another base's lists alone.
    SceneState sources_only;
    sources_only.sources.resize(2);
    lines.clear();
    write_scene_objects(sources_only, lines);
    EXPECT_TRUE(lines.empty());
}

TEST(SceneStateLists, ObjectReading) {
    SceneState base;
    base.sources.resize(1);
    base.objects.resize(2);
    base.objects[0].name = "kept";

    // obj.count 0 keeps the base's lists whatever the source lines say.
    SceneState r = read_scene_state(lines_of({{"src.count", "1"}, {"src.0.path", "x"}, {"obj.count", "0"}}), base);
    EXPECT_EQ(r.objects.size(), 2u);
    EXPECT_EQ(r.objects[0].name, "kept");
    EXPECT_EQ(r.sources[0].path, "");

    r = read_scene_state(lines_of({{"obj.count", "2"},
                                   {"obj.count", "x"},  // unreadable: the earlier count stays
                                   {"obj.0.base", "1 0 0 0 0 1 0 0 0 0 1 0 0 0 0"},
                                   {"obj.1.base", "1 0 0 0 0 1 0 0 0 0 1 0 0 0 inf 1"},
                                   {"obj.0.t", "1 2"},
                                   {"obj.0.s", "2 2 nan"},
                                   {"obj.0.r", "0 0 1e999 1"},
                                   {"obj.1.t", "4 5 6"},
                                   {"obj.1.t", "oops"},  // a later unreadable line keeps the earlier value
                                   {"obj.1.origin", "1 2 x"},
                                   {"obj.1.hidden", "3"},
                                   {"obj.1.texture_max", "9"},
                                   {"obj.2.name", "past the count"},
                                   {"obj.0.colour", "ignored"}}),
                         base);
    ASSERT_EQ(r.objects.size(), 2u);
    EXPECT_TRUE(r.sources.empty());
    const SceneObjectEntry fresh;
    EXPECT_TRUE(same_object(r.objects[0], fresh));
    EXPECT_EQ(r.objects[1].translation[2], 6.0f);
    EXPECT_FALSE(r.objects[1].has_origin);
    EXPECT_TRUE(r.objects[1].hidden);
    EXPECT_EQ(r.objects[1].texture_max, 9u);
    EXPECT_EQ(std::memcmp(r.objects[1].base, fresh.base, sizeof fresh.base), 0);
}

TEST(SceneStateLists, ManyObjects) {
    SceneState s;
    s.objects.resize(5000);
    for (size_t i = 0; i < s.objects.size(); ++i) s.objects[i].id = uint32_t(i + 1);
    const SceneLines lines = write_scene_state(s);
    EXPECT_EQ(find_line(lines, "obj.count")->value, "5000");
    ASSERT_NE(find_line(lines, "obj.4999.id"), nullptr);
    const SceneState back = read_scene_state(lines, SceneState{});
    ASSERT_EQ(back.objects.size(), 4096u);
    EXPECT_EQ(back.objects[4095].id, 4096u);
}

TEST(SceneStateLists, MemberReading) {
    SceneState base;
    base.light_members = {member(1, "base", 0, false)};
    struct Case {
        const char* what;
        SceneLines lines;
        size_t want;
    } cases[] = {
        {"no count", lines_of({{"lights.member.0.name", "x"}}), 1},
        {"last count unreadable", lines_of({{"lights.member.count", "3"}, {"lights.member.count", "x"}}), 1},
        {"count 0 clears", lines_of({{"lights.member.count", "0"}}), 0},
        {"source 3 is dropped",
         lines_of({{"lights.member.count", "1"}, {"lights.member.0.source", "3"}, {"lights.member.0.enabled", "0"}}),
         0},
        {"a bad source stays bad",
         lines_of({{"lights.member.count", "1"},
                   {"lights.member.0.source", "x"},
                   {"lights.member.0.source", "1"},
                   {"lights.member.0.enabled", "0"}}),
         0},
        {"name and index only", lines_of({{"lights.member.count", "1"}, {"lights.member.0.name", "a"}}), 0},
        {"one kept",
         lines_of({{"lights.member.count", "2"},
                   {"lights.member.0.name", "a"},
                   {"lights.member.0.casts", "5"},
                   {"lights.member.2.enabled", "0"}}),
         1},
    };
    for (const Case& c : cases) {
        SceneState s = base;
        read_light_members(c.lines, s);
        EXPECT_EQ(s.light_members.size(), c.want) << c.what;
    }

    SceneLines many{{"lights.member.count", "5000"}};
    for (size_t i = 0; i < 5000; ++i) many.push_back({indexed_key("lights.member.", i, "enabled"), "1"});
    SceneState s;
    read_light_members(many, s);
    EXPECT_EQ(s.light_members.size(), 4096u);
}

TEST(SceneStateLists, MemberOverflowWarnsOnceInKeyOrder) {
    SceneWarnings::take();
    SceneState s;
    for (int i = 4096; i >= 0; --i) s.light_members.push_back(member(1, "L", i, false));
    SceneLines lines;
    write_light_members(s, lines);
    write_light_members(s, lines);
    const std::vector<std::string> warned = SceneWarnings::take();
    ASSERT_EQ(warned.size(), 1u);
    EXPECT_EQ(warned[0], "scene: 4097 light overrides; the first 4096 in key order are saved");
    EXPECT_EQ(lines[0].value, "4096");
    EXPECT_EQ(find_line(lines, "lights.member.0.index")->value, "0");
    EXPECT_EQ(find_line(lines, "lights.member.4095.index")->value, "4095");

    // 4096 members go out in their stored order, without a word.
    s.light_members.pop_back();
    lines.clear();
    write_light_members(s, lines);
    EXPECT_TRUE(SceneWarnings::take().empty());
    EXPECT_EQ(find_line(lines, "lights.member.0.index")->value, "4096");
}

TEST(SceneStateLists, TextsSurviveTheRecordText) {
    // A node name that tries to forge a record, with blanks at both ends.
    SceneState s;
    s.sources = {{"  C:/odd = path\\x.glb ", 1, 2}};
    s.objects.resize(1);
    s.objects[0].name = " leg\n\nname = Forged\nf.obj.count = 9 ";
    s.light_members = {member(1, "lamp\r\n[x]", 0, false)};
    ScenePreset record;
    record.name = u"kept";
    record.values = write_scene_state(s);
    const std::string text = write_preset_records({record}, scene_file_value_bound);
    const std::vector<ScenePreset> back = read_preset_records(text, scene_file_value_bound);
    ASSERT_EQ(back.size(), 1u);
    const SceneState read = read_scene_state(back[0].values, SceneState{});
    ASSERT_EQ(read.objects.size(), 1u);
    EXPECT_EQ(read.objects[0].name, s.objects[0].name);
    EXPECT_EQ(read.sources[0].path, s.sources[0].path);
    ASSERT_EQ(read.light_members.size(), 1u);
    EXPECT_EQ(read.light_members[0].name, "lamp\r\n[x]");
}
