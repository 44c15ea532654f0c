// The splat walk: the fan-out of index ranges, the voxelisation of one
// splat, the ground built from small generated clouds, and the walker on it.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <cmath>
#include <map>
#include <memory>
#include <vector>

#include "splats/walk.h"
#include "splats_sog_writer.h"
#include "tarnwick/codecs/splats/abi.h"

using namespace tarnwick::codecs;

namespace {

struct TestCloud {
    std::vector<float> positions, rotations, scales, opacities;
    void add(float x, float y, float z, float sx, float sy, float sz, float opacity = 1) {
        positions.insert(positions.end(), {x, y, z});
        rotations.insert(rotations.end(), {0, 0, 0, 1});
        scales.insert(scales.end(), {sx, sy, sz});
        opacities.push_back(opacity);
    }
    int64_t count() const { return int64_t(opacities.size()); }
    SplatArrays arrays() const { return {positions.data(), rotations.data(), scales.data(), opacities.data()}; }
};

// A flat floor of opaque splats at height y over [-half, half] in x and z,
// one every 0.1 units.
void add_floor(TestCloud& c, float half, float y = 0) {
    const int n = int(std::lround(2 * half / 0.1f));
    for (int i = 0; i <= n; ++i)
        for (int k = 0; k <= n; ++k) c.add(-half + 0.1f * float(i), y, -half + 0.1f * float(k), 0.1f, 0.005f, 0.1f);
}

// A wall across x at z = at, from the floor up to `height`.
void add_wall(TestCloud& c, float half, float at, float height) {
    for (float x = -half; x <= half; x += 0.1f)
        for (float y = 0.05f; y <= height; y += 0.1f) c.add(x, y, at, 0.1f, 0.1f, 0.005f);
}

struct WalkDeleter {
    void operator()(SplatWalk* w) const { ts_walk_free(w); }
};
using Walk = std::unique_ptr<SplatWalk, WalkDeleter>;

Walk build(const TestCloud& c) {
    return Walk(ts_walk_build_splats(c.positions.data(), c.rotations.data(), c.scales.data(), c.opacities.data(),
                                     c.count()));
}

WalkState state_of(const SplatWalk* w) {
    WalkState s;
    ts_walk_state(w, &s);
    return s;
}

// Ticks at 60 frames a second for `seconds`.
void run(SplatWalk* w, const WalkInput& in, float seconds, float* eye = nullptr) {
    float e[3];
    for (int i = 0; i < int(seconds * 60); ++i) ts_walk_tick(w, 1.f / 60, &in, eye ? eye : e);
}

WalkInput forward_along_z(float amount, int sprint = 0) {
    WalkInput in{};
    in.right_x = 1, in.right_z = 0, in.forward_x = 0, in.forward_z = 1;
    in.forward = amount;
    in.sprint = sprint;
    return in;
}

// Where the feet rest on the floor of add_floor at y = 0 with a capture at
// least 2.5 across: the top of the floor's cell row (origin -3.5, cells
// 0.112), less the body's 0.05-cell foot clearance.
constexpr float floor_top = -3.5f + 32 * 0.112f - 0.05f * 0.112f;

}  // namespace

TEST(SplatWalk, ParallelCutsTheRangeIntoParts) {
    struct Case {
        int64_t len, processors;
        std::vector<std::pair<int64_t, int64_t>> first;  // the first parts
        size_t parts;
    };
    const std::vector<Case> cases = {
        {3, 8, {{0, 1}, {1, 2}, {2, 3}}, 3},
        {100, 8, {{0, 3}, {3, 6}, {6, 9}, {9, 12}, {12, 15}, {15, 18}, {18, 21}, {21, 25}}, 32},
        {5, 1, {{0, 1}, {1, 2}, {2, 3}, {3, 5}}, 4},
        {0, 4, {}, 0},
    };
    for (const Case& c : cases) {
        std::vector<std::atomic<int64_t>> ends(size_t(c.len + 1));
        for (auto& e : ends) e = -1;
        std::atomic<int> parts{0};
        struct Data {
            std::vector<std::atomic<int64_t>>* ends;
            std::atomic<int>* parts;
        } data{&ends, &parts};
        parallel(
            &data, c.len,
            [](const TaskRange& r) {
                auto& d = *static_cast<Data*>(r.data);
                (*d.ends)[size_t(r.begin)] = r.end;
                ++*d.parts;
            },
            c.processors);
        // Parts of one index each when there are fewer indices than 4 x P.
        const size_t expected_parts = size_t(std::min<int64_t>(c.len, 4 * c.processors));
        EXPECT_EQ(size_t(parts), expected_parts) << c.len;
        for (const auto& [begin, end] : c.first) EXPECT_EQ(ends[size_t(begin)].load(), end) << c.len << " " << begin;
        // The parts cover the range without a gap.
        int64_t at = 0;
        while (at < c.len && ends[size_t(at)] > at) at = ends[size_t(at)];
        EXPECT_EQ(at, c.len);
    }
}

TEST(SplatWalk, BinsOneSplat) {
    struct Case {
        const char* what;
        float scale[3];
        float opacity;
        size_t cells;   // distinct cells deposited
        int value;      // the value each receives
    };
    // Cells of 0.125 from the origin; the splat sits at the centre of cell
    // (5, 5, 5), flat in its x-y plane.
    const std::vector<Case> cases = {
        {"a point-sized splat marks its centre", {0.1f, 0.1f, 0.01f}, 1.f, 1, 100},
        {"opacity above 2.55 saturates", {0.1f, 0.1f, 0.01f}, 3.f, 1, 255},
        {"opacity below 0.2 leaves no mark", {0.1f, 0.1f, 0.01f}, 0.19f, 0, 0},
        {"a blob leaves no mark", {0.4f, 0.4f, 0.4f}, 1.f, 0, 0},
        {"a disc of radius two cells covers 13", {0.25f, 0.25f, 0.01f}, 0.5f, 13, 50},
        {"the disc is clamped at four cells", {9.f, 9.f, 0.01f}, 1.f, 49, 100},
        {"a NaN scale leaves no mark", {NAN, 0.25f, 0.01f}, 1.f, 0, 0},
        {"a huge negative scale spans no cell", {-3e9f, 0.25f, -2.4e9f}, 1.f, 5, 100},
    };
    for (const Case& c : cases) {
        const float position[3] = {0.6875f, 0.6875f, 0.6875f}, rotation[4] = {0, 0, 0, 1};
        const SplatArrays s{position, rotation, c.scale, &c.opacity};
        SplatGrid grid;
        grid.cell = 0.125;
        std::map<std::array<int32_t, 3>, std::vector<int>> seen;
        bin_splat(s, 0, grid,
                  [](const SplatGrid&, int32_t x, int32_t y, int32_t z, uint8_t v, void* user) {
                      (*static_cast<std::map<std::array<int32_t, 3>, std::vector<int>>*>(user))[{x, y, z}].push_back(v);
                  },
                  &seen);
        EXPECT_EQ(seen.size(), c.cells) << c.what;
        for (const auto& [cell, values] : seen) {
            EXPECT_EQ(cell[2], 5) << c.what;
            for (int v : values) EXPECT_EQ(v, c.value) << c.what;
        }
    }
}

TEST(SplatWalk, BuildsTheGroundOfSmallClouds) {
    struct Case {
        const char* what;
        TestCloud cloud;
        bool built;
        float cell;
    };
    std::vector<Case> cases;
    {
        TestCloud c;
        add_floor(c, 5);
        cases.push_back({"a floor 10 across: body scale 1", c, true, 0.112f});
    }
    {
        TestCloud c;
        add_floor(c, 0.5f);
        cases.push_back({"a capture 1 across: body scale 1 / 3.5", c, true, 0.112f / 3.5f});
    }
    {
        TestCloud c;
        for (int i = 0; i <= 1000; ++i) c.add(0.4f * float(i), 0.4f * float(i), 0.4f * float(i), 0.1f, 0.1f, 0.1f);
        cases.push_back({"a capture 392 across coarsens the cell twice", c, true, 0.448f});
    }
    {
        TestCloud c;
        for (int i = 0; i < 10; ++i) c.add(1, 2, 3, 0.1f, 0.1f, 0.1f);
        cases.push_back({"splats all in one point have no extent", c, false, 0});
    }
    {
        TestCloud c;
        for (int i = 0; i < 10; ++i) c.add(NAN, float(i), INFINITY, 0.1f, 0.1f, 0.1f);
        cases.push_back({"splats that are not finite have no core box", c, false, 0});
    }
    {
        TestCloud c;
        c.add(-3e38f, 0, 0, 1, 1, 1);
        for (int i = 0; i < 200; ++i) c.add(3e38f, 0, 0, 1, 1, 1);
        c.add(-3e38f, 0, 0, 1, 1, 1);
        for (int i = 0; i < 200; ++i) c.add(-3e38f, 0, 0, 1, 1, 1);
        cases.push_back({"an extent past the float range gives no grid", c, false, 0});
    }
    cases.push_back({"no splats", TestCloud{}, false, 0});
    for (const Case& c : cases) {
        const Walk w = build(c.cloud);
        EXPECT_EQ(w != nullptr, c.built) << c.what;
        if (!w) continue;
        EXPECT_FLOAT_EQ(state_of(w.get()).cell, c.cell) << c.what;
    }
}

TEST(SplatWalk, SolidityFromWeightsPruningAndFilling) {
    // Splats of a given opacity fill a 5 x 5 x 1 slab of cells (cell 0.112 at
    // a capture of 10 units), and one more cell column holds the case under
    // test. The slab's cells each see at least 3 slab neighbours.
    const float cell = 0.112f;
    auto centre = [&](int i) { return -3.5f + (float(i) + 0.5f) * cell; };  // origin is -3.5 on every axis
    auto slab = [&](TestCloud& c, int x0, int y, int z0, float opacity) {
        for (int x = x0; x < x0 + 5; ++x)
            for (int z = z0; z < z0 + 5; ++z) c.add(centre(x), centre(y), centre(z), 0.01f, 0.01f, 0.01f, opacity);
    };
    auto with_extent = [&](TestCloud& c) {
        // Two far corners give the capture its 10-unit core box.
        for (int i = 0; i < 3; ++i) c.add(0, 0, 0, 9, 9, 9, 0.1f), c.add(10, 10, 10, 9, 9, 9, 0.1f);
    };
    struct Case {
        const char* what;
        float opacity;
        int layers;  // each splat added this many times
        bool solid;
    };
    const std::vector<Case> cases = {
        {"opacity 0.95 alone is solid", 0.95f, 1, true},
        {"opacity 0.5 alone is not", 0.5f, 1, false},
        {"two of opacity 0.5 on one cell are", 0.5f, 2, true},
        {"opacity 0.19 adds nothing", 0.19f, 5, false},
    };
    for (const Case& k : cases) {
        TestCloud c;
        with_extent(c);
        for (int l = 0; l < k.layers; ++l) slab(c, 40, 40, 40, k.opacity);
        const Walk w = build(c);
        ASSERT_NE(w, nullptr) << k.what;
        ASSERT_FLOAT_EQ(w->cell, cell);
        EXPECT_EQ(walk_solid(*w, 42, 40, 42), k.solid) << k.what;
    }

    // A lone pair of cells is pruned; a cell walled in by 15 or more solid
    // neighbours is filled.
    TestCloud c;
    with_extent(c);
    c.add(centre(34), centre(34), centre(34), 0.01f, 0.01f, 0.01f);
    c.add(centre(35), centre(34), centre(34), 0.01f, 0.01f, 0.01f);
    for (int y : {41, 43}) slab(c, 38, y, 38, 1);  // two slabs with an empty layer between
    const Walk w = build(c);
    ASSERT_NE(w, nullptr);
    EXPECT_FALSE(walk_solid(*w, 34, 34, 34));
    EXPECT_FALSE(walk_solid(*w, 35, 34, 34));
    EXPECT_TRUE(walk_solid(*w, 40, 41, 40));
    EXPECT_TRUE(walk_solid(*w, 40, 42, 40));   // 18 solid neighbours: filled
    EXPECT_FALSE(walk_solid(*w, 38, 42, 38));  // a corner between the slabs has 8
}

TEST(SplatWalk, WorkerFanOutGivesTheSameGround) {
    TestCloud c;
    add_floor(c, 3);
    add_wall(c, 3, 1.5f, 1.2f);
    for (int i = 0; i < 2000; ++i) {
        // Tilted discs of assorted sizes and opacities.
        const float t = float(i) * 0.618034f;
        c.add(std::fmod(t * 7.f, 6.f) - 3, std::fmod(t * 3.f, 2.f), std::fmod(t * 5.f, 6.f) - 3, 0.05f + std::fmod(t, 0.3f),
              0.01f, 0.05f + std::fmod(t * 2, 0.3f), 0.3f + std::fmod(t, 0.7f));
        // Turned about x by t.
        c.rotations[c.rotations.size() - 4] = std::sin(t / 2);
        c.rotations[c.rotations.size() - 1] = std::cos(t / 2);
    }
    const Walk one(walk_build(c.arrays(), c.count(), {}, 1));
    ASSERT_NE(one, nullptr);
    for (int64_t processors : {2, 7, 0}) {
        const Walk many(walk_build(c.arrays(), c.count(), {}, processors));
        ASSERT_NE(many, nullptr);
        EXPECT_EQ(many->brick_slots, one->brick_slots) << processors;
        EXPECT_EQ(many->brick_masks, one->brick_masks) << processors;
        EXPECT_EQ(many->column_tops, one->column_tops) << processors;
    }
    EXPECT_GT(one->brick_masks.size(), 0u);
}

TEST(SplatWalk, BuildPollsTheCancel) {
    TestCloud c;
    add_floor(c, 3);
    struct Count {
        int calls = 0, stop_at;
    };
    for (int stop_at : {1, 2, 3, 4, 5}) {
        Count count{0, stop_at};
        const CancelCheck cancel{[](void* u) {
                                     auto& k = *static_cast<Count*>(u);
                                     return int32_t(++k.calls >= k.stop_at);
                                 },
                                 &count};
        EXPECT_EQ(Walk(walk_build(c.arrays(), c.count(), cancel)), nullptr) << stop_at;
    }
}

TEST(SplatWalk, StandsWalksAndJumpsOnAFloor) {
    TestCloud c;
    add_floor(c, 5);
    const Walk w = build(c);
    ASSERT_NE(w, nullptr);
    const float start_eye[3] = {0, 2, 0};
    ts_walk_start(w.get(), start_eye);
    WalkState s = state_of(w.get());
    EXPECT_NEAR(s.position[1], floor_top, 1e-3f);
    EXPECT_EQ(s.grounded, 1.f);

    // At rest the walker settles and the tick reports nothing to redraw.
    const WalkInput still = forward_along_z(0);
    float eye[3];
    run(w.get(), still, 1, eye);
    EXPECT_EQ(ts_walk_tick(w.get(), 1.f / 60, &still, eye), 0);
    EXPECT_NEAR(eye[1], floor_top + 1.62f, 1e-3f);

    // Walking forward for a second at 2.5 units a second (after the ramp).
    run(w.get(), forward_along_z(1), 1);
    s = state_of(w.get());
    EXPECT_GT(s.position[2], 1.5f);
    EXPECT_LT(s.position[2], 2.5f);
    EXPECT_NEAR(s.position[1], floor_top, 1e-3f);
    EXPECT_NEAR(s.velocity[2], 2.5f, 0.05f);
    const float walked = s.position[2];
    run(w.get(), forward_along_z(-1, 1), 0.5f);  // sprinting back passes the start sooner
    EXPECT_LT(state_of(w.get()).position[2], walked - 1.f);

    // A jump rises about 0.5 and lands again.
    ts_walk_start(w.get(), start_eye);
    ts_walk_jump(w.get());
    float top = -1;
    for (int i = 0; i < 120; ++i) {
        ts_walk_tick(w.get(), 1.f / 120, &still, eye);
        top = std::max(top, state_of(w.get()).position[1]);
    }
    EXPECT_NEAR(top - floor_top, 0.5f, 0.03f);
    s = state_of(w.get());
    EXPECT_NEAR(s.position[1], floor_top, 1e-3f);
    EXPECT_EQ(s.grounded, 1.f);

    // A frame time of 0 runs no step but still gives the eye.
    const float before = state_of(w.get()).position[2];
    const WalkInput ahead = forward_along_z(1);
    ts_walk_tick(w.get(), 0, &ahead, eye);
    EXPECT_EQ(state_of(w.get()).position[2], before);
    EXPECT_FLOAT_EQ(eye[2], before);
}

TEST(SplatWalk, WallsLedgesAndEdges) {
    // Walking towards +z from the origin of a 10 x 10 floor.
    struct Case {
        const char* what;
        int ledge_rows;      // a block of cell rows on the floor from z = 1.05 on (0 for none)
        float wall;          // a wall at z = 2 up to this height (0 for none)
        float seconds;
        bool stops;          // short of the obstacle by a body radius
        float min_z, max_z;  // else where the feet end
        float rise;          // their height above where they started
    };
    const float cell = 0.112f;
    const std::vector<Case> cases = {
        // Filling makes a fillet one row high along the foot of a wall or
        // ledge (15 solid neighbours), which the walker steps onto.
        {"a wall stops the walker a body radius short", 0, 2.5f, 2, true, 0, 0, cell},
        {"a step of three rows is climbed", 3, 0, 2, false, 3.f, 5.f, 3 * cell},
        {"a ledge of seven rows is not", 7, 0, 2, true, 0, 0, cell},
        // Past the edge the void guard holds the walker within half a cell
        // of the floor's height until fewer than 7% of the columns around
        // have a top surface.
        {"the covered ground's edge holds", 0, 0, 4, false, 5.8f, 7.2f, -0.5f * cell},
    };
    for (const Case& k : cases) {
        TestCloud c;
        add_floor(c, 5);
        if (k.wall > 0) add_wall(c, 5, 2, k.wall);
        for (int row = 32; row < 32 + k.ledge_rows; ++row)
            for (float x = -5; x <= 5; x += 0.1f)
                for (float z = 1.05f; z <= 5; z += 0.1f) c.add(x, -3.5f + (float(row) + 0.5f) * cell, z, 0.1f, 0.1f, 0.1f);
        const Walk w = build(c);
        ASSERT_NE(w, nullptr) << k.what;
        const float start_eye[3] = {0, 2, 0};
        ts_walk_start(w.get(), start_eye);
        const float ground = state_of(w.get()).position[1];
        EXPECT_NEAR(ground, floor_top, 1e-3f) << k.what;
        run(w.get(), forward_along_z(1), k.seconds);
        float min_z = k.min_z, max_z = k.max_z;
        if (k.stops) {
            // The near face of the obstacle's first cell.
            const float z = k.wall > 0 ? 2.f : 1.05f;
            const float face = w->origin[2] + std::floor((z - w->origin[2]) / w->cell) * w->cell;
            max_z = face - 0.28f, min_z = max_z - 0.1f;
        }
        const WalkState s = state_of(w.get());
        EXPECT_GE(s.position[2], min_z) << k.what;
        EXPECT_LE(s.position[2], max_z + 1e-3f) << k.what;
        EXPECT_NEAR(s.position[1] - ground, k.rise, 0.01f) << k.what;
    }
}

TEST(SplatWalk, TheGroundSearchStopsAtTheFirstSurfaceUnderTheBody) {
    // A plate three cell rows thick over part of the floor, its solid cells
    // in bricks that also hold empty cells above and beside the body: the
    // descent may pass free cells in one move, but never a solid cell under
    // any part of the body. Started near the plate (the first rings) and far
    // above it (the column settle).
    struct Case {
        const char* what;
        float plate_from;  // the plate covers x from here to 2 (z -2..2)
        float eye_y;
        bool on_plate;
    };
    const std::vector<Case> cases = {
        {"under the whole body, started near", -2, 4, true},
        {"under the whole body, started far above", -2, 12, true},
        {"under the body's edge, started near", 0.15f, 4, true},
        {"under the body's edge, started far above", 0.15f, 12, true},
        {"beside the body, started near", 0.9f, 4, false},
        {"beside the body, started far above", 0.9f, 12, false},
    };
    const float cell = 0.112f;
    for (const Case& k : cases) {
        TestCloud c;
        add_floor(c, 5);
        for (int row = 40; row < 43; ++row)
            for (float x = k.plate_from; x <= 2; x += 0.1f)
                for (float z = -2; z <= 2; z += 0.1f) c.add(x, -3.5f + (float(row) + 0.5f) * cell, z, 0.1f, 0.1f, 0.1f);
        const Walk w = build(c);
        ASSERT_NE(w, nullptr) << k.what;
        const float eye[3] = {0, k.eye_y, 0};
        ts_walk_start(w.get(), eye);
        const float plate_top = w->origin[1] + 43 * w->cell;
        EXPECT_NEAR(state_of(w.get()).position[1], k.on_plate ? plate_top : floor_top, 0.5f * cell) << k.what;
    }
}

TEST(SplatWalk, FallsBackToTheSpawnOutsideTheGround) {
    TestCloud c;
    add_floor(c, 5);
    const Walk w = build(c);
    ASSERT_NE(w, nullptr);
    // Far beside the floor no ground is found: the feet hang at eye height
    // below the eye and fall.
    const float eye[3] = {30, 5, 30};
    ts_walk_start(w.get(), eye);
    const WalkState placed = state_of(w.get());
    EXPECT_FLOAT_EQ(placed.position[1], 5 - 1.62f);
    float lowest = placed.position[1];
    bool returned = false;
    const WalkInput still = forward_along_z(0);
    float out[3];
    for (int i = 0; i < 240; ++i) {
        const float y = state_of(w.get()).position[1];
        ts_walk_tick(w.get(), 1.f / 60, &still, out);
        const float now = state_of(w.get()).position[1];
        lowest = std::min(lowest, now);
        if (now > y + 1) returned = true;
    }
    EXPECT_TRUE(returned);
    EXPECT_GT(lowest, -10.5f - 1.f);
}

TEST(SplatWalk, FindsTheFloorOfATallCapture) {
    // A floor under a mast 10,000 units tall: the start from high above
    // descends through the empty bricks to the floor.
    TestCloud c;
    add_floor(c, 5);
    for (int i = 0; i < 500; ++i) c.add(4.9f, 20.f * float(i), 4.9f, 0.1f, 0.1f, 0.1f);
    const Walk w = build(c);
    ASSERT_NE(w, nullptr);
    EXPECT_FLOAT_EQ(w->cell, 0.112f);
    const float eye[3] = {0, 12000, 0};
    ts_walk_start(w.get(), eye);
    EXPECT_NEAR(state_of(w.get()).position[1], floor_top, 1e-3f);

    // One splat far below the rest makes a grid of enormous cells; the
    // start gives up where half a cell is below the float's resolution.
    TestCloud far;
    add_floor(far, 1.4f);
    far.add(0, -4e37f, 0, 0.1f, 0.1f, 0.1f);
    const Walk coarse = build(far);
    ASSERT_NE(coarse, nullptr);
    const float near[3] = {0, 1.62f, 0};
    ts_walk_start(coarse.get(), near);
    WalkInput still{};
    float out[3];
    ts_walk_tick(coarse.get(), 0.1f, &still, out);
    EXPECT_TRUE(std::isfinite(state_of(coarse.get()).position[1]));
}

TEST(SplatWalk, BuildsFromArchives) {
    using namespace splat_writer;
    const Bytes sog = zip(sog_files(""));
    EXPECT_EQ(ts_walk_build_sog(sog.data() + 1, int64_t(sog.size() - 1), nullptr, nullptr), nullptr);
    const Bytes floor = zip(floor_sog_files(40, 4));
    const Walk w(ts_walk_build_sog(floor.data(), int64_t(floor.size()), nullptr, nullptr));
    ASSERT_NE(w, nullptr);
    EXPECT_GT(state_of(w.get()).bricks, 0.f);
    // A cancel after the decode frees the cloud and gives nothing.
    EXPECT_EQ(ts_walk_build_sog(floor.data(), int64_t(floor.size()), [](void*) { return int32_t(1); }, nullptr),
              nullptr);
    EXPECT_EQ(ts_walk_build_ssog(floor.data(), int64_t(floor.size()), nullptr, nullptr), nullptr);
    ts_walk_free(nullptr);
}
