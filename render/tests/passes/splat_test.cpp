// Gaussian splats: the robust bounds and the buffer sizes as tables, the
// frame block's switches, the GPU radix sort against std::stable_sort, and
// pictures on lavapipe: a cloud's colour, a cloud hidden behind a mesh, the
// layered way against the direct one, triangles against quads, and the same
// cloud in each file format that npm's splat-transform writes
// (tools/make-splat-samples.sh; skipped when it cannot be had).
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <numeric>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "engine/frame/place_request.h"
#include "gpu/vk_dispatch.h"
#include "gpu_test_support.h"
#include "passes/splat/splat_pass.h"
#include "passes/splat/stream_frame.h"
#include "sample_pictures.h"
#include "samples.h"
#include "splats_sog_writer.h"
#include "target/target.h"
#include "tarnwick/import/mesh_registry.h"
#include "tarnwick/scene/camera.h"
#include "tarnwick/scene/scene.h"
#include "test_support.h"

namespace {

using namespace tarnwick;
using namespace tarnwick::render;
using tw_render_test::Built_Request;
using tw_render_test::GpuTest;
using tw_render_test::Picture;

Request_View with_records(const std::vector<wire::SplatRecord>& records) {
    Request_View r;
    r.splats.count = uint32_t(records.size());
    r.splats.records = records;
    return r;
}

wire::SplatRecord at(float x, float y, float z) {
    wire::SplatRecord r;
    r.position[0] = x;
    r.position[1] = y;
    r.position[2] = z;
    return r;
}

TEST(SplatBounds, RobustAgainstOutliersAndSmallClouds) {
    EXPECT_EQ(splat_bounds_of(with_records({})).hi[0], 0.0f) << "no splats";
    {
        const Splat_Bounds b = splat_bounds_of(with_records({at(1, 2, 3)}));
        EXPECT_EQ(b.lo[0], 1.0f);
        EXPECT_EQ(b.hi[1], 2.0f);
        EXPECT_EQ(b.lo[2], 3.0f);
    }
    // 1000 splats on a line from 0 to 999 along x, and far outliers: the
    // outliers are dropped, and 1% of the kept ones at each end (floor(999 *
    // 0.01) = 9 values) are cut.
    std::vector<wire::SplatRecord> line;
    for (int i = 0; i < 1000; ++i) line.push_back(at(float(i), 0, 0));
    line.push_back(at(1e6f, 0, 0));
    line.push_back(at(-1e6f, 5e5f, 0));
    const Splat_Bounds b = splat_bounds_of(with_records(line));
    EXPECT_EQ(b.lo[0], 9.0f);
    EXPECT_EQ(b.hi[0], 990.0f);
    EXPECT_EQ(b.hi[1], 0.0f);
    // A large cloud is sampled with a stride: every 16th of 262144 splats.
    std::vector<wire::SplatRecord> big;
    for (int i = 0; i < 262144; ++i) big.push_back(at(float(i % 97), float(i % 89), 0));
    const Splat_Bounds s = splat_bounds_of(with_records(big));
    EXPECT_GE(s.lo[0], 0.0f);
    EXPECT_LE(s.hi[0], 96.0f);
    EXPECT_GT(s.hi[0], 90.0f);
}

TEST(SplatSizes, SixtyFourBitsAndTheirTiles) {
    struct Case {
        uint64_t n, sh;
        uint64_t records, sh_bytes, bins, order;
    };
    const Case cases[] = {
        {1, 0, 48, 16, 1024, 12},
        {4096, 20, 48 * 4096, 20, 1024, 12 * 4096},
        {4097, 0, 48 * 4097, 16, 2048, 12 * 4097},
        // 100 million splats: 4.8 GB of records, past 32 bits.
        {100'000'000, 0, 4'800'000'000ull, 16, 1024ull * 24415, 1'200'000'000ull},
    };
    for (const Case& c : cases) {
        const Splat_Sizes s = splat_sizes_for(c.n, c.sh);
        EXPECT_EQ(s.bytes[0], c.records) << c.n;
        EXPECT_EQ(s.bytes[1], c.sh_bytes) << c.n;
        EXPECT_EQ(s.bytes[2], 176u);
        EXPECT_EQ(s.bytes[5], c.bins) << c.n;
        EXPECT_EQ(s.bytes[6], 112u);
        EXPECT_EQ(s.bytes[7], c.order) << c.n;
        EXPECT_EQ(s.largest, std::max(c.records, c.bins)) << c.n;
    }
}

TEST(SplatFrame, SwitchesAndDepthRange) {
    Splat_Pass pass;
    pass.count = 10;
    pass.section_flags = wire::SPLAT_FLAG_SCENE;
    Request_View r;
    r.header.camera.eye_z = 5.0f;
    r.header.camera.fov_y_radians = 0.8f;
    r.header.camera.near_z = 0.0f;
    r.header.camera.far_z = 100.0f;
    r.header.camera.up_y = 1.0f;
    struct Case {
        bool front_first, triangle, mesh;
        uint32_t flags, vertices;
    };
    const Case cases[] = {
        {true, true, false, 0x501, 3},
        {false, true, false, 0x101, 3},
        {true, false, true, 0x601, 6},
        {false, false, true, 0x201, 6},
    };
    static const uint32_t triangle[3] = {0, 1, 2};
    for (const Case& c : cases) {
        Helper_Options o;
        o.splat_front_first = c.front_first;
        o.splat_triangle = c.triangle;
        r.indices = c.mesh ? std::span<const uint32_t>(triangle) : std::span<const uint32_t>();
        const Splat_Frame f = splat_frame_of(pass, r, {0.0f, 0.0f}, 64, 32, o);
        EXPECT_EQ(f.flags, c.flags);
        EXPECT_EQ(f.count, 10u);
        EXPECT_EQ(f.size[0], 64.0f);
        // near 0 takes far * 1e-4.
        EXPECT_NEAR(f.log_near, std::log(0.01f), 1e-5f);
        EXPECT_NEAR(f.log_range, std::log(1e4f), 1e-4f);
        const Splat_Draw d = splat_draw_of(o);
        for (const Splat_Draw_Record& record : d.records) {
            EXPECT_EQ(record.vertex_count, c.vertices);
            EXPECT_EQ(record.instance_count, 0u);
        }
    }
}

// A scene of splats, each of the given colour and size, on the points given.
Scene cloud(const std::vector<Vec3>& points, Vec3 colour, float scale, float opacity = 0.9f) {
    Scene s;
    SceneSplats& sp = s.splats;
    sp.positions.write() = points;
    sp.colors.write().assign(points.size(), colour);
    sp.scales.write().assign(points.size(), Vec3{scale, scale, scale});
    sp.rotations.write().assign(points.size(), Vec4{0, 0, 0, 1});
    sp.opacities.write().assign(points.size(), opacity);
    for (const Vec3& p : points) {
        s.bounds.min_x = std::min(s.bounds.min_x, p.x);
        s.bounds.min_y = std::min(s.bounds.min_y, p.y);
        s.bounds.min_z = std::min(s.bounds.min_z, p.z);
        s.bounds.max_x = std::max(s.bounds.max_x, p.x);
        s.bounds.max_y = std::max(s.bounds.max_y, p.y);
        s.bounds.max_z = std::max(s.bounds.max_z, p.z);
    }
    return s;
}

std::vector<Vec3> ball(size_t n, float radius, uint32_t seed) {
    std::mt19937 rng(seed);
    std::normal_distribution<float> g(0.0f, 1.0f);
    std::vector<Vec3> out;
    for (size_t i = 0; i < n; ++i) {
        Vec3 v{g(rng), g(rng), g(rng)};
        const float l = std::sqrt(v.x * v.x + v.y * v.y + v.z * v.z);
        const float r = radius * std::cbrt(std::uniform_real_distribution<float>(0, 1)(rng));
        out.push_back({v.x / l * r, v.y / l * r, v.z / l * r});
    }
    return out;
}

class SplatPicture : public GpuTest {
protected:
    void TearDown() override {
        placed_destroy();
        GpuTest::TearDown();
    }
    wire::RenderSettings settings(uint32_t size) const {
        wire::RenderSettings s;
        s.output_width = s.output_height = size;
        s.flags = 0x00740000;  // no floor, no jitter
        s.supersample = 1;
        s.bloom_intensity = 0.0f;
        s.ao_intensity = 0.0f;
        return s;
    }
    // From +z at the origin, 6 units away.
    static Camera front_camera() {
        Camera c;
        c.eye = {0, 0, 6};
        c.up = {0, 1, 0};
        c.fov_y_radians = 0.6981317f;
        c.near_z = 0.1f;
        c.far_z = 100.0f;
        return c;
    }
    Picture render(const Scene& scene, uint32_t size = 96) {
        const wire::RenderSettings s = settings(size);
        const Camera camera = front_camera();
        Built_Request req;
        EXPECT_TRUE(tw_render_test::write_built(req, scene, camera, s));
        Picture p;
        p.w = p.h = int(size);
        if (req.size) p.pixels = tw_render_test::render_picture(device(), req.view);
        return p;
    }
    // The average colour of the centre's quarter.
    static std::array<double, 3> centre_colour(const Picture& p) {
        std::array<double, 3> sum{};
        int n = 0;
        for (int y = p.h * 3 / 8; y < p.h * 5 / 8; ++y)
            for (int x = p.w * 3 / 8; x < p.w * 5 / 8; ++x, ++n)
                for (int k = 0; k < 3; ++k) sum[k] += p.at(x, y)[k];
        for (double& v : sum) v /= std::max(n, 1);
        return sum;
    }
};

TEST_F(SplatPicture, CloudsDrawInTheirColour) {
    struct Case {
        const char* name;
        Vec3 colour;
        int strongest;
    };
    for (const Case& c : {Case{"red", {0.9f, 0.1f, 0.1f}, 0}, Case{"green", {0.1f, 0.8f, 0.1f}, 1},
                          Case{"blue", {0.1f, 0.1f, 0.9f}, 2}}) {
        SCOPED_TRACE(c.name);
        const Picture p = render(cloud(ball(4000, 1.0f, 7), c.colour, 0.04f));
        ASSERT_FALSE(p.pixels.empty());
        tw_render_test::keep_picture(p, std::string("splat_") + c.name);
        const std::array<double, 3> mean = centre_colour(p);
        for (int k = 0; k < 3; ++k)
            if (k != c.strongest) { EXPECT_GT(mean[c.strongest], mean[k] + 0.3) << k; }
    }
}

TEST_F(SplatPicture, LayeredAndDirectWaysAgree) {
    const Scene scene = cloud(ball(20000, 1.0f, 3), {0.8f, 0.5f, 0.2f}, 0.03f, 0.7f);
    const Picture layered = render(scene);
    device().options.splat_front_first = false;
    const Picture direct = render(scene);
    device().options.splat_front_first = true;
    device().options.splat_triangle = false;
    const Picture quads = render(scene);
    ASSERT_FALSE(layered.pixels.empty());
    tw_render_test::keep_picture(layered, "splat_layered");
    tw_render_test::keep_picture(direct, "splat_direct");
    const tw_render_test::Difference d = tw_render_test::difference(layered, direct, 0.1f);
    EXPECT_LT(d.mean, 0.02);
    EXPECT_LT(d.changed, layered.pixels.size() / 4 / 50);
    const tw_render_test::Difference q = tw_render_test::difference(layered, quads, 0.05f);
    EXPECT_LT(q.mean, 0.01);
    // Something was drawn at all.
    EXPECT_GT(centre_colour(layered)[0], 0.3);
}

// A cube in front of part of a cloud hides that part, in both ways.
TEST_F(SplatPicture, MeshHidesTheCloudBehindIt) {
    Scene scene = cloud(ball(6000, 1.0f, 11), {0.1f, 0.9f, 0.1f}, 0.04f);
    // A grey wall between the camera (on +z, the default framing) and the
    // left half of the cloud.
    const Vec3 wall[4] = {{-3.0f, -3.0f, 1.6f}, {0.0f, -3.0f, 1.6f}, {0.0f, 3.0f, 1.6f}, {-3.0f, 3.0f, 1.6f}};
    scene.positions.write().assign(std::begin(wall), std::end(wall));
    scene.normals.write().assign(4, Vec3{0, 0, 1});
    scene.indices.write() = {0, 1, 2, 0, 2, 3};
    scene.colors.write().assign(4, Vec4{0.5f, 0.5f, 0.5f, 1.0f});
    for (bool front_first : {true, false}) {
        SCOPED_TRACE(front_first ? "layered" : "direct");
        device().options.splat_front_first = front_first;
        const Picture p = render(scene);
        ASSERT_FALSE(p.pixels.empty());
        tw_render_test::keep_picture(p, front_first ? "splat_wall_layered" : "splat_wall_direct");
        // The left of the centre row is the wall's grey, the right the
        // cloud's green.
        const float* left = p.at(p.w * 3 / 8, p.h / 2);
        const float* right = p.at(p.w * 5 / 8, p.h / 2);
        EXPECT_LT(std::fabs(left[1] - left[0]), 0.1f) << left[0] << " " << left[1];
        EXPECT_GT(right[1], right[0] + 0.3f) << right[0] << " " << right[1];
    }
}

// What lies under a pixel of a cloud behind a wall: the wall's object where
// it covers the cloud, the splat layer's answer (no object, material and
// triangle all ones) beside it, nothing in the open corner.
TEST_F(SplatPicture, APickAnswersFromTheSplatLayerWhereNoMeshIsNearer) {
    Scene scene = cloud(ball(6000, 1.0f, 11), {0.1f, 0.9f, 0.1f}, 0.04f);
    const Vec3 wall[4] = {{-3.0f, -3.0f, 1.6f}, {0.0f, -3.0f, 1.6f}, {0.0f, 3.0f, 1.6f}, {-3.0f, 3.0f, 1.6f}};
    scene.positions.write().assign(std::begin(wall), std::end(wall));
    scene.normals.write().assign(4, Vec3{0, 0, 1});
    scene.indices.write() = {0, 1, 2, 0, 2, 3};
    scene.colors.write().assign(4, Vec4{0.5f, 0.5f, 0.5f, 1.0f});
    uint64_t id = 40;
    auto pick = [&](uint32_t x, uint32_t y) {
        wire::RenderSettings s = settings(64);
        s.pick_pixel = x | (y << 16);
        Built_Request req;
        EXPECT_TRUE(tw_render_test::write_built(req, scene, front_camera(), s, wire::default_light_rig(), ++id));
        std::vector<float> pixels(64 * 64 * 4);
        Pick_Report report;
        Place_Outputs out;
        out.picture_floats = pixels;
        out.pick = &report;
        EXPECT_EQ(place_request(device(), req.view, out), Vk_Error::None);
        return report;
    };
    auto word = [](const Pick_Report& r, int w) {
        uint32_t v = 0;
        std::memcpy(&v, r.data + 4 * (w - 3), 4);
        return v;
    };
    const Pick_Report cloud_pick = pick(40, 32);
    EXPECT_EQ(cloud_pick.id, 40u | (32u << 16));
    EXPECT_EQ(cloud_pick.word2, 0u) << "no mesh object";
    EXPECT_EQ(word(cloud_pick, 10), 0xFFFFFFFFu);
    EXPECT_EQ(word(cloud_pick, 11), 0xFFFFFFFFu);
    if (device().geometry_shader) {
        const Pick_Report wall_pick = pick(24, 32);
        EXPECT_EQ(wall_pick.word2, 1u) << "the wall in front of the cloud";
        EXPECT_NE(word(wall_pick, 10), 0xFFFFFFFFu);
    }
    const Pick_Report corner = pick(62, 2);
    EXPECT_EQ(corner.word2, 0u);
    EXPECT_EQ(word(corner, 10), 0u) << "neither a mesh nor a splat";
}

// The sort's result read back: the sorted indices are the stable order of
// the keys (so equal keys keep their splat order).
class SplatSort : public SplatPicture {
protected:
    std::vector<uint32_t> read_buffer(Render_Target& t, const Gpu_Buffer& source, uint64_t bytes) {
        Render_Context& c = context_acquire(t.pool);
        Gpu_Buffer readback;
        std::vector<uint32_t> out;
        if (alloc_buffer(t.allocator, readback, bytes, VK_BUFFER_USAGE_TRANSFER_DST_BIT, true, true, false) ==
                Vk_Error::None &&
            begin_one_shot(c) == Vk_Error::None) {
            const VkBufferCopy copy{0, 0, bytes};
            vk.vkCmdCopyBuffer(c.command_buffer, source.buffer, readback.buffer, 1, &copy);
            if (submit_and_wait(c) == Vk_Error::None && readback.allocation.mapped) {
                allocation_invalidate(t.allocator, readback.allocation);
                out.resize(bytes / 4);
                std::memcpy(out.data(), readback.allocation.mapped, bytes);
            }
        }
        gpu_buffer_destroy(t.allocator, readback);
        context_release(t.pool, c);
        return out;
    }
};

TEST_F(SplatSort, MatchesStableSortOfTheKeys) {
    for (size_t n : {size_t(1), size_t(4096), size_t(4097), size_t(1'000'000)}) {
        SCOPED_TRACE(n);
        // Spread in depth so that the keys take many values, with repeats.
        const Scene scene = cloud(ball(n, 1.0f, uint32_t(n)), {0.5f, 0.5f, 0.5f}, 0.01f);
        const Picture p = render(scene, 64);
        ASSERT_FALSE(p.pixels.empty());
        Render_Target* target = nullptr;
        ASSERT_EQ(render_target_create(device(), target), Vk_Error::None);
        Splat_Pass& pass = target->frame.splat;
        ASSERT_EQ(pass.count, n);
        const std::vector<uint32_t> keys =
            read_buffer(*target, pass.buffers[uint32_t(Splat_Binding::Keys)], 4ull * n);
        const std::vector<uint32_t> order =
            read_buffer(*target, pass.buffers[uint32_t(Splat_Binding::Order)], 12ull * n);
        const std::vector<uint32_t> draw =
            read_buffer(*target, pass.buffers[uint32_t(Splat_Binding::Draw)], sizeof(Splat_Draw));
        ASSERT_EQ(keys.size(), n);
        ASSERT_EQ(order.size(), 3 * n);
        std::vector<uint32_t> expected(n);
        std::iota(expected.begin(), expected.end(), 0u);
        std::stable_sort(expected.begin(), expected.end(), [&](uint32_t a, uint32_t b) { return keys[a] < keys[b]; });
        const std::vector<uint32_t> sorted(order.begin() + std::ptrdiff_t(2 * n), order.end());
        EXPECT_TRUE(sorted == expected);
        // The six draws cover the drawn splats front to back in order.
        const uint32_t drawn = draw[0];
        EXPECT_EQ(drawn, size_t(std::count_if(keys.begin(), keys.end(), [](uint32_t k) { return k != 0xFFFFu; })));
        EXPECT_GT(drawn, 0u);
        uint32_t next = 0;
        for (int r = 0; r < 6; ++r) {
            EXPECT_EQ(draw[4 + 4 * r + 3], next) << r;
            next += draw[4 + 4 * r + 1];
        }
        EXPECT_EQ(next, drawn);
    }
}

// A cloud whose buffers pass the device's storage range is refused with a
// text and draws nothing, rather than failing an allocation.
TEST_F(SplatPicture, CloudPastTheStorageRangeIsRefused) {
    device_.properties.limits.maxStorageBufferRange = 48 * 1000;
    const Picture p = render(cloud(ball(2000, 1.0f, 5), {0.9f, 0.1f, 0.1f}, 0.05f));
    ASSERT_FALSE(p.pixels.empty());
    Render_Target* target = nullptr;
    ASSERT_EQ(render_target_create(device(), target), Vk_Error::None);
    EXPECT_EQ(target->frame.splat.count, 0u);
    EXPECT_NE(target->frame.splat.refusal.find("over the device's storage range"), std::string::npos)
        << target->frame.splat.refusal;
    EXPECT_LT(centre_colour(p)[0], 0.3);
}

// The same cloud in each format splat-transform writes gives nearly the same
// picture as the PLY it was made from.
TEST_F(SplatPicture, EveryFormatOfOneCloudLooksAlike) {
    const std::filesystem::path folder = tw_test::sample_folder("samples-splats", "make-splat-samples.sh");
    if (folder.empty() || !std::filesystem::exists(folder / "clusters.ply"))
        GTEST_SKIP() << "the splat samples are not at hand (npm's @playcanvas/splat-transform)";
    auto decode = [&](const std::string& name) -> std::optional<Scene> {
        const std::vector<uint8_t> bytes = tw_test::read_sample(folder / name);
        if (bytes.empty()) return std::nullopt;
        MeshDecodeOptions options;
        const std::string extension = std::filesystem::path(name).extension().string();
        options.extension = extension;
        Result<Scene> r = mesh_decoders().decode(bytes, folder.string(), nullptr, nullptr, options);
        if (!r.ok()) {
            ADD_FAILURE() << name << ": " << r.error();
            return std::nullopt;
        }
        return std::move(r.value());
    };
    const std::optional<Scene> reference = decode("clusters.ply");
    ASSERT_TRUE(reference);
    ASSERT_GT(reference->splats.positions.size(), 1000u);
    const wire::RenderSettings s = settings(128);
    const Camera camera = frame_bounds_default(reference->bounds, false, 1.0f, 0.6981317f, 0);
    auto picture = [&](const Scene& scene) {
        Built_Request req;
        EXPECT_TRUE(tw_render_test::write_built(req, scene, camera, s));
        Picture p;
        p.w = p.h = 128;
        if (req.size) p.pixels = tw_render_test::render_picture(device(), req.view);
        return p;
    };
    const Picture base = picture(*reference);
    ASSERT_FALSE(base.pixels.empty());
    tw_render_test::keep_picture(base, "splat_format_ply");
    for (const char* name : {"clusters.spz", "clusters.sog", "clusters.compressed.ply"}) {
        SCOPED_TRACE(name);
        std::optional<Scene> scene = decode(name);
        if (!scene) continue;
        EXPECT_EQ(scene->splats.positions.size(), reference->splats.positions.size());
        // SPZ files are taken as they stand, and splat-transform writes them
        // in the PLY's frame, which the other readers turn half a turn about
        // X: the same turn here puts the clouds side by side.
        if (std::string(name).ends_with(".spz")) {
            for (Vec3& q : scene->splats.positions.write()) q = {q.x, -q.y, -q.z};
            for (Vec4& q : scene->splats.rotations.write()) q = {q.w, -q.z, q.y, -q.x};
        }
        const Picture p = picture(*scene);
        ASSERT_FALSE(p.pixels.empty());
        tw_render_test::keep_picture(p, std::string("splat_format_") + name);
        const tw_render_test::Difference d = tw_render_test::difference(base, p, 0.15f);
        EXPECT_LT(d.mean, 0.03);
        EXPECT_LT(d.changed, base.pixels.size() / 4 / 20);
    }
    // A red and a blue cloud give pictures of their colour.
    for (const auto& [name, strongest] : {std::pair{"red.ply", 0}, std::pair{"blue.ply", 2}}) {
        SCOPED_TRACE(name);
        const std::optional<Scene> scene = decode(name);
        ASSERT_TRUE(scene);
        const Picture p = picture(*scene);
        ASSERT_FALSE(p.pixels.empty());
        const std::array<double, 3> mean = centre_colour(p);
        for (int k = 0; k < 3; ++k)
            if (k != strongest) { EXPECT_GT(mean[strongest], mean[k] + 0.3) << k; }
    }
}

}  // namespace

// A streamed capture of the clusters (level 0) and a quarter of them (level
// 1), zipped with stored entries: the coarsest level draws first, the stream
// settles, and the settled picture is close to the PLY's.
TEST_F(SplatPicture, StreamedCaptureRefinesToTheFinestLevel) {
    const std::filesystem::path folder = tw_test::sample_folder("samples-splats", "make-splat-samples.sh");
    if (folder.empty() || !std::filesystem::exists(folder / "clusters-lod.zip"))
        GTEST_SKIP() << "the streamed splat sample is not at hand (npm's @playcanvas/splat-transform)";
    const std::vector<uint8_t> bytes = tw_test::read_sample(folder / "clusters.ply");
    MeshDecodeOptions options;
    options.extension = ".ply";
    Result<Scene> decoded = mesh_decoders().decode(bytes, folder.string(), nullptr, nullptr, options);
    ASSERT_TRUE(decoded.ok()) << decoded.error();
    const Scene& reference = decoded.value();
    const wire::RenderSettings s = settings(128);
    const Camera camera = frame_bounds_default(reference.bounds, false, 1.0f, 0.6981317f, 0);
    Built_Request base_request;
    ASSERT_TRUE(tw_render_test::write_built(base_request, reference, camera, s));
    Picture base;
    base.w = base.h = 128;
    base.pixels = tw_render_test::render_picture(device(), base_request.view);
    tw_render_test::keep_picture(base, "splat_stream_reference");

    Scene streamed = reference;
    streamed.splat_source = std::filesystem::absolute(folder / "clusters-lod.zip").string();
    Built_Request req;
    ASSERT_TRUE(tw_render_test::write_built(req, streamed, camera, s));
    ASSERT_FALSE(req.view.splats.stream_path.empty());
    Picture p;
    p.w = p.h = 128;
    int frames = 0;
    std::vector<int64_t> drawn;  // splats drawn by each frame that drew any
    const auto start = std::chrono::steady_clock::now();
    tw_render_test::clear_log();
    for (;; ++frames) {
        p.pixels = tw_render_test::render_picture(device(), req.view);
        Render_Target* target = nullptr;
        ASSERT_EQ(render_target_create(device(), target), Vk_Error::None);
        const Splat_Pass& pass = target->frame.splat;
        ASSERT_NE(pass.stream, nullptr);
        ASSERT_NE(pass.stream->state.status.load(), 2) << pass.stream->state.error;
        if (pass.count > 0) drawn.push_back(pass.stream->drawn_splats);
        if (!stream_unsettled()) break;
        ASSERT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(60)) << "the stream never settled";
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    // Settling takes two quiet seconds and a measurement window.
    EXPECT_GT(frames, 10) << "the done frames report the picture as still refining first";
    ASSERT_FALSE(drawn.empty());
    // The coarse level alone (3000), both while the fine one fades in
    // (15000), the fine one alone (12000); never back to coarse alone.
    std::string sequence;
    for (int64_t n : drawn) sequence += std::to_string(n) + " ";
    for (size_t i = 0; i < drawn.size(); ++i) {
        EXPECT_TRUE(drawn[i] == 3000 || drawn[i] == 15000 || drawn[i] == 12000) << sequence;
        if (i > 0) { EXPECT_TRUE(drawn[i] != 3000 || drawn[i - 1] == 3000) << sequence; }
    }
    EXPECT_EQ(drawn.back(), 12000) << sequence;
    EXPECT_TRUE(tw_render_test::log_contains("2 files over 2 levels, 15000 splats, a pool of")) << tw_render_test::log_text();
    tw_render_test::keep_picture(p, "splat_stream_settled");
    const tw_render_test::Difference d = tw_render_test::difference(base, p, 0.15f);
    EXPECT_LT(d.mean, 0.03);
    EXPECT_LT(d.changed, base.pixels.size() / 4 / 20);

}

// A capture of one level of 204,800 splats (200 blocks) written here: drawn
// whole, it is over the 200,000 splats from which the stream measures the
// draw rate, so the helper's log reports the budget it derived.
TEST_F(SplatPicture, StreamedCaptureOfManySplatsReportsItsMeasuredBudget) {
    // The images of a file of n rows: 4 ceil(sqrt(n) / 4) wide, as high as
    // the rows need rounded up to 4.
    const int n = 204800, width = 456, height = 452;
    const std::string book = splat_writer::book(0.01f);
    std::vector<std::pair<std::string, std::string>> files;
    files.push_back({"0_0/meta.json", "{\"version\": 2, \"count\": " + std::to_string(n) +
                                          ", \"means\": {\"mins\": [-1, -1, -1], \"maxs\": [1, 1, 1], \"files\": "
                                          "[\"means_l.webp\", \"means_u.webp\"]}, \"scales\": {\"codebook\": " +
                                          book + ", \"files\": [\"scales.webp\"]}, \"quats\": {\"files\": "
                                          "[\"quats.webp\"]}, \"sh0\": {\"codebook\": " + book +
                                          ", \"files\": [\"sh0.webp\"]}}"});
    std::mt19937 rng(3);
    for (const char* image : {"means_l", "means_u", "scales", "quats", "sh0"}) {
        std::vector<uint32_t> texels(static_cast<size_t>(width * height));
        for (uint32_t& t : texels) t = 0xFC000000u | (rng() & 0xFFFFFFu);
        const splat_writer::Bytes b = splat_writer::webp(width, height, texels);
        files.push_back({std::string("0_0/") + image + ".webp", std::string(b.begin(), b.end())});
    }
    files.push_back({"lod-meta.json", "{\"lodLevels\": 1, \"filenames\": [\"0_0/meta.json\"], \"tree\": "
                                      "{\"bound\": {\"min\": [-1, -1, -1], \"max\": [1, 1, 1]}, \"lods\": "
                                      "{\"0\": {\"file\": 0, \"offset\": 0, \"count\": " +
                                          std::to_string(n) + "}}}}"});
    const tw_test::TempDir dir;
    const std::filesystem::path path = dir / "many.zip";
    const std::vector<uint8_t> zip = tw_test::stored_zip(files);
    std::ofstream(path, std::ios::binary).write(reinterpret_cast<const char*>(zip.data()), std::streamsize(zip.size()));

    Scene streamed;
    streamed.splat_source = std::filesystem::absolute(path).string();
    streamed.bounds = {-1, -1, -1, 1, 1, 1};
    const Camera camera = frame_bounds_default(streamed.bounds, false, 1.0f, 0.6981317f, 0);
    Built_Request req;
    ASSERT_TRUE(tw_render_test::write_built(req, streamed, camera, settings(96)));
    tw_render_test::clear_log();
    const auto start = std::chrono::steady_clock::now();
    int64_t drawn = 0;
    for (;;) {
        tw_render_test::render_picture(device(), req.view);
        Render_Target* target = nullptr;
        ASSERT_EQ(render_target_create(device(), target), Vk_Error::None);
        const Splat_Pass& pass = target->frame.splat;
        ASSERT_NE(pass.stream, nullptr);
        ASSERT_NE(pass.stream->state.status.load(), 2) << pass.stream->state.error;
        drawn = pass.stream->drawn_splats;
        if (!stream_unsettled()) break;
        ASSERT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(120)) << "the stream never settled";
    }
    EXPECT_EQ(drawn, n);
    EXPECT_TRUE(tw_render_test::log_contains("1 files over 1 levels, 204800 splats")) << tw_render_test::log_text();
    EXPECT_TRUE(tw_render_test::log_contains("204800 splats drew in")) << tw_render_test::log_text();
    EXPECT_TRUE(tw_render_test::log_contains("so the budget is")) << tw_render_test::log_text();
}
