// scenes.ini and the autosave folder against a temporary profile: the
// remembered setups of model files in both copies, forgetting one, the
// LocalLow copy when the roaming one refuses, and the autosave folder under
// the roaming root.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "stores/profile.h"
#include "tarnwick/composition/scene_files/scene_memory.h"
#include "tarnwick/viewer/autosave_store.h"
#include "tarnwick/viewer/scene_memory_store.h"

using namespace tarnwick::dopus;
using tw_test::Profile;

namespace {

// Two lines a setup, so a size of 2 below means restored and an empty result means not remembered;
// the exposure value tells the setups apart.
SceneLines lines(std::string value) { return {{"exposure", std::move(value)}, {"gamma", "2.2"}}; }

}  // namespace

TEST(SceneMemoryStore, RemembersRestoresAndForgets) {
    Profile profile;
    EXPECT_TRUE(load_scene_memory(L"C:\\m\\boat.glb").empty());
    EXPECT_FALSE(store_scene_state(L"", lines("1")));
    ASSERT_TRUE(store_scene_state(L"C:\\m\\boat.glb", lines("1")));
    ASSERT_TRUE(store_scene_state(L"C:\\m\\car.glb", lines("2")));
    // Model paths match without regard to case or slash direction, so this finds the setup stored
    // as C:\m\boat.glb.
    const SceneLines back = load_scene_memory(L"c:/M/BOAT.glb");
    ASSERT_EQ(back.size(), 2u);
    EXPECT_EQ(back[0].value, "1");
    EXPECT_EQ(scene_memory_count(), 2u);
    // The latest stored setup stands first in the file: car was stored after boat.
    EXPECT_EQ(parse_scene_memory(Profile::get(profile.roaming() / "scenes.ini")).front().file, "C:\\m\\car.glb");

    ASSERT_TRUE(forget_scene_memory(L"C:\\m\\boat.glb"));
    EXPECT_TRUE(load_scene_memory(L"C:\\m\\boat.glb").empty());
    EXPECT_EQ(load_scene_memory(L"C:\\m\\car.glb").size(), 2u);
    // Forgetting an unknown model counts as success and must leave the text as it was, so the file
    // is compared before and after. An empty path is refused instead, as it is when storing.
    const std::string before = Profile::get(profile.roaming() / "scenes.ini");
    EXPECT_TRUE(forget_scene_memory(L"C:\\m\\never.glb"));
    EXPECT_EQ(Profile::get(profile.roaming() / "scenes.ini"), before) << "nothing to forget leaves the file";
    EXPECT_FALSE(forget_scene_memory(L""));
}

TEST(SceneMemoryStore, TheLocalLowCopyTakesTheWriteWhenRoamingRefuses) {
    Profile profile;
    profile.refuse_roaming();
    // The store still reports success when only LocalLow takes the file, and loading finds the
    // setup there.
    ASSERT_TRUE(store_scene_state(L"C:\\m\\boat.glb", lines("4")));
    EXPECT_TRUE(std::filesystem::exists(profile.fallback() / "scenes.ini"));
    ASSERT_EQ(load_scene_memory(L"C:\\m\\boat.glb").size(), 2u);
    EXPECT_EQ(load_scene_memory(L"C:\\m\\boat.glb")[0].value, "4");
}

TEST(SceneMemoryStore, AutosavesGoUnderTheRoamingStore) {
    Profile profile;
    EXPECT_EQ(std::filesystem::path(autosave_folder()), profile.roaming() / "autosave");
    SceneState state;
    const std::wstring written = write_autosave(state, L"C:\\m\\robot.glb", 1'900'000'000);
    // An empty path means that nothing was written, so the test stops here before it uses the
    // path. The list below must then hold exactly this one, which shows that writing and listing
    // use the same folder.
    ASSERT_FALSE(written.empty());
    EXPECT_EQ(std::filesystem::path(written).parent_path(), profile.roaming() / "autosave");
    EXPECT_EQ(list_autosaves(), std::vector<std::wstring>{written});
}
