// The channel views of an EXR with several layers on the image panel: the
// decoder's views are listed with its default chosen, a view chosen on the
// card decodes the picture again in it and stays chosen, and a picture
// opened without the kept mapping starts from its own default.
#include <gtest/gtest.h>

#include <windows.h>

#include <filesystem>
#include <string>
#include <vector>

#include "stores/profile.h"
#include "tarnwick/panels/image/image_panel.h"
#include "test_support.h"
#include "viewer_window/cards/image_channels.h"
#include "viewer_window/open/open_file.h"
#include "viewer_window/state/viewer_state.h"
#include "viewer_window/support/viewer_test_window.h"

namespace {

namespace fs = std::filesystem;
using namespace tarnwick;
using namespace tarnwick::dopus;

bool open_and_wait(ViewerState& s, HWND w, const fs::path& path) {
    const std::wstring wide = path.wstring();
    return open_file(s, w, wide.c_str(), OpenOptions{}) && tarnwick::dopus::testing::pump_until([&] { return !s.pending_open; }, 30000) &&
           s.opening.last_open_ok;
}

TEST(ImageChannels, AViewChosenOnTheCardDecodesThePictureAgainInIt) {
    tw_test::Profile profile;
    tw_test::TempDir dir;
    const fs::path layered = dir / "layers.exr", plain = dir / "flat.png";
    fs::copy_file(tw_test::testdata("fuzz/image_registry_fuzz/layers_piz.exr"), layered);
    fs::copy_file(tw_test::testdata("viewer/quadrants.png"), plain);
    HWND w = tarnwick::dopus::testing::ready_viewer_window();
    ASSERT_TRUE(w);
    ViewerState& s = *viewer_state_of(w);
    image::ImagePanel& p = s.image_panel;

    ASSERT_TRUE(open_and_wait(s, w, layered));
    ASSERT_EQ(s.content_kind, ContentKind::picture);
    ASSERT_GE(p.layers.size(), 2u) << "the layered picture offers no views";
    EXPECT_FALSE(p.default_layer_name.empty());
    EXPECT_EQ(p.layer_name, p.default_layer_name);
    EXPECT_TRUE(s.opening.channel_mapping.empty()) << "the default was kept as a chosen mapping";
    const std::vector<float> first = s.shown_image.samples;

    // Another view, chosen as a press on its tile does.
    size_t other = 0;
    while (other < p.layers.size() && p.layers[other].key == p.default_layer_name) ++other;
    ASSERT_LT(other, p.layers.size());
    const std::string key = p.layers[other].key;
    ASSERT_TRUE(p.click(image::layer_id(int32_t(other))));
    ASSERT_TRUE(take_channel_choice(s, w));
    ASSERT_TRUE(tarnwick::dopus::testing::pump_until([&] { return !s.pending_open; }, 30000));
    ASSERT_TRUE(s.opening.last_open_ok);
    EXPECT_EQ(s.opening.channel_mapping, key);
    EXPECT_EQ(p.layer_name, key) << "the card does not show the chosen view";
    EXPECT_NE(s.shown_image.samples, first) << "the picture was not decoded in the other view";
    EXPECT_FALSE(take_channel_choice(s, w)) << "the shown view was decoded again";

    // A plain open of another picture forgets the choice.
    ASSERT_TRUE(open_and_wait(s, w, plain));
    EXPECT_TRUE(s.opening.channel_mapping.empty());
    EXPECT_LT(p.layers.size(), 2u);
    EXPECT_FALSE(take_channel_choice(s, w));
    DestroyWindow(w);
}

}  // namespace
