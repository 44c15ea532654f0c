// Level-of-detail pieces: the split of batches into pieces, results that do
// not depend on the worker count, levels that keep shared borders and a
// floor of 32 triangles, the skin classification, and a build stopped while
// it runs.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <numbers>
#include <set>
#include <vector>

#include "passes/forward/scene_upload.h"
#include "passes/pieces/piece_build.h"
#include "passes/pieces/piece_select.h"

namespace {

using namespace tarnwick::render;

// A flat grid of n x m quads in the xz plane, normals up.
Level_Build_Inputs grid(uint32_t n, uint32_t m) {
    Level_Build_Inputs in;
    for (uint32_t z = 0; z <= m; ++z)
        for (uint32_t x = 0; x <= n; ++x) {
            in.positions.insert(in.positions.end(), {float(x), 0.0f, float(z)});
            float attribute[9] = {0, 1, 0};
            const auto* b = reinterpret_cast<const uint8_t*>(attribute);
            in.attributes.insert(in.attributes.end(), b, b + 36);
        }
    for (uint32_t z = 0; z < m; ++z)
        for (uint32_t x = 0; x < n; ++x) {
            const uint32_t a = z * (n + 1) + x, b = a + 1, c = a + n + 1, d = c + 1;
            in.indices.insert(in.indices.end(), {a, c, b, b, c, d});
        }
    return in;
}

// A closed sphere of `rings` x `sectors` quads with shared vertices.
Level_Build_Inputs sphere(uint32_t rings, uint32_t sectors) {
    Level_Build_Inputs in;
    auto add = [&](float x, float y, float z) {
        in.positions.insert(in.positions.end(), {x, y, z});
        float attribute[9] = {x, y, z};
        const auto* b = reinterpret_cast<const uint8_t*>(attribute);
        in.attributes.insert(in.attributes.end(), b, b + 36);
    };
    add(0, 1, 0);
    for (uint32_t r = 1; r < rings; ++r)
        for (uint32_t s = 0; s < sectors; ++s) {
            const float pi = std::numbers::pi_v<float>;
            const float theta = pi * float(r) / float(rings), phi = 2.0f * pi * float(s) / float(sectors);
            add(std::sin(theta) * std::cos(phi), std::cos(theta), std::sin(theta) * std::sin(phi));
        }
    add(0, -1, 0);
    const uint32_t bottom = 1 + (rings - 1) * sectors;
    auto ring = [&](uint32_t r, uint32_t s) { return 1 + (r - 1) * sectors + s % sectors; };
    for (uint32_t s = 0; s < sectors; ++s) in.indices.insert(in.indices.end(), {0, ring(1, s + 1), ring(1, s)});
    for (uint32_t r = 1; r + 1 < rings; ++r)
        for (uint32_t s = 0; s < sectors; ++s) {
            const uint32_t a = ring(r, s), b = ring(r, s + 1), c = ring(r + 1, s), d = ring(r + 1, s + 1);
            in.indices.insert(in.indices.end(), {a, b, c, b, d, c});
        }
    for (uint32_t s = 0; s < sectors; ++s)
        in.indices.insert(in.indices.end(), {bottom, ring(rings - 1, s), ring(rings - 1, s + 1)});
    return in;
}

void one_batch(Level_Build_Inputs& in) { in.batches = {{0, uint32_t(in.indices.size()), 0, false}}; }

std::unique_ptr<Level_Build> built(Level_Build_Inputs in, uint32_t workers) {
    auto b = std::make_unique<Level_Build>();
    b->in = std::move(in);
    pieces_build_now(*b, workers);
    return b;
}

TEST(PieceBuild, SplitTable) {
    struct Case {
        const char* name;
        uint32_t quads_x, quads_z;
        uint32_t index_count;  // of the batch; 0: all
        bool bad_index;
        std::vector<uint32_t> piece_triangles;
    };
    const Case cases[] = {
        {"2048 triangles are one piece", 32, 32, 0, false, {2048}},
        {"2049 split into 1024 and 1025", 2049, 1, 2049 * 3, false, {1024, 1025}},
        {"8192 triangles in four", 64, 64, 0, false, {2048, 2048, 2048, 2048}},
        {"fewer than 3 indices", 4, 4, 2, false, {}},
        {"an index past the vertices", 8, 8, 0, true, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Level_Build_Inputs in = grid(c.quads_x, c.quads_z);
        if (c.index_count) in.indices.resize(std::min<size_t>(in.indices.size(), c.index_count));
        if (c.bad_index) in.indices[7] = uint32_t(in.positions.size() / 3);
        one_batch(in);
        const auto b_held = built(std::move(in), 1);
    const Level_Build& b = *b_held;
        EXPECT_EQ(b.done.load(), 1);
        ASSERT_EQ(b.pieces.size(), c.piece_triangles.size());
        EXPECT_EQ(b.in.batches[0].piece_count, c.piece_triangles.size());
        for (size_t i = 0; i < b.pieces.size(); ++i) {
            const Piece& p = b.pieces[i];
            const Piece_Level& l0 = b.levels[p.first_level];
            EXPECT_EQ(l0.index_count, c.piece_triangles[i] * 3) << i;
            EXPECT_EQ(p.first_index, l0.first_index);
            // The bounds hold every vertex of the piece.
            for (uint32_t k = 0; k < l0.index_count; ++k) {
                const float* q = &b.in.positions[3ull * b.level_indices[l0.first_index + k]];
                for (int a = 0; a < 3; ++a) {
                    EXPECT_GE(q[a], p.lo[a]);
                    EXPECT_LE(q[a], p.hi[a]);
                }
            }
        }
    }
}

TEST(PieceBuild, SameResultsOnAnyNumberOfWorkers) {
    Level_Build_Inputs in = sphere(160, 320);  // about 102,000 triangles
    // Two batches, the second without levels.
    const uint32_t half = uint32_t(in.indices.size() / 6 * 3);
    in.batches = {{0, half, 0, false}, {half, uint32_t(in.indices.size()) - half, 1, true}};
    const auto one_held = built(in, 1);
    const Level_Build& one = *one_held;
    ASSERT_GT(one.pieces.size(), 40u);
    ASSERT_GT(one.levels.size(), one.pieces.size());
    for (uint32_t workers : {2u, 7u, std::max(1u, std::thread::hardware_concurrency())}) {
        SCOPED_TRACE(workers);
        const auto b_held = built(in, workers);
    const Level_Build& b = *b_held;
        ASSERT_EQ(b.pieces.size(), one.pieces.size());
        EXPECT_EQ(std::memcmp(b.pieces.data(), one.pieces.data(), b.pieces.size() * sizeof(Piece)), 0);
        EXPECT_TRUE(b.level_indices == one.level_indices);
        ASSERT_EQ(b.levels.size(), one.levels.size());
        EXPECT_EQ(std::memcmp(b.levels.data(), one.levels.data(), b.levels.size() * sizeof(Piece_Level)), 0);
    }
    // The batch without levels keeps level 0 only.
    for (const Piece& p : one.pieces)
        if (p.batch == 1) {
            EXPECT_EQ(p.level_count, 1u);
        }
}

// A flat grid of four pieces: the vertices each piece shares with its
// neighbours stay in every level, while the inside collapses.
TEST(PieceBuild, FlatGridKeepsItsSharedBorder) {
    Level_Build_Inputs in = grid(64, 64);
    one_batch(in);
    const auto b_held = built(std::move(in), 1);
    const Level_Build& b = *b_held;
    ASSERT_EQ(b.pieces.size(), 4u);
    std::vector<std::set<uint32_t>> used(4);
    for (size_t i = 0; i < 4; ++i) {
        const Piece_Level& l0 = b.levels[b.pieces[i].first_level];
        used[i].insert(b.level_indices.begin() + l0.first_index,
                       b.level_indices.begin() + l0.first_index + l0.index_count);
    }
    for (size_t i = 0; i < 4; ++i) {
        SCOPED_TRACE(i);
        const Piece& p = b.pieces[i];
        ASSERT_GT(p.level_count, 1u) << "the inside collapses";
        std::set<uint32_t> shared;
        for (uint32_t v : used[i])
            for (size_t j = 0; j < 4; ++j)
                if (j != i && used[j].count(v)) shared.insert(v);
        ASSERT_FALSE(shared.empty());
        for (uint32_t l = 1; l < p.level_count; ++l) {
            const Piece_Level& level = b.levels[p.first_level + l];
            const std::set<uint32_t> kept(b.level_indices.begin() + level.first_index,
                                          b.level_indices.begin() + level.first_index + level.index_count);
            for (uint32_t v : shared) EXPECT_TRUE(kept.count(v)) << "level " << l << " lost vertex " << v;
            EXPECT_LE(level.index_count, b.levels[p.first_level + l - 1].index_count * 7 / 10 + 3);
            EXPECT_GE(level.error, b.levels[p.first_level + l - 1].error);
        }
    }
}

TEST(PieceBuild, LevelsOfSmallPiecesAndDenseSpheres) {
    struct Case {
        const char* name;
        Level_Build_Inputs in;
        bool coarser;
    };
    Level_Build_Inputs small = grid(9, 7);  // 126 triangles, cut to 63
    small.indices.resize(63 * 3);
    Case cases[] = {
        {"63 triangles keep level 0 only", small, false},
        {"a cube-sized sphere keeps level 0 only", sphere(3, 4), false},
        {"a dense sphere", sphere(30, 34), true},
    };
    for (Case& c : cases) {
        SCOPED_TRACE(c.name);
        one_batch(c.in);
        const auto b_held = built(std::move(c.in), 1);
    const Level_Build& b = *b_held;
        ASSERT_EQ(b.pieces.size(), 1u);
        const Piece& p = b.pieces[0];
        EXPECT_EQ(p.level_count > 1, c.coarser) << p.level_count;
        const Piece_Level& last = b.levels[p.first_level + p.level_count - 1];
        EXPECT_GE(last.index_count / 3, c.coarser ? 32u : 1u);
        EXPECT_LE(p.level_count, 13u);
    }
}

TEST(PieceBuild, SkinClassification) {
    struct Case {
        const char* name;
        uint16_t bone_a, bone_b;
        uint8_t weight_a, weight_b;  // first weights of the two halves' vertices
        bool unskinned_vertex;
        uint32_t deforms, rigid;
    };
    const Case cases[] = {
        {"all bound to bone 7", 7, 7, 255, 255, false, 0, 7},
        {"one unskinned vertex more", 7, 7, 255, 255, true, 1, 7},
        {"two bones", 7, 3, 255, 255, false, 1, 7},
        {"shared weights", 7, 7, 255, 128, false, 1, 7},
        {"no skin at all", 0, 0, 0, 0, false, 0, piece_no_bone},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Level_Build_Inputs in = grid(4, 4);
        const size_t vertices = in.positions.size() / 3;
        in.skin.assign(12 * vertices, 0);
        for (size_t v = 0; v < vertices; ++v) {
            const bool second = v >= vertices / 2;
            const uint16_t bone = second ? c.bone_b : c.bone_a;
            std::memcpy(&in.skin[12 * v], &bone, 2);
            in.skin[12 * v + 8] = second ? c.weight_b : c.weight_a;
            if (in.skin[12 * v + 8] != 255 && in.skin[12 * v + 8] != 0) in.skin[12 * v + 9] = 127;
        }
        // The last vertex has no skin record at all.
        if (c.unskinned_vertex) in.skin.resize(12 * (vertices - 1));
        one_batch(in);
        const auto b_held = built(std::move(in), 1);
    const Level_Build& b = *b_held;
        ASSERT_EQ(b.pieces.size(), 1u);
        EXPECT_EQ(b.pieces[0].deforms, c.deforms);
        EXPECT_EQ(b.pieces[0].rigid_bone, c.rigid);
    }
}

// A build stopped at once is joined and dropped; a cancelled one still ends
// with done set.
TEST(PieceBuild, StaleBuildIsDroppedAndJoined) {
    Level_Build_Inputs in = sphere(200, 400);
    one_batch(in);
    std::unique_ptr<Level_Build> build = pieces_start_level_build(in, 4);
    ASSERT_TRUE(build);
    pieces_stop_level_build(build);
    EXPECT_FALSE(build);
    pieces_stop_level_build(build);  // nothing to stop

    Level_Build cancelled;
    cancelled.in = in;
    cancelled.cancel.store(1);
    pieces_build_now(cancelled, 2);
    EXPECT_EQ(cancelled.done.load(), 1);
    EXPECT_TRUE(cancelled.levels.empty());

    // Without batches no build starts.
    EXPECT_FALSE(pieces_start_level_build(Level_Build_Inputs{}, 1));
    // A finished build's outputs are there once done is set.
    std::unique_ptr<Level_Build> whole = pieces_start_level_build(in, 2);
    whole->thread.join();
    EXPECT_EQ(whole->done.load(), 1);
    EXPECT_FALSE(whole->pieces.empty());
    pieces_stop_level_build(whole);
}

TEST(PieceBuild, WorkerCountRule) {
    struct Case {
        uint64_t indices;
        uint32_t processors, workers;
    };
    const Case cases[] = {
        {393215, 16, 1}, {393216, 16, 2}, {393216, 2, 1}, {3'000'000, 16, 15}, {3'000'000, 4, 3},
        {300'000'000, 64, 32}, {393216 * 2, 3, 2},
    };
    for (const Case& c : cases)
        EXPECT_EQ(pieces_worker_count(c.indices, c.processors), c.workers) << c.indices << " " << c.processors;
}

}  // namespace

namespace {

using namespace tarnwick;
using namespace tarnwick::render;

// Planes of the cube [-1, 1]^3 (inside where a x + b y + c z + d >= 0).
Piece_View unit_view(float eye_x, float level_factor) {
    Piece_View v;
    const float planes[6][4] = {{1, 0, 0, 1}, {-1, 0, 0, 1}, {0, 1, 0, 1}, {0, -1, 0, 1}, {0, 0, 1, 1}, {0, 0, -1, 1}};
    std::memcpy(v.planes, planes, sizeof planes);
    v.eye[0] = eye_x;
    v.level_factor = level_factor;
    return v;
}

TEST(PieceSelect, FrustumOverlapsBox) {
    const Piece_View v = unit_view(0, 0);
    struct Case {
        const char* name;
        Piece_Box box;
        bool inside;
    };
    const Case cases[] = {
        {"inside", {-0.5f, -0.5f, -0.5f, 0.5f, 0.5f, 0.5f}, true},
        {"straddling a plane", {0.5f, 0, 0, 2, 1, 1}, true},
        {"touching a face", {1, 0, 0, 2, 1, 1}, true},
        {"beyond +x", {1.5f, 0, 0, 2, 1, 1}, false},
        {"beyond -z", {0, 0, -3, 1, 1, -1.01f}, false},
        {"around the whole view", {-5, -5, -5, 5, 5, 5}, true},
    };
    for (const Case& c : cases) EXPECT_EQ(frustum_overlaps_box(v.planes, c.box), c.inside) << c.name;

    // The camera's planes from a view-projection: the origin is seen, a
    // point behind the eye is not.
    Mat4 identity;
    for (int i = 0; i < 16; ++i) identity.m[i] = (i % 5 == 0) ? 1.0f : 0.0f;
    const float eye[3] = {0, 0, 0};
    const Piece_View w = piece_view_of(identity, eye, 0);
    EXPECT_TRUE(frustum_overlaps_box(w.planes, {-0.1f, -0.1f, 0.2f, 0.1f, 0.1f, 0.3f}));
    EXPECT_FALSE(frustum_overlaps_box(w.planes, {-0.1f, -0.1f, -0.3f, 0.1f, 0.1f, -0.2f}));
}

// Four pieces in a batch along x with two levels each (errors 0 and 1):
// what the view chooses.
TEST(PieceSelect, ChoosesPiecesAndLevels) {
    Piece_Set set;
    for (uint32_t i = 0; i < 4; ++i) {
        Piece p;
        p.first_level = 2 * i;
        p.level_count = 2;
        set.pieces.push_back(p);
        set.levels.push_back({100 * i, 30, 0.0f});
        set.levels.push_back({100 * i + 50, 9, 1.0f});
        const float x = -0.9f + 0.5f * float(i);
        set.world_boxes.push_back({x, -0.1f, -0.1f, x + 0.2f, 0.1f, 0.1f});
    }
    struct Case {
        const char* name;
        float eye_x, level_factor;
        bool deform_last, blended, box_outside;
        bool uses_list;
        std::vector<uint32_t> list;
    };
    const Case cases[] = {
        // Everything inside at the first level: drawn whole.
        {"all inside, no levels", 0, 0, false, false, false, false, {}},
        // The last piece moved out of the view: the list, nearest first
        // (the eye at x = 0 is 0.1 from piece 2, 0.2 from 1, 0.7 from 0).
        {"one piece outside", 0, 0, false, false, true, true, {4, 2, 0}},
        // From x = -5 every piece is at least 4 away; k = 2 takes level 1.
        {"far pieces coarsen", -5, 2, false, false, false, true, {1, 3, 5, 7}},
        // k = 10: only pieces farther than 10 coarsen.
        {"near pieces keep level 0", -5, 10, false, false, false, false, {}},
        {"a deforming piece comes first", -5, 2, true, false, false, true, {6, 1, 3, 5}},
        {"a blended batch is whole", -5, 2, false, true, false, false, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Piece_Set s = set;
        if (c.deform_last) s.pieces[3].deforms = 1;
        if (c.box_outside) s.world_boxes[3] = {3, 3, 3, 4, 4, 4};
        const Piece_Batch_View batch{0, 4, c.blended};
        Piece_Selection out;
        pieces_choose_view(s, {&batch, 1}, unit_view(c.eye_x, c.level_factor), out);
        EXPECT_TRUE(out.valid);
        EXPECT_EQ(out.uses_list[0] != 0, c.uses_list);
        if (c.uses_list) {
            EXPECT_EQ(out.count[0], c.list.size());
            EXPECT_EQ(out.list, c.list);
        }
    }
}

}  // namespace

namespace {

using namespace tarnwick;
using namespace tarnwick::render;

// A shadow view of the same four pieces: pieces outside are dropped, the rest
// keep their first level and come in the order of their centres' projected
// depth (here depth falls as x grows), not by distance from an eye.
TEST(PieceSelect, ShadowViewsOrderByDepthAndKeepTheFirstLevel) {
    Piece_Set set;
    for (uint32_t i = 0; i < 4; ++i) {
        Piece p;
        p.first_level = 2 * i;
        p.level_count = 2;
        set.pieces.push_back(p);
        set.levels.push_back({100 * i, 30, 0.0f});
        set.levels.push_back({100 * i + 50, 9, 1.0f});
        const float x = -0.9f + 0.5f * float(i);
        set.world_boxes.push_back({x, -0.1f, -0.1f, x + 0.2f, 0.1f, 0.1f});
    }
    // Rows: 0 = y, 1 = z, 2 = 0.5 - 0.1 x, 3 = 1 (column-major storage).
    Mat4 m;
    for (float& v : m.m) v = 0.0f;
    m.m[4 * 1 + 0] = 1.0f;
    m.m[4 * 2 + 1] = 1.0f;
    m.m[4 * 0 + 2] = -0.1f;
    m.m[4 * 3 + 2] = 0.5f;
    m.m[4 * 3 + 3] = 1.0f;
    const Piece_View cube = unit_view(0, 0);
    struct Case {
        const char* name;
        int outside;  // the piece moved out of the view, or -1
        bool uses_list;
        std::vector<uint32_t> list;
    };
    const Case cases[] = {
        {"all inside: drawn whole", -1, false, {}},
        {"the first piece outside", 0, true, {6, 4, 2}},
        {"the last piece outside", 3, true, {4, 2, 0}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Piece_Set s = set;
        if (c.outside >= 0) s.world_boxes[size_t(c.outside)] = {3, 3, 3, 4, 4, 4};
        Piece_View v = shadow_piece_view(m, cube.planes);
        v.eye[0] = -5.0f;
        v.level_factor = 100.0f;  // ignored: shadows draw the first level
        const Piece_Batch_View batch{0, 4, false};
        Piece_Selection out;
        pieces_choose_view(s, {&batch, 1}, v, out);
        EXPECT_TRUE(out.valid);
        EXPECT_EQ(out.uses_list[0] != 0, c.uses_list);
        if (c.uses_list) { EXPECT_EQ(out.list, c.list); }
    }
}

// The pieces' world boxes follow their objects' placements (a piece past
// the placements stays where it is), and each refresh is a new revision for
// the culling pass to write.
TEST(PieceSelect, WorldBoxesFollowThePlacements) {
    Forward_Scene scene;
    for (uint32_t object : {0u, 1u, 7u}) {
        Piece p;
        p.lo[0] = 0, p.lo[1] = 0, p.lo[2] = 0;
        p.hi[0] = 2, p.hi[1] = 1, p.hi[2] = 1;
        p.object = object;
        scene.pieces.pieces.push_back(p);
    }
    std::vector<tarnwick::wire::PlacementRecord> placements(2);
    Request_View request;
    request.placements = placements;
    pieces_refresh_bounds(scene, request);
    ASSERT_EQ(scene.pieces.world_boxes.size(), 3u);
    const uint64_t first = scene.pieces.boxes_revision;
    EXPECT_EQ(scene.pieces.world_boxes[0], (Piece_Box{0, 0, 0, 2, 1, 1}));

    // Object 0 moved 5 along x, object 1 turned a quarter about z.
    placements[0].m[9] = 5.0f;
    float* m = placements[1].m;
    const float turned[12] = {0, 1, 0, -1, 0, 0, 0, 0, 1, 0, 0, 0};
    std::copy(std::begin(turned), std::end(turned), m);
    pieces_refresh_bounds(scene, request);
    EXPECT_GT(scene.pieces.boxes_revision, first);
    ASSERT_EQ(scene.pieces.world_boxes.size(), 3u);
    EXPECT_EQ(scene.pieces.world_boxes[0], (Piece_Box{5, 0, 0, 7, 1, 1}));
    EXPECT_EQ(scene.pieces.world_boxes[1], (Piece_Box{-1, 0, 0, 0, 2, 1}));
    EXPECT_EQ(scene.pieces.world_boxes[2], (Piece_Box{0, 0, 0, 2, 1, 1})) << "past the placements: the identity";
}

}  // namespace
