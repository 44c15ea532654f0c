/*
 * Checks the names given to rendered shots, their frames and whole runs, the plan that numbers the
 * shots of a template, and the caption text written beside them. Names are built from a zero-based
 * ordinal or frame, a role and a size, and are held to a byte budget in UTF-8. A caption goes
 * through expand_caption(), which fills in facts or drops lines, and caption_file_text() then puts
 * a note and an optional length line in front.
 */
#include <gtest/gtest.h>

#include <string>

#include "tarnwick/base/utf16.h"
#include "tarnwick/viewer_records/templates/shot_naming.h"

namespace tarnwick::dopus {
namespace {

TemplateShot shot(const wchar_t* role, uint32_t w, uint32_t h, uint32_t enc, uint32_t frames = 1, bool on = true) {
    TemplateShot s(role, 0, w, h, enc);
    s.frames = frames;
    s.on = on;
    return s;
}

// The printed number is the ordinal plus one, padded to two digits and growing past them: 99 gives
// 100. An empty role becomes "shot", and a PNG sequence gets no extension because its frames carry
// their own names.
TEST(ShotNaming, FileNamesCarryOrdinalRoleSizeAndExtension) {
    struct Case {
        uint64_t ordinal;
        TemplateShot shot;
        const wchar_t* name;
    } cases[] = {
        {0, shot(L"hero", 3840, 2160, shot_format_jpeg), L"01_hero_3840x2160.jpg"},
        {9, shot(L"", 1080, 1080, shot_format_png), L"10_shot_1080x1080.png"},
        {1, shot(L"spin", 1920, 1080, shot_format_png_sequence), L"02_spin_1920x1080"},
        {2, shot(L"spin", 1920, 1080, shot_format_mp4), L"03_spin_1920x1080.mp4"},
        {99, shot(L"loop", 640, 480, shot_format_apng), L"100_loop_640x480.png"},
    };
    for (const Case& c : cases) EXPECT_EQ(shot_file_name(c.ordinal, c.shot), c.name) << narrow(c.name);
    // A caller that rendered at another size names that size.
    EXPECT_EQ(shot_file_name(0, shot(L"hero", 3840, 2160, shot_format_jpeg), 1600, 900), L"01_hero_1600x900.jpg");
}

TEST(ShotNaming, LongNamesAreCutToFortyEightBytesBetweenCharacters) {
    const std::wstring letters(60, L'a');
    // The whole stem has 48 bytes, number included: "01_" takes 3, leaving 45 letters.
    EXPECT_EQ(shot_file_stem(0, shot(letters.c_str(), 1, 1, 0)), L"01_" + std::wstring(45, L'a'));
    // Three-byte characters: "01_" leaves 45 bytes, 15 whole characters.
    const std::wstring kana(40, L'\u30AB');
    const std::wstring stem = shot_file_stem(0, shot(kana.c_str(), 1, 1, 0));
    EXPECT_EQ(stem, L"01_" + std::wstring(15, L'\u30AB'));
    EXPECT_LE(narrow(stem).size(), 48u);
    // A character outside the basic plane is never split (one pair, four bytes).
    const std::wstring emoji = widen("\xF0\x9F\x8C\x88");
    std::wstring many;
    for (int i = 0; i < 20; ++i) many += emoji;
    // Ten bytes would fit two and a half of these four-byte characters; the cut falls back to 8
    // bytes, two whole ones.
    EXPECT_EQ(fit_utf8_bytes(many, 10), emoji + emoji);
    EXPECT_EQ(fit_utf8_bytes(L"abc", 48), L"abc");
}

TEST(ShotNaming, FrameFilesAreNumberedByRoleOrByTheDefaultName) {
    TemplateShot turn = shot(L"turntable", 1920, 1080, shot_format_png_sequence, 36);
    // Naming 1 uses the role and counts from 1, naming 0 uses "frame_" and counts from 0. The role
    // form is padded to the digits of the frame count, with two at least: 36 frames give 01, 100
    // give 001, and 9 still give 09.
    turn.naming = 1;
    EXPECT_EQ(shot_frame_file_name(turn, 0), L"turntable-01.png");
    EXPECT_EQ(shot_frame_file_name(turn, 35), L"turntable-36.png");
    turn.frames = 100;
    EXPECT_EQ(shot_frame_file_name(turn, 0), L"turntable-001.png");
    EXPECT_EQ(shot_frame_file_name(turn, 99), L"turntable-100.png");
    turn.frames = 9;
    EXPECT_EQ(shot_frame_file_name(turn, 8), L"turntable-09.png");
    turn.role.clear();
    EXPECT_EQ(shot_frame_file_name(turn, 0), L"shot-01.png");
    // A role this long is not shortened: the name falls back to the default form, and with it to
    // counting from 0, so frame 4 is 0004 and not 05.
    turn.role = std::wstring(170, L'r');
    EXPECT_EQ(shot_frame_file_name(turn, 4), L"frame_0004.png");
    turn.role = L"turntable";
    turn.naming = 0;
    EXPECT_EQ(shot_frame_file_name(turn, 12), L"frame_0012.png");
}

TEST(ShotNaming, RunNamesShortenTheModelBeforeTheTemplateAndDate) {
    struct Case {
        std::wstring model, template_name, role, name;
    } cases[] = {
        {L"chair", L"ArtStation", L"", L"chair_ArtStation_20261216"},
        {L"chair", L"", L"", L"chair_20261216"},
        {L"chair", L"Web still", L"hero", L"chair_Web still_20261216_hero"},
        {std::wstring(60, L'm'), L"ArtStation", L"", std::wstring(28, L'm') + L"_ArtStation_20261216"},
        {L"chair", std::wstring(50, L't'), L"", L"_" + std::wstring(47, L't')},
    };
    // "_ArtStation_20261216" is 20 bytes, so 28 of the 60 letters of the model remain. With a
    // 50-letter template name the model shrinks to nothing and the end is cut too: "_" and 47
    // letters fill the 48 bytes and the date is gone. Empty parts take their underscore with them.
    for (const Case& c : cases) {
        const std::wstring name = run_bundle_name(c.model, c.template_name, 2026, 12, 16, c.role);
        EXPECT_EQ(name, c.name);
        EXPECT_LE(narrow(name).size(), 48u);
    }
}

TEST(ShotNaming, PlansNumberOnlySwitchedOnShotsAndOrderByFrames) {
    ShotTemplate t;
    t.shots = {shot(L"A", 10, 10, 0, 1, false), shot(L"B", 10, 10, 0, 60), shot(L"C", 10, 10, 0, 1),
               shot(L"D", 10, 10, 0, 1)};
    const auto plan = plan_template_shots(t);
    ASSERT_EQ(plan.size(), 3u);
    // The plan's shot field is the index in the template, where the switched-off A still counts,
    // while ordinals run over the planned shots only: B is shot 1 but ordinal 0.
    EXPECT_EQ(plan[0].shot, 1u);
    EXPECT_EQ(plan[0].file_name, L"01_B_10x10.png");
    EXPECT_EQ(plan[1].file_name, L"02_C_10x10.png");
    EXPECT_EQ(plan[2].ordinal, 2u);
    EXPECT_EQ(plan[0].frames, 60u);
    // Fewest frames first, and equal counts keep plan order: 60, 1, 1 gives C, D, B.
    EXPECT_EQ(order_plan_by_frames(plan), (std::vector<size_t>{1, 2, 0}));

    // One shot alone keeps the number it has in the whole plan; a switched-off
    // one is counted in where it stands.
    auto single = plan_single_shot(t, 2);
    ASSERT_EQ(single.size(), 1u);
    EXPECT_EQ(single[0].file_name, L"02_C_10x10.png");
    single = plan_single_shot(t, 0);
    ASSERT_EQ(single.size(), 1u);
    EXPECT_EQ(single[0].file_name, L"01_A_10x10.png");
    EXPECT_TRUE(plan_single_shot(t, 4).empty());
}

// No clips are set, so {clips} has nothing to say until a test adds some. The one-digit day shows
// the zero padding of the date.
CaptionFacts chair() {
    CaptionFacts f;
    f.model = "chair";
    f.format = "glTF 2.0 (binary)";
    f.triangles = 1234567;
    f.materials = 3;
    f.texture_count = 4;
    f.texture_size = 2048;
    f.texture_kinds = {"albedo", "normal"};
    f.year = 2026;
    f.month = 12;
    f.day = 6;
    return f;
}

TEST(ShotNaming, PlaceholdersTakeTheFactsOrDropTheirLine) {
    struct Case {
        const char* caption;
        CaptionFacts facts;
        bool credit;
        const char* expanded;
    } cases[] = {
        {"Triangles: {triangles}\n", chair(), false, "Triangles: 1,234,567\n"},
        {"Textures: {textures}\n", chair(), false, "Textures: 2048 px, albedo, normal\n"},
        {"{date} {materials}\n", chair(), false, "2026-12-06 3\n"},
        {"{model} and {model}\n", chair(), false, "chair and chair\n"},
        {"a\n\nAnimation: {clips}\n\nb\n", chair(), false, "a\n\nb\n"},
        {"\n\n{model}\n\n\n{credit}\n\n", chair(), true, "chair\n\nRendered in Tarnwick.\n"},
        {"{model}\n{credit}\n", chair(), false, "chair\n"},
        {"[What it is, in one line.]", chair(), false, "[What it is, in one line.]\n"},
        {"Animation: {clips}\n", chair(), false, ""},
    };
    // A token without a value removes its whole line, label included. Blank lines around a removed
    // line merge into one, those at either end go, and text that remains ends in a newline; if
    // nothing remains the result is empty, without a newline.
    for (const Case& c : cases) EXPECT_EQ(expand_caption(c.caption, c.facts, c.credit), c.expanded) << c.caption;

    CaptionFacts f = chair();
    struct Count {
        uint64_t triangles;
        const char* text;
    } counts[] = {{999, "999\n"}, {1000, "1,000\n"}, {0, ""}};
    // Zero triangles count as an unknown fact, so the line is dropped and no "0" is printed.
    for (const Count& c : counts) {
        f.triangles = c.triangles;
        EXPECT_EQ(expand_caption("{triangles}", f, false), c.text);
    }
    f = chair();
    // Either half of the texture text can stand alone, without a stray comma.
    f.texture_size = 0;
    EXPECT_EQ(expand_caption("{textures}", f, false), "albedo, normal\n");
    f.texture_size = 512;
    f.texture_kinds.clear();
    EXPECT_EQ(expand_caption("{textures}", f, false), "512 px\n");
    f.clips = {"walk"};
    EXPECT_EQ(expand_caption("{clips}", f, false), "1 clip: walk\n");
    f.clips = {"walk", "run"};
    EXPECT_EQ(expand_caption("{clips}", f, false), "2 clips: walk, run\n");
    // A model named like a token goes in once and is not expanded again.
    f.model = "{model}";
    EXPECT_EQ(expand_caption("{model}!", f, false), "{model}!\n");
    // A later token is still filled inside an earlier token's value.
    f.model = "{format}";
    EXPECT_EQ(expand_caption("{model}", f, false), "glTF 2.0 (binary)\n");
}

TEST(ShotNaming, CaptionLengthsCountCodeUnitsOrGraphemeClusters) {
    struct Case {
        const char* text;
        size_t units, clusters;
    } cases[] = {
        {"abc", 3, 3},
        {"e\xCC\x81", 2, 1},                            // e + combining acute
        {"\xF0\x9F\x8C\x88", 2, 1},                     // an emoji above U+FFFF
        {"\xF0\x9F\x8F\xB3\xEF\xB8\x8F\xE2\x80\x8D\xF0\x9F\x8C\x88", 6, 1},  // rainbow flag
        {"\xF0\x9F\x87\xA9\xF0\x9F\x87\xAA\xF0\x9F\x87\xAB\xF0\x9F\x87\xB7", 8, 2},  // two country flags
        {"\xF0\x9F\x91\x8D\xF0\x9F\x8F\xBD", 4, 1},     // thumbs up, skin tone
        {"\xE2\x82", 2, 2},                             // a cut-off lead counts alone
    };
    // Unit 0 counts UTF-16 code units, unit 1 what a reader sees as one character. The rainbow
    // flag is 2 + 1 + 1 + 2 = 6 units joined into one cluster; four regional indicators are 8
    // units and pair up into two flags.
    for (const Case& c : cases) {
        EXPECT_EQ(count_caption_chars(c.text, 0), c.units) << c.text;
        EXPECT_EQ(count_caption_chars(c.text, 1), c.clusters) << c.text;
    }
}

TEST(ShotNaming, CaptionFileOpensWithItsNoteAndTheLimitLine) {
    ShotTemplate t;
    t.caption = "{model}\n{credit}\n";
    // Without a limit there is no length line, and the credit is off by default, so its line
    // vanishes.
    EXPECT_EQ(caption_file_text(t, chair()),
              "Fill the [square brackets] in. Everything else is what the scene held.\n\nchair\n");
    t.caption_limit = 300;
    t.caption_unit = 1;
    t.credit = true;
    // The draft's length is that of the expanded caption alone, closing newline included: 5 + 1 +
    // 21 + 1 = 28. The note and the limit line are not counted.
    EXPECT_EQ(caption_file_text(t, chair()),
              "Fill the [square brackets] in. Everything else is what the scene held.\n"
              "This destination allows 300 characters, counted as grapheme clusters. This draft is 28.\n\n"
              "chair\nRendered in Tarnwick.\n");
    t.caption_unit = 0;
    EXPECT_NE(caption_file_text(t, chair()).find("counted as UTF-16 code units"), std::string::npos);
    t.caption = "Animation: {clips}\n";
    // When every caption line is dropped the text is empty as a whole, even with a limit set, so
    // no note stands over nothing.
    EXPECT_EQ(caption_file_text(t, chair()), "");
    t.caption.clear();
    EXPECT_EQ(caption_file_text(t, chair()), "");
}

}  // namespace
}  // namespace tarnwick::dopus
