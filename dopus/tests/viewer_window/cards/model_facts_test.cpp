// The shown model's facts on the display panel: what describe_model reads
// from a scene, and the model card and the measure cards filled when the
// window adopts a decoded model (assimp's Spider STL, draco's CesiumMan), a
// composition with a model added, and a picture (no model at all).
#include <windows.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <string>
#include <vector>

#include "samples.h"
#include "stores/profile.h"
#include "test_support.h"
#include "viewer_window/cards/model_facts.h"
#include "viewer_window/open/compose_scene_job.h"
#include "viewer_window/open/open_file.h"
#include "viewer_window/scene_edits/add_objects.h"
#include "viewer_window/state/viewer_state.h"
#include "viewer_window/support/test_scenes.h"
#include "viewer_window/support/viewer_test_window.h"

namespace {

using namespace tarnwick;
using namespace tarnwick::dopus;
using tarnwick::dopus::testing::make_viewer_window;
using tarnwick::dopus::testing::pump_until;
namespace fs = std::filesystem;

constexpr char16_t kDash[] = u"\u2014";

TEST(ModelFacts, WhatTheModelCardReadsFromAScene) {
    Scene plain = tarnwick::dopus::testing::tetrahedron();
    Scene painted = plain;
    painted.materials.resize(3);
    // Material 7 is past the list and counts for nothing; 2 is used twice.
    painted.triangle_materials = SharedVec<uint32_t>(std::vector<uint32_t>{2, 0, 2, 7});
    painted.materials[1].emissive_r = painted.materials[1].emissive_g = painted.materials[1].emissive_b = 1;
    painted.z_up = 1;
    Scene dim = painted;
    dim.materials[1].emissive_strength = 0.01f;  // luminance 0.01, under the line
    Scene negative = painted;
    negative.materials[1].emissive_strength = -5;
    Scene one_material_index = plain;
    one_material_index.materials.resize(1);
    one_material_index.triangle_materials = SharedVec<uint32_t>(std::vector<uint32_t>{0});
    Scene empty;

    const struct {
        const char* what;
        const Scene* scene;
        std::u16string title, format, up;
        uint64_t triangles, materials;
        bool units, emissive;
    } cases[] = {
        {"an STL without materials", &plain, u"Spider_binary.stl", u"STL", u"Y", 4, 0, false, false},
        {"materials used, one past the list", &painted, u"shoe.glb", u"GLB", u"Z", 4, 2, true, true},
        {"a faint glow", &dim, u"shoe.3mf", u"3MF", u"Z", 4, 2, true, false},
        {"a negative strength glows not", &negative, u"a.b.usdz", u"USDZ", u"Z", 4, 2, true, false},
        {"one triangle index only", &one_material_index, u"part.obj", u"OBJ", u"Y", 4, 0, false, false},
        {"no extension", &plain, u"README", u"", u"Y", 4, 0, false, false},
        {"nothing in it", &empty, u"", u"", u"Y", 0, 0, false, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        const ModelInfo info = describe_model(*c.scene, c.title);
        EXPECT_TRUE(info.valid);
        EXPECT_EQ(info.format, c.format);
        EXPECT_EQ(info.up_axis, c.up);
        EXPECT_EQ(info.triangles, c.triangles);
        EXPECT_EQ(info.vertices, c.scene->positions.size());
        EXPECT_EQ(info.materials_used, c.materials);
        EXPECT_EQ(info.format_has_units, c.units);
        EXPECT_EQ(info.emissive, c.emissive);
    }
    const ModelInfo tetra = describe_model(plain, u"t.stl");
    EXPECT_NEAR(tetra.extent[0], 1.3f, 1e-5f);
    EXPECT_NEAR(tetra.extent[1], 1.2f, 1e-5f);
    EXPECT_NEAR(tetra.extent[2], 0.9f, 1e-5f);
    const ModelInfo none = describe_model(empty, u"");
    EXPECT_EQ(none.extent, (std::array<float, 3>{0, 0, 0})) << "empty bounds have no extent";
    const ModelDescription d = model_description_of(none);
    EXPECT_TRUE(d.present);
    EXPECT_FALSE(d.printable) << "nothing to print";
    EXPECT_FALSE(model_description_of(ModelInfo{}).present);
}

fs::path sample(const char* folder, const char* file) {
    const fs::path dir = tw_test::sample_folder(folder, "fetch-model-samples.sh");
    if (dir.empty() || !fs::exists(dir / file)) return {};
    return dir / file;
}

bool open_model(ViewerState& s, HWND w, const fs::path& file) {
    if (!open_file(s, w, file.c_str(), OpenOptions{})) return false;
    return pump_until(
        [&] {
            return !s.pending_open && s.content_kind == ContentKind::model && s.file_path == file.wstring() &&
                   !composition_in_flight(s);
        },
        60000);
}

std::u16string decimal(uint64_t n) {
    const std::string text = std::to_string(n);
    return std::u16string(text.begin(), text.end());
}

TEST(ModelFacts, TheWindowDescribesEachModelItAdopts) {
    const fs::path spider = sample("samples-assimp-stl", "Spider_binary.stl");
    const fs::path walker = sample("samples-draco-testdata", "CesiumMan/glTF_Binary/CesiumMan.glb");
    if (spider.empty() || walker.empty()) GTEST_SKIP() << "draco's and assimp's samples are not at hand";
    tw_test::Profile profile;
    HWND w = make_viewer_window(0, 480, 360);
    ASSERT_TRUE(w);
    ViewerState& s = *viewer_state_of(w);
    ASSERT_TRUE(pump_until([&] { return s.opening.ready; }, 20000));
    DisplayPanel& panel = s.display_panel;
    EXPECT_FALSE(panel.model_open);

    ASSERT_TRUE(open_model(s, w, spider));
    const uint64_t spider_triangles = s.scene.indices.size() / 3;
    ASSERT_GT(spider_triangles, 0u);
    EXPECT_TRUE(panel.model_open);
    EXPECT_TRUE(panel.available(16)) << "the model card is offered";
    EXPECT_EQ(panel.model_info_lines[0], u"STL");
    EXPECT_EQ(panel.model_info_lines[1], decimal(spider_triangles));
    EXPECT_EQ(panel.model_info_lines[2], decimal(s.scene.positions.size()));
    EXPECT_EQ(panel.model_info_lines[6], s.scene.z_up ? u"Z" : u"Y");
    EXPECT_NE(panel.measure_texts.units, u"Units: from the file") << "an STL states no units";
    EXPECT_NE(panel.measure_texts.size_rows[0], kDash) << "the SIZE rows show the spider's size";
    const std::u16string spider_width = panel.measure_texts.size_rows[0];
    // The floor's Height slider spans a quarter of the largest side, in
    // plain numbers: an STL states no units.
    const auto largest_side = [&] {
        const Bounds& b = s.scene.bounds;
        return std::max({b.max_x - b.min_x, b.max_y - b.min_y, b.max_z - b.min_z});
    };
    ASSERT_TRUE(panel.fc.height && panel.fc.height->format);
    EXPECT_FLOAT_EQ(panel.fc.height->maximum, largest_side() * 0.25f);
    EXPECT_FALSE(panel.metres_known);

    // Opened again at the same size, the print scale stays.
    panel.set_print_scale(2);
    ASSERT_TRUE(open_model(s, w, spider));
    EXPECT_EQ(panel.print_scale, 2.0f);

    ASSERT_TRUE(open_model(s, w, walker));
    EXPECT_EQ(panel.print_scale, 1.0f) << "another file starts at its own size";
    EXPECT_EQ(panel.model_info_lines[0], u"GLB");
    EXPECT_EQ(panel.model_info_lines[1], decimal(s.scene.indices.size() / 3));
    EXPECT_EQ(panel.measure_texts.units, u"Units: from the file");
    EXPECT_NE(panel.measure_texts.size_rows[0], spider_width);
    EXPECT_FLOAT_EQ(panel.fc.height->maximum, largest_side() * 0.25f);
    EXPECT_TRUE(panel.metres_known);
    EXPECT_EQ(panel.fc.height->format(0.05f), u"+50.00 mm") << "a glTF is in metres";
    const uint64_t walker_triangles = s.scene.indices.size() / 3;

    // A model added: the card shows the composition.
    const size_t before = s.objects.size();
    ASSERT_TRUE(add_scene_object_path(s, w, spider.wstring(), PendingAdd{}));
    ASSERT_TRUE(pump_until([&] { return s.objects.size() > before && !composition_in_flight(s); }, 60000))
        << s.panel_notice;
    EXPECT_EQ(panel.model_info_lines[1], decimal(walker_triangles + spider_triangles));
    EXPECT_EQ(panel.model_info_lines[0], u"GLB") << "still the shown file's format";
    EXPECT_EQ(panel.measure_texts.units, u"Units: from the file");
    // Composed again at the same extent, the print scale stays.
    panel.set_print_scale(3);
    const uint64_t adopted = s.composition.adopted_count;
    ASSERT_TRUE(compose_and_adopt(s, w, nullptr));
    ASSERT_TRUE(pump_until([&] { return s.composition.adopted_count > adopted && !composition_in_flight(s); }, 60000));
    EXPECT_EQ(panel.print_scale, 3.0f);

    // A picture: no model on the card, and the card is no longer offered.
    const fs::path picture = tw_test::testdata("viewer/quadrants.png");
    ASSERT_TRUE(open_file(s, w, picture.c_str(), OpenOptions{}));
    ASSERT_TRUE(pump_until([&] { return !s.pending_open && s.content_kind == ContentKind::picture; }, 30000));
    EXPECT_FALSE(panel.model_open);
    EXPECT_FALSE(panel.available(16));
    for (const std::u16string& line : panel.model_info_lines) EXPECT_EQ(line, kDash);
    EXPECT_EQ(panel.measure_texts.units, u"No model open");
    DestroyWindow(w);
}

}  // namespace
