// Level-of-detail pieces of large meshes: each draw batch is split into
// spatially compact pieces of at most 2048 triangles (a median split of the
// triangles' centroids along the widest axis, each leaf reordered for a
// 32-entry vertex cache), every piece is classified for skinning, and each
// is simplified into a chain of coarser index lists by quadric-ordered
// half-edge collapses that keep the piece's borders, seams and sharp
// normals. The work runs on a background thread (the level build), with a
// pool of workers for large meshes; the results do not depend on how many
// workers ran.
#pragma once

#include <atomic>
#include <cstdint>
#include <memory>
#include <span>
#include <thread>
#include <vector>

namespace tarnwick::render {

inline constexpr uint32_t piece_max_triangles = 2048;
inline constexpr uint32_t piece_no_bone = 0xFFFFFFFFu;

// 64 bytes, the record the culling reads.
struct Piece {
    float lo[3] = {};
    uint32_t object = 0;  // the owning batch's placement
    float hi[3] = {};
    uint32_t batch = 0;
    uint32_t first_index = 0;  // into the level index buffer once built (level 0)
    uint32_t index_count = 0;  // level 0
    uint32_t batch_first_piece = 0;
    uint32_t deforms = 0;      // 1: cannot follow one bone rigidly
    uint32_t rigid_bone = piece_no_bone;
    uint32_t first_level = 0;
    uint32_t level_count = 0;
    uint32_t pad = 0;
};
static_assert(sizeof(Piece) == 64);
static_assert(offsetof(Piece, object) == 12);
static_assert(offsetof(Piece, batch) == 28);
static_assert(offsetof(Piece, first_level) == 52);

struct Piece_Level {
    uint32_t first_index = 0;
    uint32_t index_count = 0;
    float error = 0.0f;  // a distance in model units; 0 for level 0
};
static_assert(sizeof(Piece_Level) == 12);

struct Piece_Batch {
    uint32_t first_index = 0, index_count = 0;
    uint32_t object = 0;
    bool no_levels = false;  // its pieces keep level 0 only
    // Written by the build: the batch's piece range (0, 0 for none).
    uint32_t first_piece = 0, piece_count = 0;
};

struct Level_Build_Inputs {
    std::vector<uint32_t> indices;
    std::vector<float> positions;    // 3 a vertex
    std::vector<uint8_t> skin;       // 12 bytes a vertex: four u16 bones, four u8 weights; may be empty
    std::vector<uint8_t> attributes; // 36 bytes a vertex, the normal first; may be empty
    std::vector<Piece_Batch> batches;
};

struct Level_Build {
    std::thread thread;
    std::atomic<uint8_t> done{0};
    std::atomic<uint8_t> cancel{0};
    Level_Build_Inputs in;
    // 0: as many as the rule for large meshes gives.
    uint32_t workers = 0;
    // Outputs, valid once done is 1.
    std::vector<Piece> pieces;
    std::vector<uint32_t> level_indices;
    std::vector<Piece_Level> levels;
};

// How many workers split and simplify a mesh of `index_count` indices on a
// machine of `processors`: min(processors - 1, triangles >> 16, 32) from
// 393,216 indices and 3 processors up, else 1 (the build thread alone).
uint32_t pieces_worker_count(uint64_t index_count, uint32_t processors);

// The build's whole work on the calling thread and `workers` - 1 more (0:
// pieces_worker_count for this machine); sets done last.
void pieces_build_now(Level_Build& build, uint32_t workers = 0);

// A new build of the inputs on its own thread; null without batches.
std::unique_ptr<Level_Build> pieces_start_level_build(Level_Build_Inputs inputs, uint32_t workers = 0);

// Sets cancel, joins the thread and frees the build; nothing without one.
void pieces_stop_level_build(std::unique_ptr<Level_Build>& build);

// One piece's levels (level 0 is its own list): appended to `levels` (first
// index relative to `level_indices`) and `level_indices` (global vertex
// numbers). `valence` counts each vertex's uses in the whole mesh, `seam`
// marks vertices sharing their exact position with another; `tolerance` is
// the base distance (the mesh's diagonal x 2^-16).
struct Piece_Lod_Inputs {
    std::span<const uint32_t> indices;  // the piece's own
    std::span<const float> positions;
    std::span<const uint8_t> attributes;
    std::span<const uint32_t> valence;
    std::span<const uint8_t> seam;
    double tolerance = 0.0;
    bool no_levels = false;
};
void piece_lod_levels(const Piece_Lod_Inputs& in, std::vector<Piece_Level>& levels,
                      std::vector<uint32_t>& level_indices);

}  // namespace tarnwick::render
