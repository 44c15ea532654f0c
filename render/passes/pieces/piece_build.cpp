/*
 * Cuts each batch's triangles into small spatial pieces, orders each piece for the vertex cache,
 * notes how its skin binds it and makes its detail levels. Threads share the two heavy stages,
 * first over batches and then over pieces, and each job writes only its own slot. One thread joins
 * the slots in index order after each stage, so the order of the results does not depend on thread
 * timing. A build runs on its own thread from start to stop, or on the caller's when it is run
 * directly.
 */
#include "passes/pieces/piece_build.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstring>
#include <unordered_map>

namespace tarnwick::render {

namespace {

// A batch's working list entry: a leaf of the split.
struct Piece_Range {
    // Counted within the batch's reordered triangles, not in the source index list.
    uint32_t first_triangle = 0, triangle_count = 0;
    float lo[3] = {}, hi[3] = {};
};

// Both lists stay empty for a rejected or cancelled batch. Otherwise the ranges cover the indices
// end to end, in order.
struct Batch_Result {
    std::vector<uint32_t> indices;  // the batch's triangles in piece order
    std::vector<Piece_Range> ranges;
};

// Runs job(i) for i in [0, count) on `workers` threads (the caller's one of
// them), handing out the items through an atomic counter; stops taking
// items once `cancel` is set.
template <typename Job>
void run_shared(uint32_t count, uint32_t workers, const std::atomic<uint8_t>& cancel, Job job) {
    // Each fetch_add hands out a different number, so no item runs twice. All threads call the
    // same job object at once, so a job may write only to what belongs to its own item. An item
    // already taken is finished even after a cancel.
    std::atomic<uint32_t> next{0};
    auto worker = [&] {
        for (;;) {
            if (cancel.load(std::memory_order_relaxed)) return;
            const uint32_t i = next.fetch_add(1);
            if (i >= count) return;
            job(i);
        }
    };
    std::vector<std::thread> pool;
    // Starts at 1 because the caller is the first worker; with one worker no thread is made.
    for (uint32_t w = 1; w < workers; ++w) pool.emplace_back(worker);
    worker();
    for (std::thread& t : pool) t.join();
}

// Forsyth's linear-speed vertex cache order of one leaf's triangles (local
// triangle numbers into `tri`, three global indices each), into `out`.
void cache_order(std::span<const uint32_t> tri, std::vector<uint32_t>& out) {
    // Greedy: emit a triangle, move its corners to the front of a simulated 32-entry cache,
    // rescore the vertices affected, then take the best-scoring triangle that touches the cache.
    // The triangles are appended to what is already in the output, each once and with its corner
    // order kept.
    const uint32_t n = uint32_t(tri.size() / 3);
    std::unordered_map<uint32_t, uint32_t> local;
    local.reserve(tri.size());
    std::vector<uint32_t> corner(tri.size());
    for (size_t k = 0; k < tri.size(); ++k) {
        // Vertices are numbered from 0 as they first appear, so the arrays below are sized by the
        // leaf and not by the mesh. Corners 70, 90, 70 become 0, 1, 0.
        auto [it, added] = local.emplace(tri[k], uint32_t(local.size()));
        corner[k] = it->second;
    }
    const uint32_t v_count = uint32_t(local.size());
    // Prefix sums give each vertex its run in the shared triangle list: counts 2, 1, 3 give starts
    // 0, 2, 3, 6. The counts then fall as triangles are emitted, while the starts stay fixed.
    std::vector<uint32_t> remaining(v_count, 0), start(v_count + 1, 0);
    for (uint32_t c : corner) ++remaining[c];
    for (uint32_t v = 0; v < v_count; ++v) start[v + 1] = start[v] + remaining[v];
    std::vector<uint32_t> fill(start.begin(), start.end() - 1), lists(corner.size());
    for (uint32_t t = 0; t < n; ++t)
        for (int k = 0; k < 3; ++k) lists[fill[corner[3 * t + k]]++] = t;
    std::vector<int32_t> cache_position(v_count, -1);
    std::vector<float> vertex_score(v_count), triangle_score(n, 0.0f);
    std::vector<uint8_t> emitted(n, 0);
    auto score = [&](uint32_t v) -> float {
        if (remaining[v] == 0) return -1.0f;
        const int32_t p = cache_position[v];
        float s = 0.0f;
        // The three newest entries score the same, below the 1.0 of position 3, which falls to
        // nearly 0 at position 31. The term for triangles left favours nearly finished vertices:
        // 2.0 with one left, 1.0 with four. A vertex at position 0 with four left scores 0.75 +
        // 1.0 = 1.75.
        if (p >= 0 && p < 3) s = 0.75f;
        else if (p >= 3 && p < 32) s = std::pow(1.0f - float(p - 3) / 29.0f, 1.5f);
        return s + 2.0f / std::sqrt(float(remaining[v]));
    };
    for (uint32_t v = 0; v < v_count; ++v) vertex_score[v] = score(v);
    std::vector<uint32_t> cache, next_cache;
    uint32_t scan = 0;
    uint32_t current = 0;
    for (uint32_t done = 0; done < n; ++done) {
        const uint32_t t = current;
        emitted[t] = 1;
        for (int k = 0; k < 3; ++k) {
            out.push_back(tri[3 * t + k]);
            --remaining[corner[3 * t + k]];
        }
        next_cache.clear();
        for (int k = 0; k < 3; ++k) next_cache.push_back(corner[3 * t + k]);
        for (uint32_t v : cache)
            if (v != next_cache[0] && v != next_cache[1] && v != next_cache[2] && next_cache.size() < 35)
                next_cache.push_back(v);
        // Old positions are cleared before new ones are set; the other way round would wipe the
        // vertices that stay. Up to 35 entries exist here, the 32 old ones and 3 new, and those
        // from position 32 on are marked as out.
        for (uint32_t v : cache) cache_position[v] = -1;
        for (size_t p = 0; p < next_cache.size(); ++p) cache_position[next_cache[p]] = p < 32 ? int32_t(p) : -1;
        if (next_cache.size() > 32) next_cache.resize(32);
        // After the swap next_cache holds the previous cache, which is where the rescoring below
        // finds the vertices just pushed out.
        cache.swap(next_cache);
        float best = -1e30f;
        int64_t best_triangle = -1;
        for (uint32_t v : cache) vertex_score[v] = score(v);
        // Vertices that just left the cache lost their cache part.
        for (uint32_t v : next_cache)
            if (cache_position[v] < 0) vertex_score[v] = score(v);
        for (uint32_t v : cache)
            for (uint32_t j = start[v]; j < start[v + 1]; ++j) {
                const uint32_t u = lists[j];
                if (emitted[u]) continue;
                const float s = vertex_score[corner[3 * u]] + vertex_score[corner[3 * u + 1]] +
                                vertex_score[corner[3 * u + 2]];
                triangle_score[u] = s;
                if (s > best) {
                    best = s;
                    best_triangle = u;
                }
            }
        // No triangle left touches the cache, so the next one in leaf order is taken. The scan
        // never moves back, which keeps its total cost linear in the leaf. After the last triangle
        // it reaches the end and stops the loop.
        if (best_triangle < 0) {
            while (scan < n && emitted[scan]) ++scan;
            if (scan >= n) break;
            best_triangle = scan;
        }
        current = uint32_t(best_triangle);
    }
}

// The box must start inverted, lo at infinity and hi at minus infinity. A NaN coordinate fails
// both comparisons and leaves the box as it was.
void grow(float lo[3], float hi[3], const float* p) {
    for (int k = 0; k < 3; ++k) {
        lo[k] = std::min(lo[k], p[k]);
        hi[k] = std::max(hi[k], p[k]);
    }
}

// Splits one batch into leaves of at most 2048 triangles. A batch that
// names a vertex outside the position list gets no pieces and is drawn
// whole.
void split_batch(const Level_Build_Inputs& in, const Piece_Batch& batch, Batch_Result& out) {
    const uint64_t vertex_count = in.positions.size() / 3;
    // Summed in 64 bits so that a large first index cannot wrap past the range check.
    const uint64_t end = uint64_t(batch.first_index) + batch.index_count;
    if (batch.index_count < 3 || end > in.indices.size()) return;
    const std::span<const uint32_t> idx(in.indices.data() + batch.first_index, batch.index_count);
    for (uint32_t i : idx)
        if (i >= vertex_count) return;
    // One or two indices left over at the end make no triangle: 8 indices give 2. They still take
    // part in the vertex check above.
    const uint32_t triangles = batch.index_count / 3;
    const float* pos = in.positions.data();
    std::vector<std::array<float, 3>> centroid(triangles);
    for (uint32_t t = 0; t < triangles; ++t)
        for (int k = 0; k < 3; ++k)
            centroid[t][k] = (pos[3ull * idx[3 * t] + k] + pos[3ull * idx[3 * t + 1] + k] +
                              pos[3ull * idx[3 * t + 2] + k]) /
                             3.0f;
    std::vector<uint32_t> order(triangles);
    for (uint32_t t = 0; t < triangles; ++t) order[t] = t;
    std::vector<std::pair<uint32_t, uint32_t>> stack{{0, triangles}}, leaves;
    while (!stack.empty()) {
        const auto [first, last] = stack.back();
        stack.pop_back();
        if (last - first <= piece_max_triangles) {
            leaves.push_back({first, last});
            continue;
        }
        float lo[3] = {INFINITY, INFINITY, INFINITY}, hi[3] = {-INFINITY, -INFINITY, -INFINITY};
        for (uint32_t i = first; i < last; ++i) grow(lo, hi, centroid[order[i]].data());
        int axis = 0;
        for (int k = 1; k < 3; ++k)
            if (hi[k] - lo[k] > hi[axis] - lo[axis]) axis = k;
        // Halving by count leaves neither side empty even when all centroids coincide, so the
        // splitting ends. With a limit of 2048, 5000 triangles become two halves of 2500, then
        // four leaves of 1250.
        const uint32_t mid = (first + last) / 2;
        std::nth_element(order.begin() + first, order.begin() + mid, order.begin() + last,
                         [&](uint32_t a, uint32_t b) {
                             // Equal centroids fall back to the triangle number, so which
                             // triangles land on each side is settled even for stacked geometry.
                             return centroid[a][axis] < centroid[b][axis] ||
                                    (centroid[a][axis] == centroid[b][axis] && a < b);
                         });
        // The upper half is pushed first so that the lower one is popped first and the leaves come
        // out in ascending order.
        stack.push_back({mid, last});
        stack.push_back({first, mid});
    }
    std::vector<uint32_t> leaf;
    uint32_t placed = 0;
    for (const auto& [first, last] : leaves) {
        leaf.clear();
        for (uint32_t i = first; i < last; ++i)
            for (int k = 0; k < 3; ++k) leaf.push_back(idx[3 * order[i] + k]);
        const size_t before = out.indices.size();
        if (last - first >= 3) cache_order(leaf, out.indices);
        else out.indices.insert(out.indices.end(), leaf.begin(), leaf.end());
        Piece_Range r;
        r.first_triangle = placed;
        r.triangle_count = last - first;
        for (int k = 0; k < 3; ++k) r.lo[k] = INFINITY, r.hi[k] = -INFINITY;
        // Taken from the corners, since the centroids used for splitting do not bound the
        // triangles.
        for (size_t j = before; j < out.indices.size(); ++j) grow(r.lo, r.hi, pos + 3ull * out.indices[j]);
        out.ranges.push_back(r);
        placed += last - first;
    }
}

// A piece is rigid exactly when all its vertices are fully bound to one bone.
void classify_skin(const Level_Build_Inputs& in, std::span<const uint32_t> idx, Piece& p) {
    // Each vertex has 12 skin bytes: the code reads a bone from the first two and weights from
    // bytes 8 to 11. If every vertex has bone 4 at weight 255, the piece is rigid on 4; one vertex
    // on bone 5 makes it deform. A piece with no weights at all has no bone and does not deform.
    p.deforms = 0;
    p.rigid_bone = piece_no_bone;
    const uint64_t skinned = in.skin.size() / 12;
    bool bound = false, free = false;
    for (uint32_t v : idx) {
        // A vertex past the end of the skin data counts as unweighted.
        const uint8_t* s = v < skinned ? in.skin.data() + 12ull * v : nullptr;
        const bool weighted = s && (s[8] | s[9] | s[10] | s[11]) != 0;
        if (!weighted) {
            free = true;
        } else if (s[8] == 255) {
            uint16_t bone;
            std::memcpy(&bone, s, 2);
            if (p.rigid_bone == piece_no_bone) p.rigid_bone = bone;
            bound = true;
            if (bone != p.rigid_bone || (s[9] | s[10] | s[11]) != 0) p.deforms = 1;
        } else {
            p.deforms = 1;
        }
        // Bound vertices move with the bone while unweighted ones do not, so a mix cannot be
        // rigid.
        if (bound && free) p.deforms = 1;
        if (p.deforms) return;
    }
}

}  // namespace

uint32_t pieces_worker_count(uint64_t index_count, uint32_t processors) {
    // 0x60000 indices are 131072 triangles, and each worker should have at least 65536. At that
    // size 8 processors give min(7, 2) = 2 workers. An unknown processor count, reported as 0,
    // gives one.
    if (index_count < 0x60000 || processors < 3) return 1;
    const uint64_t workers = std::min<uint64_t>(processors - 1, (index_count / 3) >> 16);
    return workers > 1 ? uint32_t(std::min<uint64_t>(workers, 32)) : 1;
}

void pieces_build_now(Level_Build& b, uint32_t workers) {
    Level_Build_Inputs& in = b.in;
    if (workers == 0) workers = pieces_worker_count(in.indices.size(), std::thread::hardware_concurrency());
    const uint32_t batch_count = uint32_t(in.batches.size());
    std::vector<Batch_Result> split(batch_count);
    run_shared(batch_count, workers, b.cancel, [&](uint32_t i) { split_batch(in, in.batches[i], split[i]); });

    // Assembly: the batches' reordered indices one after another.
    std::vector<uint32_t> ordered;
    ordered.reserve(in.indices.size());
    for (uint32_t i = 0; i < batch_count; ++i) {
        Piece_Batch& batch = in.batches[i];
        batch.first_piece = uint32_t(b.pieces.size());
        batch.piece_count = uint32_t(split[i].ranges.size());
        const uint32_t base = uint32_t(ordered.size() / 3 * 3);
        ordered.insert(ordered.end(), split[i].indices.begin(), split[i].indices.end());
        for (const Piece_Range& r : split[i].ranges) {
            Piece p;
            std::copy(std::begin(r.lo), std::end(r.lo), p.lo);
            std::copy(std::begin(r.hi), std::end(r.hi), p.hi);
            p.object = batch.object;
            p.batch = i;
            // Points into the temporary ordered list for now; the last loop moves it to the final
            // level indices.
            p.first_index = base + r.first_triangle * 3;
            p.index_count = r.triangle_count * 3;
            p.batch_first_piece = batch.first_piece;
            classify_skin(in, {ordered.data() + p.first_index, p.index_count}, p);
            b.pieces.push_back(p);
        }
        split[i] = Batch_Result{};
    }

    // Vertex facts for the simplification.
    const uint64_t vertex_count = in.positions.size() / 3;
    // Counts corners over the whole index list, so vertices shared between pieces or batches get
    // their full count.
    std::vector<uint32_t> valence(vertex_count, 0);
    for (uint32_t v : in.indices)
        if (v < vertex_count) ++valence[v];
    std::vector<uint8_t> seam(vertex_count, 0);
    {
        std::unordered_map<uint64_t, std::vector<uint32_t>> at;
        at.reserve(vertex_count);
        for (uint32_t v = 0; v < vertex_count; ++v) {
            uint32_t bits[3];
            std::memcpy(bits, in.positions.data() + 3ull * v, 12);
            const uint64_t key = (uint64_t(bits[0]) * 0x9E3779B97F4A7C15ull) ^ (uint64_t(bits[1]) << 21) ^
                                 (uint64_t(bits[2]) * 0xC2B2AE3D27D4EB4Full);
            std::vector<uint32_t>& same = at[key];
            // The hash only picks a bucket; the byte comparison decides, so colliding keys mark
            // nothing. Equality is bitwise, so 0.0 and -0.0 are different places.
            for (uint32_t other : same)
                if (std::memcmp(in.positions.data() + 3ull * other, bits, 12) == 0) seam[v] = seam[other] = 1;
            same.push_back(v);
        }
    }
    float lo[3] = {INFINITY, INFINITY, INFINITY}, hi[3] = {-INFINITY, -INFINITY, -INFINITY};
    for (uint64_t v = 0; v < vertex_count; ++v) grow(lo, hi, in.positions.data() + 3 * v);
    double diagonal = 0.0;
    if (vertex_count > 0)
        for (int k = 0; k < 3; ++k) diagonal += double(hi[k] - lo[k]) * double(hi[k] - lo[k]);
    // The whole mesh's box diagonal over 65536, the same for each piece: a 3 by 4 by 0 box has
    // diagonal 5 and a tolerance of about 0.000076.
    const double tolerance = std::sqrt(diagonal) * std::ldexp(1.0, -16);

    // Levels, each piece into its own slot.
    const uint32_t piece_count = uint32_t(b.pieces.size());
    // Sized before the threads start, so no slot moves while jobs write to others.
    std::vector<std::vector<Piece_Level>> levels(piece_count);
    std::vector<std::vector<uint32_t>> level_indices(piece_count);
    run_shared(piece_count, workers, b.cancel, [&](uint32_t i) {
        const Piece& p = b.pieces[i];
        Piece_Lod_Inputs lod;
        lod.indices = {ordered.data() + p.first_index, p.index_count};
        lod.positions = in.positions;
        lod.attributes = in.attributes;
        lod.valence = valence;
        lod.seam = seam;
        lod.tolerance = tolerance;
        lod.no_levels = in.batches[p.batch].no_levels;
        piece_lod_levels(lod, levels[i], level_indices[i]);
    });

    // Results in piece order.
    for (uint32_t i = 0; i < piece_count; ++i) {
        Piece& p = b.pieces[i];
        p.first_level = uint32_t(b.levels.size());
        p.level_count = uint32_t(levels[i].size());
        const uint32_t offset = uint32_t(b.level_indices.size());
        for (Piece_Level l : levels[i]) {
            // Levels count from the start of their own piece's list: one at 300 in a piece placed
            // at 900 becomes 1200.
            l.first_index += offset;
            b.levels.push_back(l);
        }
        b.level_indices.insert(b.level_indices.end(), level_indices[i].begin(), level_indices[i].end());
        // A cancelled build leaves later pieces without levels.
        p.first_index = p.level_count ? b.levels[p.first_level].first_index : 0;
        // Without levels both fields are zero, an empty range, since the ordered list they
        // referred to ends with this function.
        if (!p.level_count) p.index_count = 0;
    }
    // Set after all results are in place. A cancelled build sets it too, so it means finished and
    // not complete.
    b.done.exchange(1);
}

std::unique_ptr<Level_Build> pieces_start_level_build(Level_Build_Inputs inputs, uint32_t workers) {
    for (Piece_Batch& batch : inputs.batches) batch.first_piece = batch.piece_count = 0;
    // Without batches there is no build, and the caller gets null.
    if (inputs.batches.empty()) return nullptr;
    auto build = std::make_unique<Level_Build>();
    build->in = std::move(inputs);
    build->workers = workers;
    // The thread holds a plain pointer to the heap object, which stays put when the returned owner
    // is moved. The inputs and worker count are set before the thread starts reading them.
    Level_Build* b = build.get();
    build->thread = std::thread([b] { pieces_build_now(*b, b->workers); });
    return build;
}

void pieces_stop_level_build(std::unique_ptr<Level_Build>& build) {
    if (!build) return;
    // Cancel comes before the join so the wait is shorter, though items in hand and the
    // single-threaded steps still run to their end. The record is freed only once the thread no
    // longer uses it.
    build->cancel.store(1);
    if (build->thread.joinable()) build->thread.join();
    build.reset();
}

}  // namespace tarnwick::render
