// The text of viewer.ini: the fixed layout, reading line by line, combining
// both copies by stamp, merging a change into the text on disk, and the look
// block's defaults.
#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <map>
#include <string>
#include <vector>

#include "tarnwick/stores/store_text.h"
#include "tarnwick/stores/viewer_ini_text.h"

using namespace tarnwick::dopus;

namespace {

// Lists the keys in file order with duplicates kept, so the tests can check both a key's position
// and that it occurs once.
std::vector<std::string> keys_of(const std::string& text) {
    std::vector<std::string> keys;
    for (const StoreLine& line : split_store_lines(text)) keys.emplace_back(line.key);
    return keys;
}

// Returns the value of the first line with this exact key. The marker for a missing key lets a
// test tell a line that is gone from one whose value is empty.
std::string value_of(const std::string& text, const std::string& key) {
    for (const StoreLine& line : split_store_lines(text))
        if (line.key == key) return std::string(line.value);
    return "<none>";
}

// Pins the order of the written lines as well as their values: the text has 224 lines, with
// version at index 0 and light_rim_b at 223. A key added, moved or removed shifts the landmarks
// after it.
TEST(ViewerIniText, RecordIsWrittenInItsFixedLayoutAndReadsBack) {
    const ViewerSettings defaults;
    const std::string text = write_viewer_settings_text(defaults);
    const std::vector<std::string> keys = keys_of(text);
    // Stops the test on a wrong count, because the landmark loop indexes keys directly and would
    // run past the end of a shorter list.
    ASSERT_EQ(keys.size(), viewer_ini_record_lines);
    EXPECT_EQ(std::count(text.begin(), text.end(), '\n'), 224);
    std::map<std::string, int> seen;
    // A new map entry starts at 0, so the first sighting gives 1 and a repeat gives 2.
    for (const std::string& key : keys) EXPECT_EQ(++seen[key], 1) << key;
    // Landmarks of the order: the start, the runs' boundaries and the end.
    const std::pair<size_t, const char*> marks[] = {
        {0, "version"},          {1, "env_id"},          {17, "thumbnail_background"}, {18, "bloom"},
        {93, "texture_budget_mib"}, {94, "printer"},      {97, "mode_capture"},         {98, "backdrop_source"},
        {107, "turntable_rate"}, {160, "ui.tooltips"},   {161, "lights_on"},           {177, "export_dir"},
        {178, "mannequin_body_r"}, {184, "shadow_softness"}, {196, "soft_shadows"},    {197, "light_key_on"},
        {206, "light_fill_on"},  {223, "light_rim_b"},
    };
    for (const auto& [at, key] : marks) EXPECT_EQ(keys[at], key) << at;
    EXPECT_EQ(value_of(text, "version"), "1");
    EXPECT_EQ(value_of(text, "mode_capture"), "splat");
    // The default is stored slightly off 0.15, which is also why the look defaults further down
    // are compared with a tolerance.
    EXPECT_EQ(value_of(text, "volumetric_density"), "0.149994");
    // Writing what was read must give the same text byte for byte, or every save would change
    // values nobody touched.
    EXPECT_EQ(write_viewer_settings_text(parse_viewer_settings(text)), text);
    // With no lines to read, each member keeps its default.
    EXPECT_EQ(write_viewer_settings_text(parse_viewer_settings("")), text);
}

// Each case starts from default settings, so a refused line shows up as the default still in
// place. Some members clamp, such as the mannequin colours, where 2.5 becomes 1 and -1 becomes 0.
// Others refuse the value, such as sprite_pitch, where 91 leaves -1. A new member needs a case for
// whichever rule it follows.
TEST(ViewerIniText, EachLineIsReadByItsMembersKindAndRange) {
    using Check = std::function<bool(const ViewerSettings&)>;
    // Each check is a predicate, not an expected value, because the cases look at members of
    // different types and sometimes at several at once.
    const struct {
        const char* text;
        Check ok;
    } cases[] = {
        {"   exposure_ev=1.5   ", [](const ViewerSettings& s) { return s.exposure_ev == 1.5f; }},
        {"   ; exposure_ev = 1.5", [](const ViewerSettings& s) { return s.exposure_ev == 0; }},
        {"env_name = a=b", [](const ViewerSettings& s) { return s.env_name == "a=b"; }},
        {"lines_ink = 0.5\nlines_ink_g = 0.25",
         [](const ViewerSettings& s) {
             // The plain key sets all three channels and the suffixed key then changes green
             // alone, giving 0.5, 0.25, 0.5.
             return s.look.line.ink[0] == 0.5f && s.look.line.ink[1] == 0.25f && s.look.line.ink[2] == 0.5f;
         }},
        {"shadow_cast = 1", [](const ViewerSettings& s) { return s.lights.shadow_samples == 8 && s.lights_present; }},
        {"shadow_cast = 0", [](const ViewerSettings& s) { return s.lights.shadow_samples == 0; }},
        {"shadow_samples = 17", [](const ViewerSettings& s) { return s.lights.shadow_samples == 8; }},
        {"mannequin_body_r = 2.5\nmannequin_body_g = -1",
         [](const ViewerSettings& s) { return s.mannequin_body[0] == 1 && s.mannequin_body[1] == 0; }},
        {"sprite_pitch = 91", [](const ViewerSettings& s) { return s.sprite_pitch == -1; }},
        {"notebook_x = -16384", [](const ViewerSettings& s) { return s.notebook_x == -16384; }},
        {"notebook_w = -2", [](const ViewerSettings& s) { return s.notebook_w == -1; }},
        {"mode_model = obj-x", [](const ViewerSettings& s) { return s.mode_model.empty(); }},
        {"mode_model = Wire", [](const ViewerSettings& s) { return s.mode_model == "Wire"; }},
        {"mode_capture = ", [](const ViewerSettings& s) { return s.mode_capture.empty(); }},
        {"gamma = 0", [](const ViewerSettings& s) { return s.gamma == 0; }},
        {"env_id = 1.0", [](const ViewerSettings& s) { return s.env_id == -1; }},
        {"env_yaw = 1", [](const ViewerSettings& s) { return s.env_yaw == 1; }},
        {"env_yaw = inf", [](const ViewerSettings& s) { return s.env_yaw == 0; }},
        {"env_yaw = 1e39", [](const ViewerSettings& s) { return s.env_yaw == 0; }},
        {"env_id = 99999999999", [](const ViewerSettings& s) { return s.env_id == 2147483647; }},
        {"gobo = 4294967295", [](const ViewerSettings& s) { return s.lights.gobo_kind == 4294967295u && s.lights_present; }},
        {"gobo_image_name = x", [](const ViewerSettings& s) { return !s.lights_present; }},
        {"update_checked_at = 0", [](const ViewerSettings& s) { return s.update_checked_at == 0; }},
        {"update_checked_at = 1700000000", [](const ViewerSettings& s) { return s.update_checked_at == 1700000000; }},
        {"floor_user_hash = 0123456789abcdef0", [](const ViewerSettings& s) { return s.floor_user_hash.empty(); }},
        {"cartoon_bands = 3", [](const ViewerSettings& s) { return s.look.cartoon.on; }},
        {"cartoon_bands = 3\ncartoon_on = 0", [](const ViewerSettings& s) { return !s.look.cartoon.on; }},
        {"cartoon_bands = 3\ncartoon_on = yes", [](const ViewerSettings& s) { return !s.look.cartoon.on; }},
        {"env_id = 4\nenv_id = x\nenv_id = -7", [](const ViewerSettings& s) { return s.env_id == 4; }},
        {"Env_id = 4", [](const ViewerSettings& s) { return s.env_id == -1; }},
    };
    // Later cases show lines acting on more than their own member. A cartoon_bands line turns the
    // cartoon look on unless a following cartoon_on line turns it off, and shadow_cast or gobo
    // marks the lights as present while gobo_image_name does not. An unreadable or out-of-range
    // repeat leaves the earlier good value: env_id stays 4 after x and -7.
    for (const auto& c : cases) EXPECT_TRUE(c.ok(parse_viewer_settings(c.text))) << c.text;
}

// Covers the writer's side of the limits: a long text is cut to its byte limit, 128 for env_name
// and 256 for update_url, and a text holding a line break is written as empty.
TEST(ViewerIniText, TextsAreCutWholeAndNeverBreakALine) {
    ViewerSettings s;
    s.env_name = std::string(127, 'a') + "\xC3\xA9";  // 129 bytes: the last character does not fit
    s.update_url = std::string(300, 'u');
    // Written as it stands, the second half would read back as a saved line of its own.
    s.printer = "p\nsaved = 1";
    s.lights.gobo_kind = 4294967295u;
    const std::string text = write_viewer_settings_text(s);
    EXPECT_EQ(value_of(text, "env_name"), std::string(127, 'a'));
    EXPECT_EQ(value_of(text, "update_url").size(), 256u);
    EXPECT_EQ(value_of(text, "printer"), "");
    // The count is unchanged, so no value has spilled over into an extra line.
    EXPECT_EQ(keys_of(text).size(), viewer_ini_record_lines);
    const ViewerSettings back = parse_viewer_settings(text);
    EXPECT_EQ(back.env_name, std::string(127, 'a'));
    EXPECT_EQ(back.update_url, std::string(256, 'u'));
    // The largest unsigned 32-bit value must survive the trip; read as a signed number it would be
    // clamped or turn negative.
    EXPECT_EQ(back.lights.gobo_kind, 4294967295u);
}

// The copies are combined key by key: the later copy decides the keys both hold, and a key found
// in only one is still taken. The third argument says whether the fallback copy may supply the
// guarded keys.
TEST(ViewerIniText, CopiesCombineByStampAndGuardedKeysNeedTrust) {
    const std::string roaming = "saved = 100\nenv_id = 1\nonly_roaming = r\ntake_commands = 0\n";
    const std::string fallback =
        "saved = 200\nenv_id = 2\ntake_commands = 1\nexport_dir = \\\\evil\\share\nupdate_url = x\n";
    const std::string trusted = newest_viewer_ini_text(roaming, fallback, true, 1000);
    EXPECT_EQ(value_of(trusted, "env_id"), "2");
    EXPECT_EQ(value_of(trusted, "only_roaming"), "r");
    EXPECT_EQ(value_of(trusted, "take_commands"), "1");
    // Without trust, the fallback still wins env_id, but its take_commands, export_dir and
    // update_url are left out even though it is newer. The roaming 0 therefore stands, and the
    // other two are absent altogether.
    const std::string guarded = newest_viewer_ini_text(roaming, fallback, false, 1000);
    EXPECT_EQ(value_of(guarded, "env_id"), "2");
    EXPECT_EQ(value_of(guarded, "take_commands"), "0");
    EXPECT_EQ(value_of(guarded, "export_dir"), "<none>");
    EXPECT_EQ(value_of(guarded, "update_url"), "<none>");
    const std::string tie = newest_viewer_ini_text("saved = 5\nenv_id = 1\n", "saved = 5\nenv_id = 2\n", true, 1000);
    // With equal stamps the roaming copy wins.
    EXPECT_EQ(value_of(tie, "env_id"), "1");
    // A stamp from the future counts as now, so it cannot outrank a save
    // made now for good.
    const std::string future =
        newest_viewer_ini_text("saved = 1000\nenv_id = 1\n", "saved = 999999\nenv_id = 2\n", true, 1000);
    // The stamp 999999 is cut to the current 1000, which makes a tie, and a tie goes to roaming.
    EXPECT_EQ(value_of(future, "env_id"), "1");
    EXPECT_EQ(newest_viewer_ini_text("", "", true, 1000), "");
    // The comment line is skipped, digits are read up to the first letter, and the first saved
    // line counts, not the last.
    EXPECT_EQ(saved_stamp("# x\nsaved = 42abc\nsaved = 7\n"), 42);
}

// Stamps carry seven digits of the second after the whole seconds; a stamp
// of whole seconds (every file written before) reads as that second.
TEST(ViewerIniText, StampsReadInTicksAndOldStampsStillRead) {
    struct Case {
        const char* text;
        int64_t ticks;
    };
    const Case cases[] = {
        {"saved = 1766000000\n", 17660000000000000},
        {"saved = 1766000000.0000001\n", 17660000000000001},
        {"saved = 1766000000.5\n", 17660000005000000},          // fewer digits are tenths
        {"saved = 1766000000.123456789\n", 17660000001234567},  // past seven: ignored
        {"saved = 12x.5\n", 120000000},                         // no '.' right after the number
        {"saved = -2.5\n", -25000000},
        {"exposure_ev = 1\n", 0},
    };
    for (const Case& c : cases) EXPECT_EQ(saved_stamp_ticks(c.text), c.ticks) << c.text;
    EXPECT_EQ(saved_stamp_text(17660000000000001), "1766000000.0000001");
    // A negative stamp is written as zero.
    EXPECT_EQ(saved_stamp_text(-5), "0.0000000");
    const std::string line = "saved = " + saved_stamp_text(17660000012345678) + "\n";
    EXPECT_EQ(saved_stamp_ticks(line), 17660000012345678);
    // The whole-second reader stops at the point, so the new form gives it the second rounded
    // down.
    EXPECT_EQ(saved_stamp(line), 1766000001);  // what an older reader takes

    // Within one second the later copy wins; whole-second copies still tie
    // to the roaming copy; a copy from the future counts as now.
    const int64_t now = 1766000000;
    EXPECT_EQ(value_of(newest_viewer_ini_text("saved = 1766000000.1\nenv_id = 1\n",
                                              "saved = 1766000000.2\nenv_id = 2\n", true, now),
                       "env_id"),
              "2");
    // A stamp without a fraction counts as the very start of its second, so it loses to .2 of the
    // same second.
    EXPECT_EQ(value_of(newest_viewer_ini_text("saved = 1766000000.2\nenv_id = 1\n",
                                              "saved = 1766000000\nenv_id = 2\n", true, now),
                       "env_id"),
              "1");
    EXPECT_EQ(effective_stamp_ticks("saved = 1766000301\n", now), now * saved_ticks_per_second);
    // Exactly 300 seconds ahead is still believed; the line above, at 301, falls back to now.
    EXPECT_EQ(effective_stamp_ticks("saved = 1766000300\n", now), 17660003000000000);
    // 5 seconds beats 4.9, and the answer is in ticks.
    EXPECT_EQ(newest_viewer_ini_stamp("saved = 5\n", "saved = 4.9\n", now), 50000000);
}

// Only keys whose written value differs between the new and the previous settings are changed; all
// others keep what the disk holds. That is how two processes can save different settings without
// undoing each other.
TEST(ViewerIniText, ChangeIsMergedIntoTheTextOnDisk) {
    ViewerSettings before;
    ViewerSettings after = before;
    after.exposure_ev = 1;
    // Another process saved bloom 0.3 meanwhile; the base also holds an
    // unknown key, an old key and a duplicate.
    const std::string base = std::string(viewer_ini_header) + write_viewer_settings_text(before) +
                             "future_key = kept\nmodes = old\nsaved = 5\n";
    std::string on_disk = base;
    // The 12 characters replaced are exactly the default bloom line. If that default changes, find
    // returns npos and replace throws, so this line must follow the default.
    on_disk.replace(on_disk.find("bloom = 0.12"), 12, "bloom = 0.3");
    const std::string merged = compose_viewer_ini(after, before, on_disk);
    EXPECT_EQ(merged.rfind(viewer_ini_header, 0), 0u);
    EXPECT_EQ(value_of(merged, "exposure_ev"), "1");
    // The settings passed in still hold 0.12, but bloom is the same before and after, so the
    // disk's value stays.
    EXPECT_EQ(value_of(merged, "bloom"), "0.3");
    EXPECT_EQ(value_of(merged, "future_key"), "kept");
    EXPECT_EQ(value_of(merged, "modes"), "<none>");
    // The stamp is taken out and not renewed here, which is why the next save in this test appends
    // its own.
    EXPECT_EQ(value_of(merged, "saved"), "<none>");
    // The one extra line is future_key; unknown keys are carried along, while the old modes key is
    // dropped.
    EXPECT_EQ(keys_of(merged).size(), viewer_ini_record_lines + 1);
    // Saving again and again keeps every key once.
    std::string again = compose_viewer_ini(after, after, merged + "saved = 6\n");
    // The arguments are swapped here: before is now the new state, so exposure_ev goes from 1 back
    // to 0 while bloom is again no change.
    again = compose_viewer_ini(before, after, again);
    std::map<std::string, int> seen;
    for (const std::string& key : keys_of(again)) EXPECT_EQ(++seen[key], 1) << key;
    EXPECT_EQ(value_of(again, "exposure_ev"), "0");
    EXPECT_EQ(value_of(again, "bloom"), "0.3");
}

// The word is what follows the last dot of the file name, in lower case; a dot in a folder name
// does not count. A hyphen or more than 16 characters gives an empty word, not a shortened one:
// the 17 letters up to q fail, the 16 up to p pass.
TEST(ViewerIniText, ExtensionWords) {
    EXPECT_EQ(extension_word(L"C:\\m\\Robot.GLB"), "glb");
    EXPECT_EQ(extension_word(L"C:\\m.d\\robot"), "");
    EXPECT_EQ(extension_word(L"C:\\m\\robot.a-b"), "");
    EXPECT_EQ(extension_word(L"C:\\m\\robot.abcdefghijklmnopq"), "");
    EXPECT_EQ(extension_word(L"C:\\m\\robot.abcdefghijklmnop"), "abcdefghijklmnop");
}

// Fixes the values a user gets with no saved look. Changing one also changes what the settings
// writer puts out for untouched settings.
TEST(LookSettings, DefaultsComeFromTheDefaultRenderSettings) {
    const LookSettings look = default_look_settings();
    EXPECT_TRUE(look.bloom.sky);
    EXPECT_TRUE(look.env.lighting);
    EXPECT_TRUE(look.floor.grid);
    // Joined with or, so a single effect that is on by default fails the check without saying
    // which.
    EXPECT_FALSE(look.gi.on || look.dof.on || look.line.silhouette || look.line.crease || look.line.border ||
                 look.cartoon.on || look.pixel.on || look.accum.on || look.volumetric.on);
    EXPECT_NEAR(look.volumetric.density, 0.15, 1e-4);
    EXPECT_NEAR(look.volumetric.height, 1.5, 1e-4);
    EXPECT_NEAR(look.volumetric.anisotropy, 0.6, 1e-4);
    EXPECT_NEAR(look.volumetric.intensity, 1.0, 1e-4);
    EXPECT_EQ(look.volumetric.lights, 5);
    EXPECT_EQ(look.volumetric.quality, 1);
    EXPECT_TRUE(look.volume.inner_glow);
    EXPECT_EQ(look.accum.blades, 5.0f);
    EXPECT_EQ(look.aa.rung, 1);
    EXPECT_FALSE(look_uses_cartoon(look));
}

}  // namespace
