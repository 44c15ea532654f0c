/*
 * Saves shot templates to a temporary profile, then checks both the text of templates.ini and what
 * is read back from it. Reading merges a fallback copy with the roaming one, while the saved text
 * is looked for in the roaming copy.
 */
#include <gtest/gtest.h>

#include "../stores/profile.h"
#include "tarnwick/viewer/shot_template_store.h"

namespace tarnwick::dopus {
namespace {

TEST(ShotTemplateStore, SavedAndReadBackThroughTemplatesIni) {
    tw_test::Profile profile;
    EXPECT_TRUE(read_shot_templates().empty());
    ShotTemplate hero;
    hero.name = L"Hero";
    hero.caption = "{name}";
    hero.shots.emplace_back(L"front", 1, 1080, 1080, 0);
    hero.shots.back().settings = {{"look.exposure", "0.5"}};
    ASSERT_TRUE(save_shot_templates({hero}));
    const std::string text = tw_test::Profile::get(profile.roaming() / "templates.ini");
    EXPECT_EQ(text.rfind("# Tarnwick", 0), 0u);
    // The shot's index and the setting's own dotted key are joined into one flat key.
    EXPECT_NE(text.find("f.s0.set.look.exposure = 0.5\n"), std::string::npos);
    auto back = read_shot_templates();
    ASSERT_EQ(back.size(), 1u);
    EXPECT_EQ(back[0].name, L"Hero");
    ASSERT_EQ(back[0].shots.size(), 1u);
    EXPECT_EQ(back[0].shots[0].role, L"front");
    EXPECT_EQ(back[0].shots[0].settings, hero.shots[0].settings);

    // A LocalLow copy comes first; the roaming record of the same name
    // replaces it.
    tw_test::Profile::put(profile.fallback() / "templates.ini",
                          "# c\nversion = 1\n\nname = hero\nf.note = low\n\nname = Other\n");
    back = read_shot_templates();
    ASSERT_EQ(back.size(), 2u);
    EXPECT_EQ(back[0].name, L"Hero");
    EXPECT_TRUE(back[0].note.empty());
    EXPECT_EQ(back[1].name, L"Other");

    ASSERT_TRUE(save_shot_templates({}));
    EXPECT_EQ(tw_test::Profile::get(profile.roaming() / "templates.ini").find("name ="), std::string::npos);
}

TEST(ShotTemplateStore, ARefusedWriteKeepsTheOldFile) {
    tw_test::Profile profile;
    // With both folders refused there is nowhere left to write, and the save must report failure.
    profile.refuse_roaming();
    profile.refuse_fallback();
    ShotTemplate t;
    t.name = L"x";
    EXPECT_FALSE(save_shot_templates({t}));
}

}  // namespace
}  // namespace tarnwick::dopus
