// A model's material variants on the panel and the panel's choice on the
// model: which variant a model shows now, the card offered only for a model
// with variants, and a variant chosen on the card rewriting the model's
// triangle materials and its identity (so the pane renders it again), the
// file's own materials back with "File default"; on a real file through
// the render helper, a variant set by a key line or pressed on the card
// changes the picture.
#include <windows.h>

#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "samples.h"
#include "stores/profile.h"
#include "tarnwick/image/codecs/decoders.h"
#include "tarnwick/image/image.h"
#include "tarnwick/panels/display/card_controls.h"
#include "tarnwick/scene/scene_ops.h"
#include "tarnwick/ui/grid.h"
#include "tarnwick/viewer/pane.h"
#include "viewer_window/cards/material_variants.h"
#include "viewer_window/open/open_file.h"
#include "viewer_window/pane/panel_host.h"
#include "viewer_window/state/control_session.h"
#include "viewer_window/state/viewer_state.h"
#include "viewer_window/state/window_hooks.h"
#include "viewer_window/support/test_scenes.h"
#include "viewer_window/support/viewer_test_window.h"
#include "viewer_window/verbs/edit_lines_support.h"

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
    publish_material_variants(s.scene, s.display_panel);
    EXPECT_TRUE(s.display_panel.variant_names.empty());
    EXPECT_FALSE(s.display_panel.available(402)) << "the card is offered for a model without variants";

    s.scene = variant_model({3, 3, 4, 4});
    s.scene.scene_id = 7;
    publish_material_variants(s.scene, s.display_panel);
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
    publish_material_variants(s.scene, s.display_panel);
    EXPECT_EQ(s.display_panel.variant_choice, -1);
    DestroyWindow(w);
}

#ifdef TW_RENDER_EXE
constexpr int32_t kFrameMs = 100000;  // a cold helper on a software device under wine

// The pane's frame once the helper has nothing more to render for the
// model as it is now; empty when none came.
std::vector<uint8_t> settled_frame(ViewerState& s, HWND w) {
    const auto settled = [&] {
        const PaneFrameState& p = s.pane_frame;
        return s.shown_frame && p.shown_key != 0 && p.requested_key == p.shown_key && p.prepared_scene_id == s.scene.scene_id &&
               !p.refine_pending && s.pane_renderer && !s.pane_renderer->busy() && !s.pane_renderer->has_result();
    };
    // Settled twice over a quiet pause: a frame that lands may still ask
    // for another of the same view, which the next round waits out.
    int quiet = 0;
    for (int round = 0; round < 8 && quiet < 2; ++round) {
        InvalidateRect(w, nullptr, FALSE);
        if (!pump_until(settled, kFrameMs)) {
            const PaneFrameState& p = s.pane_frame;
            ADD_FAILURE() << "no settled frame: a frame " << bool(s.shown_frame) << ", shown key " << p.shown_key
                          << ", asked key " << p.requested_key << ", prepared scene " << p.prepared_scene_id
                          << " of " << s.scene.scene_id << ", refining " << p.refine_pending << ", "
                          << p.frame_count << " frames; the helper says: " << p.helper_text;
            return {};
        }
        pump_until([] { return false; }, 300);
        quiet = settled() ? quiet + 1 : 0;
    }
    return quiet >= 2 ? *s.shown_frame : std::vector<uint8_t>{};
}

// Pixels of two frames of one size that differ by more than 24 levels in
// some colour channel.
size_t differing_pixels(const std::vector<uint8_t>& a, const std::vector<uint8_t>& b) {
    if (a.size() != b.size()) return a.size() / 4;
    size_t n = 0;
    for (size_t i = 0; i + 3 < a.size(); i += 4)
        for (size_t c = 0; c < 3; ++c)
            if (std::abs(int(a[i + c]) - int(b[i + c])) > 24) {
                ++n;
                break;
            }
    return n;
}

// Draco's glass dragon has two variants, "Attenuation" (its own materials)
// and "Surface Color": set by a key line (by its name or its number), the
// variant reads back, the model shows it and the picture changes; pressed on
// the card, it answers and shows it as well.
TEST(MaterialVariants, AVariantSetByALineOrPressedOnTheCardChangesTheDragonsPicture) {
    const std::filesystem::path dir = tw_test::sample_folder("samples-draco-testdata", "fetch-model-samples.sh");
    const std::filesystem::path dragon = dir / "KhronosSampleModels/DragonAttenuation/glTF_Binary/DragonAttenuation.glb";
    if (dir.empty() || !std::filesystem::exists(dragon)) GTEST_SKIP() << "draco's samples are not at hand";
    // A fresh profile, as a new user's: the press takes the panel's settings,
    // and settings another test stored in the shared profile would change
    // the look between the line's picture and the press's.
    tw_test::Profile profile;
    SetEnvironmentVariableW(L"TARNWICK_TEST_RENDER_DEADLINE_MS", L"100000");
    HWND w = make_viewer_window(0, 320, 240);
    ASSERT_TRUE(w);
    ViewerState& s = *viewer_state_of(w);
    ASSERT_TRUE(pump_until([&] { return window_ready(s); }));
    open_control_session(s.control, nullptr, {});
    ASSERT_TRUE(open_file(s, w, dragon.c_str(), OpenOptions{}));
    ASSERT_TRUE(pump_until([&] { return !s.pending_open && s.content_kind == ContentKind::model; }, kFrameMs));
    ASSERT_EQ(s.scene.variant_names, (std::vector<std::string>{"Attenuation", "Surface Color"}));
    const std::vector<uint8_t> own = settled_frame(s, w);
    ASSERT_FALSE(own.empty()) << s.pane_frame.helper_text;

    using tarnwick::dopus::testing::apply_batch;
    const auto expect_ok = [&](const std::string& body) {
        SCOPED_TRACE(body);
        const tarnwick::dopus::testing::Edited e = apply_batch(s, w, body);
        EXPECT_EQ(e.status, uint32_t(platform::ControlStatus::Ok)) << e.text;
    };
    // By the name list variants gives it.
    expect_ok("scene.variant = \"Surface Color\"");
    EXPECT_EQ(s.scene_state.variant, 1);
    EXPECT_EQ(s.scene.active_variant, 1) << "the model does not show the variant it reads back";
    ASSERT_NE(s.display_panel.lists.variants_list, nullptr);
    EXPECT_EQ(s.display_panel.lists.variants_list->selected_id, kVariantTileBase + 1) << "the card shows another choice";
    const std::vector<uint8_t> coloured = settled_frame(s, w);
    ASSERT_FALSE(coloured.empty()) << s.pane_frame.helper_text;
    const size_t between = differing_pixels(own, coloured);
    EXPECT_GT(between, own.size() / 4 / 100) << "the surface colour looks like the attenuation";

    expect_ok("scene.variant = 0");
    EXPECT_EQ(s.scene.active_variant, 0);
    EXPECT_EQ(s.display_panel.lists.variants_list->selected_id, kVariantTileBase + 0);
    const std::vector<uint8_t> attenuation = settled_frame(s, w);
    EXPECT_LT(differing_pixels(own, attenuation), between / 4) << "the first variant is not the file's own look";

    expect_ok("press variants.\"Surface Color\"");
    EXPECT_EQ(s.scene.active_variant, 1);
    EXPECT_EQ(s.scene_state.variant, 1);
    const std::vector<uint8_t> pressed = settled_frame(s, w);
    EXPECT_LT(differing_pixels(coloured, pressed), between / 4) << "the press shows another picture than the line";
    DestroyWindow(w);
}

// A look taken before and after variant switches shows what the pane
// shows: the same camera at half the pane's size, against the pane's frame
// halved. The look renders on its own (its size is not the pane's) through
// the helper that draws the pane, so its transmission copy is made anew and
// the glass dragon drew black when its material sets kept the old copy.
TEST(MaterialVariants, ALookAfterAVariantSwitchMatchesThePane) {
    const std::filesystem::path dir = tw_test::sample_folder("samples-draco-testdata", "fetch-model-samples.sh");
    const std::filesystem::path dragon = dir / "KhronosSampleModels/DragonAttenuation/glTF_Binary/DragonAttenuation.glb";
    if (dir.empty() || !std::filesystem::exists(dragon)) GTEST_SKIP() << "draco's samples are not at hand";
    tw_test::Profile profile;
    SetEnvironmentVariableW(L"TARNWICK_TEST_RENDER_DEADLINE_MS", L"100000");
    HWND w = make_viewer_window(0, 320, 240);
    ASSERT_TRUE(w);
    ViewerState& s = *viewer_state_of(w);
    ASSERT_TRUE(pump_until([&] { return window_ready(s); }));
    open_control_session(s.control, nullptr, {});
    ASSERT_TRUE(open_file(s, w, dragon.c_str(), OpenOptions{}));
    ASSERT_TRUE(pump_until([&] { return !s.pending_open && s.content_kind == ContentKind::model; }, kFrameMs));
    ASSERT_FALSE(settled_frame(s, w).empty()) << s.pane_frame.helper_text;
    const uint64_t revision = s.scene_revision;
    for (const char* line : {"", "scene.variant = 1", "scene.variant = 0", "scene.variant = 1"}) {
        SCOPED_TRACE(line);
        if (*line) {
            const tarnwick::dopus::testing::Edited e = tarnwick::dopus::testing::apply_batch(s, w, line);
            ASSERT_EQ(e.status, uint32_t(platform::ControlStatus::Ok)) << e.text;
        }
        const std::vector<uint8_t> pane = settled_frame(s, w);
        ASSERT_FALSE(pane.empty()) << s.pane_frame.helper_text;
        const uint32_t pw = uint32_t(s.frame_width), ph = uint32_t(s.frame_height);
        platform::ControlRequest r;
        r.kind = platform::ControlRequestKind::Look;
        r.connection = 1;
        r.camera = -1;
        r.width = pw / 2, r.height = ph / 2, r.format = 1;

        const auto call = std::make_shared<platform::ControlCall>(r);
        perform_control_call(s, w, call);
        ASSERT_TRUE(pump_until([&] { return call->state() == platform::ControlCall::Answered; }, kFrameMs));
        const platform::ControlAnswer answer = call->take_answer();
        ASSERT_EQ(answer.status, 0u) << std::string(answer.body.begin(), answer.body.end());
        Result<Image> look = make_stb_decoder()->decode(ByteView(answer.body.data(), answer.body.size()));
        ASSERT_TRUE(look.ok());
        ASSERT_EQ(look.value().width, pw / 2);
        ASSERT_EQ(look.value().height, ph / 2);
        // The pane's frame (BGRA bytes) halved, as RGBA bytes.
        std::vector<uint8_t> halved(size_t(pw / 2) * (ph / 2) * 4, 0), looked(halved.size(), 0);
        for (uint32_t y = 0; y < ph / 2; ++y)
            for (uint32_t x = 0; x < pw / 2; ++x)
                for (uint32_t c = 0; c < 3; ++c) {
                    uint32_t sum = 0;
                    for (uint32_t k = 0; k < 4; ++k)
                        sum += pane[((size_t(2 * y + k / 2) * pw) + 2 * x + k % 2) * 4 + (2 - c)];
                    const size_t i = (size_t(y) * (pw / 2) + x) * 4 + c;
                    halved[i] = uint8_t(sum / 4);
                    // The decoder gives linear values; the pane holds sRGB bytes.
                    const float v = std::fmin(std::fmax(look.value().pixels[i], 0.0f), 1.0f);
                    const float e = v <= 0.0031308f ? 12.92f * v : 1.055f * std::pow(v, 1 / 2.4f) - 0.055f;
                    looked[i] = uint8_t(std::lround(e * 255));
                }
        // A few edge pixels differ with the size; a dragon drawn black
        // differs over thousands.
        EXPECT_LT(differing_pixels(halved, looked), halved.size() / 4 / 50) << "the look shows another dragon";
    }
    // The variant is a member of the view, as the camera is: undo never
    // steps through it.
    EXPECT_EQ(s.scene_revision, revision) << "a variant switch made a history step";
    DestroyWindow(w);
}
#endif

}  // namespace
