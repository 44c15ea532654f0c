// Placing a request: the frame key, the supersampling factor and the placed
// geometry.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <utility>
#include <vector>

#include "frame_data/placement.h"

namespace tarnwick::render {
namespace {

constexpr uint64_t mib = 1024ull * 1024ull;

// A request of one placement and a 128-byte light section after it.
struct Keyed_Request {
    std::vector<uint8_t> bytes = std::vector<uint8_t>(1056 + 48 + 128);
    wire::PlacementRecord placement;
    Request_View view;
    Keyed_Request() {
        for (size_t i = 0; i < bytes.size(); ++i) bytes[i] = uint8_t(i * 7 + 3);
        rebuild();
    }
    void rebuild() {
        view.request = bytes;
        view.placements = std::span<const wire::PlacementRecord>(&placement, 1);
        view.header.slot(wire::SectionId::lights) = {1056 + 48, 128};
    }
};

TEST(RequestFrameKey, PerRequestFieldsKeepTheKeyEverythingElseChangesIt) {
    const Keyed_Request base;
    const uint64_t key = request_frame_key(base.view, 0);
    // Bytes that do not change the picture: sample_budget, request_id,
    // interaction, outline_ranges, projector_key, projector_reach, pick_pixel,
    // pick_skip.
    for (size_t offset : {16u, 31u, 848u, 851u, 864u, 903u, 920u, 927u}) {
        Keyed_Request r;
        r.bytes[offset] ^= 0xFF;
        r.rebuild();
        EXPECT_EQ(request_frame_key(r.view, 0), key) << offset;
    }
    // Header bytes around them, the placements and the lights.
    for (size_t offset : {0u, 15u, 32u, 56u, 847u, 852u, 863u, 904u, 919u, 928u, 1055u, 1056u, 1103u, 1104u, 1231u}) {
        Keyed_Request r;
        r.bytes[offset] ^= 0xFF;
        r.rebuild();
        EXPECT_NE(request_frame_key(r.view, 0), key) << offset;
    }
    EXPECT_NE(request_frame_key(base.view, 5), key);

    // The key written out by hand: FNV-1a 64 over the header and placement
    // with the per-request fields zeroed, then over the lights, then the
    // stream key folded in with one more multiply.
    std::vector<uint8_t> zeroed(base.bytes.begin(), base.bytes.begin() + 1104);
    for (const auto& [from, to] : {std::pair{16, 32}, {848, 852}, {864, 904}, {920, 928}})
        std::fill(zeroed.begin() + from, zeroed.begin() + to, uint8_t(0));
    uint64_t want = 0xcbf29ce484222325ull;
    const auto eat = [&want](uint8_t b) { want = (want ^ b) * 0x100000001b3ull; };
    for (uint8_t b : zeroed) eat(b);
    for (size_t i = 1104; i < 1232; ++i) eat(base.bytes[i]);
    EXPECT_EQ(key, want);
    EXPECT_EQ(request_frame_key(base.view, 5), (want ^ 5) * 0x100000001b3ull);
}

TEST(SupersampleFactor, BudgetSizeAndAsk) {
    struct Case {
        uint64_t budget;
        uint32_t w, h, ask;
        int32_t expected;
    };
    const Case cases[] = {
        {768 * mib, 354136, 1, 2, 2}, {768 * mib, 354137, 1, 2, 1}, {768 * mib, 500, 500, 1, 1},
        {768 * mib, 0, 500, 2, 1},    {64000 * mib, 2100, 2100, 2, 1}, {64000 * mib, 2048, 2048, 2, 2},
        {8192 * mib, 1920, 1080, 2, 2},
    };
    for (const Case& c : cases)
        EXPECT_EQ(supersample_factor(c.budget, c.w, c.h, c.ask), c.expected) << c.budget << " " << c.w << "x" << c.h;
}

TEST(MemoryBudget, RoundedLessAGibibyteWithAFloor) {
    EXPECT_EQ(memory_budget_from(0, 0, 0), 768 * mib);
    EXPECT_EQ(memory_budget_from(0, 0, 8192 * mib + 100), 7168 * mib);
    EXPECT_EQ(memory_budget_from(3000 * mib, 200 * mib, 8192 * mib), 2048 * mib);
    EXPECT_EQ(memory_budget_from(1500 * mib, 0, 0), 768 * mib);
    EXPECT_EQ(memory_budget_from(1024 * mib, 0, 0), 768 * mib);
}

// Two triangles' worth of vertices: object 0 takes vertices 0-1, object 1
// vertices 2-3.
struct Geometry_Request {
    std::vector<float> positions = {1, 0, 0, 0, 1, 0, 1, 2, 3, 0, 0, 1};
    std::vector<uint8_t> attributes = std::vector<uint8_t>(4 * 36);
    wire::ObjectRecord objects[2];
    wire::PlacementRecord placements[2];
    Request_View view;
    Geometry_Request() {
        for (int v = 0; v < 4; ++v) {
            // Normal +z, uv (7, 8), tangent +x, sign 1 (vertex 3: sign 0).
            const float a[9] = {0, 0, 1, 7, 8, 1, 0, 0, v == 3 ? 0.0f : 1.0f};
            std::memcpy(&attributes[size_t(v) * 36], a, sizeof(a));
        }
        objects[0].first_vertex = 0, objects[0].vertex_count = 2;
        objects[1].first_vertex = 2, objects[1].vertex_count = 5;  // clipped to the vertices there are
        view.positions = positions;
        view.attributes = attributes;
        view.objects = objects;
        view.placements = placements;
        view.placements_hash = 42;
    }
    const float* attribute(const Working_Geometry& g, int v) const {
        return reinterpret_cast<const float*>(g.attributes.data() + v * 36);
    }
};

TEST(PlaceGeometry, IdentityPlacementsUseTheRequestsOwnGeometry) {
    Geometry_Request r;
    Placed_Geometry cache;
    cache.valid = true;
    const Working_Geometry g = place_geometry(r.view, cache);
    EXPECT_EQ(g.positions.data(), r.positions.data());
    EXPECT_FALSE(cache.valid);
    wire::PlacementRecord negative_zero;
    negative_zero.m[1] = -0.0f;
    EXPECT_TRUE(placement_is_identity(negative_zero));
}

TEST(PlaceGeometry, PositionsNormalsAndTangentsFollowThePlacement) {
    Geometry_Request r;
    // Object 1: stretched x2 along x, then a quarter turn about z, moved by
    // (10, 0, 0). A shear-free stretch shows the difference between normals
    // and tangents once tilted: use a normal and tangent at 45 degrees.
    const float m[12] = {0, 2, 0, -1, 0, 0, 0, 0, 1, 10, 0, 0};
    std::memcpy(r.placements[1].m, m, sizeof(m));
    const float slanted[9] = {0.70710678f, 0, 0.70710678f, 7, 8, 0.70710678f, 0, -0.70710678f, 1};
    std::memcpy(&r.attributes[2 * 36], slanted, sizeof(slanted));
    Placed_Geometry cache;
    const Working_Geometry g = place_geometry(r.view, cache);
    ASSERT_TRUE(cache.valid);
    ASSERT_EQ(g.positions.size(), 12u);
    // Object 0 untouched; object 1's vertex (1, 2, 3) -> (10 - 2, 2, 3).
    EXPECT_FLOAT_EQ(g.positions[0], 1);
    EXPECT_FLOAT_EQ(g.positions[6], 8);
    EXPECT_FLOAT_EQ(g.positions[7], 2);
    EXPECT_FLOAT_EQ(g.positions[8], 3);
    const float* a = r.attribute(g, 2);
    // Tangent: the stretched direction (2, 0, -1) turned -> (0, 2, -1) / sqrt 5.
    EXPECT_NEAR(a[5], 0, 1e-6f);
    EXPECT_NEAR(a[6], 2 / std::sqrt(5.0f), 1e-6f);
    EXPECT_NEAR(a[7], -1 / std::sqrt(5.0f), 1e-6f);
    // Normal: inverse transpose, (1/2, 0, 1) turned -> (0, 1/2, 1) / |.|.
    EXPECT_NEAR(a[0], 0, 1e-6f);
    EXPECT_NEAR(a[1], 0.5f / std::sqrt(1.25f), 1e-6f);
    EXPECT_NEAR(a[2], 1 / std::sqrt(1.25f), 1e-6f);
    // The tangent stays perpendicular to the normal.
    EXPECT_NEAR(a[0] * a[5] + a[1] * a[6] + a[2] * a[7], 0, 1e-6f);
    EXPECT_FLOAT_EQ(a[3], 7);
    EXPECT_FLOAT_EQ(a[4], 8);
    // Tangent sign 0: the tangent is left alone.
    const float* b = r.attribute(g, 3);
    EXPECT_FLOAT_EQ(b[5], 1);
    EXPECT_FLOAT_EQ(b[6], 0);
    // The source stays as sent.
    EXPECT_FLOAT_EQ(r.positions[6], 1);

    // Same hash and counts: the cache is reused as it is.
    const float* before = g.positions.data();
    r.positions[6] = 100;
    const Working_Geometry again = place_geometry(r.view, cache);
    EXPECT_EQ(again.positions.data(), before);
    EXPECT_FLOAT_EQ(again.positions[6], 8);
    r.view.placements_hash = 43;
    EXPECT_FLOAT_EQ(place_geometry(r.view, cache).positions[7], 200);
}

TEST(PlaceGeometry, SingularPlacementMovesPositionsButNotDirections) {
    Geometry_Request r;
    const float flat[12] = {1, 0, 0, 0, 1, 0, 0, 0, 0, 0, 0, 5};  // z squashed, moved up 5
    std::memcpy(r.placements[0].m, flat, sizeof(flat));
    const float tilted[9] = {0, 0, 2, 7, 8, 3, 0, 4, 1};
    std::memcpy(&r.attributes[0], tilted, sizeof(tilted));
    Placed_Geometry cache;
    const Working_Geometry g = place_geometry(r.view, cache);
    EXPECT_FLOAT_EQ(g.positions[2], 5);
    const float* a = r.attribute(g, 0);
    EXPECT_FLOAT_EQ(a[2], 1);  // normalised
    EXPECT_FLOAT_EQ(a[5], 0.6f);
    EXPECT_FLOAT_EQ(a[7], 0.8f);
}

}  // namespace
}  // namespace tarnwick::render
