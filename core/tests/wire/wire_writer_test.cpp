/*
 * Runs write_request over small scenes and reads the result back with validate_request,
 * dump_request and plain copies of the header and records. A refused or cancelled request comes
 * back empty, so tests look at emptiness first and at the logged reason next. Those reasons pass
 * through one process-wide log sink whose list is shared by the tests; capture_wire_lines must run
 * before the call under test, or older lines remain. Texture tests replace the real decoders with
 * a fake that counts its calls, which shows what was decoded, cached or skipped.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cstring>
#include <functional>
#include <limits>
#include <mutex>
#include <string>
#include <thread>

#include "tarnwick/base/bands.h"
#include "tarnwick/base/log.h"
#include "tarnwick/image/image_registry.h"
#include "tarnwick/wire/dump.h"
#include "tarnwick/wire/frames/frames.h"
#include "tarnwick/wire/hash.h"
#include "tarnwick/wire/texture_keys.h"
#include "tarnwick/wire/validate.h"
#include "tarnwick/wire/writer/writer.h"

using namespace tarnwick;
using namespace tarnwick::wire;

namespace {

// Keeps the WARN and INFO lines that begin "wire: ".
struct WireLines : LogSink {
    // The log system takes ownership of the sink object, so the lines and their lock live in
    // function statics that the tests can reach without it. They are created on first use.
    static std::mutex& mutex() {
        static std::mutex m;
        return m;
    }
    static std::vector<std::string>& lines() {
        static std::vector<std::string> l;
        return l;
    }
    void write(const LogRecord& r) override {
        if (r.text.rfind("wire: ", 0) != 0) return;
        // Taken after the prefix test, so lines of no interest do not wait for the lock.
        std::lock_guard lock(mutex());
        lines().push_back(r.text);
    }
};

// Installs the sink once in the process, since a second one would record each line twice, and
// empties the list so that last_wire_line speaks of what follows.
void capture_wire_lines() {
    static bool installed = false;
    if (!installed) {
        add_log_sink(std::make_unique<WireLines>());
        installed = true;
    }
    std::lock_guard lock(WireLines::mutex());
    WireLines::lines().clear();
}

// Returns a copy made under the lock, and an empty string when nothing was logged, so a comparison
// with an expected line fails cleanly.
std::string last_wire_line() {
    std::lock_guard lock(WireLines::mutex());
    return WireLines::lines().empty() ? std::string() : WireLines::lines().back();
}

SceneTexture decoded_texture(uint32_t w, uint32_t h, uint8_t value) {
    SceneTexture t;
    t.name = "map" + std::to_string(value);
    // Each byte is the same value, so maps built with different values differ in content. The
    // 64-bit factor keeps large sizes from wrapping in 32 bits.
    t.texels = std::vector<uint8_t>(uint64_t{w} * h * 4, value);
    t.decoded_width = t.source_width = w;
    t.decoded_height = t.source_height = h;
    t.channels = 4;
    t.flags = SCENE_TEXTURE_COLOUR;
    return t;
}

// A triangle with a textured material, two bones with skin, a walk clip and a
// one-frame "Pose" clip.
Scene small_scene() {
    Scene s;
    s.positions = std::vector<Vec3>{{0, 0, 0}, {1, 0, 0}, {0, 1, 0}};
    s.normals = std::vector<Vec3>{{0, 0, 1}, {0, 0, 1}, {0, 0, 1}};
    s.uvs = std::vector<Vec2>{{0, 0}, {1, 0}, {0, 1}};
    s.indices = std::vector<uint32_t>{0, 1, 2};
    Material m;
    m.base_color_texture = 0;
    s.materials.push_back(m);
    s.triangle_materials = std::vector<uint32_t>{0};
    s.textures.push_back(decoded_texture(4, 4, 200));
    for (int i = 0; i < 2; ++i) {
        Bone b;
        // Gives -1 for bone 0, the root, and 0 for bone 1. A bone's parent comes before it in the
        // list.
        b.parent = i - 1;
        b.name = "bone" + std::to_string(i);
        s.bones.push_back(b);
    }
    std::vector<SkinInfluence> skin(3);
    for (auto& k : skin) {
        k.weights[0] = 0.5f;
        k.weights[1] = 0.5f;
        k.bones[1] = 1;
        k.bones[2] = 7;  // an unused slot naming no bone
    }
    s.skin = skin;
    AnimClip walk;
    walk.name = "Walk";
    walk.frame_count = 2;
    // One pose for each bone in each frame: two frames of two bones here, one frame of two bones
    // for the next clip.
    walk.poses = std::vector<BonePose>(4);
    s.clips.push_back(walk);
    AnimClip pose;
    pose.name = "Pose";
    pose.frame_count = 1;
    pose.poses = std::vector<BonePose>(2);
    s.clips.push_back(pose);
    s.revision = 1;
    return s;
}

// The default rig comes first, as the writer demands, and copies of its second light fill the
// rest. With a rig of three, extra = 4093 gives the limit of 4096.
std::vector<LightRecord> rig(size_t extra = 0) {
    auto r = default_light_rig();
    std::vector<LightRecord> lights(r.begin(), r.end());
    lights.resize(lights.size() + extra, lights[1]);
    return lights;
}

// 64 by 32 gives the camera an aspect of 2, which the first test checks.
RenderSettings small_settings() {
    RenderSettings s;
    s.output_width = 64;
    s.output_height = 32;
    return s;
}

// The light list is a named local so that it lives until write_request returns; the request
// description may refer to it without owning it.
Bytes write(const Scene& scene, const RenderSettings& settings = small_settings(), size_t extra_lights = 0,
            uint64_t request_id = 1) {
    const auto lights = rig(extra_lights);
    return write_request({.scene = scene, .camera = Camera{}, .settings = settings, .lights = lights,
                          .request_id = request_id, .sample_budget = 16});
}

RequestHeader header_of(const Bytes& b) {
    RequestHeader h;
    std::memcpy(static_cast<void*>(&h), b.data(), sizeof h);
    return h;
}

}  // namespace

TEST(WireWriter, SmallSceneIsAValidRequest) {
    const Scene scene = small_scene();
    const Bytes b = write(scene);
    ASSERT_FALSE(b.empty());
    EXPECT_EQ(validate_request(b), CheckResult::None) << describe_refusal(b);
    EXPECT_EQ(b.size() % 16, 0u);
    const RequestHeader h = header_of(b);
    EXPECT_EQ(h.payload_bytes, b.size());
    EXPECT_EQ(h.protocol_version, 37u);
    EXPECT_EQ(h.sample_budget, 16u);
    EXPECT_FLOAT_EQ(h.camera.aspect, 2.0f);
    // Materials last; every other section in order before it.
    uint32_t previous_end = 1056 + 48;
    // Section 3, the materials, is visited last. Keeping it at the end lets a material change be
    // sent as a new tail, as the delta test does.
    for (uint32_t id : {0u, 1u, 2u, 4u, 5u, 6u, 7u, 8u, 9u, 10u, 3u}) {
        EXPECT_EQ(h.sections[id].offset % 16, 0u);
        EXPECT_GE(h.sections[id].offset, previous_end);
        previous_end = h.sections[id].offset + h.sections[id].bytes;
    }
    // Content that is present gets a nonzero id; the missing landscape has 0, so 0 can mean
    // absent.
    EXPECT_NE(h.geometry_id, 0u);
    EXPECT_NE(h.scene_id, 0u);
    EXPECT_NE(h.skin_id, 0u);
    EXPECT_EQ(h.landscape_id, 0u);
    const LayoutDump d = dump_request(b.data(), b.size());
    EXPECT_EQ(d.at("counts.bones"), "2");
    EXPECT_EQ(d.at("counts.clips"), "2");
    EXPECT_EQ(d.at("counts.objects"), "1");
    EXPECT_EQ(d.at("texture[0].byte_size"), "64");
    EXPECT_EQ(d.at("texture[0].format"), "0");
    // The skin slot naming bone 7 became bone 0, and 0.5 / 0.5 became 127 / 128.
    const uint8_t* skin = b.data() + h.slot(SectionId::skin).offset;
    uint16_t bones[4];
    // A packed skin vertex is 12 bytes: four 16-bit bone indices, then four 8-bit weights, which
    // is why the weights are read from byte 8.
    std::memcpy(bones, skin, 8);
    EXPECT_EQ(bones[2], 0u);
    EXPECT_EQ(skin[8], 127);
    EXPECT_EQ(skin[9], 128);
    // The walk clip's keys follow the rest keys; the pose clip's follow those.
    EXPECT_EQ(d.at("clip[0].first_key_byte"), "80");
    // A key is 40 bytes. Two rest keys fill 0 to 80, the walk's 2 frames * 2 bones fill 80 to 240,
    // and the pose clip's two keys end at 320.
    EXPECT_EQ(d.at("clip[1].first_key_byte"), "240");
    EXPECT_EQ(d.at("counts.pose_bytes"), "320");
}

TEST(WireWriter, CameraAndTextureFlags) {
    Scene scene = small_scene();
    scene.marked_textures = {0};
    scene.z_up = 1;
    Camera tile;
    tile.tile_x = 256;
    // The 256 square output is the tile at x 256 of a 512 square frame, so both tile and frame
    // have the aspect 1 expected below.
    tile.frame_width = tile.frame_height = 512;
    tile.projection = 1;
    tile.view_half_height = 3;
    RenderSettings settings = small_settings();
    settings.output_width = settings.output_height = 256;
    const auto lights = rig();
    const Bytes b = write_request(
        {.scene = scene, .camera = tile, .settings = settings, .lights = lights, .request_id = 1, .sample_budget = 1});
    ASSERT_EQ(validate_request(b), CheckResult::None);
    const LayoutDump d = dump_request(b.data(), b.size());
    EXPECT_EQ(d.at("texture[0].flags"), "2");
    EXPECT_EQ(d.at("camera.aspect"), "1");
    EXPECT_EQ(d.at("camera.tile_x"), "256");
    EXPECT_EQ(d.at("camera.up_axis"), "1");
    EXPECT_EQ(d.at("camera.projection"), "1");
    EXPECT_EQ(d.at("camera.view_half_height"), "3");
}

TEST(WireWriter, IdsAreStableAndFollowContent) {
    Scene scene = small_scene();
    const Bytes a = write(scene, small_settings(), 0, 1);
    // Differs from the first request in request_id alone, which must not enter the scene id or the
    // epoch.
    const Bytes b = write(scene, small_settings(), 0, 2);
    EXPECT_EQ(header_of(a).scene_id, header_of(b).scene_id);
    EXPECT_EQ(request_epoch(a.data(), a.size()), request_epoch(b.data(), b.size()));
    // Edits the positions in place. The revision is raised and the caches are marked stale before
    // the next write, so that the ids are worked out again from the new content.
    scene.positions.at_mut(1).x = 2;
    scene.revision += 1;
    scene.caches.clear_validity();
    const Bytes c = write(scene);
    EXPECT_NE(header_of(c).geometry_id, header_of(a).geometry_id);
    EXPECT_NE(header_of(c).scene_id, header_of(a).scene_id);
    // The skin did not change, so its id survives a change of geometry.
    EXPECT_EQ(header_of(c).skin_id, header_of(a).skin_id);
    std::vector<uint8_t> scratch;
    // The skin id can also be had without writing a request, and both ways must agree.
    EXPECT_EQ(skin_section_id(scene, scratch), header_of(c).skin_id);
}

TEST(WireWriter, SceneWithoutMaterialsGetsTheDefault) {
    Scene scene = small_scene();
    scene.materials.clear();
    // The triangle list goes too, because its entries would name a material that no longer exists.
    scene.triangle_materials.clear();
    const Bytes b = write(scene);
    ASSERT_EQ(validate_request(b), CheckResult::None);
    const LayoutDump d = dump_request(b.data(), b.size());
    EXPECT_EQ(d.at("counts.materials"), "1");
    EXPECT_EQ(d.at("material[0].roughness_factor"), "0.5");
}

struct Refusal {
    const char* name;
    // The last argument is the number of lights to pass, since the light list is not part of the
    // scene.
    std::function<void(Scene&, RenderSettings&, size_t&)> change;
    std::string line;  // the WARN line's start
};

TEST(WireWriter, Refusals) {
    const std::vector<Refusal> cases = {
        {"two lights", [](Scene&, RenderSettings&, size_t& lights) { lights = 2; },
         "wire: a request carries 2 lights; the list holds 3 to 4096, rig first; refusing"},
        {"4097 lights", [](Scene&, RenderSettings&, size_t& lights) { lights = 4097; },
         "wire: a request carries 4097 lights; the list holds 3 to 4096, rig first; refusing"},
        {"vertices without indices",
         [](Scene& s, RenderSettings&, size_t&) {
             // Bones would be enough to make the scene count as not empty, as LimitsThatPass
             // shows, so vertices must be all that is left.
             s.indices.clear();
             s.bones.clear();
             s.clips.clear();
             s.skin.clear();
         },
         "wire: refusing a request for an empty scene"},
        {"513 textures", [](Scene& s, RenderSettings&, size_t&) { s.textures.resize(513); },
         "wire: 513 textures exceeds the per-scene limit of 512; refusing"},
        {"picture 4097 wide", [](Scene&, RenderSettings& r, size_t&) { r.output_width = 4097; },
         "wire: a request of 4097x32 pixels is over the 4096 a side a render carries; refusing"},
        {"65537 objects", [](Scene& s, RenderSettings&, size_t&) { s.nodes.resize(65537); },
         "wire: the scene has 65537 objects, over the 65536 this format carries; refusing"},
        {"stream path 4097", [](Scene& s, RenderSettings&, size_t&) { s.splat_source = std::string(4097, 'a'); },
         "wire: a streamed capture's path is 4097 bytes, over the 4096 a request carries; refusing"},
        {"stream from a pipe", [](Scene& s, RenderSettings&, size_t&) { s.splat_source = "\\\\.\\pipe\\x"; },
         "wire: a streamed capture's path names a device or a pipe, not a file; refusing"},
        {"volume 257",
         [](Scene& s, RenderSettings&, size_t&) {
             // 257 densities match 257x1x1, so the side limit is the one rule broken.
             s.volume.width = 257;
             s.volume.height = s.volume.depth = 1;
             s.volume.density = std::vector<float>(257, 1.0f);
         },
         "wire: a volume of 257x1x1 is over the 256 a side a request carries; refusing"},
        {"volume densities short",
         [](Scene& s, RenderSettings&, size_t&) {
             // The sides are within the limit, but 4 * 4 * 4 = 64 densities are needed and 10 are
             // given.
             s.volume.width = s.volume.height = s.volume.depth = 4;
             s.volume.density = std::vector<float>(10, 1.0f);
         },
         "wire: a volume of 4x4x4 holds 10 densities, not 64; refusing"},
    };
    for (const Refusal& c : cases) {
        Scene scene = small_scene();
        RenderSettings settings = small_settings();
        // Three is the smallest list the writer takes, so cases that leave it alone are refused
        // for their own reason.
        size_t lights = 3;
        c.change(scene, settings, lights);
        // Every entry is the same light. The writer's refusal goes by the length of the list.
        std::vector<LightRecord> list(lights, default_light_rig()[1]);
        capture_wire_lines();
        const Bytes b = write_request({.scene = scene, .camera = Camera{}, .settings = settings, .lights = list,
                                       .request_id = 1, .sample_budget = 1});
        EXPECT_TRUE(b.empty()) << c.name;
        // The whole line is compared, so each expected text holds the exact numbers of its case.
        EXPECT_EQ(last_wire_line(), c.line) << c.name;
    }
}

TEST(WireWriter, LimitsThatPass) {
    Scene skeleton_only;
    // Bones without any vertices still make a scene worth a request.
    for (int i = 0; i < 3; ++i) skeleton_only.bones.push_back(Bone{});
    EXPECT_FALSE(write(skeleton_only).empty());

    Scene scene = small_scene();
    scene.splat_source = std::string(4096, 'a');
    // Together with the rig of three this makes 4096 lights, and the path has 4096 bytes: both
    // limits are met exactly in one request.
    const Bytes streamed = write(scene, small_settings(), 4093);
    ASSERT_FALSE(streamed.empty());
    EXPECT_EQ(validate_request(streamed), CheckResult::None);
    // A 48-byte head and the path. 4096 is a multiple of 16, so no padding is added.
    EXPECT_EQ(header_of(streamed).slot(SectionId::splats).bytes, 48u + 4096u);
}

TEST(WireWriter, SplatsVolumeAndLandscape) {
    Scene scene = small_scene();
    SceneSplats& s = scene.splats;
    s.positions = std::vector<Vec3>{{0, 0, 0}, {1, 2, 3}};
    // Rotations are x, y, z, w. The second has sine and cosine of 45 degrees, half of the quarter
    // turn that the covariance check below relies on.
    s.rotations = std::vector<Vec4>{{0, 0, 0, 1}, {0, 0, 0.7071068f, 0.7071068f}};
    s.scales = std::vector<Vec3>{{1, 2, 3}, {1, 2, 3}};
    s.opacities = std::vector<float>{0.5f, 1.0f};
    s.colors = std::vector<Vec3>{{1, 0, 0}, {0, 1, 0}};
    s.sh_degree = 1;
    // Degree 1 has three coefficients beyond the constant one, each with three colour channels: 2
    // splats * 3 * 3 = 18.
    s.sh = std::vector<float>(18, 0.25f);
    scene.volume.width = scene.volume.height = scene.volume.depth = 2;
    scene.volume.density = std::vector<float>(8, 1.0f);
    scene.volume.heat = std::vector<float>(8, 0.5f);
    scene.landscape.resolution = 128;
    scene.landscape.size_x = scene.landscape.size_z = 10;
    scene.landscape.layers.resize(2);
    const Bytes b = write(scene);
    ASSERT_EQ(validate_request(b), CheckResult::None) << describe_refusal(b);
    const RequestHeader h = header_of(b);
    EXPECT_NE(h.landscape_id, 0u);
    const uint8_t* sp = b.data() + h.slot(SectionId::splats).offset;
    SplatRecord r;
    // Skips the 16-byte head and the first 48-byte record to read the turned splat.
    std::memcpy(&r, sp + 16 + 48, sizeof r);
    // A quarter turn about z swaps the x and y scales: xx = 4, yy = 1, zz = 9.
    EXPECT_NEAR(r.covariance[0], 4.0f, 1e-4f);
    // The covariance keeps six numbers of a symmetric matrix in the order xx, xy, xz, yy, yz, zz,
    // so the diagonal is at 0, 3 and 5. Its values are the squared scales 1, 4 and 9 after the
    // turn.
    EXPECT_NEAR(r.covariance[3], 1.0f, 1e-4f);
    EXPECT_NEAR(r.covariance[5], 9.0f, 1e-4f);
    // 0x3C00 is 1.0 as a 16-bit half float, the green of the second splat.
    EXPECT_EQ(r.color[1], 0x3C00);
    uint32_t word;
    // The coefficient words start after both records, 96 bytes past the head.
    std::memcpy(&word, sp + 16 + 96, 4);
    EXPECT_EQ(word, 0x34003400u);  // two halves of 0.25
    EXPECT_EQ(h.slot(SectionId::volume).bytes, volume_section_bytes(2, 2, 2, true));
}

TEST(WireWriter, DeltaOfAChangedMaterial) {
    Scene scene = small_scene();
    const auto lights = rig();
    const Bytes first = write_request({.scene = scene, .camera = Camera{}, .settings = small_settings(),
                                       .lights = lights, .request_id = 1, .sample_budget = 1});
    ASSERT_FALSE(first.empty());
    // A material factor lies in the materials section, so everything before that section can be
    // kept.
    scene.materials[0].base_color_r = 0.1f;
    RequestDelta delta;
    // With a previous request and a delta to fill, a successful write returns no bytes; the result
    // is in delta.front and delta.tail.
    EXPECT_TRUE(write_request({.scene = scene, .camera = Camera{}, .settings = small_settings(), .lights = lights,
                               .request_id = 2, .sample_budget = 1, .previous = first, .delta = &delta})
                    .empty());
    ASSERT_FALSE(delta.front.empty());
    const RequestHeader h = header_of(delta.front);
    EXPECT_EQ(delta.front.size(), 1056u + 48u);
    EXPECT_EQ(h.skin_id, header_of(first).skin_id);
    EXPECT_EQ(h.geometry_id, header_of(first).geometry_id);
    // The scene id covers the materials and has to change, while the geometry and skin ids stay
    // the same.
    EXPECT_NE(h.scene_id, header_of(first).scene_id);
    // The number of bytes kept from the previous request, which is the offset of the materials.
    const uint64_t kept = h.slot(SectionId::materials).offset;
    EXPECT_EQ(validate_request_delta(delta.front.data(), delta.front.size(), kept, delta.tail.data(),
                                     delta.tail.size()),
              CheckResult::None);
    // Patched into the first request it is a whole valid request.
    Bytes patched(first.begin(), first.begin() + static_cast<std::ptrdiff_t>(kept));
    // The front holds the new header and placements and is laid over the old ones. This fits
    // because the placement count, and with it the front's length, has not changed.
    std::memcpy(patched.data(), delta.front.data(), delta.front.size());
    patched.insert(patched.end(), delta.tail.begin(), delta.tail.end());
    EXPECT_EQ(validate_request(patched), CheckResult::None);

    // Another placement count: no delta, nothing written.
    scene.nodes.resize(2, whole_scene_node(scene));
    // The second node is an empty range that starts where the first one ends: vertex 3 and
    // triangle 1. The two ranges ascend without overlapping, so the added placement is what rules
    // a delta out.
    scene.nodes[1].first_vertex = 3;
    scene.nodes[1].vertex_count = 0;
    scene.nodes[1].first_triangle = 1;
    scene.nodes[1].triangle_count = 0;
    scene.nodes[1].bone_count = 0;
    (void)write_request({.scene = scene, .camera = Camera{}, .settings = small_settings(), .lights = lights,
                         .request_id = 3, .sample_budget = 1, .previous = first, .delta = &delta});
    // The same delta object was filled before, so the writer must have emptied it.
    EXPECT_TRUE(delta.front.empty());
    EXPECT_TRUE(delta.tail.empty());
}

TEST(WireWriter, ParallelPackingEqualsSequential) {
    // Large enough that copies, attribute and skin packing run on several
    // threads and the geometry hash takes the block path.
    Scene scene;
    const uint32_t n = 150000;
    std::vector<Vec3> p(n), nrm(n);
    std::vector<Vec2> uv(n);
    std::vector<SkinInfluence> skin(n);
    std::vector<uint32_t> idx;
    for (uint32_t i = 0; i < n; ++i) {
        p[i] = {float(i), float(i % 7), float(i % 13)};
        nrm[i] = {0, float(i % 3), 1};
        uv[i] = {float(i) / n, 0.5f};
        // Bones and weights change with different periods, 3 and 10, so a block packed at the
        // wrong place would show in the comparison.
        skin[i].bones[0] = static_cast<uint16_t>(i % 3);
        skin[i].weights[0] = float(i % 10) / 10.0f;
        skin[i].weights[1] = 0.3f;
    }
    // 150000 divides by 3, so the 50000 triangles use every vertex once.
    for (uint32_t i = 0; i + 2 < n; i += 3) idx.insert(idx.end(), {i, i + 1, i + 2});
    scene.positions = p;
    scene.normals = nrm;
    scene.uvs = uv;
    scene.indices = idx;
    scene.skin = skin;
    for (int i = 0; i < 3; ++i) scene.bones.push_back(Bone{});
    const Bytes b = write(scene);
    ASSERT_EQ(validate_request(b), CheckResult::None) << describe_refusal(b);
    const RequestHeader h = header_of(b);
    EXPECT_EQ(std::memcmp(b.data() + h.slot(SectionId::positions).offset, p.data(), 12ull * n), 0);
    EXPECT_EQ(std::memcmp(b.data() + h.slot(SectionId::indices).offset, idx.data(), 4 * idx.size()), 0);
    // The expected sections are built here in one plain loop. An attribute record is 36 bytes, of
    // which this scene fills the first 20 with normal and uv; the rest stays zero.
    std::vector<uint8_t> attributes(36ull * n, 0), packed(12ull * n, 0);
    for (uint32_t i = 0; i < n; ++i) {
        const float a[5] = {nrm[i].x, nrm[i].y, nrm[i].z, uv[i].x, uv[i].y};
        std::memcpy(attributes.data() + 36ull * i, a, sizeof a);
        SkinVertex s;
        for (int k = 0; k < 4; ++k) s.bones[k] = skin[i].bones[k];
        // The expected weights use the packing function itself, so this test covers placement and
        // threading; the rounding has its own test in SkinWeights.
        pack_skin_weights(skin[i].weights, s.weights);
        std::memcpy(packed.data() + 12ull * i, &s, 12);
    }
    EXPECT_EQ(std::memcmp(b.data() + h.slot(SectionId::attributes).offset, attributes.data(), attributes.size()), 0);
    EXPECT_EQ(std::memcmp(b.data() + h.slot(SectionId::skin).offset, packed.data(), packed.size()), 0);
    // The id is a hash of the packed bytes, so it cannot depend on how the packing was divided
    // among threads.
    EXPECT_EQ(h.skin_id, id_of(packed.data(), packed.size()));
}

TEST(WireWriter, SkinWeights) {
    struct Case {
        float in[4];
        uint8_t out[4];
    };
    // Weights are limited to 0 to 1, with NaN as 0, and scaled to 255. The first slot takes up the
    // rounding so that the sum is 255: 0.5 and 0.5 round to 128 and 128, and the first drops to
    // 127. With 0.1, 0.9, 0.9 the last two already exceed 255, so the first stops at 0. All zeros
    // stay zero.
    const Case cases[] = {
        {{0.5f, 0.5f, 0, 0}, {127, 128, 0, 0}},
        {{0, 0, 0, 0}, {0, 0, 0, 0}},
        {{1, 0, 0, 0}, {255, 0, 0, 0}},
        {{2, -1, std::numeric_limits<float>::quiet_NaN(), 0}, {255, 0, 0, 0}},
        {{0.1f, 0.9f, 0.9f, 0}, {0, 230, 230, 0}},
    };
    for (const Case& c : cases) {
        uint8_t out[4];
        pack_skin_weights(c.in, out);
        EXPECT_EQ(std::memcmp(out, c.out, 4), 0) << int(out[0]) << " " << int(out[1]) << " " << int(out[2]);
    }
}

TEST(WireWriter, PoseClipPatch) {
    Scene scene = small_scene();
    Bytes held = write(scene);
    ASSERT_FALSE(held.empty());
    scene.clips[1].poses.at_mut(1).translation = {1, 2, 3};
    std::vector<uint8_t> keys;
    uint64_t offset = 0;
    uint32_t revision = 0;
    ASSERT_TRUE(pose_clip_patch(scene, held, keys, offset, revision));
    // One frame of two bones at 40 bytes a key.
    EXPECT_EQ(keys.size(), 80u);
    // Past the section's start come the 16-byte head, two 64-byte bones, two 32-byte clips, then
    // 240 bytes of rest and walk keys.
    EXPECT_EQ(offset, header_of(held).slot(SectionId::skeleton).offset + 16 + 128 + 64 + 240);
    EXPECT_EQ(revision, 1u);
    ASSERT_TRUE(apply_pose_clip_patch(scene, held));
    EXPECT_EQ(std::memcmp(held.data() + offset, keys.data(), keys.size()), 0);
    EXPECT_EQ(header_of(held).settings.pose_revision, 1u);
    EXPECT_EQ(validate_request(held), CheckResult::None);
    // Applying the same pose again still raises the revision: it counts patches, not differences.
    ASSERT_TRUE(apply_pose_clip_patch(scene, held));
    EXPECT_EQ(header_of(held).settings.pose_revision, 2u);

    // The outputs start with values that are not empty, so a refusal has to clear the keys and the
    // offset. The revision is not looked at.
    auto refused = [&](Scene s, const Bytes& request) {
        std::vector<uint8_t> out{1};
        uint64_t at = 9;
        uint32_t rev = 9;
        const bool ok = pose_clip_patch(s, request, out, at, rev);
        return !ok && out.empty() && at == 0;
    };
    Scene two_frames = scene;
    // Frame count and poses are changed together, which keeps the clip consistent in itself and
    // leaves its second frame as the reason to refuse.
    two_frames.clips[1].frame_count = 2;
    two_frames.clips[1].poses = std::vector<BonePose>(4);
    EXPECT_TRUE(refused(two_frames, held));
    Scene lower = scene;
    // The clip is found by its exact name: neither lower case nor a trailing space is accepted.
    lower.clips[1].name = "pose";
    EXPECT_TRUE(refused(lower, held));
    Scene spaced = scene;
    spaced.clips[1].name = "Pose ";
    EXPECT_TRUE(refused(spaced, held));
    Scene more_bones = scene;
    // The scene agrees with itself at three bones, but the held request was written with two, so
    // the keys would not fit their place.
    more_bones.bones.push_back(Bone{});
    more_bones.clips[1].poses = std::vector<BonePose>(3);
    EXPECT_TRUE(refused(more_bones, held));
    // One byte less than a header, too short to read a slot from.
    EXPECT_TRUE(refused(scene, Bytes(held.begin(), held.begin() + 1055)));
}

namespace {

// Decodes any bytes into a flat grey image of the asked edge (at most the
// declared size), counting its calls.
struct FakeDecoder : ImageDecoder {
    uint32_t width = 8, height = 8;
    // Points at a counter owned by FakeRegistry. It is atomic because maps can be decoded on
    // several threads at once.
    std::atomic<int>* decodes;
    explicit FakeDecoder(std::atomic<int>* counter) : decodes(counter) {}
    std::string_view name() const override { return "fake"; }
    std::span<const std::string_view> extensions() const override { return {}; }
    // Any source that is not empty is accepted, so four arbitrary bytes serve as an encoded image.
    bool sniff_head(ByteView head) const override { return !head.empty(); }
    // Reports the declared size without touching the counter, which lets a test tell a probed
    // header from a decoded image.
    Result<ImageInfo> probe_header(ByteView) const override { return ImageInfo{width, height, 4, 0}; }
    Result<Image> decode_image(ByteView, const DecodeOptions& options) const override {
        // Goes through the scaled decode, so either way in counts as one decode.
        return decode_image_scaled({}, width, height, options);
    }
    uint64_t estimate_cost(const ImageInfo&, ByteView) const override { return 0; }
    Result<Image> decode_image_scaled(ByteView, uint32_t w, uint32_t h, const DecodeOptions&) const override {
        ++*decodes;
        Image image;
        image.width = std::min(w, width);
        image.height = std::min(h, height);
        image.pixels.assign(uint64_t{image.width} * image.height * 4, 0.5f);
        return image;
    }
};

struct FakeRegistry {
    // Declared before the registry, so it is destroyed after the decoder that points to it.
    std::atomic<int> decodes{0};
    ImageDecoderRegistry registry;
    FakeDecoder* decoder;
    FakeRegistry() {
        auto d = std::make_unique<FakeDecoder>(&decodes);
        // Taken before the move. The registry owns the decoder from then on, and this pointer lets
        // a test change the declared size afterwards.
        decoder = d.get();
        registry.add(std::move(d));
    }
};

SceneTexture encoded_texture() {
    SceneTexture t;
    t.name = "encoded";
    t.flags = SCENE_TEXTURE_COLOUR;
    // Has source bytes and no texels, so the writer needs a decoder for it.
    t.source = std::vector<uint8_t>{1, 2, 3, 4};
    return t;
}

}  // namespace

TEST(WireTextures, DecodesOnceWithACache) {
    Scene scene = small_scene();
    scene.textures[0] = encoded_texture();
    scene.texture_set_key = 42;
    FakeRegistry fake;
    PreparedTextureCache cache;
    const auto lights = rig();
    const Bytes a = write_request({.scene = scene, .camera = Camera{}, .settings = small_settings(), .lights = lights,
                                   .request_id = 1, .sample_budget = 1, .decoders = &fake.registry,
                                   .texture_cache = &cache});
    ASSERT_EQ(validate_request(a), CheckResult::None) << describe_refusal(a);
    EXPECT_EQ(fake.decodes.load(), 1);
    // The decoder declares 8 by 8, and the cache holds four bytes for each texel: 256.
    EXPECT_EQ(cached_texel_bytes(&cache), 8u * 8u * 4u);
    const Bytes b = write_request({.scene = scene, .camera = Camera{}, .settings = small_settings(), .lights = lights,
                                   .request_id = 2, .sample_budget = 1, .decoders = &fake.registry,
                                   .texture_cache = &cache});
    // The counter did not move, so the second request took its texels from the cache.
    EXPECT_EQ(fake.decodes.load(), 1);
    EXPECT_EQ(header_of(a).scene_id, header_of(b).scene_id);
    // Decoded linear 0.5 as a colour map is sRGB 188.
    const LayoutDump d = dump_request(b.data(), b.size());
    // The offset in a texture record counts from the start of the materials section, so the slot's
    // offset is added to reach the texels.
    const uint32_t offset = static_cast<uint32_t>(std::stoul(d.at("texture[0].byte_offset")));
    EXPECT_EQ(b[header_of(b).slot(SectionId::materials).offset + offset], 188);
}

TEST(WireTextures, HeldTexturesTravelByKey) {
    Scene scene = small_scene();
    scene.texture_set_key = 42;
    const auto lights = rig();
    std::vector<uint64_t> sent;
    const Bytes a = write_request({.scene = scene, .camera = Camera{}, .settings = small_settings(), .lights = lights,
                                   .request_id = 1, .sample_budget = 1, .sent_keys = &sent});
    ASSERT_EQ(sent.size(), 1u);
    // The keys reported as sent for the first request are passed back as keys the receiver holds.
    std::vector<uint64_t> held = sent;
    std::vector<uint64_t> sent_again;
    const Bytes b = write_request({.scene = scene, .camera = Camera{}, .settings = small_settings(), .lights = lights,
                                   .request_id = 2, .sample_budget = 1, .held_keys = held,
                                   .sent_keys = &sent_again});
    ASSERT_EQ(validate_request(b), CheckResult::None) << describe_refusal(b);
    // A held texture is not sent again, so the list of sent keys stays empty.
    EXPECT_TRUE(sent_again.empty());
    const LayoutDump d = dump_request(b.data(), b.size());
    EXPECT_EQ(d.at("texture[0].byte_size"), "0");
    EXPECT_EQ(d.at("texture[0].byte_offset"), "0");
    // The record stores the 64-bit key as two 32-bit halves. Even without texels it must name the
    // same texture.
    EXPECT_EQ(std::stoull(d.at("texture[0].key_lo")) | (std::stoull(d.at("texture[0].key_hi")) << 32), held[0]);
    EXPECT_LT(b.size(), a.size());
}

TEST(WireTextures, LostMapsRenderNeutral) {
    Scene scene = small_scene();
    SceneTexture gone;
    // The texture has neither texels nor source bytes, which is what makes it unreadable.
    gone.name = "gone_normal";
    scene.textures[0] = gone;
    // The map is used as a normal map alone, since the neutral texel depends on its use.
    scene.materials[0].base_color_texture = -1;
    scene.materials[0].normal_texture = 0;
    capture_wire_lines();
    const Bytes b = write(scene);
    ASSERT_EQ(validate_request(b), CheckResult::None) << describe_refusal(b);
    const LayoutDump d = dump_request(b.data(), b.size());
    EXPECT_EQ(d.at("texture[0].width"), "1");
    EXPECT_EQ(d.at("texture[0].flags"), "0");
    const uint32_t offset = static_cast<uint32_t>(std::stoul(d.at("texture[0].byte_offset")));
    const uint8_t* texel = b.data() + header_of(b).slot(SectionId::materials).offset + offset;
    // A flat normal: 128 is close to zero along x, and 255 is one along z.
    EXPECT_EQ(texel[0], 128);
    EXPECT_EQ(texel[2], 255);
    EXPECT_EQ(last_wire_line(),
              "wire: 1 maps could not be read for this request and render as a neutral texel; reopen the model to "
              "restore them. The first: gone_normal");
}

TEST(WireTextures, UndecodableMapRefusesTheRequest) {
    Scene scene = small_scene();
    scene.textures[0] = encoded_texture();
    FakeRegistry fake;
    // 4097 * 4096 is 4096 pixels over 4096 * 4096. In whole megapixels both are 16, which is why
    // the message shows the same figure twice.
    fake.decoder->width = 4097;
    fake.decoder->height = 4096;
    capture_wire_lines();
    const auto lights = rig();
    const Bytes b = write_request({.scene = scene, .camera = Camera{}, .settings = small_settings(), .lights = lights,
                                   .request_id = 1, .sample_budget = 1, .decoders = &fake.registry});
    EXPECT_TRUE(b.empty());
    EXPECT_EQ(last_wire_line(),
              "wire: texture 0 (encoded) could not be decoded (declares 4097x4096 (16 megapixels), limit 16 "
              "megapixels - refused from its header, before any pixel was decoded); refusing the request");
    // The size was refused from the probed header, so no pixels were decoded.
    EXPECT_EQ(fake.decodes.load(), 0);
}

TEST(WireTextures, CancelStopsTheRequest) {
    Scene scene = small_scene();
    scene.textures[0] = encoded_texture();
    FakeRegistry fake;
    WriteProgress progress;
    // Returning false asks the writer to stop, here at the first report.
    progress.callback = [](void*, uint64_t, uint64_t) { return false; };
    const auto lights = rig();
    const Bytes b = write_request({.scene = scene, .camera = Camera{}, .settings = small_settings(), .lights = lights,
                                   .request_id = 1, .sample_budget = 1, .decoders = &fake.registry,
                                   .progress = &progress});
    EXPECT_TRUE(b.empty());
    EXPECT_EQ(progress.cancelled, 1);
}

namespace {

// A scene of `count` encoded maps, each a material's base colour.
Scene many_maps_scene(uint32_t count) {
    Scene scene = small_scene();
    scene.textures.clear();
    scene.materials.clear();
    for (uint32_t i = 0; i < count; ++i) {
        SceneTexture t = encoded_texture();
        // The last byte differs for each map, so no two have the same source; a count over 256
        // would repeat it.
        t.source = std::vector<uint8_t>{1, 2, 3, uint8_t(i)};
        scene.textures.push_back(t);
        Material m;
        m.base_color_texture = int32_t(i);
        scene.materials.push_back(m);
    }
    return scene;
}

struct ProgressSeen {
    std::thread::id caller;
    // Plain integers are enough as long as the callback runs on the calling thread, which is what
    // off_caller checks. The test reads them after the write has returned.
    uint32_t calls = 0, off_caller = 0, backwards = 0, stop_at = 0;
    uint64_t last = 0, total = 0;
};

bool seen_progress(void* user, uint64_t done, uint64_t total) {
    ProgressSeen& seen = *static_cast<ProgressSeen*>(user);
    if (std::this_thread::get_id() != seen.caller) ++seen.off_caller;
    if (done < seen.last) ++seen.backwards;
    seen.last = done;
    seen.total = total;
    // Returns false at call number stop_at. The count is raised before the comparison, so the
    // first call is 1 and a stop_at of 0 is not met.
    return ++seen.calls != seen.stop_at;
}

// A request over `scene`'s maps, its progress seen in `seen` (stopped at
// call `stop_at`, 0 never).
Bytes write_seen(const Scene& scene, FakeRegistry& fake, ProgressSeen& seen, uint32_t stop_at) {
    seen = ProgressSeen{};
    seen.caller = std::this_thread::get_id();
    seen.stop_at = stop_at;
    WriteProgress progress;
    progress.callback = seen_progress;
    progress.user = &seen;
    const auto lights = rig();
    Bytes b = write_request({.scene = scene, .camera = Camera{}, .settings = small_settings(), .lights = lights,
                             .request_id = 1, .sample_budget = 1, .decoders = &fake.registry,
                             .progress = &progress});
    // An empty result and the cancelled flag must go together. A mismatch is added to backwards,
    // so the callers' check for zero covers it too.
    if (progress.cancelled != (b.empty() ? 1 : 0)) ++seen.backwards;
    return b;
}

}  // namespace

// The maps decode on the process's workers while the calling thread reports
// each finished one and hears a cancel: the callback only ever runs on the
// caller, the same whether the call is made on a free thread or on a worker
// (every worker busy with a call of its own, so each caller decodes its maps
// itself).
TEST(WireTextures, ProgressAndCancelStayOnTheCallerAlsoFromTheWorkers) {
    constexpr uint32_t maps = 12;
    const Scene scene = many_maps_scene(maps);
    FakeRegistry fake;
    ProgressSeen whole;
    const Bytes plain = write_seen(scene, fake, whole, 0);
    ASSERT_EQ(validate_request(plain), CheckResult::None) << describe_refusal(plain);
    EXPECT_EQ(fake.decodes.load(), int(maps));
    EXPECT_EQ(whole.off_caller, 0u);
    EXPECT_EQ(whole.backwards, 0u);
    // The start, the end, and between them one for each map but the last
    // that had finished when the caller looked (maps that end together, the
    // last among them, are reported at once).
    EXPECT_GE(whole.calls, 2u);
    // For 12 maps that is the start, up to 11 between, and the end: 13 calls.
    EXPECT_LE(whole.calls, maps + 1);
    EXPECT_EQ(whole.last, whole.total);

    ProgressSeen stopped;
    EXPECT_TRUE(write_seen(scene, fake, stopped, 2).empty());
    // Two calls and no more: after a false the callback is not asked again.
    EXPECT_EQ(stopped.calls, 2u);
    EXPECT_EQ(stopped.off_caller, 0u);
    EXPECT_EQ(stopped.backwards, 0u);

    // Twice as many callers as hardware threads keeps the workers occupied with calls of their
    // own. hardware_concurrency may return 0, hence the lower bound of 1.
    const uint32_t callers = 2 * std::max(1u, std::thread::hardware_concurrency());
    std::atomic<uint32_t> wrong{0};
    run_bands(callers, [&](uint32_t band) {
        // A registry for each band, so that the bands share nothing but the scene, which they only
        // read.
        FakeRegistry own;
        ProgressSeen seen;
        const bool cancel = band % 2 == 1;
        // Odd bands stop at the second report and even ones run to the end, so cancelled and whole
        // requests overlap.
        const Bytes b = write_seen(scene, own, seen, cancel ? 2 : 0);
        if (seen.off_caller != 0 || seen.backwards != 0) ++wrong;
        // A cancelled band must come back empty after two calls. Any other band must give the same
        // bytes as the request written on the free thread, so the place of decoding leaves no
        // trace.
        if (cancel ? !b.empty() || seen.calls != 2 : b != plain || seen.calls > maps + 1 || seen.last != seen.total)
            ++wrong;
    });
    EXPECT_EQ(wrong.load(), 0u);
}

TEST(WireTextures, Helpers) {
    EXPECT_EQ(request_capacity(300, 4096), 1024u);
    // The second argument caps the result: 900 under a cap of 1000 gives 1000. The floor of 256 is
    // stronger than the cap, as the next two lines show.
    EXPECT_EQ(request_capacity(900, 1000), 1000u);
    EXPECT_EQ(request_capacity(900, 100), 256u);
    EXPECT_EQ(request_capacity(0, 0), 256u);
    EXPECT_EQ(texture_budget(1, 0), 536870912u);
    EXPECT_EQ(texture_budget(1, 8ull << 30), 536870912u);
    // 256 MiB is an eighth of 2 GiB, while 8 GiB stops at 512 MiB, which is also the answer for 0.
    // The next line shows a first argument of 1 GiB winning over the eighth.
    EXPECT_EQ(texture_budget(1, 2ull << 30), 268435456u);
    EXPECT_EQ(texture_budget(1ull << 30, 2ull << 30), 1ull << 30);

    PreparedTexture t;
    t.width = 3;
    t.height = 2;
    t.key = 5;
    t.texels = {0, 0, 0, 0, 4, 4, 4, 4, 9, 9, 9, 9, 1, 1, 1, 1, 2, 2, 2, 2, 9, 9, 9, 9};
    // Averages blocks of 2 by 2 and drops the odd third column, so the 9s do not count. The key is
    // reset because it described the old texels.
    halve_texture(t);
    EXPECT_EQ(t.width, 1u);
    EXPECT_EQ(t.height, 1u);
    EXPECT_EQ(t.key, 0u);
    EXPECT_EQ(t.texels, (std::vector<uint8_t>{2, 2, 2, 2}));  // (0 + 4 + 1 + 2 + 2) / 4
    // A map of 1 by 1 cannot shrink further and keeps its size.
    halve_texture(t);
    EXPECT_EQ(t.width, 1u);

    std::vector<PreparedTexture> list(2);
    list[0].width = list[0].height = 512;
    list[0].texels.assign(512 * 512 * 4, 7);
    list[1] = list[0];
    // One changed byte far inside the 1 MiB of texels must change the key, so hashing just the
    // start of a map would fail here.
    list[1].texels[300000] = 8;
    texture_content_keys(list);
    EXPECT_NE(list[0].key, 0u);
    EXPECT_NE(list[0].key, list[1].key);
    std::vector<PreparedTexture> again(1, list[0]);
    // The key is cleared and computed afresh, in a list of another length: it follows from the
    // texture alone and not from its neighbours.
    again[0].key = 0;
    texture_content_keys(again);
    EXPECT_EQ(again[0].key, list[0].key);
}

TEST(WireWriterKeys, ViewKeysNameTheViewOnlyWhenAskedAndAllowed) {
    Scene allowed;
    allowed.allow_view_keys = 1;
    const Scene refused;
    RenderSettings settings;
    Camera a;
    a.eye = {0, 0, 3};
    a.up = {0, 1, 0};
    a.fov_y_radians = 0.7f;
    Camera b = a;
    b.eye.x = 1;
    // Zero means no key. It comes back when the caller does not ask for one, and on the next line
    // when the scene does not allow it.
    EXPECT_EQ(view_key(allowed, a, settings, false, 0), 0u);
    EXPECT_EQ(view_key(refused, a, settings, true, 0), 0u);
    const uint64_t ka = view_key(allowed, a, settings, true, 0);
    EXPECT_NE(ka, 0u);
    EXPECT_EQ(view_key(allowed, a, settings, true, 0), ka);
    EXPECT_NE(view_key(allowed, b, settings, true, 0), ka);
    // The caller's key stands for the camera; the size still counts.
    EXPECT_EQ(view_key(allowed, a, settings, true, 42), view_key(allowed, b, settings, true, 42));
    RenderSettings wider = settings;
    wider.output_width += 1;
    EXPECT_NE(view_key(allowed, a, wider, true, 42), view_key(allowed, a, settings, true, 42));
    Camera ortho = a;
    ortho.projection = 1;
    // The projection still counts under a caller's key, although that key replaces the eye
    // position.
    EXPECT_NE(view_key(allowed, ortho, settings, true, 42), view_key(allowed, a, settings, true, 42));
}

TEST(WireWriterKeys, PlacementsFollowThePendingTransforms) {
    Scene scene;
    // The filler shows whether a refused call has written anything.
    std::vector<uint8_t> out(2 * PLACEMENT_BYTES, 0xAB);
    EXPECT_FALSE(write_placements(scene, out));  // no nodes
    scene.nodes.resize(2);
    // Element 12 is the x translation of a column-major 4 by 4 matrix.
    scene.nodes[1].pending_transform.m[12] = 5;  // move along x
    // There is room for one record and the scene has two nodes. The call must refuse as a whole
    // and not write the first.
    EXPECT_FALSE(write_placements(scene, std::span<uint8_t>(out).first(PLACEMENT_BYTES)));
    EXPECT_EQ(out[0], 0xAB);  // nothing written on a refusal
    ASSERT_TRUE(write_placements(scene, out));
    PlacementRecord first, second;
    std::memcpy(&first, out.data(), sizeof first);
    std::memcpy(&second, out.data() + PLACEMENT_BYTES, sizeof second);
    // A record with default values is the identity placement, which an untouched node must produce
    // byte for byte.
    const PlacementRecord identity{};
    EXPECT_EQ(std::memcmp(&first, &identity, sizeof first), 0);
    EXPECT_NE(std::memcmp(&second, &identity, sizeof second), 0);
    // The move shows in the record the writer puts in a whole request.
    scene.positions =
        SharedVec<Vec3>(std::vector<Vec3>{{0, 0, 0}, {1, 0, 0}, {0, 1, 0}, {2, 0, 0}, {3, 0, 0}, {2, 1, 0}});
    scene.indices = SharedVec<uint32_t>(std::vector<uint32_t>{0, 1, 2, 3, 4, 5});
    scene.bounds = Bounds{0, 0, 0, 3, 1, 0};
    for (uint32_t i = 0; i < 2; ++i) {
        // Node 0 gets vertices 0 to 2 and triangle 0, node 1 vertices 3 to 5 and triangle 1. The
        // validator wants object ranges that ascend without overlapping.
        scene.nodes[i].first_vertex = 3 * i;
        scene.nodes[i].vertex_count = 3;
        scene.nodes[i].first_triangle = i;
        scene.nodes[i].triangle_count = 1;
    }
    scene.normals = std::vector<Vec3>(6, Vec3{0, 0, 1});
    scene.materials.push_back(Material{});
    scene.triangle_materials = std::vector<uint32_t>{0, 0};
    capture_wire_lines();
    const std::vector<uint8_t> request =
        write_request({.scene = scene, .camera = Camera{}, .settings = RenderSettings{}, .lights = default_light_rig(),
                       .request_id = 1, .sample_budget = 1});
    ASSERT_GE(request.size(), REQUEST_HEADER_BYTES + 2 * PLACEMENT_BYTES) << last_wire_line();
    // The placements follow the header directly, so both records can be compared with the earlier
    // output in one go.
    EXPECT_EQ(std::memcmp(request.data() + REQUEST_HEADER_BYTES, out.data(), out.size()), 0);
}

// A material whose maps decode to more than 96 MiB has its largest maps
// halved, the earliest slot first on a tie, until they fit, and the writer
// says how many times: seven 2048 x 2048 maps (16 MiB each, 112 MiB) lose two
// halvings (100 MiB after one, 88 MiB after two); a lighter material keeps
// its maps whole.
TEST(WireTextures, AHeavyMaterialsMapsAreHalvedUntilTheyFit) {
    Scene scene = small_scene();
    scene.textures.clear();
    // The values 10 to 16 make the seven maps differ in content, so they stay separate textures.
    for (uint8_t i = 0; i < 7; ++i) scene.textures.push_back(decoded_texture(2048, 2048, uint8_t(10 + i)));
    scene.textures.push_back(decoded_texture(2048, 2048, 99));
    Material& heavy = scene.materials[0];
    heavy.base_color_texture = 0;
    heavy.metallic_roughness_texture = 1;
    heavy.normal_texture = 2;
    heavy.occlusion_texture = 3;
    heavy.emissive_texture = 4;
    heavy.thickness_texture = 5;
    heavy.sheen_color_texture = 6;
    Material light;
    light.base_color_texture = 7;
    // The second material has one map of 16 MiB, far below the limit.
    scene.materials.push_back(light);
    RenderSettings settings = small_settings();
    settings.output_width = settings.output_height = 2048;
    capture_wire_lines();
    const Bytes b = write(scene, settings);
    ASSERT_FALSE(b.empty()) << last_wire_line();
    {
        // The lock is held while the shared list is read, and the block releases it before the
        // dump.
        std::lock_guard lock(WireLines::mutex());
        const auto& lines = WireLines::lines();
        EXPECT_EQ(std::count(lines.begin(), lines.end(), "wire: material 0's maps were halved 2 time(s) to fit 96 MB"),
                  1);
        // The lighter material must not be mentioned at all.
        EXPECT_EQ(std::count_if(lines.begin(), lines.end(),
                                [](const std::string& l) { return l.rfind("wire: material 1", 0) == 0; }),
                  0);
    }
    const LayoutDump d = dump_request(b.data(), b.size());
    // All seven maps tie at first, so slot 0 is halved. Slot 1 is then the earliest of the
    // remaining largest. The last entry belongs to the lighter material and keeps its 2048.
    const std::vector<std::string> widths = {"1024", "1024", "2048", "2048", "2048", "2048", "2048", "2048"};
    for (size_t i = 0; i < widths.size(); ++i) {
        const std::string at = "texture[" + std::to_string(i) + "].";
        EXPECT_EQ(d.at(at + "width"), widths[i]) << at;
        EXPECT_EQ(d.at(at + "height"), widths[i]) << at;
    }
}
