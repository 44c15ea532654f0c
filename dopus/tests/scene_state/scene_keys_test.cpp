// The scalar keys of a scene state: their order and forms, every key read
// and written back bit for bit, and the reading rules (first line counts,
// unreadable values keep the member, the legacy shadow key).
#include <gtest/gtest.h>

#include <bit>
#include <cmath>
#include <cstdint>
#include <map>
#include <random>
#include <string>
#include <vector>

#include "tarnwick/scene_state/scene_state.h"

using namespace tarnwick::dopus;

namespace {

// The form decides which text probe() makes for a key. It names the written form and not the
// member's C++ type: dof.blades is a Count here although its member can hold -1. Switch is a
// three-way value of -1, 0 or 1, and Big is unsigned 64-bit.
enum class F { Flag, Int, Count, Big, Real, Colour, Text, Switch };

// The keys in written order with their forms, group by group.
std::vector<std::pair<std::string, F>> expected_keys() {
    // Position matters as much as content, because the tests below pair entry i of this list with
    // line i of write_scene_keys. A new key has to go in at the place where the writer emits it,
    // or the keys after it are compared with the wrong lines.
    std::vector<std::pair<std::string, F>> k;
    // Appends a run of neighbouring keys that share one form. A run has to be split where the form
    // changes, even inside one group, since the order may not be altered to gather equal forms.
    const auto add = [&](std::initializer_list<const char*> names, F form) {
        for (const char* n : names) k.emplace_back(n, form);
    };
    add({"light.master"}, F::Flag);
    add({"light.falloff"}, F::Count);
    add({"light.preset"}, F::Int);
    // Three lights give light.0.on up to light.2.color. A fourth, light.3.on, is used further down
    // as a key that the reader must ignore.
    for (int n = 0; n < 3; ++n) {
        const std::string p = "light." + std::to_string(n) + ".";
        k.emplace_back(p + "on", F::Flag);
        for (const char* f : {"azimuth", "elevation", "distance", "intensity", "size"}) k.emplace_back(p + f, F::Real);
        k.emplace_back(p + "color", F::Colour);
    }
    add({"light.key_color"}, F::Colour);
    add({"light.shadow_samples"}, F::Count);
    add({"light.shadow_softness", "light.emissive_gain"}, F::Real);
    add({"gobo.kind", "gobo.image"}, F::Count);
    add({"gobo.scale", "gobo.offset_u", "gobo.offset_v", "gobo.rotation", "gobo.softness", "gobo.intensity",
         "gobo.phase", "gobo.repeat", "gobo.border"},
        F::Real);
    add({"lights.rig", "lights.file", "lights.glowing"}, F::Switch);
    add({"lights.shadowed"}, F::Count);
    add({"lights.contact"}, F::Flag);
    add({"lights.soft_moving"}, F::Count);
    add({"bloom.strength", "bloom.threshold", "bloom.size"}, F::Real);
    add({"bloom.sky"}, F::Flag);
    add({"ao.strength", "ao.radius"}, F::Real);
    add({"gi.on", "traced.ao_opt_in", "traced.key_shadow", "traced.specular", "traced.transmission", "traced.stills",
         "env.lighting"},
        F::Flag);
    add({"env.intensity"}, F::Real);
    add({"dof.on"}, F::Flag);
    add({"dof.focus", "dof.range", "dof.strength"}, F::Real);
    // Count although the member is signed: a negative choice is written as its unsigned 32-bit
    // pattern. backdrop.image further down works the same way.
    add({"dof.blades"}, F::Count);
    add({"dof.rotation"}, F::Real);
    add({"line.silhouette", "line.crease", "line.border"}, F::Flag);
    add({"line.thickness"}, F::Real);
    add({"line.ink"}, F::Colour);
    add({"line.opacity", "line.angle"}, F::Real);
    add({"line.style"}, F::Count);
    add({"cartoon.on"}, F::Flag);
    add({"cartoon.bands", "cartoon.softness", "cartoon.rim", "cartoon.rim_width", "cartoon.halftone",
         "cartoon.halftone_scale", "cartoon.halftone_angle"},
        F::Real);
    add({"cartoon.halftone_shape"}, F::Count);
    add({"cartoon.rim_color"}, F::Colour);
    add({"cartoon.flatten", "cartoon.posterize"}, F::Real);
    add({"pixel.on"}, F::Flag);
    // Real, not Count, so the probes send fractions and extreme floats through it, and rounding to
    // a whole number on the way would fail. The same holds for pixel.colours and for accum.blades,
    // which differs in this from dof.blades.
    add({"pixel.height"}, F::Real);
    add({"pixel.palette"}, F::Count);
    add({"pixel.colours"}, F::Real);
    add({"pixel.dither", "pixel.outline", "accum.on"}, F::Flag);
    add({"accum.flags"}, F::Count);
    add({"accum.aperture", "accum.focus", "accum.blades", "accum.blade_rotation", "accum.shutter"}, F::Real);
    add({"volumetric.on"}, F::Flag);
    add({"volumetric.lights", "volumetric.quality"}, F::Count);
    add({"volumetric.bloom"}, F::Flag);
    add({"volumetric.density", "volumetric.height", "volumetric.anisotropy", "volumetric.intensity"}, F::Real);
    add({"volumetric.color"}, F::Colour);
    add({"volume.density"}, F::Real);
    add({"volume.own_colour"}, F::Flag);
    add({"volume.colour"}, F::Colour);
    add({"volume.droplet_um", "volume.sky", "volume.glow"}, F::Real);
    add({"volume.inner_glow"}, F::Flag);
    add({"backdrop.source", "backdrop.image"}, F::Count);
    add({"backdrop.blend", "backdrop.ev", "backdrop.blur", "backdrop.fall"}, F::Real);
    add({"backdrop.color"}, F::Colour);
    add({"wire.width", "overhang.angle"}, F::Real);
    add({"aa.rung", "texture.max", "texture.min", "texture.budget"}, F::Count);
    add({"tone.exposure_ev", "tone.gamma"}, F::Real);
    add({"tone.operator", "tone.channel", "env.id"}, F::Int);
    add({"env.yaw"}, F::Real);
    add({"floor.on", "floor.grid", "floor.keep_under"}, F::Flag);
    add({"floor.material"}, F::Count);
    // The one key of 64 bits. Passing it through a 32-bit value or a double would lose digits that
    // the round trips compare.
    add({"floor.user_hash"}, F::Big);
    add({"floor.scale", "floor.offset_u", "floor.offset_v", "floor.rotation", "floor.height"}, F::Real);
    add({"mannequin.body", "mannequin.joints"}, F::Colour);
    add({"scene.model"}, F::Text);
    add({"anim.clip", "anim.frame"}, F::Int);
    add({"anim.playing", "anim.loop", "anim.in_place", "anim.skeleton"}, F::Flag);
    add({"scene.variant"}, F::Int);
    add({"pane.mode"}, F::Count);
    add({"edit.translation_x", "edit.translation_y", "edit.translation_z", "edit.rotation_x", "edit.rotation_y",
         "edit.rotation_z", "edit.rotation_w", "edit.scale_x", "edit.scale_y", "edit.scale_z"},
        F::Real);
    add({"scene.display_mode"}, F::Count);
    add({"cam.free"}, F::Flag);
    add({"cam.azimuth", "cam.elevation", "cam.zoom", "cam.pivot_x", "cam.pivot_y", "cam.pivot_z", "cam.eye_x",
         "cam.eye_y", "cam.eye_z", "cam.yaw", "cam.pitch", "cam.fov"},
        F::Real);
    // Probes for a Count have the top bit set, so these two members must keep a full 32-bit value.
    // Narrowing either of them to a bool would break the round trips.
    add({"cam.parallel", "cam.near_auto"}, F::Count);
    add({"cam.near_scale", "spin.rate", "spin.elevation"}, F::Real);
    add({"spin.reverse"}, F::Flag);
    add({"spin.lighting", "spin.frames", "record.fps", "record.format", "record.size", "record.samples",
         "capture.scale"},
        F::Count);
    add({"capture.transparent", "capture.shadow", "capture.large"}, F::Flag);
    add({"sprite.directions", "sprite.frames", "sprite.cell"}, F::Count);
    add({"sprite.poles", "sprite.parallel", "sprite.transparent", "sprite.snap"}, F::Flag);
    add({"sprite.maps", "sprite.engines"}, F::Count);
    add({"sprite.lock", "sprite.scene_light"}, F::Flag);
    add({"sprite.pitch"}, F::Real);
    add({"sprite.padding"}, F::Count);
    return k;
}

// Starts from an empty list because write_scene_keys appends; with a reused list, line i would no
// longer belong to key i.
SceneLines lines_of(const SceneState& s) {
    SceneLines lines;
    write_scene_keys(s, lines);
    return lines;
}

// For looking up single keys where order does not matter. emplace keeps the first line of a
// repeated key, and the callers' at() throws on a key that was not written, which fails the test.
std::map<std::string, std::string> map_of(const SceneLines& lines) {
    std::map<std::string, std::string> m;
    for (const SceneLine& l : lines) m.emplace(l.key, l.value);
    return m;
}

// A value of the form, in its written text, different from the key's
// default and varied by the seed; reals and colours span awkward bit
// patterns.
std::string probe(F form, uint32_t seed, const std::string& default_text) {
    // Seeding from the argument gives a key the same value on each run, so a failure can be
    // repeated.
    std::mt19937 rng(seed);
    const auto real = [&] {
        // Edge cases that uniform bits would hardly ever hit: the smallest subnormal, negative
        // zero, a value just below the normal range, a long decimal, a fraction with no exact
        // binary form and one close to the largest float.
        const float picks[] = {std::numeric_limits<float>::denorm_min(), -0.0f, 1e-38f, -123456.789f, 0.1f, 3e38f};
        if (rng() % 3 == 0) return format_real(picks[rng() % std::size(picks)]);
        uint32_t bits;
        // An exponent field of all ones means infinity or NaN, which the reader refuses, so such
        // bits are drawn again. For example 0x7F800000 is infinity and is rejected, while
        // 0x7F7FFFFF, the largest finite float, passes.
        do bits = uint32_t(rng()); while ((bits & 0x7F800000u) == 0x7F800000u);
        return format_real(std::bit_cast<float>(bits));
    };
    switch (form) {
        // A flag has just one other value, so this is the form that needs the default's text.
        case F::Flag: return default_text == "1" ? "0" : "1";
        // The set top bit makes the number negative, so it cannot equal a default of 0 or 2. A
        // default of -1 would be met only if the other 31 bits all came up set.
        case F::Int: return std::to_string(int32_t(rng()) | int32_t(0x80000000u));
        // At least 2147483648, which is beyond a signed 32-bit integer: parsing or storing the
        // text as a signed value with a range check would lose it.
        case F::Count: return std::to_string(uint32_t(rng()) | 0x80000000u);
        case F::Big: return std::to_string(uint64_t(rng()) << 32 | rng());
        case F::Real: return real();
        case F::Colour: return real() + " " + real() + " " + real();
        // Spaces at both ends, a backslash and an equals sign must all come back, since a text
        // value is neither trimmed nor escaped at this level.
        case F::Text: return " a model \\ path = x ";
        // Differs from the default of -1, which all three switch keys share.
        case F::Switch: return "0";
    }
    return {};
}

TEST(SceneKeys, WrittenInTheirFixedOrderOncePerKey) {
    const auto expected = expected_keys();
    // Checked before the order so that a key added on one side alone shows up as a count mismatch.
    // The next size check must stop the test, because the loop indexes both lists by the same i.
    ASSERT_EQ(expected.size(), scene_scalar_key_count);
    const SceneLines lines = lines_of(SceneState{});
    ASSERT_EQ(lines.size(), expected.size());
    for (size_t i = 0; i < lines.size(); ++i) EXPECT_EQ(lines[i].key, expected[i].first) << i;
    EXPECT_EQ(scene_scalar_keys().size(), scene_scalar_key_count);
    // Writing appends to what the list holds.
    SceneLines more = {{"first", "line"}};
    // The line already in the list has to stay in front, which puts the first scene key at index
    // 1.
    write_scene_keys(SceneState{}, more);
    EXPECT_EQ(more.size(), scene_scalar_key_count + 1);
    EXPECT_EQ(more[1].key, "light.master");
}

TEST(SceneKeys, DefaultRecordWritesItsDefaults) {
    const auto m = map_of(lines_of(SceneState{}));
    // A sample across the groups, compared as text so that the number format is pinned too: reals
    // carry up to nine significant digits, enough to restore a float exactly, so 0.15f appears as
    // 0.150000006.
    const std::pair<const char*, const char*> expected[] = {
        {"light.master", "0"},
        {"light.falloff", "0"},
        {"light.preset", "-1"},
        {"light.0.on", "0"},
        {"light.0.azimuth", "0"},
        {"light.0.distance", "3"},
        {"light.0.intensity", "1"},
        {"light.0.size", "0.150000006"},
        {"light.2.color", "1 1 1"},
        {"lights.rig", "-1"},
        {"lights.glowing", "-1"},
        {"cam.fov", "0.69813168"},
        {"tone.gamma", "2.20000005"},
        {"light.shadow_softness", "0.0125000002"},
        {"light.shadow_samples", "8"},
        {"bloom.sky", "1"},
        {"env.lighting", "1"},
        {"floor.grid", "1"},
        {"volumetric.lights", "5"},
        {"aa.rung", "1"},
        {"scene.model", ""},
        {"scene.variant", "-1"},
        {"tone.operator", "2"},
        {"edit.rotation_w", "1"},
        {"sprite.padding", "2"},
        {"capture.shadow", "1"},
        {"spin.frames", "120"},
    };
    for (const auto& [key, value] : expected) EXPECT_EQ(m.at(key), value) << key;
}

TEST(SceneKeys, EveryKeyReadsIntoItsOwnMemberAndWritesBackExactly) {
    const auto expected = expected_keys();
    const SceneLines defaults = lines_of(SceneState{});
    // Sets one key at a time on a fresh default record and then looks at the whole written list. A
    // key wired to another key's member shows up twice: its own line stays at the default and a
    // foreign line changes.
    for (size_t i = 0; i < expected.size(); ++i) {
        const auto& [key, form] = expected[i];
        const std::string value = probe(form, uint32_t(i) * 7919u + 1, defaults[i].value);
        // Without this a probe equal to the default would let a key pass that the reader ignores
        // altogether.
        ASSERT_NE(value, defaults[i].value) << key;
        SceneState state;
        read_scene_keys({{key, value}}, state);
        const SceneLines back = lines_of(state);
        for (size_t j = 0; j < back.size(); ++j) {
            // Comparing text and not floats keeps negative zero apart from zero, which == would
            // treat as equal.
            if (j == i) EXPECT_EQ(back[j].value, value) << key;
            else EXPECT_EQ(back[j].value, defaults[j].value) << key << " changed " << back[j].key;
        }
    }
}

TEST(SceneKeys, WholeRecordRoundTripsThroughItsLines) {
    const auto expected = expected_keys();
    const SceneLines defaults = lines_of(SceneState{});
    // All keys are set together here, so two keys sharing a member, or a later key overwriting an
    // earlier one, would show. The seeds of different rounds stay apart while there are fewer than
    // 1000 keys: key 5 has seed 5 in round 0 and 1005 in round 1.
    for (uint32_t round = 0; round < 20; ++round) {
        SceneLines lines;
        for (size_t i = 0; i < expected.size(); ++i)
            lines.push_back(
                {expected[i].first, probe(expected[i].second, round * 1000u + uint32_t(i), defaults[i].value)});
        SceneState state;
        read_scene_keys(lines, state);
        EXPECT_EQ(lines_of(state).size(), lines.size());
        const SceneLines written = lines_of(state);
        for (size_t i = 0; i < lines.size(); ++i) ASSERT_EQ(written[i].value, lines[i].value) << lines[i].key;
        SceneState again;
        // The second pass reads the writer's own output, which shows that a saved record stays
        // stable when it is loaded and saved again.
        read_scene_keys(written, again);
        const SceneLines rewritten = lines_of(again);
        for (size_t i = 0; i < lines.size(); ++i) ASSERT_EQ(rewritten[i].value, written[i].value);
    }
}

TEST(SceneKeys, UnreadableValuesLeaveTheMemberAsItWas) {
    struct Case {
        const char* key;
        const char* value;
        const char* written;  // after reading over the default record
    };
    // Numbers are read from the front and trailing text is dropped, so "3 apples" gives 3, but a
    // colour needs three finite parts or the old one stays whole. A flag of 2 reads as on. Ranges
    // are not applied on reading: tone.operator takes 99. Overflow counts as unreadable, as with
    // 1e39 for a float or 2 to the power 64 for the hash.
    const Case cases[] = {
        {"light.master", "2", "1"},
        {"light.master", "true", "0"},
        {"light.master", "", "0"},
        {"light.falloff", "-1", "0"},
        {"light.falloff", "3 apples", "3"},
        {"light.preset", "+4", "-1"},
        {"lights.rig", "-1", "-1"},
        {"lights.rig", "1", "1"},
        {"lights.rig", "7", "-1"},
        {"lights.rig", "-2", "-1"},
        {"light.0.color", "1 0.5", "1 1 1"},
        {"light.0.color", "1 0.5 0.25 9", "1 0.5 0.25"},
        {"light.0.color", "1 inf 0", "1 1 1"},
        {"tone.gamma", "nan", "2.20000005"},
        {"tone.gamma", "-inf", "2.20000005"},
        {"tone.gamma", "1e39", "2.20000005"},
        {"tone.gamma", "1.5 ev", "1.5"},
        {"tone.operator", "99", "99"},
        {"gobo.scale", "-5", "-5"},
        {"floor.user_hash", "-3", "0"},
        {"floor.user_hash", "18446744073709551616", "0"},
        {"dof.blades", "-1", "0"},
        {"scene.model", "  spaced  ", "  spaced  "},
    };
    for (const Case& c : cases) {
        // A new record for each case, so that "kept" means the default and no earlier case can
        // leak in.
        SceneState state;
        read_scene_keys({{c.key, c.value}}, state);
        EXPECT_EQ(map_of(lines_of(state)).at(c.key), c.written) << c.key << " = " << c.value;
    }
}

TEST(SceneKeys, FirstLineOfAKeyCountsEvenWhenUnreadable) {
    SceneState state;
    read_scene_keys({{"tone.gamma", "1.8"}, {"tone.gamma", "2.4"}}, state);
    EXPECT_EQ(state.gamma, 1.8f);
    // The unreadable first line still uses up the key, so the 3 is not taken as a fallback. The
    // 1.8 comes from the call before, as reading lays values over the record without resetting it.
    read_scene_keys({{"tone.gamma", "x"}, {"tone.gamma", "3"}}, state);
    EXPECT_EQ(state.gamma, 1.8f);
    // Unknown keys and near misses change nothing.
    const SceneLines before = lines_of(state);
    // Keys match exactly: a capital letter, a trailing space or a light index past 2 makes an
    // unknown key, which is passed over without an error.
    read_scene_keys({{"Tone.gamma", "5"}, {"tone.gamma ", "5"}, {"portfolio.key", "secret"}, {"light.3.on", "1"}},
                    state);
    const SceneLines after = lines_of(state);
    for (size_t i = 0; i < before.size(); ++i) EXPECT_EQ(after[i].value, before[i].value) << before[i].key;
    // An empty list leaves the record exactly as it was.
    read_scene_keys({}, state);
    const SceneLines unchanged = lines_of(state);
    for (size_t i = 0; i < before.size(); ++i) EXPECT_EQ(unchanged[i].value, before[i].value);
}

TEST(SceneKeys, LegacyShadowKeyAppliesOnlyWithoutTheNewOne) {
    struct Case {
        SceneLines lines;
        uint32_t samples;
    };
    // On its own, light.shadow_cast gives 8 samples for a nonzero value and 0 for zero. Unlike the
    // other keys its last line counts: 0 then 5 gives 8, and 0 then x leaves the member at 3. A
    // light.shadow_samples line switches the legacy key off wherever it stands and even when it is
    // unreadable, which is why "abc" also ends at 3.
    const Case cases[] = {
        {{{"light.shadow_cast", "1"}}, 8},
        {{{"light.shadow_cast", "0"}}, 0},
        {{{"light.shadow_cast", "0"}, {"light.shadow_cast", "5"}}, 8},
        {{{"light.shadow_cast", "0"}, {"light.shadow_cast", "x"}}, 3},
        {{{"light.shadow_cast", "0"}, {"light.shadow_samples", "abc"}}, 3},
        {{{"light.shadow_samples", "12"}, {"light.shadow_cast", "0"}}, 12},
    };
    for (const Case& c : cases) {
        SceneState state;
        // 3 is neither of the legacy key's results, 0 and 8, so a member left untouched can be
        // told from one that was set.
        state.rig.shadow_samples = 3;
        read_scene_keys(c.lines, state);
        EXPECT_EQ(state.rig.shadow_samples, c.samples) << c.lines.front().value;
    }
}

TEST(SceneKeys, SignedChoicesKeepTheirBitsThroughTheCountForm) {
    SceneState state;
    // -1 is written as 4294967295 and -7 as 4294967289, and reading turns the same 32 bits back
    // into the signed value. The text "-1" itself is refused for this form, so the writer must not
    // emit the signed number.
    state.look.dof.blades = -1;
    state.look.backdrop.image = -7;
    SceneState back;
    read_scene_keys(lines_of(state), back);
    EXPECT_EQ(back.look.dof.blades, -1);
    EXPECT_EQ(back.look.backdrop.image, -7);
    EXPECT_EQ(map_of(lines_of(state)).at("dof.blades"), "4294967295");
}

}  // namespace

// What an edit line may set a key to: the form read strictly, the range the
// key's rule names (refused outside it), and the keys the panel holds to a
// range taking a value outside at its nearest end.
TEST(SceneKeys, EditValuesAreCheckedByTheirFormAndRange) {
    struct Case {
        const char* key;
        const char* value;
        bool ok;
        std::string expect;  // the value taken, or the refusal
    };
    // Two policies meet here. Keys such as tone.gamma, bloom.strength and light.0.color clamp, the
    // colour part by part: "2 0.5 -1" becomes "1 0.5 0". Others, such as floor.scale and
    // light.key_color, refuse. Clamping does not excuse bad syntax, so "bright" and "1 2" are
    // refused for tone.gamma too, whereas read_scene_keys would take a leading number. Spaces
    // around a number are accepted and dropped.
    const Case cases[] = {
        {"tone.gamma", "1.8", true, "1.8"},
        {"tone.gamma", " 2.4 ", true, "2.4"},
        {"tone.gamma", "99", true, "3"},
        {"tone.gamma", "bright", false, "tone.gamma holds a value like 2.2: a number from 1 to 3"},
        {"tone.gamma", "1 2", false, "tone.gamma holds a value like 2.2: a number from 1 to 3"},
        {"tone.gamma", "nan", false, "tone.gamma holds a value like 2.2: a number from 1 to 3"},
        {"floor.scale", "-1", false, "floor.scale holds a value like 2.2: a number from 0 to 8"},
        {"floor.scale", "0", true, "0"},
        {"edit.scale_x", "-1", false, "edit.scale_x holds a value like 2.2: a number above 0"},
        {"edit.scale_x", "0", false, "edit.scale_x holds a value like 2.2: a number above 0"},
        {"cam.zoom", "-1", false, "cam.zoom holds a value like 2.2: a number above 0"},
        {"cam.fov", "4", false, "cam.fov holds a value like 2.2: a number above 0 up to 3.14159"},
        {"spin.frames", "0", false, "spin.frames holds a value like 2.2: a whole number from 1 to 100000"},
        {"spin.frames", "2.5", false, "spin.frames holds a value like 2.2: a whole number from 1 to 100000"},
        {"record.fps", "0", false, "record.fps holds a value like 2.2: a whole number from 1 to 120"},
        {"capture.scale", "5", false, "capture.scale holds a value like 2.2: a whole number from 1 to 4"},
        {"sprite.cell", "0", false, "sprite.cell holds a value like 2.2: a whole number from 6 to 11"},
        {"volume.density", "33", false, "volume.density holds a value like 2.2: a number from 0 to 16"},
        {"volume.droplet_um", "96", false, "volume.droplet_um holds a value like 2.2: a number from 5 to 50"},
        {"bloom.strength", "5", true, "1"},
        {"light.key_color", "-1 0 0", false, "light.key_color holds a value like 2.2: three numbers each from 0 to 1"},
        {"light.key_color", "1 0.5 0.25", true, "1 0.5 0.25"},
        {"light.0.color", "2 0.5 -1", true, "1 0.5 0"},
        {"light.0.color", "1 0.5", false, "light.0.color holds a value like 2.2: three numbers each from 0 to 1"},
        {"light.0.distance", "0.5", true, "1.10000002"},
        {"anim.frame", "-1", false, "anim.frame holds a value like 2.2: a whole number from 0"},
        {"scene.variant", "-2", false, "scene.variant holds a value like 2.2: a whole number from -1"},
        {"pane.mode", "99", false, "pane.mode holds a value like 2.2: a whole number from 0 to 2"},
        {"light.master", "2", false, "light.master holds a value like 2.2: 0 or 1"},
        {"light.master", "1", true, "1"},
        {"lights.rig", "-1", true, "-1"},
        {"lights.rig", "7", false, "lights.rig holds a value like 2.2: -1, 0 or 1"},
        {"dof.blades", "8", false, "dof.blades holds a value like 2.2: a whole number from 0 to 7"},
        {"cam.eye_x", "inf", false, "cam.eye_x holds a value like 2.2: a number"},
        {"cam.eye_x", "-12.5", true, "-12.5"},
        {"light.falloff", "-1", false, "light.falloff holds a value like 2.2: a whole number from 0 to 3"},
        {"floor.user_hash", "18446744073709551615", true, "18446744073709551615"},
        {"scene.model", "anything at all", true, "anything at all"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.key) + " = " + c.value);
        const std::optional<SceneKeyRule> rule = scene_key_rule(c.key);
        // Must stop this test on a missing rule, because the next line dereferences the optional.
        ASSERT_TRUE(rule.has_value());
        // The last argument is the example value quoted in a refusal. It is the same 2.2 for every
        // case, which is why even the flag and colour refusals say "a value like 2.2".
        const SceneKeyValue got = check_scene_key_value(c.key, *rule, c.value, "2.2");
        EXPECT_EQ(got.ok, c.ok);
        // Compares whichever field the case expects to be filled, so the full wording of a
        // refusal, range included, is fixed by this test.
        EXPECT_EQ(c.ok ? got.value : got.refusal, c.expect);
    }
    // A key outside the scalar list has no rule, so callers must test the optional before using
    // it.
    EXPECT_FALSE(scene_key_rule("lights.member.count").has_value());
    // Every scalar key has a rule.
    for (const std::string& key : scene_scalar_keys()) EXPECT_TRUE(scene_key_rule(key).has_value()) << key;
}
