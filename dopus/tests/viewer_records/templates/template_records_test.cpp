/*
 * Pins the defaults, move behaviour and small conversions of the template, run job, scene script
 * and sprite sheet records, and the reading of script text and of the demo folder. The conversion
 * tests feed tables of inputs through free functions and compare the result row by row, so a new
 * rule is usually covered by a new row. Most tests build their records locally and share nothing.
 * The demo folder test is the exception: it changes an environment variable of the whole process
 * and reads the shared log capture, so its steps depend on their order.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <type_traits>

#include "../../services/log_capture.h"
#include "../record_values.h"
#include "tarnwick/viewer_records/templates/script_records.h"
#include "tarnwick/viewer_records/templates/shot_template.h"
#include "tarnwick/viewer_records/templates/sprite_records.h"
#include "test_support.h"

namespace tarnwick::dopus {
namespace {

// The five constructor arguments land in role, aim, width, height and encoding, in that order; the
// remaining values checked here are defaults that a caller gets without asking. Floats are
// compared exactly because they should be stored, not computed.
TEST(TemplateRecords, ShotDefaults) {
    const TemplateShot shot(L"hero", 3, 1920, 1080, 4);
    EXPECT_EQ(shot.role, L"hero");
    EXPECT_EQ(shot.aim, 3u);
    EXPECT_EQ(shot.width, 1920u);
    EXPECT_EQ(shot.height, 1080u);
    EXPECT_EQ(shot.encoding, 4u);
    EXPECT_TRUE(shot.on);
    EXPECT_EQ(shot.deliver, 1u);
    EXPECT_EQ(shot.fill, 0.75f);
    EXPECT_EQ(shot.frames, 1u);
    EXPECT_EQ(shot.frame_rate, 30u);
    EXPECT_EQ(shot.turns, 1.0f);
    EXPECT_EQ(shot.spin_frames, 120u);
    EXPECT_EQ(shot.record_fps, 30u);
    EXPECT_EQ(shot.record_samples, 1u);
    EXPECT_EQ(shot.capture_scale, 1u);
    EXPECT_TRUE(shot.capture_shadow);
    EXPECT_FALSE(shot.capture_transparent || shot.capture_large);
    EXPECT_EQ(shot.sprite_directions, 1u);
    EXPECT_EQ(shot.sprite_frames, 8u);
    EXPECT_EQ(shot.sprite_cell, 8u);
    EXPECT_TRUE(shot.sprite_parallel && shot.sprite_transparent && shot.sprite_lock && shot.sprite_scene_light);
    EXPECT_FALSE(shot.sprite_poles || shot.sprite_snap);
    EXPECT_EQ(shot.sprite_pitch, 26.565051f);
    EXPECT_EQ(shot.sprite_padding, 2u);
    EXPECT_TRUE(shot.settings.empty() && shot.rule_source.empty());

    const ShotTemplate t;
    EXPECT_TRUE(t.name.empty() && t.shots.empty() && t.note.empty());
    EXPECT_FALSE(t.credit);
    EXPECT_EQ(t.revision, 0u);
}

// A movie needs more than one frame, deliver 0 or 2, and an encoding from 3 to 5; the rows with
// encodings 2 and 6 mark both edges of that range. Stills need more than one frame and deliver 1
// or 2, whatever the encoding. So {2, 2, 4} writes both, while {120, 2, 1} writes stills only.
TEST(TemplateRecords, WhatAShotWrites) {
    struct Case {
        uint32_t frames, deliver, encoding;
        bool movie, stills;
    };
    const Case cases[] = {
        {1, 0, 3, false, false}, {1, 2, 4, false, false},  // one frame: neither
        {2, 0, 3, true, false},  {2, 0, 5, true, false},   {2, 0, 2, false, false}, {2, 0, 6, false, false},
        {2, 1, 3, false, true},  {2, 2, 4, true, true},    {120, 2, 1, false, true},
    };
    for (const Case& c : cases) {
        TemplateShot shot(L"r", 0, 64, 64, c.encoding);
        shot.frames = c.frames;
        shot.deliver = c.deliver;
        EXPECT_EQ(shot_writes_movie(shot), c.movie) << c.frames << " " << c.deliver << " " << c.encoding;
        EXPECT_EQ(shot_writes_frames(shot), c.stills) << c.frames << " " << c.deliver << " " << c.encoding;
    }
}

TEST(TemplateRecords, TemplateMovesItsShots) {
    ShotTemplate t;
    t.name = L"Turntable for the catalogue";
    t.shots.emplace_back(L"front", 0, 512, 512, 0);
    t.shots.back().settings = {{"look.bloom", "0.2"}};
    // The copy is taken before the move, so it still holds the shot with its settings when the
    // source has been emptied, and can be compared with the moved template.
    const ShotTemplate copy = t;
    ShotTemplate moved = std::move(t);
    // Reads the source after the move on purpose: both the name and the shot list must be left
    // empty. The language guarantees this for a moved-from vector but not for a string.
    EXPECT_TRUE(t.name.empty() && t.shots.empty());
    ASSERT_EQ(copy.shots.size(), 1u);
    EXPECT_EQ(copy.shots[0].settings, moved.shots[0].settings);
}

TEST(TemplateRecords, RunJobMovesItsClaim) {
    // The claim is a shared_ptr, which could be copied by itself. Keeping the job move-only stops
    // a copied job from becoming a second holder that delays the closing.
    static_assert(!std::is_copy_constructible_v<RunJob> && !std::is_copy_assignable_v<RunJob>);
    auto closed = std::make_shared<int>(0);
    RunJob job;
    job.script = L"C:\\runs\\12_0.twds";
    job.edited_destination = L"C:\\runs\\12_0.destination.ini";
    // The custom deleter counts closings. It holds the counter by shared_ptr, so the count can
    // still be read after the claim is gone.
    job.claim = std::shared_ptr<void>(new int(1), [closed](void* p) {
        ++*closed;
        delete static_cast<int*>(p);
    });
    RunJob moved = std::move(job);
    EXPECT_EQ(job.claim, nullptr);
    EXPECT_TRUE(job.script.empty() && job.edited_destination.empty());
    EXPECT_NE(moved.claim, nullptr);
    EXPECT_EQ(*closed, 0);
    // Assigning an empty job replaces the last reference to the claim, which runs the deleter here
    // rather than at the end of the test.
    moved = RunJob{};
    EXPECT_EQ(*closed, 1);  // the claim is closed once, by its last holder
}

TEST(TemplateRecords, ScriptDefaults) {
    const SceneScript script;
    EXPECT_EQ(script.camera, "Camera");
    EXPECT_TRUE(script.flag_h);
    EXPECT_FALSE(script.flag_d || script.has_objects);
    EXPECT_TRUE(script.nodes.empty() && script.changed_settings.empty() && script.all_settings.empty());

    // An untouched node has an identity transform: no translation, unit scale, and a rotation
    // whose 1 stands last, so the quaternion is ordered x, y, z, w.
    const SceneScriptNode node;
    EXPECT_EQ(node.kind, "model");
    EXPECT_EQ(node.parent, -1);
    EXPECT_EQ(node.joint, -1);
    EXPECT_EQ(tw_test::values(node.base), tw_test::identity_matrix);
    EXPECT_EQ(tw_test::values(node.translation), (std::vector<float>{0, 0, 0}));
    EXPECT_EQ(tw_test::values(node.rotation), (std::vector<float>{0, 0, 0, 1}));
    EXPECT_EQ(tw_test::values(node.scale), (std::vector<float>{1, 1, 1}));
    EXPECT_FALSE(node.hidden);

    SceneScript moved_from;
    moved_from.nodes.resize(2);
    moved_from.name = "a scene with a name too long for the short buffer";
    SceneScript moved = std::move(moved_from);
    EXPECT_TRUE(moved_from.nodes.empty() && moved_from.name.empty());
    EXPECT_EQ(moved.nodes.size(), 2u);
}

// Choices 0, 1 and 2 give 4, 8 and 16 directions, and the out-of-range 5 falls back to 8. Poles
// add two directions and set poles to 1, so 8 becomes 10. Animated frame counts are held between 2
// and 24. The cell is two to the exponent, held between 64 and 2048: 8 gives 256, 3 would give 8
// and is raised to 64. The row with 0xFFFFFFFF requires the exponent to be limited before any
// shift, since a shift that wide is undefined.
TEST(TemplateRecords, SpriteGridFromTheCard) {
    struct Case {
        uint32_t directions_choice, frames, cell_exponent;
        bool poles, animated, preview;
        SpriteGrid grid;
    };
    const Case cases[] = {
        {0, 8, 8, false, true, false, {4, 8, 256, 0}},
        {1, 8, 8, false, true, false, {8, 8, 256, 0}},
        {2, 8, 8, false, true, false, {16, 8, 256, 0}},
        {5, 8, 8, false, true, false, {8, 8, 256, 0}},
        {5, 8, 8, true, true, false, {10, 8, 256, 1}},
        {0, 8, 8, true, true, false, {6, 8, 256, 1}},
        {1, 0, 3, false, true, false, {8, 2, 64, 0}},
        {1, 1, 14, false, true, false, {8, 2, 2048, 0}},
        {1, 30, 11, false, true, false, {8, 24, 2048, 0}},
        {1, 30, 11, false, false, false, {8, 1, 2048, 0}},  // nothing animated: one frame
        {1, 8, 11, false, true, true, {8, 8, 64, 0}},       // a preview caps the cell
        {1, 8, 6, false, true, true, {8, 8, 64, 0}},
        {1, 8, 0xFFFFFFFFu, false, true, false, {8, 8, 2048, 0}},
    };
    for (const Case& c : cases) {
        SceneState state;
        state.sprite_directions = c.directions_choice;
        state.sprite_frames = c.frames;
        state.sprite_cell = c.cell_exponent;
        state.sprite_poles = c.poles;
        const SpriteGrid g = sprite_grid_from_state(state, c.animated, c.preview);
        const std::string what = std::to_string(c.directions_choice) + " " + std::to_string(c.frames) + " " +
                                 std::to_string(c.cell_exponent);
        EXPECT_EQ(g.directions, c.grid.directions) << what;
        EXPECT_EQ(g.frames, c.grid.frames) << what;
        EXPECT_EQ(g.cell, c.grid.cell) << what;
        EXPECT_EQ(g.poles, c.grid.poles) << what;
    }
}

TEST(TemplateRecords, SheetDefaultsAndElevation) {
    // The default grid equals the row {1, 8, 8} without poles in SpriteGridFromTheCard, so a
    // change to one default should be checked against the other.
    const SpriteSheetSpec spec;
    EXPECT_EQ(spec.grid.directions, 8u);
    EXPECT_EQ(spec.grid.frames, 8u);
    EXPECT_EQ(spec.grid.cell, 256u);
    EXPECT_EQ(spec.grid.poles, 0u);
    EXPECT_EQ(spec.options.projection, 1);
    EXPECT_TRUE(spec.options.transparent && spec.options.lock && spec.options.scene_light);
    EXPECT_FALSE(spec.options.snap);
    EXPECT_EQ(spec.options.pitch, 26.56505f);
    EXPECT_EQ(spec.options.padding, 2u);
    EXPECT_EQ(spec.elevation, 0.0f);
    EXPECT_EQ(spec.sheet_rate, 0.0f);

    // A default scene state gives the card's default options.
    const SheetOptions from_state = sheet_options_from_state(SceneState{});
    EXPECT_EQ(from_state.projection, 1);
    EXPECT_EQ(from_state.pitch, 26.56505f);
    EXPECT_TRUE(from_state.lock);

    struct Case {
        float degrees, radians;
    };
    // Degrees become radians after being limited to a range from 0 to just under a right angle: 90
    // and 400 both give 1.5697963, which is 0.001 short of half pi. Large angles are clamped, not
    // wrapped, and NaN gives 0.
    const Case cases[] = {
        {26.56505f, 0.4636476f}, {0.0f, 0.0f}, {-10.0f, 0.0f}, {89.0f, 1.5533430f},
        {90.0f, 1.5697963f},     {400.0f, 1.5697963f}, {NAN, 0.0f},
    };
    for (const Case& c : cases) EXPECT_NEAR(sheet_elevation(c.degrees), c.radians, 1e-6f) << c.degrees;

    // The rate is the frame count divided by the second argument: 12 / 2.0 = 6. Zero and negative
    // divisors give 0 instead of an infinite or negative rate.
    EXPECT_EQ(sheet_rate(SpriteGrid{8, 12, 256, 0}, 2.0f), 6.0f);
    EXPECT_EQ(sheet_rate(SpriteGrid{8, 12, 256, 0}, 0.0f), 0.0f);
    EXPECT_EQ(sheet_rate(SpriteGrid{8, 12, 256, 0}, -1.0f), 0.0f);
}

// An empty value removes the variable on both platforms: _putenv_s does so by itself, while setenv
// would keep it with an empty value, hence the separate unsetenv.
void set_env(const char* name, const std::string& value) {
#ifdef _WIN32
    _putenv_s(name, value.c_str());
#else
    if (value.empty()) {
        unsetenv(name);
    } else {
        setenv(name, value.c_str(), 1);
    }
#endif
}

TEST(ScriptFiles, CleanText) {
    struct Case {
        std::string_view in, out;
    };
    // Carriage returns are dropped, not turned into line feeds, so a lone one joins its
    // neighbours: "a\rb" becomes "ab". An incomplete byte order mark stays. When adding rows, note
    // that a hex escape takes in following hex digits, so a letter from a to f straight after \xBF
    // would change the byte.
    const Case cases[] = {
        {"", ""},
        {"\xEF\xBB\xBF", ""},
        {"\xEF\xBB\xBFopen a.glb\r\nspin on\r\n", "open a.glb\nspin on\n"},
        {"a\rb\r\r\nc", "ab\nc"},
        {"x\xEF\xBB\xBFy", "x\xEF\xBB\xBFy"},  // only a leading mark goes
        {"\xEF\xBB", "\xEF\xBB"},
    };
    for (const Case& c : cases) EXPECT_EQ(clean_script_text(c.in), c.out);
}

TEST(ScriptFiles, DemoFolderFromTheEnvironment) {
    tw_test::TempDir dir;
    auto& warnings = tw_test::WarnLines::get();
    // Discards lines logged earlier, so that the checks below see only what this test causes.
    warnings.take();

    set_env("TARNWICK_DEMO_DIR", "");
    EXPECT_FALSE(demo_folder_from_environment());
    set_env("TARNWICK_DEMO_DIR", (dir / "absent").string());
    EXPECT_FALSE(demo_folder_from_environment());
    // An unset variable and a folder that does not exist both give no result and no warning; only
    // a folder that is really used gets logged.
    EXPECT_TRUE(warnings.take().empty());

    set_env("TARNWICK_DEMO_DIR", dir.path().string());
    const std::optional<std::string> folder = demo_folder_from_environment();
    // Must stop the test on failure, because the next line dereferences the optional; the size
    // check below guards lines[0] in the same way.
    ASSERT_TRUE(folder);
    EXPECT_EQ(*folder, dir.path().string());
    const std::vector<std::string> lines = warnings.matching("TARNWICK_DEMO_DIR");
    ASSERT_EQ(lines.size(), 1u);
    EXPECT_TRUE(lines[0].starts_with("script: ")) << lines[0];
    EXPECT_NE(lines[0].find(dir.path().string()), std::string::npos) << lines[0];

    // The variable would otherwise outlive this test and be seen by later ones in the same
    // process.
    set_env("TARNWICK_DEMO_DIR", "");
}

}  // namespace
}  // namespace tarnwick::dopus
