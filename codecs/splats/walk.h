// The walk's collision ground and the pieces it is built from: the fan-out
// of an index range over worker threads, the voxelisation of one splat, and
// the sparse brick grid of solid cells that the walker moves through.
#pragma once

#include <cstdint>
#include <vector>

#include "splats/cloud.h"
#include "tarnwick/codecs/splats/abi.h"

// The ground and the walker's state. Opaque to callers of the C interface.
struct SplatWalk {
    float cell = 0;             // cell edge
    float origin[3] = {};       // low corner of cell (0, 0, 0)
    int32_t bricks_x = 0, bricks_y = 0, bricks_z = 0;
    std::vector<uint32_t> brick_slots;  // per slot: 0 empty, else 1-based index into brick_masks
    std::vector<uint64_t> brick_masks;  // 8 words an occupied brick, one per local z layer
    std::vector<uint64_t> column_tops;  // per brick column: bit 8z + x where a top cell lies
    // Per brick column (bz x bricks_x + bx), its occupied brick rows in
    // ascending order: column_rows[column_first[c] .. column_first[c + 1]).
    std::vector<uint32_t> column_first;
    std::vector<int32_t> column_rows;
    float scale = 1;            // body scale
    float bounds_min[3] = {}, bounds_max[3] = {};
    float position[3] = {};     // the feet
    float previous[3] = {};     // the feet at the start of the last step
    float spawn[3] = {};
    float velocity[3] = {};
    uint8_t grounded = 0, crouched = 0;
    float climb = 0;
    float coyote = 0;
    float jump_buffer = 0;
    float accumulator = 0;
    float eye = 0, eye_velocity = 0;
    float floor = -1e30f;
};

namespace tarnwick::codecs {

// The four splat arrays the walk reads: 3, 4 (x y z w), 3 (linear) and 1
// floats a splat.
struct SplatArrays {
    const float* positions = nullptr;
    const float* rotations = nullptr;
    const float* scales = nullptr;
    const float* opacities = nullptr;
};

// A cubic grid: cell (x, y, z) holds the points p with
// floor((p - origin) / cell) = (x, y, z).
struct SplatGrid {
    double cell = 1;
    float origin[3] = {};
};

// Receives one covered cell and the splat's value (0..255); whether the cell
// lies inside the grid is the callback's decision.
using DepositFn = void (*)(const SplatGrid& grid, int32_t x, int32_t y, int32_t z, uint8_t value, void* user);

// Voxelises splat i: nothing for an opacity below 0.2 or a smallest scale
// above 3 cells; the centre's cell when the other two scales are at most a
// cell; otherwise the disc in the plane of its two larger axes (radii at
// most 4 cells) sampled at cell steps. The value is min(opacity x 100, 255).
// Samples that are not finite, or whose cell does not fit 32 bits, are
// dropped.
void bin_splat(const SplatArrays& splats, int64_t i, const SplatGrid& grid, DepositFn deposit, void* user);

// One part of an index range handed to a task.
struct TaskRange {
    void* data;
    int64_t begin, end;  // end exclusive
};
using TaskFn = void (*)(const TaskRange& range);

// Runs `task` over [0, len) cut into min(len, 4 x processors) contiguous
// parts on up to `processors` threads, one for each 2,048 indices (at least
// one: the caller's); returns when every part is done.
// `processors` 0 means the machine's logical processor count.
void parallel(void* data, int64_t len, TaskFn task, int64_t processors = 0);

// The task record of bin_range: the splats, the grid and the deposit.
struct BinJob {
    SplatArrays splats;
    SplatGrid grid;
    DepositFn deposit;
    void* user;
};

// bin_splat for every index of the range, in increasing order; the range's
// data is a BinJob.
void bin_range(const TaskRange& range);

// Builds the ground from `count` splats; null when their core box has no
// extent, or when `cancel` asks to stop (polled between the stages). The
// stages fan out over `processors` threads (0: the logical processors).
SplatWalk* walk_build(const SplatArrays& splats, int64_t count, CancelCheck cancel, int64_t processors = 0);

// True when cell (x, y, z) of the walk's grid is solid.
bool walk_solid(const SplatWalk& walk, int64_t x, int64_t y, int64_t z);

// The solid cells of column (x, z) from row y0 to row y1 (inclusive; rows
// outside the grid hold none).
int64_t walk_solid_cells(const SplatWalk& walk, int64_t x, int64_t z, int64_t y0, int64_t y1);

// The highest solid cell of column (x, z) at or below row `top`, looked for
// no lower than row `floor`; -1 when there is none.
int64_t walk_top_solid_cell(const SplatWalk& walk, int64_t x, int64_t z, int64_t top, int64_t floor);

}  // namespace tarnwick::codecs
