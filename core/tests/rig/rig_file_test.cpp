/*
 * Holds the rig reader, writer and scene step to their rules. RigImage lays out files byte by
 * byte, and parses runs them through parse_rig, checking too that a refusal leaves the output
 * alone. The round-trip tests start from a RigAsset instead, pass it through write_rig and read it
 * back. The last tests take a rig from a small scene, alter one property and apply it, then settle
 * which position changes position_digest must notice. Table rows each start from fresh data, so
 * their order does not matter.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <functional>
#include <limits>
#include <random>
#include <string>
#include <vector>

#include "tarnwick/rig/rig_file.h"

using namespace tarnwick;

namespace {

// A rig file laid out by hand, so the reader is held against the byte
// layout rather than against its own writer. Each field can be set to what
// a hostile file would claim.
struct RigImage {
    // The defaults make a valid version 3 file of 447 bytes: 26 of header, 349 of bones, 52 of
    // influences, 16 for the reach values and rigid, 4 for source. A case changes one thing, so a
    // refusal points at that change.
    std::string magic = "TWRIG\n";
    uint32_t version = 3;
    uint64_t digest = 0x1122334455667788ull;
    uint32_t vertex_count = 2;
    std::vector<std::pair<std::string, int32_t>> bones = {{"root", -1}, {"spine", 0}, {"head", 1}};
    // 64 bits wide so that -1 can stand for "derive it" while every uint32 value, 0xffffffff
    // included, can still be claimed.
    int64_t bone_count = -1;       // -1: the number of bones given
    int64_t influence_count = -1;  // -1: vertex_count
    // How many entries really follow the claimed count; a lower number gives a file that promises
    // more than it holds.
    int64_t influences_written = -1;
    uint32_t reach_count = 2;
    int64_t reach_written = -1;
    uint32_t rigid = 7;
    uint32_t source = 4;
    std::string tail;

    // Appends the fields in file order as the host's raw bytes, without padding. The bone count
    // may be forged, but the loop still writes just the bones given.
    std::vector<uint8_t> bytes() const {
        std::string s = magic;
        auto u32 = [&](uint32_t v) { s.append(reinterpret_cast<const char*>(&v), 4); };
        auto f32 = [&](float v) { s.append(reinterpret_cast<const char*>(&v), 4); };
        u32(version);
        s.append(reinterpret_cast<const char*>(&digest), 8);
        u32(vertex_count);
        u32(uint32_t(bone_count < 0 ? bones.size() : size_t(bone_count)));
        for (size_t i = 0; i < bones.size(); ++i) {
            u32(uint32_t(bones[i].first.size()));
            s += bones[i].first;
            u32(uint32_t(bones[i].second));
            // Float k of bone i holds i * 100 + k, so a misplaced read gives a telling number.
            // Slots 0 to 15 are the inverse bind, 16 to 18 the translation, 19 to 22 the rotation,
            // 23 to 25 the scale.
            for (int k = 0; k < 26; ++k) f32(float(i * 100 + k));
        }
        const int64_t declared = influence_count < 0 ? int64_t(vertex_count) : influence_count;
        u32(uint32_t(declared));
        const int64_t written = influences_written < 0 ? declared : influences_written;
        for (int64_t i = 0; i < written; ++i) {
            for (uint16_t b = 0; b < 4; ++b) s.append(reinterpret_cast<const char*>(&b), 2);
            for (float w : {0.75f, 0.25f, 0.0f, 0.0f}) f32(w);
        }
        // A version 1 image ends after the influences, apart from the tail.
        if (version >= 2) {
            u32(reach_count);
            const int64_t r = reach_written < 0 ? int64_t(reach_count) : reach_written;
            for (int64_t i = 0; i < r; ++i) f32(0.5f + float(i));
            u32(rigid);
        }
        if (version >= 3) u32(source);
        s += tail;
        return {s.begin(), s.end()};
    }
};

// The parents run -1, 0, 1 and so on, each before its child, so that only the number of bones can
// get the file refused.
std::vector<std::pair<std::string, int32_t>> chain(size_t n) {
    std::vector<std::pair<std::string, int32_t>> b(n);
    for (size_t i = 0; i < n; ++i) b[i] = {"b", int32_t(i) - 1};
    return b;
}

// Copies the result out even after a refusal, so callers must assert success before looking at it.
bool parses(const std::vector<uint8_t>& bytes, RigAsset* read = nullptr) {
    RigAsset out;
    // No image here carries source 99, so it works as a mark: a refusal has to leave it, and an
    // accepted version 1 or 2 file has to overwrite it with 0.
    out.source = 99;
    const bool ok = parse_rig(bytes, out);
    if (!ok) {
        EXPECT_EQ(out.source, 99u) << "a refused read changed its output";
    }
    if (read) *read = out;
    return ok;
}

}  // namespace

TEST(RigFile, ReadingHoldsEveryLimitAndCount) {
    struct Case {
        const char* what;
        std::function<void(RigImage&)> change;
        bool accepted;
    };
    // Limits come in pairs, the last accepted value and the first refused, such as 1024 and 1025
    // name bytes. The reach limit does not follow the bones present: 131070 values pass with three
    // bones. A parent index has to be lower than the bone's own, which the cycle of two already
    // breaks at b, whose parent 2 comes later.
    const Case cases[] = {
        {"as laid out", [](RigImage&) {}, true},
        {"bytes after the last field", [](RigImage& r) { r.tail = "extra bytes"; }, true},
        {"a wrong magic", [](RigImage& r) { r.magic = "TWRIG\r"; }, false},
        {"the draft's magic", [](RigImage& r) { r.magic = "TWWPD\n"; }, false},
        {"version 0", [](RigImage& r) { r.version = 0; }, false},
        {"version 4", [](RigImage& r) { r.version = 4; }, false},
        {"version 1", [](RigImage& r) { r.version = 1; }, true},
        {"version 2", [](RigImage& r) { r.version = 2; }, true},
        {"65535 bones", [](RigImage& r) { r.bones = chain(65535); }, true},
        {"65536 bones", [](RigImage& r) { r.bones = chain(65536); }, false},
        {"a 1024-byte name", [](RigImage& r) { r.bones[1].first.assign(1024, 'n'); }, true},
        {"a 1025-byte name", [](RigImage& r) { r.bones[1].first.assign(1025, 'n'); }, false},
        {"an empty name", [](RigImage& r) { r.bones[2].first.clear(); }, true},
        {"131070 reach values", [](RigImage& r) { r.reach_count = 131070; }, true},
        {"131071 reach values", [](RigImage& r) { r.reach_count = 131071; }, false},
        {"reach values past the end", [](RigImage& r) { r.reach_count = 50; r.reach_written = 3; }, false},
        {"one influence more than vertices", [](RigImage& r) { r.influence_count = 3; }, false},
        {"one influence fewer than vertices", [](RigImage& r) { r.influence_count = 1; }, false},
        {"influences cut short", [](RigImage& r) { r.influences_written = 1; }, false},
        {"a forged huge influence count",
         [](RigImage& r) { r.vertex_count = 0xffffffffu; r.influences_written = 0; }, false},
        {"a forged bone count", [](RigImage& r) { r.bone_count = 65535; }, false},
        {"a bone its own parent", [](RigImage& r) { r.bones[1].second = 1; }, false},
        {"a parent after its child", [](RigImage& r) { r.bones[1].second = 2; }, false},
        {"a cycle of two", [](RigImage& r) { r.bones = {{"a", -1}, {"b", 2}, {"c", 1}}; }, false},
        {"a root as the first bone's parent", [](RigImage& r) { r.bones[0].second = 0; }, false},
        {"a parent below -1", [](RigImage& r) { r.bones[2].second = -2; }, false},
        {"no source", [](RigImage& r) { r.tail.clear(); r.source = 0; }, true},
        {"no bones", [](RigImage& r) { r.bones.clear(); }, true},
    };
    for (const Case& c : cases) {
        RigImage image;
        c.change(image);
        EXPECT_EQ(parses(image.bytes()), c.accepted) << c.what;
    }
}

TEST(RigFile, ShortFilesAndEveryTruncationAreRefused) {
    const std::vector<uint8_t> whole = RigImage().bytes();
    EXPECT_TRUE(parses(whole));
    // The cuts run from 0 to 446 bytes and so fall inside every field. The image must have no tail
    // here, since a cut within the tail would still leave a complete rig.
    for (size_t n = 0; n < whole.size(); ++n)
        EXPECT_FALSE(parses({whole.begin(), whole.begin() + ptrdiff_t(n)})) << n << " bytes";
}

TEST(RigFile, AFortyByteFileClaimingBillionsIsRefusedWithoutSizing) {
    // 4 billion influences would be 96 GB: the sanitizers' allocator would
    // abort long before a resize of that size returned.
    RigImage r;
    // Without bones a version 1 image takes 30 bytes, padded to 40 below. The claimed influence
    // count equals vertex_count, so comparing those two cannot refuse the file; the 10 bytes left
    // for 0xfffffff0 entries of 24 bytes can.
    r.bones.clear();
    r.vertex_count = 0xfffffff0u;
    r.influences_written = 0;
    r.version = 1;
    std::vector<uint8_t> bytes = r.bytes();
    bytes.resize(40, 0);
    EXPECT_FALSE(parses(bytes));
}

TEST(RigFile, OlderVersionsReadWithTheirDefaults) {
    RigAsset read;
    RigImage v1;
    v1.version = 1;
    ASSERT_TRUE(parses(v1.bytes(), &read));
    EXPECT_TRUE(read.rigid);
    EXPECT_TRUE(read.bone_reach.empty());
    EXPECT_EQ(read.source, 0u);
    RigImage v2;
    v2.version = 2;
    // Version 1 defaults to true, so a false here must come from the file.
    v2.rigid = 0;
    ASSERT_TRUE(parses(v2.bytes(), &read));
    EXPECT_FALSE(read.rigid);
    EXPECT_EQ(read.bone_reach, (std::vector<float>{0.5f, 1.5f}));
    EXPECT_EQ(read.source, 0u);
    ASSERT_TRUE(parses(RigImage().bytes(), &read));
    EXPECT_EQ(read.source, 4u);
    EXPECT_TRUE(read.rigid);  // 7 reads as true
    ASSERT_EQ(read.bones.size(), 3u);
    EXPECT_EQ(read.bones[1].name, "spine");
    EXPECT_EQ(read.bones[1].parent, 0);
    EXPECT_EQ(read.bones[1].inverse_bind.m[12], 112.0f);
    // Floats 16, 22 and 25 each begin or end their group, so a read shifted by one float would
    // show.
    EXPECT_EQ(read.bones[1].rest.translation.x, 116.0f);
    EXPECT_EQ(read.bones[1].rest.rotation.w, 122.0f);
    EXPECT_EQ(read.bones[1].rest.scale.z, 125.0f);
    EXPECT_EQ(read.influences[1].bones[3], 3);
    EXPECT_EQ(read.influences[1].weights[1], 0.25f);
}

namespace {

// Makes a rig the reader accepts, with lists that may be empty. Weights are not normalised and
// bone indices span all 16 bits despite at most 19 bones: the file passes them through, and
// apply_to is what checks indices against the bones.
RigAsset random_rig(std::mt19937& rng) {
    std::uniform_real_distribution<float> f(-10, 10);
    RigAsset rig;
    rig.mesh_digest = (uint64_t(rng()) << 32) | rng();
    rig.vertex_count = rng() % 50;
    rig.bones.resize(rng() % 20);
    for (size_t i = 0; i < rig.bones.size(); ++i) {
        Bone& b = rig.bones[i];
        b.name = std::string(rng() % 40, char('a' + i % 26));
        // Gives bone 0 the parent -1 and any other bone one from 0 to i - 1; for i = 3 that is 2
        // minus 0, 1 or 2. The i > 0 test also avoids a remainder by zero.
        b.parent = int32_t(i) - 1 - int32_t(i > 0 ? rng() % i : 0);
        for (float& m : b.inverse_bind.m) m = f(rng);
        b.rest.translation = {f(rng), f(rng), f(rng)};
        b.rest.rotation = {f(rng), f(rng), f(rng), f(rng)};
        b.rest.scale = {f(rng), f(rng), f(rng)};
    }
    rig.influences.resize(rig.vertex_count);
    for (SkinInfluence& s : rig.influences)
        for (int k = 0; k < 4; ++k) {
            s.bones[k] = uint16_t(rng());
            s.weights[k] = f(rng);
        }
    rig.bone_reach.resize(rng() % 9);
    for (float& v : rig.bone_reach) v = f(rng);
    rig.rigid = rng() % 2;
    rig.source = rng() % 6;
    return rig;
}

// Matrices, poses and influences are compared by their bits, so 0 and -0 would differ. A size
// mismatch leaves this helper before the loops can index past the end of b, but the calling test
// goes on.
void expect_same(const RigAsset& a, const RigAsset& b) {
    EXPECT_EQ(a.mesh_digest, b.mesh_digest);
    EXPECT_EQ(a.vertex_count, b.vertex_count);
    ASSERT_EQ(a.bones.size(), b.bones.size());
    for (size_t i = 0; i < a.bones.size(); ++i) {
        EXPECT_EQ(a.bones[i].name, b.bones[i].name);
        EXPECT_EQ(a.bones[i].parent, b.bones[i].parent);
        EXPECT_EQ(0, std::memcmp(a.bones[i].inverse_bind.m, b.bones[i].inverse_bind.m, 64));
        EXPECT_EQ(0, std::memcmp(&a.bones[i].rest, &b.bones[i].rest, sizeof(BonePose)));
    }
    ASSERT_EQ(a.influences.size(), b.influences.size());
    // data() of an empty vector may be null, which memcmp must not be given even for zero bytes.
    // One influence is 24 bytes: four 16-bit indices and four floats.
    if (!a.influences.empty()) {
        EXPECT_EQ(0, std::memcmp(a.influences.data(), b.influences.data(), 24 * a.influences.size()));
    }
    EXPECT_EQ(a.bone_reach, b.bone_reach);
    EXPECT_EQ(a.rigid, b.rigid);
    EXPECT_EQ(a.source, b.source);
}

}  // namespace

TEST(RigFile, WritingThenReadingGivesTheAssetBack) {
    std::mt19937 rng(7);
    for (int i = 0; i < 200; ++i) {
        const RigAsset rig = random_rig(rng);
        const std::string bytes = write_rig(rig);
        RigAsset back;
        ASSERT_TRUE(parse_rig({reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size()}, back)) << i;
        expect_same(rig, back);
        // Catches a difference in the file that expect_same has no field for.
        EXPECT_EQ(write_rig(back), bytes);
    }
}

TEST(RigFile, WhatTheWriterCannotReadBackIsRefused) {
    RigAsset rig;
    rig.vertex_count = 3;
    rig.influences.resize(2);  // written as it is
    const std::string bytes = write_rig(rig);
    RigAsset back;
    EXPECT_FALSE(parse_rig({reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size()}, back));
}

namespace {

// Vertex 3 is given to bone 1, and the two clips are there so that a test can see whether they
// were dropped.
Scene triangle_pair() {
    Scene s;
    s.positions = std::vector<Vec3>{{0, 0, 0}, {1, 0, 0}, {0, 1, 0}, {1, 1, 0}};
    s.indices = std::vector<uint32_t>{0, 1, 2, 1, 3, 2};
    Bone root, arm;
    root.name = "root";
    arm.name = "arm";
    arm.parent = 0;
    s.bones = {root, arm};
    std::vector<SkinInfluence> skin(4);
    skin[3].bones[0] = 1;
    for (SkinInfluence& i : skin) i.weights[0] = 1;
    s.skin = std::move(skin);
    s.clips.resize(2);
    return s;
}

}  // namespace

TEST(RigFile, ApplyingChecksTheRigFitsTheModel) {
    struct Case {
        const char* what;
        std::function<void(RigAsset&)> change;
        bool applied;
    };
    const float nan = std::numeric_limits<float>::quiet_NaN();
    // With two bones the valid indices are 0 and 1, so 2 is refused. That row and the NaN one use
    // the fourth slot while the weight sits in the first, so apply_to has to check all four slots
    // whatever they weigh.
    const Case cases[] = {
        {"taken from the model", [](RigAsset&) {}, true},
        {"no bones", [](RigAsset& r) { r.bones.clear(); }, false},
        {"another vertex count", [](RigAsset& r) { r.vertex_count = 5; }, false},
        {"one influence short", [](RigAsset& r) { r.influences.pop_back(); }, false},
        {"another mesh's digest", [](RigAsset& r) { r.mesh_digest ^= 1; }, false},
        {"bone 1 its own parent", [](RigAsset& r) { r.bones[1].parent = 1; }, false},
        {"a root first", [](RigAsset& r) { r.bones[0].parent = -1; }, true},
        {"a bone index equal to the bone count", [](RigAsset& r) { r.influences[2].bones[3] = 2; }, false},
        {"the last bone", [](RigAsset& r) { r.influences[2].bones[3] = 1; }, true},
        {"NaN in an unused slot", [=](RigAsset& r) { r.influences[0].weights[3] = nan; }, false},
        {"infinity", [](RigAsset& r) { r.influences[1].weights[0] = INFINITY; }, false},
    };
    for (const Case& c : cases) {
        Scene scene = triangle_pair();
        RigAsset rig = rig_from_scene(scene);
        // A trace to look for afterwards: the scene keeps "arm" unless the rig was applied. It
        // comes before the change because one row empties the bones.
        rig.bones[1].name = "renamed";
        c.change(rig);
        const uint64_t revision = scene.revision;
        EXPECT_EQ(rig.apply_to(scene), c.applied) << c.what;
        if (c.applied) {
            EXPECT_EQ(scene.bones[1].name, "renamed") << c.what;
            EXPECT_TRUE(scene.clips.empty()) << c.what;
            EXPECT_EQ(scene.revision, revision + 1) << c.what;
            EXPECT_EQ(scene.skin.size(), 4u);
        } else {
            EXPECT_EQ(scene.bones[1].name, "arm") << c.what;
            EXPECT_EQ(scene.clips.size(), 2u) << c.what;
            EXPECT_EQ(scene.revision, revision) << c.what;
        }
    }
}

TEST(RigFile, TheDigestFollowsEveryRoundedCoordinate) {
    Scene a = triangle_pair();
    const uint64_t d = position_digest(a);
    EXPECT_EQ(position_digest(triangle_pair()), d);
    Scene tiny = triangle_pair();
    // Floats just above 1 lie about 1.2e-7 apart, so this does alter y; an equal digest is not
    // just the sum falling back to 1.
    tiny.positions.write()[2].y += 1e-7f;  // below the rounding
    EXPECT_EQ(position_digest(tiny), d);
    for (float step : {2e-5f, -1e-4f, 3.0f}) {
        Scene moved = triangle_pair();
        moved.positions.write()[3].z += step;
        EXPECT_NE(position_digest(moved), d) << step;
    }
    Scene swapped = triangle_pair();
    // The same points in another order are a different mesh, as influences go by vertex index.
    std::swap(swapped.positions.write()[0], swapped.positions.write()[1]);
    EXPECT_NE(position_digest(swapped), d);
    Scene none;
    Scene empty;
    empty.positions = std::vector<Vec3>{};
    EXPECT_EQ(position_digest(none), position_digest(empty));
    Scene odd = triangle_pair();
    odd.positions.write()[0].x = std::numeric_limits<float>::quiet_NaN();
    (void)position_digest(odd);  // hashes without converting out of range
}
