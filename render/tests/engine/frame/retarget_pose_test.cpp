// What a person sees of a retarget: assimp's 01_01.bvh walk carried onto
// draco's CesiumMan (whose joints have no names; the shape guess finds them)
// and drawn on the real device at clip times, as the viewer and thumbnails
// draw any clip. Both files come from Debian source packages fetched by
// tools/fetch-model-samples.sh; the test skips when they are not at hand.
// TW_RETARGET_PNG=PATH also writes the bind pose and two walk frames side
// by side.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <optional>
#include <vector>

#include "engine/frame/place_request.h"
#include "gpu_test_support.h"
#include "samples.h"
#include "tarnwick/base/png_writer.h"
#include "tarnwick/import/mesh_registry.h"
#include "tarnwick/rig/motion_mending.h"
#include "tarnwick/rig/retarget.h"
#include "tarnwick/scene/camera.h"
#include "tarnwick/scene/pose.h"
#include "tarnwick/wire/writer/writer.h"
#include "test_support.h"

namespace {

using namespace tarnwick;
using namespace tarnwick::render;
using tw_render_test::Built_Request;
using tw_render_test::GpuTest;

std::optional<Scene> load(const char* folder, const char* file) {
    const std::filesystem::path dir = tw_test::sample_folder(folder, "fetch-model-samples.sh");
    if (dir.empty()) return std::nullopt;
    const std::filesystem::path path = dir / file;
    const std::vector<uint8_t> bytes = tw_test::read_sample(path);
    if (bytes.empty()) return std::nullopt;
    MeshDecodeOptions options;
    const std::string ext = path.extension().string();
    options.extension = ext;
    Result<Scene> r = mesh_decoders().decode(bytes, path.parent_path().string(), nullptr, nullptr, options);
    if (!r.ok()) return std::nullopt;
    return std::move(r.value());
}

constexpr uint32_t kSide = 192;

class RetargetPose : public GpuTest {
protected:
    void TearDown() override {
        placed_destroy();
        GpuTest::TearDown();
    }
    // The figure at a clip time, framed on the box of `framing` at that
    // time; one flag per pixel the figure covers, and the picture.
    std::vector<float> draw(const Scene& s, const Scene& framing, float time, std::vector<uint8_t>& mask) {
        wire::RenderSettings settings;
        settings.output_width = settings.output_height = kSide;
        settings.flags = 0x00740000 | (1u << 27);  // no floor, no jitter; the mesh posed at the clip time
        settings.supersample = 1;
        settings.anim_clip = 0;
        settings.anim_time = time;
        const Bounds box = framing.clips.empty() ? framing.bounds : posed_bounds(framing, 0, time);
        const Camera camera = frame_bounds_default(box, framing.z_up != 0, 1.0f, 0.6981317f, 0);
        Built_Request req;
        EXPECT_TRUE(tw_render_test::write_built(req, s, camera, settings));
        placed_destroy();
        std::vector<float> px = tw_render_test::render_picture(device(), req.view);
        mask.assign(size_t(kSide) * kSide, 0);
        for (size_t i = 0; i < mask.size() && px.size() >= mask.size() * 4; ++i) {
            const float* p = &px[i * 4];
            mask[i] = std::abs(p[0] - settings.background_r) + std::abs(p[1] - settings.background_g) +
                          std::abs(p[2] - settings.background_b) >
                      0.01f;
        }
        return px;
    }
};

size_t count(const std::vector<uint8_t>& m) { return size_t(std::count(m.begin(), m.end(), uint8_t(1))); }

// Pixels covered by both over pixels covered by either.
double overlap(const std::vector<uint8_t>& a, const std::vector<uint8_t>& b) {
    size_t both = 0, either = 0;
    for (size_t i = 0; i < a.size(); ++i) {
        both += a[i] && b[i];
        either += a[i] || b[i];
    }
    return either ? double(both) / double(either) : 1.0;
}

void write_strip(const char* path, const std::vector<std::vector<float>>& frames) {
    const uint32_t w = kSide * uint32_t(frames.size());
    std::vector<uint8_t> rgba(size_t(w) * kSide * 4);
    for (size_t k = 0; k < frames.size(); ++k)
        for (uint32_t y = 0; y < kSide; ++y)
            for (uint32_t x = 0; x < kSide; ++x)
                for (int c = 0; c < 4; ++c) {
                    float v = c == 3 ? 1.0f : std::clamp(frames[k][(size_t(y) * kSide + x) * 4 + size_t(c)], 0.0f, 1.0f);
                    if (c < 3) v = v <= 0.0031308f ? 12.92f * v : 1.055f * std::pow(v, 1.0f / 2.4f) - 0.055f;
                    rgba[(size_t(y) * w + k * kSide + x) * 4 + size_t(c)] = uint8_t(v * 255.0f + 0.5f);
                }
    const std::vector<uint8_t> png = encode_png(rgba, int32_t(w), int32_t(kSide), png_alpha_opaque);
    std::ofstream(path, std::ios::binary).write(reinterpret_cast<const char*>(png.data()), std::streamsize(png.size()));
}

TEST_F(RetargetPose, AWalkOnCesiumManIsDrawnPosed) {
    std::optional<Scene> man = load("samples-draco-testdata", "CesiumMan/glTF_Binary/CesiumMan.glb");
    std::optional<Scene> walk = load("samples-assimp-bvh", "01_01.bvh");
    if (!man || !walk) GTEST_SKIP() << "CesiumMan.glb or 01_01.bvh not found (run tools/fetch-model-samples.sh)";
    Scene bind = *man;
    bind.clips.clear();
    Scene walking = *man;
    RetargetResult result;
    ASSERT_TRUE(retarget_clips(walking, *walk, &result));
    ASSERT_TRUE(result.missing.empty()) << retarget_missing_text(result);
    mend_motion(walking);

    std::vector<uint8_t> rest_mask, early_mask, late_mask, unposed_mask;
    const std::vector<float> rest = draw(bind, bind, 0, rest_mask);
    const std::vector<float> early = draw(walking, walking, 2.0f, early_mask);
    const std::vector<float> late = draw(walking, walking, 2.5f, late_mask);
    draw(bind, walking, 2.0f, unposed_mask);
    if (const char* path = std::getenv("TW_RETARGET_PNG")) write_strip(path, {rest, early, late});
    ASSERT_GT(count(rest_mask), 1500u);
    // The figure is whole at both times (not collapsed to a point, not torn
    // across the frame) and stands upright.
    for (const std::vector<uint8_t>* m : {&early_mask, &late_mask}) {
        EXPECT_GT(count(*m), count(rest_mask) / 3);
        EXPECT_LT(count(*m), count(rest_mask) * 3);
    }
    for (float t : {2.0f, 2.5f}) {
        const Bounds b = posed_bounds(walking, 0, t);
        const float height = b.max_y - b.min_y, rest_height = man->bounds.max_y - man->bounds.min_y;
        EXPECT_GT(height, 0.8f * rest_height) << t;
        EXPECT_LT(height, 1.2f * rest_height) << t;
    }
    // Posed: seen through the same camera the figure is not where the bind
    // pose stands, framed on its own box its outline is not the bind pose's,
    // and it changes as the walk goes on.
    EXPECT_LT(overlap(unposed_mask, early_mask), 0.8);
    EXPECT_LT(overlap(rest_mask, early_mask), 0.8);
    EXPECT_LT(overlap(early_mask, late_mask), 0.9);
}

}  // namespace
