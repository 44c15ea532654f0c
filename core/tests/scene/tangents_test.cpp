#include <gtest/gtest.h>

#include <atomic>
#include <cmath>

#include "scene/mikktspace/mikktspace.h"
#include "tarnwick/scene/tangents.h"

using namespace tarnwick;

namespace {

Vec3 sub(Vec3 a, Vec3 b) { return {a.x - b.x, a.y - b.y, a.z - b.z}; }
Vec3 add(Vec3 a, Vec3 b) { return {a.x + b.x, a.y + b.y, a.z + b.z}; }
float dot(Vec3 a, Vec3 b) { return a.x * b.x + a.y * b.y + a.z * b.z; }
Vec3 cross(Vec3 a, Vec3 b) { return {a.y * b.z - a.z * b.y, a.z * b.x - a.x * b.z, a.x * b.y - a.y * b.x}; }
Vec3 xyz(Vec4 v) { return {v.x, v.y, v.z}; }

// Appends a quad with corners o, o + u, o + u + v, o + v (counter-clockwise
// seen from cross(u, v)), texture coordinates (0,0) (1,0) (1,1) (0,1), or
// mirrored in u when `mirror`.
void add_quad(Scene& s, Vec3 o, Vec3 u, Vec3 v, bool mirror = false) {
    const uint32_t base = uint32_t(s.positions.size());
    Vec3 n = cross(u, v);
    const float len = std::sqrt(dot(n, n));
    n = {n.x / len, n.y / len, n.z / len};
    const Vec3 p[4] = {o, add(o, u), add(add(o, u), v), add(o, v)};
    const Vec2 t[4] = {{0, 0}, {1, 0}, {1, 1}, {0, 1}};
    for (int i = 0; i < 4; ++i) {
        s.positions.push_back(p[i]);
        s.normals.push_back(n);
        s.uvs.push_back(mirror ? Vec2{1 - t[i].x, t[i].y} : t[i]);
    }
    for (uint32_t k : {0u, 1u, 2u, 0u, 2u, 3u}) s.indices.push_back(base + k);
}

// A unit cube of 24 vertices; each face's u runs along its first edge.
Scene cube(Vec3 at = {0, 0, 0}) {
    Scene s;
    auto P = [&](float x, float y, float z) { return add(at, Vec3{x, y, z}); };
    add_quad(s, P(0, 0, 1), {1, 0, 0}, {0, 1, 0});   // +z
    add_quad(s, P(1, 0, 0), {-1, 0, 0}, {0, 1, 0});  // -z
    add_quad(s, P(1, 0, 1), {0, 0, -1}, {0, 1, 0});  // +x
    add_quad(s, P(0, 0, 0), {0, 0, 1}, {0, 1, 0});   // -x
    add_quad(s, P(0, 1, 1), {1, 0, 0}, {0, 0, -1});  // +y
    add_quad(s, P(0, 0, 0), {1, 0, 0}, {0, 0, 1});   // -y
    return s;
}

Scene append(const Scene& a, const Scene& b) {
    Scene s = a;
    const uint32_t base = uint32_t(a.positions.size());
    for (size_t i = 0; i < b.positions.size(); ++i) {
        s.positions.push_back(b.positions[i]);
        s.normals.push_back(b.normals[i]);
        s.uvs.push_back(b.uvs[i]);
    }
    for (uint32_t i : b.indices) s.indices.push_back(base + i);
    return s;
}

// The u direction of each corner's triangle, from its positions and UVs.
void expect_frames(const Scene& s, float expected_w) {
    ASSERT_EQ(s.tangents.size(), s.positions.size());
    for (size_t tri = 0; tri < s.indices.size() / 3; ++tri) {
        const uint32_t a = s.indices[3 * tri], b = s.indices[3 * tri + 1], c = s.indices[3 * tri + 2];
        // dP/du for this triangle.
        const Vec3 e1 = sub(s.positions[b], s.positions[a]), e2 = sub(s.positions[c], s.positions[a]);
        const float s1 = s.uvs[b].x - s.uvs[a].x, t1 = s.uvs[b].y - s.uvs[a].y;
        const float s2 = s.uvs[c].x - s.uvs[a].x, t2 = s.uvs[c].y - s.uvs[a].y;
        const float det = s1 * t2 - s2 * t1;
        Vec3 du = {(e1.x * t2 - e2.x * t1) / det, (e1.y * t2 - e2.y * t1) / det, (e1.z * t2 - e2.z * t1) / det};
        for (uint32_t v : {a, b, c}) {
            const Vec4 t = s.tangents[v];
            const Vec3 n = s.normals[v];
            EXPECT_NEAR(dot(xyz(t), xyz(t)), 1, 1e-5f) << "unit, vertex " << v;
            EXPECT_NEAR(dot(xyz(t), n), 0, 1e-5f) << "orthogonal, vertex " << v;
            EXPECT_GT(dot(xyz(t), du), 0.99f * std::sqrt(dot(du, du))) << "along +u, vertex " << v;
            EXPECT_EQ(t.w, expected_w) << "vertex " << v;
        }
    }
}

std::atomic<int> g_calls{0};
bool cancel_after_one(void*) { return ++g_calls > 1; }

}  // namespace

TEST(Tangents, QuadAlignedWithU) {
    Scene s;
    add_quad(s, {0, 0, 0}, {2, 0, 0}, {0, 1, 0});
    generate_tangent_frames(s, nullptr, nullptr, 0);
    // The generator's +1 (bitangent = cross(n, t) = +v) is stored as -1.
    expect_frames(s, -1);
    EXPECT_NEAR(s.tangents[0].x, 1, 1e-6f);
    EXPECT_EQ(s.positions.size(), 4u);
}

TEST(Tangents, CubeFacesKeepTheirOwnFrames) {
    Scene s = cube();
    generate_tangent_frames(s, nullptr, nullptr, 0);
    expect_frames(s, -1);
    EXPECT_EQ(s.positions.size(), 24u);  // no corner disagrees within a face
}

TEST(Tangents, MirroredSeamSplitsHandedness) {
    // Two quads side by side sharing an edge's vertices, the second mirrored
    // in u: the shared vertices get two frames and are split.
    Scene s;
    s.positions = std::vector<Vec3>{{0, 0, 0}, {1, 0, 0}, {1, 1, 0}, {0, 1, 0}, {2, 0, 0}, {2, 1, 0}};
    s.normals = std::vector<Vec3>(6, Vec3{0, 0, 1});
    s.uvs = std::vector<Vec2>{{0, 0}, {1, 0}, {1, 1}, {0, 1}, {0, 0}, {0, 1}};
    s.indices = std::vector<uint32_t>{0, 1, 2, 0, 2, 3, 1, 4, 5, 1, 5, 2};
    generate_tangent_frames(s, nullptr, nullptr, 0);
    ASSERT_EQ(s.positions.size(), 8u);  // vertices 1 and 2 split
    ASSERT_EQ(s.tangents.size(), 8u);
    for (int k = 0; k < 6; ++k) EXPECT_EQ(s.tangents[s.indices[k]].w, -1);
    for (int k = 6; k < 12; ++k) {
        const Vec4 t = s.tangents[s.indices[k]];
        EXPECT_EQ(t.w, 1) << k;  // mirrored mapping: the other handedness
        EXPECT_NEAR(t.x, -1, 1e-5f) << k;  // u grows toward -x there
    }
    EXPECT_EQ(s.positions[6].x, s.positions[1].x);
    EXPECT_EQ(s.uvs[7].y, s.uvs[2].y);
}

TEST(Tangents, SharedVertexAveragesWithinAGroup) {
    // A folded strip: two quads meeting at a 90-degree crease, the same u
    // along the crease; the crease vertices share one frame along +x.
    Scene s;
    s.positions = std::vector<Vec3>{{0, 0, 0}, {1, 0, 0}, {1, 1, 0}, {0, 1, 0}, {1, 1, 1}, {0, 1, 1}};
    s.normals = std::vector<Vec3>{{0, 0, 1}, {0, 0, 1}, {0, 0.7071f, 0.7071f}, {0, 0.7071f, 0.7071f},
                                  {0, 1, 0}, {0, 1, 0}};
    s.uvs = std::vector<Vec2>{{0, 0}, {1, 0}, {1, 1}, {0, 1}, {1, 2}, {0, 2}};
    s.indices = std::vector<uint32_t>{0, 1, 2, 0, 2, 3, 3, 2, 4, 3, 4, 5};
    generate_tangent_frames(s, nullptr, nullptr, 0);
    EXPECT_EQ(s.positions.size(), 6u);
    for (int v = 0; v < 6; ++v) {
        EXPECT_NEAR(s.tangents[v].x, 1, 1e-5f) << v;
        EXPECT_EQ(s.tangents[v].w, -1);
    }
}

TEST(Tangents, PartitionTwoCubes) {
    Scene s = append(cube(), cube({5, 0, 0}));
    std::vector<uint32_t> faces;
    for (uint32_t i = 0; i < 24; ++i) faces.push_back(i);
    auto chunks = partition_tangent_faces(s, faces, 2, nullptr, nullptr);
    ASSERT_EQ(chunks.size(), 2u);
    EXPECT_EQ(chunks[0].size(), 12u);
    EXPECT_EQ(chunks[1].size(), 12u);
    EXPECT_EQ(chunks[0][0], 0u);
    EXPECT_EQ(chunks[1][0], 12u);
    // The 24 vertices of a cube form one component through shared positions.
    EXPECT_TRUE(partition_tangent_faces(cube(), std::vector<uint32_t>(faces.begin(), faces.begin() + 12), 4,
                                        nullptr, nullptr)
                    .empty());
    Scene parallel = s;
    generate_tangent_frames(parallel, nullptr, nullptr, 2);
    Scene serial = s;
    generate_tangent_frames(serial, nullptr, nullptr, 1);
    ASSERT_EQ(parallel.tangents.size(), serial.tangents.size());
    for (size_t i = 0; i < serial.tangents.size(); ++i) EXPECT_EQ(parallel.tangents[i].x, serial.tangents[i].x);
    expect_frames(parallel, -1);
}

TEST(Tangents, TouchingAtMinusZeroIsOneChunk) {
    Scene s;
    s.positions = std::vector<Vec3>{{0, 0, 0}, {1, 0, 0}, {0, 1, 0}, {-0.0f, 0, 0}, {-1, 0, 0}, {0, -1, 0}};
    s.normals = std::vector<Vec3>(6, Vec3{0, 0, 1});
    s.uvs = std::vector<Vec2>{{0, 0}, {1, 0}, {0, 1}, {0, 0}, {1, 0}, {0, 1}};
    s.indices = std::vector<uint32_t>{0, 1, 2, 3, 4, 5};
    EXPECT_TRUE(partition_tangent_faces(s, {0, 1}, 2, nullptr, nullptr).empty());
}

TEST(Tangents, DegenerateTriangleGetsNothing) {
    Scene s;
    add_quad(s, {0, 0, 0}, {1, 0, 0}, {0, 1, 0});
    // A triangle with two corners at one position, on vertices of its own.
    for (int i = 0; i < 3; ++i) {
        s.positions.push_back({5, 5, float(i == 2)});
        s.normals.push_back({0, 0, 1});
        s.uvs.push_back({float(i), 0});
    }
    for (uint32_t k : {4u, 5u, 6u}) s.indices.push_back(k);
    generate_tangent_frames(s, nullptr, nullptr, 0);
    ASSERT_EQ(s.tangents.size(), 7u);
    for (int v = 4; v < 7; ++v) EXPECT_EQ(s.tangents[v].w, 0);
    EXPECT_EQ(s.tangents[0].w, -1);
}

TEST(Tangents, SplitCopiesColoursAndSkinOnlyWhenPerVertex) {
    Scene s;
    s.positions = std::vector<Vec3>{{0, 0, 0}, {1, 0, 0}, {0, 1, 0}, {-1, 0, 0}};
    s.normals = std::vector<Vec3>(4, Vec3{0, 0, 1});
    s.uvs = std::vector<Vec2>{{0, 0}, {1, 0}, {0, 1}, {1, 0}};
    s.colors = std::vector<Vec4>(4, Vec4{1, 0, 0, 1});
    s.skin = std::vector<SkinInfluence>(3);  // not one per vertex
    // Triangle 1 maps u the other way round at vertex 0 and 2.
    s.indices = std::vector<uint32_t>{0, 1, 2, 0, 2, 3};
    generate_tangent_frames(s, nullptr, nullptr, 0);
    EXPECT_GT(s.positions.size(), 4u);
    EXPECT_EQ(s.colors.size(), s.positions.size());
    EXPECT_EQ(s.skin.size(), 3u);
    EXPECT_EQ(s.tangents.size(), s.positions.size());
}

TEST(Tangents, CancelAndFailureClearTangents) {
    Scene s = cube();
    s.tangents = std::vector<Vec4>(24);
    generate_tangent_frames(s, [](void*) { return true; }, nullptr, 0);
    EXPECT_TRUE(s.tangents.empty());

    // Cancelled in the fold (the second poll, after the face list): tangents
    // are cleared.
    Scene m;
    m.positions = std::vector<Vec3>{{0, 0, 0}, {1, 0, 0}, {0, 1, 0}, {-1, 0, 0}};
    m.normals = std::vector<Vec3>(4, Vec3{0, 0, 1});
    m.uvs = std::vector<Vec2>{{0, 0}, {1, 0}, {0, 1}, {1, 0}};
    m.indices = std::vector<uint32_t>{0, 1, 2, 0, 2, 3};
    g_calls = 0;
    generate_tangent_frames(m, cancel_after_one, nullptr, 0);
    EXPECT_TRUE(m.tangents.empty());

    Scene bad = cube();
    bad.normals = std::vector<Vec3>(3);  // the generator cannot run
    generate_tangent_frames(bad, nullptr, nullptr, 0);
    EXPECT_TRUE(bad.tangents.empty());
}

TEST(Tangents, Predicates) {
    EXPECT_TRUE(positions_equal({0, 1, 2}, {-0.0f, 1, 2}));
    EXPECT_FALSE(positions_equal({NAN, 1, 2}, {NAN, 1, 2}));
    EXPECT_TRUE(tangents_agree({1, 0, 0, 1}, {0.9995f, 0.0316f, 0, 1}));
    EXPECT_FALSE(tangents_agree({1, 0, 0, 1}, {1, 0, 0, -1}));
    EXPECT_FALSE(tangents_agree({1, 0, 0, 1}, {0.99f, 0.141f, 0, 1}));
}

TEST(MikkTSpace, RefusesMissingCallbacks) {
    mikktspace::Interface cb;
    EXPECT_FALSE(mikktspace::generate_tangent_space(cb, nullptr));
}
