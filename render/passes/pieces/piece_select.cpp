/*
 * Builds a view record from a column-major matrix, for a camera or for a shadow view, and filters
 * batches of pieces with it. The selector finds a piece's box under the piece's own index and
 * writes its answer as first and count ranges into one flat list of level record indices. A batch
 * gets a range in the list only when a piece was dropped or coarsened. The output's valid flag is
 * down from the start of a selection until the last batch is done.
 */
#include "passes/pieces/piece_select.h"

#include <algorithm>
#include <cfloat>
#include <cmath>

namespace tarnwick::render {

// A clip point is inside when -w <= x <= w, -w <= y <= w and 0 <= z <= w, so each plane is a sum
// or difference of matrix rows, and near is row 2 alone. The planes are not normalised: only the
// sign of a plane's value has meaning, not its size.
Piece_View piece_view_of(const Mat4& m, const float eye[3], float level_factor) {
    auto row = [&](int r) { return std::array<float, 4>{m.m[r], m.m[4 + r], m.m[8 + r], m.m[12 + r]}; };
    const auto r0 = row(0), r1 = row(1), r2 = row(2), r3 = row(3);
    Piece_View v;
    for (int k = 0; k < 4; ++k) {
        v.planes[0][k] = r3[k] + r0[k];
        v.planes[1][k] = r3[k] - r0[k];
        v.planes[2][k] = r3[k] + r1[k];
        v.planes[3][k] = r3[k] - r1[k];
        v.planes[4][k] = r2[k];
        v.planes[5][k] = r3[k] - r2[k];
    }
    std::copy(eye, eye + 3, v.eye);
    v.level_factor = level_factor;
    return v;
}

// The eye and level factor stay zero, since the depth_key branch of pieces_choose_view is done
// with a piece before they are read.
Piece_View shadow_piece_view(const Mat4& m, const float planes[6][4]) {
    Piece_View v;
    for (int p = 0; p < 6; ++p) std::copy(planes[p], planes[p] + 4, v.planes[p]);
    v.depth_key = true;
    for (int k = 0; k < 4; ++k) {
        v.depth_rows[0][k] = m.m[4 * k + 2];
        v.depth_rows[1][k] = m.m[4 * k + 3];
    }
    return v;
}

// Tests the one corner farthest along each plane's normal. With plane (1, 0, 0, -2), a box
// spanning x 0 to 1 gives 1 - 2 = -1 and is out; one spanning 0 to 3 gives 1 and stays. A box
// outside near a frustum edge can still pass, which costs a draw but loses nothing visible.
bool frustum_overlaps_box(const float planes[6][4], const Piece_Box& b) {
    for (int p = 0; p < 6; ++p) {
        const float* q = planes[p];
        const float x = q[0] >= 0 ? b[3] : b[0], y = q[1] >= 0 ? b[4] : b[1], z = q[2] >= 0 ? b[5] : b[2];
        if (q[0] * x + q[1] * y + q[2] * z + q[3] < 0) return false;
    }
    return true;
}

void pieces_choose_view(const Piece_Set& set, std::span<const Piece_Batch_View> batches, const Piece_View& view,
                        Piece_Selection& out) {
    out.valid = false;
    const size_t n = batches.size();
    out.uses_list.assign(n, 0);
    out.first.assign(n, 0);
    out.count.assign(n, 0);
    out.list.clear();
    std::vector<std::pair<float, uint32_t>> scratch;
    scratch.reserve(64);
    for (size_t bi = 0; bi < n; ++bi) {
        const Piece_Batch_View& b = batches[bi];
        out.first[bi] = uint32_t(out.list.size());
        // The sum is taken in 64 bits so that a large first_piece cannot wrap round and pass the
        // check.
        if (b.blended || b.piece_count == 0 || uint64_t(b.first_piece) + b.piece_count > set.pieces.size()) continue;
        scratch.clear();
        bool changed = false;
        for (uint32_t p = b.first_piece; p < b.first_piece + b.piece_count; ++p) {
            const Piece& piece = set.pieces[p];
            if (piece.level_count == 0 || uint64_t(piece.first_level) + piece.level_count > set.levels.size()) {
                // A piece without levels (a cancelled build) cannot be drawn
                // from the list: the batch stays whole.
                changed = false;
                scratch.clear();
                break;
            }
            // A piece that cannot follow one bone is always drawn, first.
            if (piece.deforms) {
                // The lowest key sorts it to the front. It does not set changed, so a batch of
                // such pieces alone is drawn whole.
                scratch.push_back({-FLT_MAX, piece.first_level});
                continue;
            }
            const Piece_Box& box = set.world_boxes[p];
            if (!frustum_overlaps_box(view.planes, box)) {
                changed = true;
                continue;
            }
            if (view.depth_key) {
                const float c[3] = {0.5f * (box[0] + box[3]), 0.5f * (box[1] + box[4]), 0.5f * (box[2] + box[5])};
                const float* z = view.depth_rows[0];
                const float* w = view.depth_rows[1];
                const float cz = z[0] * c[0] + z[1] * c[1] + z[2] * c[2] + z[3];
                const float cw = w[0] * c[0] + w[1] * c[1] + w[2] * c[2] + w[3];
                scratch.push_back({cw != 0.0f ? cz / cw : cz, piece.first_level});
                continue;
            }
            float d2 = 0.0f;
            for (int a = 0; a < 3; ++a) {
                // The gap to the box along one axis, 0 between its faces: eye 5 against a box from
                // 1 to 3 gives max(-4, 2, 0) = 2.
                const float outside = std::max({box[size_t(a)] - view.eye[a], view.eye[a] - box[size_t(a + 3)], 0.0f});
                d2 += outside * outside;
            }
            const float d = std::sqrt(d2);
            uint32_t level = piece.first_level;
            // An eye inside the box has d = 0 and keeps the first level, which also avoids the
            // division. The last passing level wins: factor 1000, d 50 and errors 0.02, 0.04, 0.1
            // give 0.4, 0.8, 2.0, so level 2.
            if (view.level_factor > 0 && d > 0)
                for (uint32_t l = 1; l < piece.level_count; ++l)
                    if (view.level_factor * set.levels[piece.first_level + l].error / d <= 1.0f)
                        level = piece.first_level + l;
            if (level != piece.first_level) changed = true;
            scratch.push_back({d, level});
        }
        if (!changed) continue;
        std::sort(scratch.begin(), scratch.end(),
                  [](const auto& a, const auto& b2) { return a.first < b2.first; });
        // Set even when scratch is empty: a batch with each piece culled has a count of 0 and
        // draws nothing, unlike one drawn whole.
        out.uses_list[bi] = 1;
        for (const auto& [key, level] : scratch) out.list.push_back(level);
        out.count[bi] = uint32_t(scratch.size());
    }
    out.valid = true;
}

}  // namespace tarnwick::render
