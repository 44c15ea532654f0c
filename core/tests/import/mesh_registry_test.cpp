/*
 * Checks how a mesh file finds its decoder and what comes out of the full decode path. A probe of
 * the file's first and last bytes goes to the registry, which picks a decoder by asking each to
 * sniff it, with a file extension as a hint. Fake decoders test that choice in a registry of their
 * own, while the later tests use the shared list from mesh_decoders(). The pipeline tests then
 * decode a small voxel file built in memory, whole, extended, cut short and cancelled, and compare
 * the Scene or the error text.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cstring>
#include <string>
#include <vector>

#include "tarnwick/import/mesh_registry.h"

using namespace tarnwick;

namespace {

// The head is at most the first 4096 bytes and the tail at most the last 65536. In a file of 10000
// bytes they overlap: the head has 4096 and the tail is the whole file.
TEST(MeshProbe, HeadAndTailOfSmallAndLargeFiles) {
    struct Case {
        size_t size, head, tail;
    };
    const Case cases[] = {{0, 0, 0}, {100, 100, 100}, {4096, 4096, 4096}, {10000, 4096, 10000},
                          {65535, 4096, 65535}, {65536, 4096, 65536}, {70000, 4096, 65536}};
    for (const Case& c : cases) {
        std::vector<uint8_t> bytes(c.size);
        for (size_t i = 0; i < c.size; ++i) bytes[i] = static_cast<uint8_t>(i * 7);
        MeshProbe probe = make_mesh_probe(bytes);
        EXPECT_EQ(probe.head.size(), c.head) << c.size;
        EXPECT_EQ(probe.tail.size(), c.tail) << c.size;
        EXPECT_EQ(probe.total_size, c.size);
        if (c.size) {
            // The probe points into the caller's bytes and copies nothing, so those bytes must
            // outlive it. An empty file is left out because its vector has no meaningful data
            // pointer to compare.
            EXPECT_EQ(probe.head.data(), bytes.data());
            EXPECT_EQ(probe.tail.data() + probe.tail.size(), bytes.data() + bytes.size());
        }
    }
}

// Accepts files whose first byte is `key`.
class FakeDecoder final : public MeshDecoder {
public:
    // The extensions are views, here of string literals, so their text outlives the decoder.
    FakeDecoder(std::string name, std::vector<std::string_view> extensions, uint8_t key)
        : name_(std::move(name)), extensions_(std::move(extensions)), key_(key) {}
    std::string_view name() const override { return name_; }
    std::span<const std::string_view> extensions() const override { return extensions_; }
    // The emptiness test must come first, because the head of a zero-byte file has no element 0.
    bool sniff(const MeshProbe& probe) const override { return !probe.head.empty() && probe.head[0] == key_; }
    // Always fails: these decoders exist to be found, and the tests that use them stop at find().
    Result<Scene> decode(std::span<const uint8_t>, std::string_view, MeshBudget&, CancelCheck, void*) const override {
        return Result<Scene>::failure(name_ + ": not for decoding");
    }

private:
    std::string name_;
    std::vector<std::string_view> extensions_;
    uint8_t key_;
};

TEST(MeshRegistry, HintPrefersAListedDecoderThatAccepts) {
    MeshDecoderRegistry registry;
    registry.add(std::make_unique<FakeDecoder>("first", std::vector<std::string_view>{".obj"}, 'A'));
    registry.add(std::make_unique<FakeDecoder>("gltf", std::vector<std::string_view>{".gltf", ".glb"}, 'A'));
    registry.add(std::make_unique<FakeDecoder>("other", std::vector<std::string_view>{".x"}, 'B'));
    // A null decoder is dropped and not stored, so the size below stays 3 and find() never meets
    // it.
    registry.add(nullptr);  // a factory that yields nothing
    ASSERT_EQ(registry.size(), 3u);

    const uint8_t a[] = {'A', 0}, b[] = {'B', 0}, c[] = {'C', 0};
    struct Case {
        const uint8_t* bytes;
        std::string_view hint;
        const char* want;
    };
    // The hint only sets a preference among decoders that accept the bytes, and case does not
    // matter in it. ".GLB" picks "gltf" although "first" also accepts 'A' and was added earlier.
    // For 'B' the hinted "gltf" refuses, so the search goes on to "other". ".gl" matches no whole
    // extension and falls back to the first taker. 'C' is accepted by none, so even a known hint
    // gives null.
    const Case cases[] = {
        {a, "", "first"},   {a, ".GLB", "gltf"}, {a, ".glb", "gltf"}, {b, ".glb", "other"},
        {a, ".gl", "first"}, {c, "", nullptr},   {c, ".glb", nullptr},
    };
    for (const Case& t : cases) {
        const MeshDecoder* found = registry.find(make_mesh_probe({t.bytes, 2}), t.hint);
        if (!t.want) {
            EXPECT_EQ(found, nullptr) << t.hint;
        } else {
            ASSERT_NE(found, nullptr) << t.hint;
            EXPECT_EQ(found->name(), t.want) << t.hint;
        }
    }
    // Extensions come in the order the decoders were added, and within a decoder in its own order.
    const std::vector<std::string_view> all = registry.all_extensions();
    EXPECT_EQ(all, (std::vector<std::string_view>{".obj", ".gltf", ".glb", ".x"}));
}

TEST(MeshRegistry, DefaultListCarriesTheVoxelDecoders) {
    const MeshDecoderRegistry& registry = mesh_decoders();
    std::vector<std::string_view> all = registry.all_extensions();
    EXPECT_NE(std::find(all.begin(), all.end(), ".vox"), all.end());
    const uint8_t vox[] = {'V', 'O', 'X', ' ', 150, 0, 0, 0};
    const MeshDecoder* found = registry.find(make_mesh_probe(vox));
    ASSERT_NE(found, nullptr);
    EXPECT_EQ(found->name(), "vox");
    // One byte short of the eight that were enough above: the magic is complete but the version
    // number is cut, so no decoder takes it.
    const uint8_t short_head[] = {'V', 'O', 'X', ' ', 150, 0, 0};
    EXPECT_EQ(registry.find(make_mesh_probe(short_head)), nullptr);
}

// The model importers stand in their fixed order: ... STL, glTF, FBX, BVH.
TEST(MeshRegistry, ImportersStandInTheirOrder) {
    const MeshDecoderRegistry& registry = mesh_decoders();
    std::vector<std::string_view> names;
    for (size_t i = 0; i < registry.size(); ++i) names.push_back(registry.at(i).name());
    const auto stl = std::find(names.begin(), names.end(), "stl");
    // Also catches a missing "stl", for which find() gives the end and no four names follow.
    ASSERT_LE(stl + 4, names.end());
    EXPECT_EQ(std::vector<std::string_view>(stl, stl + 4),
              (std::vector<std::string_view>{"stl", "gltf", "fbx", "bvh"}));
    const uint8_t glb[] = {'g', 'l', 'T', 'F', 2, 0, 0, 0};
    const MeshDecoder* found = registry.find(make_mesh_probe(glb));
    ASSERT_NE(found, nullptr);
    EXPECT_EQ(found->name(), "gltf");
}

}  // namespace

namespace {

// A MagicaVoxel file of one 2x1x1 model of two palette indices.
std::vector<uint8_t> small_vox() {
    std::vector<uint8_t> out;
    auto put = [&out](std::initializer_list<uint8_t> bytes) { out.insert(out.end(), bytes); };
    // Appends a number as four bytes, lowest first: 150 becomes 150, 0, 0, 0.
    auto i32 = [&out](uint32_t v) {
        for (int i = 0; i < 4; ++i) out.push_back(static_cast<uint8_t>(v >> (8 * i)));
    };
    put({'V', 'O', 'X', ' '});
    i32(150);
    put({'M', 'A', 'I', 'N'});
    i32(0);
    i32(24 + 28);
    put({'S', 'I', 'Z', 'E'});
    // Content length, three sizes of 4 bytes each. The 0 after it is the length of the chunk's
    // children, and then come the sizes 2, 1 and 1.
    i32(12);
    i32(0);
    i32(2);
    i32(1);
    i32(1);
    put({'X', 'Y', 'Z', 'I'});
    // The content is a 4-byte voxel count and two voxels of 4 bytes: 4 + 2 * 4 = 12.
    i32(12);
    i32(0);
    i32(2);
    // Each voxel is x, y, z and palette index: (0, 0, 0) with index 1 and its neighbour (1, 0, 0)
    // with index 2.
    put({0, 0, 0, 1, 1, 0, 0, 2});
    return out;
}

TEST(MeshPipeline, VoxFileBecomesAFinishedScene) {
    std::vector<uint8_t> bytes = small_vox();
    Result<Scene> r = mesh_decoders().decode(bytes, "", nullptr, nullptr);
    ASSERT_TRUE(r.ok()) << r.error();
    const Scene& s = r.value();
    EXPECT_EQ(s.z_up, 1);
    // Two cubes have 12 faces, and the two that touch are left out. The remaining 10 are not
    // merged across the two palette indices, so they give 10 * 4 = 40 vertices and 10 * 6 = 60
    // indices.
    EXPECT_EQ(s.positions.size(), 40u);  // 10 quads
    EXPECT_EQ(s.indices.size(), 60u);
    EXPECT_EQ(s.materials.size(), 2u);
    // Centred on half the size and scaled by 0.1: x runs from -0.1 to 0.1.
    EXPECT_NEAR(s.bounds.min_x, -0.1f, 1e-6f);
    EXPECT_NEAR(s.bounds.max_x, 0.1f, 1e-6f);
    EXPECT_TRUE(s.bones.empty());
}

// Two models and no scene graph: a flip-book of two frames, each a rigid bone.
TEST(MeshPipeline, AnimatedVoxKeepsItsBonesSkinAndClip) {
    std::vector<uint8_t> bytes = small_vox();
    // A second model: SIZE 1x1x1 and one voxel.
    const uint8_t second[] = {'S', 'I', 'Z', 'E', 12, 0, 0, 0, 0, 0, 0, 0, 1, 0, 0, 0, 1, 0, 0, 0, 1, 0, 0, 0,
                              'X', 'Y', 'Z', 'I', 8,  0, 0, 0, 0, 0, 0, 0, 1, 0, 0, 0, 0, 0, 0, 3};
    bytes.insert(bytes.end(), std::begin(second), std::end(second));
    Result<Scene> r = mesh_decoders().decode(bytes, "", nullptr, nullptr);
    ASSERT_TRUE(r.ok()) << r.error();
    const Scene& s = r.value();
    ASSERT_EQ(s.bones.size(), 2u);
    EXPECT_EQ(s.bones[1].name, "frame 1");
    ASSERT_EQ(s.skin.size(), s.positions.size());
    // The last vertex comes from the second model, so it must follow bone 1.
    EXPECT_EQ(s.skin[s.positions.size() - 1].bones[0], 1);
    ASSERT_EQ(s.clips.size(), 1u);
    EXPECT_EQ(s.clips[0].name, "Frames");
    EXPECT_EQ(s.clips[0].frame_count, 6u);
    // One pose per bone and frame: 6 frames * 2 bones.
    EXPECT_EQ(s.clips[0].poses.size(), 12u);
}

TEST(MeshPipeline, RefusalsReachTheCaller) {
    std::vector<uint8_t> junk(100, 7);
    EXPECT_EQ(mesh_decoders().decode(junk, "", nullptr, nullptr).error(), "unrecognised mesh format");
    std::vector<uint8_t> bad = small_vox();
    // The header is intact, so the vox decoder still takes the file. Its last chunk now announces
    // one byte more than there is, and the decoder's own message must come through unchanged.
    bad.pop_back();
    EXPECT_EQ(mesh_decoders().decode(bad, "", nullptr, nullptr).error(), "vox: a chunk runs past the file");
    // A lambda without captures converts to the plain function pointer that the cancel check is.
    auto stop = [](void*) { return true; };
    EXPECT_EQ(mesh_decoders().decode(small_vox(), "", stop, nullptr).error(), "vox: cancelled");
    MeshDecodeOptions background;
    background.viewer = false;
    EXPECT_TRUE(mesh_decoders().decode(small_vox(), "", nullptr, nullptr, background).ok());
}

}  // namespace
