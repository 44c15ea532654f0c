// The scene-edit questions of the pane and the cards, asked of a real hidden
// viewer window's state.
#include <windows.h>

#include <gtest/gtest.h>

#include <memory>
#include <vector>

#include "viewer_window/input/input_test_support.h"
#include "viewer_window/state/scene_edit_queries.h"
#include "viewer_window/state/viewer_state.h"

namespace {

using namespace tarnwick;
using namespace tarnwick::dopus;
using namespace tarnwick::dopus::testing;

// The model gets two clips, so indices 0 and 1 are its range. A true answer takes both a non-empty
// pose list and a clip index in that range; clip 2 equals the count and is refused, as is -1,
// which stands for no selection.
TEST(SceneEditQueries, APoseIsOnTheSelectedClipOnlyWithBothAPoseAndOneOfTheModelsClips) {
    HiddenViewer v;
    ViewerState& s = v.s;
    show_model(s, box_mesh({-1, -1, -1}, {1, 1, 1}));
    s.scene.clips.resize(2);
    struct Case {
        const char* what;
        size_t bone_poses;
        int32_t clip;
        bool on_clip;
    };
    const Case cases[] = {
        {"a pose on the first clip", 1, 0, true},
        {"a pose on the last clip", 3, 1, true},
        {"no pose", 0, 0, false},
        {"no clip selected", 2, -1, false},
        {"a clip the model does not have", 2, 2, false},
    };
    for (const Case& c : cases) {
        // Replaces the whole list, so no bone pose of the previous row carries over. Its length
        // matters only as empty or not: one pose and three poses both count.
        s.handles.pose.edit.pose.assign(c.bone_poses, BonePose{});
        s.current_clip = c.clip;
        EXPECT_EQ(pose_on_selected_clip(s), c.on_clip) << c.what;
    }
}

// The rows sit on both sides of each edge: 1 and 6 still give full weight, 2 and 5 give none.
// Kinds far outside, -1 and 1000, get 1 as well.
TEST(SceneEditQueries, KindsTwoToFiveStartAtNoWeight) {
    const struct {
        int32_t kind;
        float weight;
    } cases[] = {{-1, 1}, {0, 1}, {1, 1}, {2, 0}, {3, 0}, {5, 0}, {6, 1}, {1000, 1}};
    for (const auto& c : cases) EXPECT_EQ(kind_default_weight(c.kind), c.weight) << "kind " << c.kind;
}

// A scene carrying one clip for measuring it: the chosen clip alone, no
// clip for an index outside the list, and the given scene's clips kept.
TEST(SceneEditQueries, ASceneWithOneClip) {
    Scene scene = box_mesh({-1, -1, -1}, {1, 1, 1});
    scene.clips.resize(3);
    scene.clips[0].name = "walk";
    scene.clips[1].name = "run";
    scene.clips[2].name = "jump";
    // A null name marks an index that must leave no clip: -1 lies before the list, and 3 equals
    // its length.
    const struct {
        int64_t clip;
        const char* kept;
    } cases[] = {{1, "run"}, {0, "walk"}, {2, "jump"}, {-1, nullptr}, {3, nullptr}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.clip);
        // Starts null for each row, so a scene left by the row before cannot pass for this one's
        // result. A bad index must still yield a scene, only without clips.
        std::shared_ptr<Scene> one;
        scene_with_clip(one, scene, c.clip);
        ASSERT_TRUE(one);
        if (c.kept) {
            ASSERT_EQ(one->clips.size(), 1u);
            EXPECT_EQ(one->clips[0].name, c.kept);
        } else {
            EXPECT_TRUE(one->clips.empty());
        }
        EXPECT_EQ(one->positions.size(), scene.positions.size());
        // Stops the test if the clips were moved out of the source, since the next line indexes
        // them and later rows measure the same scene.
        ASSERT_EQ(scene.clips.size(), 3u) << "the given scene keeps its clips";
        EXPECT_EQ(scene.clips[1].name, "run");
    }
}

}  // namespace
