/*
 * Holds the built-in shot templates to their number, their lookup by exact name, the file names
 * and rules of chosen shots, and a round trip through the stored text. A test usually copies a
 * template out of the lookup, picks a shot from it by role or position, and puts questions to the
 * shot functions. After editing a shot it calls refresh_shot_law before reading the law flags
 * again. Whole templates are compared through their formatted text.
 */
#include <gtest/gtest.h>

#include <set>
#include <string>

#include "tarnwick/base/utf16.h"
#include "tarnwick/viewer_records/templates/builtin_templates.h"
#include "tarnwick/viewer_records/templates/shot_naming.h"
#include "tarnwick/viewer_records/templates/shot_template_text.h"

namespace tarnwick::dopus {
namespace {

// Returns a reference into the given template, so callers keep that template in a named variable;
// a temporary would leave the reference dangling. An unknown role records a failure and falls back
// to the first shot, which lets the test run on but requires a template with at least one shot.
const TemplateShot& role(const ShotTemplate& t, const wchar_t* name) {
    for (const TemplateShot& s : t.shots)
        if (s.role == name) return s;
    ADD_FAILURE() << narrow(name) << " is not a shot of " << narrow(t.name);
    return t.shots.front();
}

TEST(BuiltinTemplates, TwentySevenDistinctTemplatesFoundByTheirExactName) {
    const std::vector<ShotTemplate> all = builtin_templates();
    ASSERT_EQ(all.size(), 27u);
    std::set<std::wstring> names;
    for (const ShotTemplate& t : all) {
        names.insert(t.name);
        EXPECT_FALSE(t.shots.empty()) << narrow(t.name);
        EXPECT_LE(t.shots.size(), template_shot_limit);
    }
    // A set drops duplicates, so reaching 27 names proves that no two templates share one.
    EXPECT_EQ(names.size(), 27u);
    // Lookup respects case: the lower-case name finds nothing while the capital one does, and an
    // empty name finds nothing.
    EXPECT_FALSE(find_builtin_template(L"x"));
    EXPECT_FALSE(find_builtin_template(L""));
    ASSERT_TRUE(find_builtin_template(L"X"));
    EXPECT_EQ(find_builtin_template(L"X")->caption_limit, 280u);
    // Valid positions run from 0 to 26. One past the end gives the same template as position 0.
    EXPECT_EQ(format_shot_templates({make_builtin_template(27)}), format_shot_templates({make_builtin_template(0)}));
}

TEST(BuiltinTemplates, EachSurvivesTheTemplateStoreText) {
    // A queued run's edited destination and a user's copy are stored as text:
    // every built-in must come back as it went in.
    for (const ShotTemplate& t : builtin_templates()) {
        const std::string text = format_shot_templates({t});
        const std::vector<ShotTemplate> back = parse_shot_templates(text);
        ASSERT_EQ(back.size(), 1u) << narrow(t.name);
        EXPECT_EQ(format_shot_templates(back), text) << narrow(t.name);
    }
}

TEST(BuiltinTemplates, TurntableFramesAreNamedAndMeetTheirRules) {
    const ShotTemplate squid = *find_builtin_template(L"TurboSquid");
    const TemplateShot& turn = role(squid, L"turntable");
    EXPECT_TRUE(shot_writes_frames(turn));
    EXPECT_FALSE(shot_writes_movie(turn));
    // Frame indices start at zero, but this shot's names count from one with two digits, so index
    // 35 becomes 36. The plain turntable further down keeps the zero-based, four-digit form.
    EXPECT_EQ(shot_frame_file_name(turn, 0), L"turntable-01.png");
    EXPECT_EQ(shot_frame_file_name(turn, 35), L"turntable-36.png");
    EXPECT_TRUE(shot_frames_fit(turn));
    EXPECT_TRUE(shot_size_fits(role(squid, L"search")));
    EXPECT_EQ(role(squid, L"search").rule_source, squid.cite);

    const ShotTemplate set = *find_builtin_template(L"Product set");
    const TemplateShot& plain_turn = role(set, L"turntable");
    EXPECT_EQ(shot_frame_file_name(plain_turn, 0), L"frame_0000.png");
    EXPECT_EQ(plain_turn.law, 0u);
    EXPECT_TRUE(plain_turn.rule_source.empty());
    EXPECT_EQ(set.revision, squid.revision);
    EXPECT_EQ(set.caption, squid.caption);

    const ShotTemplate sheet = *find_builtin_template(L"Turnaround sheet");
    const TemplateShot& both = role(sheet, L"turntable");
    EXPECT_TRUE(shot_writes_movie(both));
    EXPECT_TRUE(shot_writes_frames(both));
    EXPECT_EQ(both.frame_rate, 12u);
}

TEST(BuiltinTemplates, EditedShotsLeaveTheRulesTheyNoLongerMeet) {
    // This is a copy, so the edits below do not reach the built-in.
    ShotTemplate bluesky = *find_builtin_template(L"Bluesky");
    TemplateShot& post = bluesky.shots[0];
    EXPECT_EQ(post.ceiling, 2097152u);
    EXPECT_TRUE(post.law & shot_law_bytes);
    // The ceiling goes from 2 * 1048576 to 3 * 1048576 bytes, and the refresh then drops the flag
    // for bytes.
    post.ceiling = 3 * 1048576;
    refresh_shot_law(post);
    EXPECT_FALSE(post.law & shot_law_bytes);

    ShotTemplate redode = *find_builtin_template(L"Redode");
    TemplateShot& video = redode.shots.back();
    EXPECT_TRUE(video.law & shot_law_frames);
    EXPECT_TRUE(video.law & shot_law_format);
    video.frames = 500;
    // Only the flag for the changed property goes; the format flag must survive.
    refresh_shot_law(video);
    EXPECT_FALSE(video.law & shot_law_frames);
    EXPECT_TRUE(video.law & shot_law_format);
}

TEST(BuiltinTemplates, UserCopiesKnowWhenTheirBuiltinMovedOn) {
    ShotTemplate copy = derive_template(*find_builtin_template(L"ArtStation"), L"Mine");
    EXPECT_EQ(copy.from, L"ArtStation");
    EXPECT_FALSE(template_is_outdated(copy));
    copy.from_revision = 3;
    EXPECT_TRUE(template_is_outdated(copy));
    // With no built-in of that name there is nothing to compare with, so the copy is not outdated
    // even though its revision is still 3. The same holds for an empty origin.
    copy.from = L"Gone";
    EXPECT_FALSE(template_is_outdated(copy));
    copy.from.clear();
    EXPECT_FALSE(template_is_outdated(copy));
}

TEST(BuiltinTemplates, PlainBackdropNamesTheDisplayGrey) {
    const ShotTemplate squid = *find_builtin_template(L"TurboSquid");
    const TemplateShot& search = role(squid, L"search");
    bool found = false;
    for (const auto& [key, value] : search.settings)
        if (key == "backdrop.display") {
            EXPECT_EQ(value, "0.968627453 0.968627453 0.968627453");
            found = true;
        }
    // Without this flag a missing key would pass unnoticed, since the loop would then compare
    // nothing.
    EXPECT_TRUE(found);
}

}  // namespace
}  // namespace tarnwick::dopus
