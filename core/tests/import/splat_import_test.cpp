#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "tarnwick/import/mesh_registry.h"
#include "tarnwick/scene/mesh_budget.h"

using namespace tarnwick;
using Bytes = std::vector<uint8_t>;

namespace {

// A .splat record: position, scale, colour and opacity bytes, quaternion
// bytes w x y z.
void add_record(Bytes& b, float x, float y, float z, float scale, const uint8_t q[4]) {
    const float values[6] = {x, y, z, scale, scale, scale};
    const uint8_t* p = reinterpret_cast<const uint8_t*>(values);
    b.insert(b.end(), p, p + 24);
    b.insert(b.end(), {200, 100, 50, 255});
    b.insert(b.end(), q, q + 4);
}

const uint8_t identity[4] = {255, 128, 128, 128};

const MeshDecoder* decoder_named(std::string_view name) {
    const MeshDecoderRegistry& r = mesh_decoders();
    for (size_t i = 0; i < r.size(); ++i)
        if (r.at(i).name() == name) return &r.at(i);
    return nullptr;
}

}  // namespace

TEST(SplatImport, SplatFileOpensAsScene) {
    Bytes file;
    add_record(file, 1, 2, 3, 0.5f, identity);
    add_record(file, -1, 0, 4, 0.25f, identity);
    Result<Scene> scene = mesh_decoders().decode(file, {}, nullptr, nullptr);
    ASSERT_TRUE(scene.ok()) << scene.error();
    const SceneSplats& s = scene->splats;
    ASSERT_EQ(s.positions.size(), 2u);
    EXPECT_FLOAT_EQ(s.positions[0].y, -2.f);  // half a turn about X
    EXPECT_FLOAT_EQ(s.positions[0].z, -3.f);
    EXPECT_FLOAT_EQ(s.scales[1].x, 0.25f);
    EXPECT_NEAR(s.colors[0].x, 200 / 255.f, 1e-6f);
    EXPECT_EQ(s.sh_degree, 0u);
    EXPECT_TRUE(s.sh.empty());
}

TEST(SplatImport, SniffsAndRefusals) {
    Bytes file;
    add_record(file, 1, 2, 3, 0.5f, identity);
    add_record(file, 1, 2, 3, 0.5f, identity);
    Bytes odd = file;
    odd.push_back(0);
    EXPECT_FALSE(mesh_decoders().decode(odd, {}, nullptr, nullptr).ok());
    const MeshDecoder* splat = decoder_named("splat");
    ASSERT_NE(splat, nullptr);
    MeshBudget budget(true, 0);
    Result<Scene> forced = splat->decode(odd, {}, budget, nullptr, nullptr);
    ASSERT_FALSE(forced.ok());
    EXPECT_EQ(forced.error(), "splat: the size is not a whole number of splats");

    // Records the sniff refuses: a zero quaternion, a negative scale.
    const uint8_t zero[4] = {128, 128, 128, 128};
    for (int which = 0; which < 2; ++which) {
        Bytes bad;
        if (which == 0) add_record(bad, 1, 2, 3, 0.5f, zero);
        else add_record(bad, 1, 2, 3, -0.5f, identity);
        EXPECT_FALSE(splat->sniff(make_mesh_probe(bad))) << which;
    }
    Bytes negative_zero;
    add_record(negative_zero, 1, 2, 3, -0.0f, identity);
    EXPECT_TRUE(splat->sniff(make_mesh_probe(negative_zero)));

    const MeshDecoder* ksplat = decoder_named("ksplat");
    ASSERT_NE(ksplat, nullptr);
    Bytes head(4096, 0);
    head[1] = 1;
    head[4] = 1;
    EXPECT_TRUE(ksplat->sniff(make_mesh_probe(head)));
    head[100] = 1;
    EXPECT_FALSE(ksplat->sniff(make_mesh_probe(head)));
    EXPECT_FALSE(ksplat->sniff(make_mesh_probe(Bytes(59, 0))));
}
