// The window's animation document carried over a composition: object curves
// and camera aims follow their nodes by name within their object, the chosen
// camera is kept by name, and the clip state follows the new scene.
#include <windows.h>

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "samples.h"
#include "stores/profile.h"
#include "tarnwick/anim/anim_document.h"
#include "test_support.h"
#include "viewer_window/open/compose_scene_job.h"
#include "viewer_window/open/follow_compose.h"
#include "viewer_window/open/open_file.h"
#include "viewer_window/scene_edits/add_objects.h"
#include "viewer_window/state/viewer_state.h"
#include "viewer_window/support/test_scenes.h"
#include "viewer_window/support/viewer_test_window.h"

namespace {

namespace fs = std::filesystem;
using namespace tarnwick;
using namespace tarnwick::dopus;
using tarnwick::dopus::testing::make_viewer_window;
using tarnwick::dopus::testing::pump_until;

// The nodes carry nothing but a name, so a node's index is its place in the list: with a, b, c,
// node c is 2.
Scene scene_of_nodes(const std::vector<std::string>& names) {
    Scene scene;
    for (const std::string& name : names) {
        SceneNode node;
        node.name = name;
        scene.nodes.push_back(node);
    }
    return scene;
}

// Two keys moving node `node` along x.
void key_node(AnimAsset& animation, int32_t node, float to) {
    // The first call makes the one track; later calls add their curves to that same track, so
    // several nodes can be keyed in one document.
    if (animation.tracks.empty()) animation.tracks.push_back(make_track("Layer"));
    Curve& c = track_curve(animation.tracks[0], kTargetObject, node, kPropTx);
    c.set_key(make_key(0, 0));
    c.set_key(make_key(1, to));
}

// The node each object curve moving x by `to` is on, -1 when none is.
int32_t node_keyed_to(const AnimAsset& animation, float to) {
    // The second key's value works as the curve's label, so a test has to give each node it keys a
    // different value. The == on floats holds because the tests use small whole numbers, which a
    // float stores exactly.
    for (const Track& t : animation.tracks)
        for (const Curve& c : track_curves(t))
            if (c.target_kind == kTargetObject && c.keys.size() == 2 && c.keys[1].value == to) return curve_index(c);
    return -1;
}

TEST(FollowCompose, TheDocumentFollowsTheNodesByName) {
    HWND w = make_viewer_window(0, 200, 150, false);
    ASSERT_NE(w, nullptr);
    ViewerState& s = *viewer_state_of(w);
    s.content_kind = ContentKind::model;
    s.scene = scene_of_nodes({"a", "b", "c"});
    key_node(s.animation, 0, 1);  // a: leaves with the composition
    key_node(s.animation, 1, 2);  // b
    key_node(s.animation, 2, 3);  // c
    AnimCamera front;
    front.name = "Front";
    front.aim_node = 2;
    AnimCamera side;
    side.name = "Side";
    // Side is 0 and Front is 1, so the choice of 1 below means Front, whose aim is node 2, c.
    s.animation.cameras = {side, front};
    s.camera_choice = 1;
    // Clip indices are left in three places although the scene has no clips; the carry has to turn
    // each of them into -1.
    s.current_clip = 3;
    s.anim.actor_clocks.push_back(ActorClock{0, 2, true});
    s.file_records.edited_clip.baked = 4;

    // Taken while the scene still has its old nodes: once the scene is replaced below, the old
    // indices can no longer be matched to the names a, b and c.
    CarriedAnimation carried = document_to_carry(s);
    EXPECT_FALSE(carried.by_object) << "a model shown alone has no objects";
    s.scene = scene_of_nodes({"c", "b"});
    follow_compose(s, w, std::move(carried));

    EXPECT_EQ(node_keyed_to(s.animation, 1), -1) << "the curve of the node that left is dropped";
    // Node b stays at 1 and c goes from 2 to 0. Index 0 was a's, so curves kept by index would
    // make a's keys move c.
    EXPECT_EQ(node_keyed_to(s.animation, 2), 1);
    EXPECT_EQ(node_keyed_to(s.animation, 3), 0);
    EXPECT_EQ(s.animation.objects, (std::vector<std::string>{"c", "b"}));
    ASSERT_EQ(s.animation.cameras.size(), 2u);
    EXPECT_EQ(s.camera_choice, 1) << "the chosen camera keeps its name";
    EXPECT_EQ(s.animation.cameras[1].aim_node, 0) << "the aim follows node c";
    EXPECT_EQ(s.current_clip, -1) << "no clips: no clip";
    EXPECT_EQ(s.anim.actor_clocks[0].clip, -1);
    EXPECT_EQ(s.file_records.edited_clip.baked, -1);
    EXPECT_FALSE(s.anim.clip_travel.valid());

    // A document whose cameras have other names leaves no camera chosen.
    CarriedAnimation other = document_to_carry(s);
    // Entry 1 is Front, the chosen camera. With it renamed, the carried document holds Side and
    // Top, and the choice must not fall on whichever camera now sits at 1.
    other.document.cameras[1].name = "Top";
    follow_compose(s, w, std::move(other));
    EXPECT_EQ(s.camera_choice, -1);
    DestroyWindow(w);
}

fs::path spider_sample() {
    const fs::path dir = tw_test::sample_folder("samples-assimp-stl", "fetch-model-samples.sh");
    // An absent folder and an absent file both give an empty path, which the caller takes as the
    // sign to skip.
    if (dir.empty() || !fs::exists(dir / "Spider_binary.stl")) return {};
    return dir / "Spider_binary.stl";
}

// Two copies of one model have the same node names: when the first copy is
// removed, the keys of the second stay on the second.
TEST(FollowCompose, KeysOfACopyStayWithItWhenTheFirstCopyLeaves) {
    const fs::path spider = spider_sample();
    if (spider.empty()) GTEST_SKIP() << "assimp's samples are not at hand";
    tw_test::Profile profile;
    HWND w = make_viewer_window(0, 320, 240);
    ASSERT_TRUE(w);
    ViewerState& s = *viewer_state_of(w);
    ASSERT_TRUE(pump_until([&] { return s.opening.ready; }, 20000));
    ASSERT_TRUE(open_file(s, w, spider.c_str(), OpenOptions{}));
    ASSERT_TRUE(pump_until([&] { return !s.pending_open && s.content_kind == ContentKind::model && !composition_in_flight(s); }, 60000));
    for (int copy = 0; copy < 2; ++copy) {
        // Each copy is waited for before the next is asked for, so the list grows by one per
        // round: the opened model and two copies make three objects.
        const size_t before = s.objects.size();
        ASSERT_TRUE(add_scene_object_path(s, w, spider.wstring(), PendingAdd{}));
        ASSERT_TRUE(pump_until([&] { return s.objects.size() > before && !composition_in_flight(s); }, 60000))
            << s.panel_notice;
    }
    ASSERT_EQ(s.objects.size(), 3u);
    ASSERT_EQ(s.scene.nodes.size() % 3, 0u);
    // Nodes per copy. With 2 nodes each there are 6 in all, the last is node 5, and its namesake
    // in the copy before is node 3.
    const size_t one = s.scene.nodes.size() / 3;
    ASSERT_GT(one, 0u);
    const size_t last = s.scene.nodes.size() - 1;
    ASSERT_EQ(s.scene.nodes[last].name, s.scene.nodes[last - one].name) << "copies share their node names";
    // Value 5 marks the last copy's last node and 7 the first copy's first node, so the curves can
    // be told apart after the merge.
    key_node(s.animation, int32_t(last), 5);
    key_node(s.animation, 0, 7);

    // The first object leaves.
    const int32_t first_id = s.objects.front().id;
    s.objects.erase(s.objects.begin());
    // Read before the request, because a composition that fails also ends its flight; only a grown
    // count shows that the shorter list was adopted.
    const uint64_t adopted = s.composition.adopted_count;
    ASSERT_TRUE(compose_and_adopt(s, w, nullptr));
    ASSERT_TRUE(pump_until([&] { return s.composition.adopted_count > adopted && !composition_in_flight(s); }, 60000));
    ASSERT_EQ(s.scene.nodes.size(), last + 1 - one);
    EXPECT_EQ(node_keyed_to(s.animation, 5), int32_t(s.scene.nodes.size() - 1)) << "the last copy's node, moved up";
    // The second copy's first node now sits at 0 under the same name, so matching by name without
    // regard to the object would hand it these keys.
    EXPECT_EQ(node_keyed_to(s.animation, 7), -1) << "object " << first_id << " left with its keys";
    DestroyWindow(w);
}

}  // namespace
