// A real textured model through request placement: the Duck of draco's
// test data (a Debian source package, fetched by tools/fetch-model-samples.sh;
// skipped with a message when absent), rendered on the real device.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <filesystem>
#include <vector>

#include "engine/frame/place_request.h"
#include "gpu_test_support.h"
#include "samples.h"
#include "target/target.h"
#include "tarnwick/import/gltf/gltf_importer.h"
#include "tarnwick/scene/camera.h"
#include "tarnwick/scene/mesh_budget.h"
#include "tarnwick/scene/scene.h"

namespace {

using namespace tarnwick;
using namespace tarnwick::render;
using tw_render_test::Built_Request;
using tw_render_test::GpuTest;

// The Duck decoded once for the whole program; empty when not at hand.
const Scene* duck() {
    static const std::optional<Scene> scene = []() -> std::optional<Scene> {
        const std::filesystem::path dir = tw_test::sample_folder("samples-draco-testdata", "fetch-model-samples.sh");
        if (dir.empty()) return std::nullopt;
        const std::filesystem::path file = dir / "KhronosSampleModels/Duck/glTF_Binary/Duck.glb";
        std::vector<uint8_t> bytes = tw_test::read_sample(file);
        if (bytes.empty()) return std::nullopt;
        MeshBudget budget(true, 0);
        Result<Scene> r = make_gltf_decoder()->decode(bytes, "", budget, nullptr, nullptr);
        if (!r.ok()) return std::nullopt;
        return std::move(r.value());
    }();
    return scene ? &*scene : nullptr;
}

#define TW_NEED_DUCK()                                                                                  \
    if (!duck())                                                                                        \
    GTEST_SKIP() << "draco's Duck not found under ~/.cache/tarnwick/src (run tools/fetch-model-samples.sh)"

// The viewer's default framing of the Duck, square.
Camera duck_camera() { return frame_bounds_default(duck()->bounds, duck()->z_up != 0, 1.0f, 0.6981317f, 0); }

// An 8-bit sRGB level of a linear value.
int srgb_level(float v) {
    v = std::clamp(v, 0.0f, 1.0f);
    const float e = v <= 0.0031308f ? 12.92f * v : 1.055f * std::pow(v, 1.0f / 2.4f) - 0.055f;
    return int(e * 255.0f + 0.5f);
}

class SampleModel : public GpuTest {
protected:
    void TearDown() override {
        placed_destroy();
        GpuTest::TearDown();
    }
    std::vector<float> render(const wire::RenderSettings& settings, uint32_t* fallback = nullptr) {
        Built_Request req;
        EXPECT_TRUE(tw_render_test::write_built(req, *duck(), duck_camera(), settings));
        if (req.size == 0) return {};
        return tw_render_test::render_picture(device(), req.view, fallback);
    }
};

// The Duck's head (eye, beak and the yellow around them) sampled through the
// mip chain looks like the same frame sampled at mip 0 only: no texel of a
// finer level is replaced by a coarse one.
TEST_F(SampleModel, TheDucksHeadThroughTheMipChainMatchesMipZero) {
    TW_NEED_DUCK();
    wire::RenderSettings settings;
    settings.output_width = settings.output_height = 256;
    const std::vector<float> chain = render(settings);
    placed_destroy();
    device().options.material_max_lod = 0.0f;
    const std::vector<float> level0 = render(settings);
    ASSERT_EQ(chain.size(), level0.size());
    ASSERT_FALSE(chain.empty());
    // The head fills the upper right of the default framing.
    const uint32_t w = settings.output_width;
    std::vector<int> differences;
    for (uint32_t y = w * 25 / 100; y < w * 55 / 100; ++y)
        for (uint32_t x = w * 40 / 100; x < w * 80 / 100; ++x)
            for (uint32_t ch = 0; ch < 3; ++ch) {
                const size_t i = (size_t(y) * w + x) * 4 + ch;
                differences.push_back(std::abs(srgb_level(chain[i]) - srgb_level(level0[i])));
            }
    std::sort(differences.begin(), differences.end());
    const int median = differences[differences.size() / 2];
    const int p99 = differences[differences.size() * 99 / 100];
    // A coarse level in a quad's pixels (the fault this guards) put the
    // texture's average colour over one pixel in three.
    EXPECT_LE(median, 1);
    EXPECT_LE(p99, 4);
}

}  // namespace
