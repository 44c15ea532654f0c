// The scene presets store against a temporary profile: both copies of
// presets.ini, loading, saving and the removal of deleted setups.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "stores/profile.h"
#include "tarnwick/composition/presets/preset_names.h"
#include "tarnwick/composition/presets/preset_records.h"
#include "tarnwick/composition/presets/scene_presets.h"
#include "tarnwick/viewer/scene_presets_store.h"

using namespace tarnwick::dopus;
using tw_test::Profile;

namespace {

// The first test compares a whole file with this text, so a change in the stored header must be
// made here too. Other tests put it before their records because a copy needs its version line to
// be read.
const std::string header =
    "# Tarnwick scene presets. Delete this file to forget them all.\n"
    "version = 1\n";

ScenePreset preset(std::u16string name, SceneLines values = {}) { return {std::move(name), std::move(values)}; }

// Keeps the order of the records, so the comparisons below check order as well as content.
std::vector<std::u16string> names_of(const std::vector<ScenePreset>& records) {
    std::vector<std::u16string> names;
    for (const ScenePreset& r : records) names.push_back(r.name);
    return names;
}

// Reads one copy by itself, without the merge that load_scene_presets makes of both, so a test can
// tell which copy holds a setup.
std::vector<std::u16string> names_in(const std::filesystem::path& file) {
    return names_of(read_preset_records(Profile::get(file), presets_store_value_bound));
}

TEST(PresetStore, NothingStoredLoadsEmptyAndAnEmptyListWritesTheHeader) {
    Profile profile;
    EXPECT_TRUE(load_scene_presets().empty());
    ASSERT_TRUE(save_scene_presets({}));
    EXPECT_EQ(Profile::get(profile.roaming() / "presets.ini"), header);
    EXPECT_FALSE(std::filesystem::exists(profile.fallback() / "presets.ini"));
}

TEST(PresetStore, SavedSetupsLoadBackWithTheirValues) {
    Profile profile;
    // The second value has outer spaces, an " = " and a line break followed by what looks like a
    // name line. Written raw it would begin a third setup named Evil; the two names and the equal
    // value below show that it stays one value.
    SceneLines values = {{"tone.gamma", "1.79999995"}, {"scene.model", " C:\\m\\a=b.glb\nname = Evil "}};
    ASSERT_TRUE(save_scene_presets({preset(u"Studio", values), preset(u"Caf\u00E9", {{"k", "v"}})}));
    const std::vector<ScenePreset> back = load_scene_presets();
    ASSERT_EQ(names_of(back), (std::vector<std::u16string>{u"Studio", u"Caf\u00E9"}));
    ASSERT_EQ(back[0].values.size(), 2u);
    EXPECT_EQ(back[0].values[1].value, values[1].value);
}

// The roaming copy becomes the saved list, while the LocalLow copy only loses what the list no
// longer has: Gone and Old leave it, Keep stays and New is not added. Since loading merges both
// copies, a setup left in LocalLow would come back after its deletion.
TEST(PresetStore, DeletedAndRenamedSetupsLeaveBothCopies) {
    Profile profile;
    const std::string both = header + "\nname = Keep\nf.a = 1\n\nname = Gone\nf.b = 2\n";
    Profile::put(profile.roaming() / "presets.ini", both);
    Profile::put(profile.fallback() / "presets.ini", both + "\nname = Old\nf.c = 3\n");
    ASSERT_TRUE(save_scene_presets({preset(u"Keep", {{"a", "1"}}), preset(u"New", {{"c", "3"}})}));
    EXPECT_EQ(names_in(profile.roaming() / "presets.ini"), (std::vector<std::u16string>{u"Keep", u"New"}));
    EXPECT_EQ(names_in(profile.fallback() / "presets.ini"), (std::vector<std::u16string>{u"Keep"}));
    EXPECT_EQ(names_of(load_scene_presets()), (std::vector<std::u16string>{u"Keep", u"New"}));
}

// Names that differ only in case are one setup. The later one wins with its spelling, place and
// values: "studio" leaves the front, and only the key "b" remains, so the values are not merged.
TEST(PresetStore, SameNamesDifferingInCaseStoreTheLaterOne) {
    Profile profile;
    ASSERT_TRUE(save_scene_presets({preset(u"studio", {{"a", "1"}}), preset(u"Other"), preset(u"STUDIO", {{"b", "2"}})}));
    const std::vector<ScenePreset> back = load_scene_presets();
    ASSERT_EQ(names_of(back), (std::vector<std::u16string>{u"Other", u"STUDIO"}));
    ASSERT_EQ(back[1].values.size(), 1u);
    EXPECT_EQ(back[1].values[0].key, "b");
}

// LocalLow gives the starting order, First then Both. The roaming BOTH replaces the second in its
// place, spelling included, and Last, found only in roaming, goes to the end.
TEST(PresetStore, ASetupInBothCopiesTakesTheRoamingValues) {
    Profile profile;
    Profile::put(profile.fallback() / "presets.ini", header + "\nname = First\nf.x = low\n\nname = Both\nf.v = low\n");
    Profile::put(profile.roaming() / "presets.ini", header + "\nname = BOTH\nf.v = roaming\n\nname = Last\n");
    const std::vector<ScenePreset> back = load_scene_presets();
    ASSERT_EQ(names_of(back), (std::vector<std::u16string>{u"First", u"BOTH", u"Last"}));
    ASSERT_EQ(back[1].values.size(), 1u);
    EXPECT_EQ(back[1].values[0].value, "roaming");
}

// The version of the LocalLow copy decides for the whole load: with version 2 there, even B from
// the valid roaming copy is not listed.
TEST(PresetStore, ALocalLowCopyWithoutVersionOneEmptiesTheList) {
    Profile profile;
    Profile::put(profile.fallback() / "presets.ini", "version = 2\nname = A\n");
    Profile::put(profile.roaming() / "presets.ini", header + "\nname = B\n");
    EXPECT_TRUE(load_scene_presets().empty());
}

// Values past the bound do not fail the save: of 300 given, 256 come back and 44 are gone.
TEST(PresetStore, ASetupKeepsAtMostItsBoundOfValues) {
    Profile profile;
    SceneLines many;
    for (int i = 0; i < 300; ++i) many.push_back({"k" + std::to_string(i), "v"});
    ASSERT_TRUE(save_scene_presets({preset(u"Big", many)}));
    const std::vector<ScenePreset> back = load_scene_presets();
    ASSERT_EQ(back.size(), 1u);
    EXPECT_EQ(back[0].values.size(), 256u);
}

TEST(PresetStore, ARoamingRootThatRefusesFallsBackToLocalLow) {
    Profile profile;
    profile.refuse_roaming();
    ASSERT_TRUE(save_scene_presets({preset(u"Here")}));
    EXPECT_EQ(names_in(profile.fallback() / "presets.ini"), (std::vector<std::u16string>{u"Here"}));
    EXPECT_EQ(names_of(load_scene_presets()), (std::vector<std::u16string>{u"Here"}));
}

// With no root to take the file the save reports false, and the load after it gives an empty list
// instead of failing.
TEST(PresetStore, SavingFailsWhenNeitherRootAcceptsTheFile) {
    Profile profile;
    profile.refuse_roaming();
    profile.refuse_fallback();
    EXPECT_FALSE(save_scene_presets({preset(u"Nowhere")}));
    EXPECT_TRUE(load_scene_presets().empty());
}

}  // namespace
