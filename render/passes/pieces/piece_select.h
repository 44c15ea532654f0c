// Which pieces of each batch a view draws, and at which level: pieces
// outside the view's six planes are dropped, and for the camera a far piece
// takes the coarsest level whose error, projected to the screen, stays
// within a pixel. A batch none of whose pieces is dropped or coarsened is
// drawn whole, as without pieces.
#pragma once

#include <array>
#include <cstdint>
#include <span>
#include <vector>

#include "gpu/resources.h"
#include "passes/pieces/piece_build.h"
#include "tarnwick/scene/matrix.h"

namespace tarnwick::render {

using Piece_Box = std::array<float, 6>;  // min x, y, z, max x, y, z

// A finished build taken over by the scene: its records, the levels' index
// list on the GPU, and each piece's world box.
struct Piece_Set {
    std::vector<Piece> pieces;
    std::vector<Piece_Level> levels;
    std::vector<Piece_Box> world_boxes;
    uint64_t boxes_revision = 0;  // rises whenever world_boxes are filled
    Gpu_Buffer level_index_buffer;
};

// What the selection needs of a batch.
struct Piece_Batch_View {
    uint32_t first_piece = 0, piece_count = 0;
    bool blended = false;  // drawn whole
};

struct Piece_Selection {
    bool valid = false;
    std::vector<uint8_t> uses_list;  // per batch: drawn from the list
    std::vector<uint32_t> first, count;
    std::vector<uint32_t> list;      // level records
};

struct Piece_View {
    float planes[6][4] = {};  // inside where a x + b y + c z + d >= 0
    float eye[3] = {};
    float level_factor = 0.0f;  // k: 0 keeps every piece at its first level
    // A shadow view: pieces keep their first level and are ordered by the
    // projected depth of their box centres (depth_rows: rows 2 and 3 of the
    // view's matrix) instead of by their distance from the eye.
    bool depth_key = false;
    float depth_rows[2][4] = {};
};

// The six planes of a view-projection (clip depth 0 to 1): left, right,
// bottom, top, near, far.
Piece_View piece_view_of(const Mat4& view_projection, const float eye[3], float level_factor);

// A shadow view of the matrix, with `planes` (the caller may have moved the
// far one).
Piece_View shadow_piece_view(const Mat4& view_projection, const float planes[6][4]);

// Whether the box is at least partly on the inner side of all six planes.
bool frustum_overlaps_box(const float planes[6][4], const Piece_Box& box);

// The selection of one view.
void pieces_choose_view(const Piece_Set& set, std::span<const Piece_Batch_View> batches, const Piece_View& view,
                        Piece_Selection& out);

}  // namespace tarnwick::render
