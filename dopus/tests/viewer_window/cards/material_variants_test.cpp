// A model's material variants on the panel and the panel's choice on the
// model: which variant a model shows now, the card offered only for a model
// with variants, and a variant chosen on the card rewriting the model's
// triangle materials and its identity (so the pane renders it again), the
// file's own materials back with "File default".
#include <windows.h>

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "tarnwick/panels/display/card_controls.h"
#include "tarnwick/scene/scene_ops.h"
#include "viewer_window/cards/material_variants.h"
#include "viewer_window/pane/panel_host.h"
#include "viewer_window/state/viewer_state.h"
#include "viewer_window/support/test_scenes.h"
#include "viewer_window/support/viewer_test_window.h"

namespace {

using namespace tarnwick;
using namespace tarnwick::dopus;
using tarnwick::dopus::testing::make_viewer_window;
using tarnwick::dopus::testing::pump_until;

// The tetrahedron's four triangles in two ranges; "red" gives the ranges
// materials 2 and 1, "blue" 3 and 4; the file's own are 0 and 1.
Scene variant_model(std::vector<uint32_t> triangle_materials) {
    Scene s = tarnwick::dopus::testing::tetrahedron();
    s.triangle_materials = SharedVec<uint32_t>(std::move(triangle_materials));
    s.variant_names = {"red", "blue"};
    VariantMapping first, second;
    first.first_triangle = 0, first.triangle_count = 2, first.default_material = 0, first.materials = {2, 3};
    second.first_triangle = 2, second.triangle_count = 2, second.default_material = 1, second.materials = {1, 4};
    s.variant_mappings = {first, second};
    return s;
}

std::vector<uint32_t> materials_of(const Scene& s) {
    return std::vector<uint32_t>(s.triangle_materials.begin(), s.triangle_materials.end());
}

TEST(MaterialVariants, TheVariantAModelShowsNow) {
    struct Case {
        const char* name;
        std::vector<uint32_t> materials;
        int32_t shown;
    };
    for (const Case& c : std::vector<Case>{{"the file's own materials", {0, 0, 1, 1}, -1},
                                           {"red's", {2, 2, 1, 1}, 0},
                                           {"blue's", {3, 3, 4, 4}, 1},
                                           {"a mixture", {2, 2, 4, 4}, -1}}) {
        EXPECT_EQ(shown_variant_index(variant_model(c.materials)), c.shown) << c.name;
    }
    Scene unmapped = variant_model({0, 0, 1, 1});
    unmapped.variant_mappings.clear();
    EXPECT_EQ(shown_variant_index(unmapped), 0) << "names without mappings";
    EXPECT_EQ(shown_variant_index(tarnwick::dopus::testing::tetrahedron()), -1) << "no variants";
}

TEST(MaterialVariants, TheCardListsThemAndItsChoiceRepaintsTheModel) {
    HWND w = make_viewer_window(0, 600, 640);
    ASSERT_TRUE(w);
    ViewerState& s = *viewer_state_of(w);
    ASSERT_TRUE(pump_until([&] { return window_ready(s); }));
    s.content_kind = ContentKind::model;
    s.file_path = L"C:\\shown\\shoe.glb";

    s.scene = tarnwick::dopus::testing::tetrahedron();
    publish_material_variants(s);
    EXPECT_TRUE(s.display_panel.variant_names.empty());
    EXPECT_FALSE(s.display_panel.available(402)) << "the card is offered for a model without variants";

    s.scene = variant_model({3, 3, 4, 4});
    s.scene.scene_id = 7;
    publish_material_variants(s);
    ASSERT_EQ(s.display_panel.variant_names, (std::vector<std::u16string>{u"red", u"blue"}));
    EXPECT_EQ(s.display_panel.variant_default, 1) << "the variant the model shows";
    EXPECT_TRUE(s.display_panel.available(402));

    ASSERT_TRUE(s.display_panel.on_variant_click(kVariantTileBase + 0));
    on_panel_edit(s, w);
    EXPECT_EQ(s.scene_state.variant, 0);
    EXPECT_EQ(s.scene.active_variant, 0);
    EXPECT_EQ(materials_of(s.scene), (std::vector<uint32_t>{2, 2, 1, 1}));
    EXPECT_NE(s.scene.scene_id, 7u) << "the model kept its identity, so the pane would not render it again";
    const uint64_t red = s.scene.scene_id;

    // Another panel edit with the same choice changes nothing.
    on_panel_edit(s, w);
    EXPECT_EQ(s.scene.scene_id, red);

    ASSERT_TRUE(s.display_panel.on_variant_click(kVariantDefaultTile));
    on_panel_edit(s, w);
    EXPECT_EQ(s.scene.active_variant, -1);
    EXPECT_EQ(materials_of(s.scene), (std::vector<uint32_t>{0, 0, 1, 1}));

    // The next model published: the card's choice is its file's own again.
    ASSERT_TRUE(s.display_panel.on_variant_click(kVariantTileBase + 1));
    s.scene = variant_model({0, 0, 1, 1});
    publish_material_variants(s);
    EXPECT_EQ(s.display_panel.variant_choice, -1);
    DestroyWindow(w);
}

}  // namespace
