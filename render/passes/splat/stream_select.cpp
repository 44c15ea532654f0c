/*
 * Turns one camera view into the levels to load and the blocks to draw. The free functions measure
 * a node's box and map its distance to a level; stream_select applies them to the pool's nodes. It
 * first settles the chosen levels, or keeps the last ones when the camera has hardly moved, and
 * then derives file priorities, drawn levels, fades and the draw list from them. Sequence stamps
 * on the level slots tell the later steps what this selection already wants. Stream_Selection
 * carries the velocity, gate and scale from one call to the next, so calls must follow the stream
 * clock.
 */
#include "passes/splat/stream_select.h"

#include <algorithm>
#include <cfloat>
#include <cmath>
#include <cstdio>

namespace tarnwick::render {

// Clamping the eye to the box gives the box's nearest point, so an eye inside the box has distance
// 0. The weight then lengthens the distance of boxes away from the view direction, which makes
// them coarsen sooner.
Node_Distance stream_node_distance(const Stream_Box& box, const float eye[3], const float forward[3],
                                   float min_distance) {
    float p[3], d2 = 0.0f;
    for (int k = 0; k < 3; ++k) {
        p[k] = std::clamp(eye[k], box.lo[size_t(k)], box.hi[size_t(k)]);
        d2 += (p[k] - eye[k]) * (p[k] - eye[k]);
    }
    Node_Distance out;
    out.distance = std::sqrt(d2);
    float w = 1.0f;
    // With the eye in or almost on the box there is no usable direction to divide out, so the
    // weight stays 1.
    if (out.distance > 0.01f) {
        float c = 0.0f;
        for (int k = 0; k < 3; ++k) c += forward[k] * (p[k] - eye[k]);
        c /= out.distance;
        // c is the cosine between forward and the direction to the box, so forward must have unit
        // length. t is 0 down to c = 0.0872 and reaches 1 at c = -1. For c = -0.4564, t is 0.5 and
        // the weight is 1 + 4 * 0.25 * 2 = 3; straight behind it is 5.
        const float t = std::clamp((0.0872f - c) / 1.0872f, 0.0f, 1.0f);
        w = 1.0f + 4.0f * t * t * (3.0f - 2.0f * t);
    }
    const float weighted = out.distance * w;
    // std::max would hand a NaN first argument through, so NaN is replaced explicitly. The sort by
    // weighted distance in stream_select needs ordered values.
    out.weighted_distance = std::isnan(weighted) ? min_distance : std::max(weighted, min_distance);
    return out;
}

// Treats the box as its bounding sphere and the splats as an even square grid across it. A
// diagonal of 10 with 10000 splats, a pixel scale of 1000 and a distance of 20 gives 10 / 100 *
// 1000 / 20 = 5 pixels.
float stream_screen_spacing(const Stream_Box& box, uint32_t count, const Stream_View& view) {
    float diagonal2 = 0.0f, centre_distance2 = 0.0f;
    for (size_t k = 0; k < 3; ++k) {
        const float extent = box.hi[k] - box.lo[k];
        diagonal2 += extent * extent;
        const float centre = 0.5f * (box.lo[k] + box.hi[k]) - view.eye[k];
        centre_distance2 += centre * centre;
    }
    const float r = 0.5f * std::sqrt(diagonal2);
    // Inside the sphere this is negative, and the clamp below raises it to the minimum distance.
    float d = std::sqrt(centre_distance2) - r;
    d = std::isnan(d) ? view.min_distance : std::max(d, view.min_distance);
    return (2.0f * r / std::sqrt(float(std::max<uint32_t>(count, 1)))) * view.pixel_scale / d;
}

int64_t stream_choose_level(const Level_Choice_Inputs& in, const Stream_Node& node, Node_Distance distance,
                            float scale) {
    const int64_t coarsest = std::clamp<int64_t>(in.levels, 1, stream_max_levels) - 1;
    const float c = std::isnan(scale) ? in.close_radius : std::max(scale, in.close_radius);
    const int64_t finest = std::clamp<int64_t>(in.min_level, 0, coarsest);
    int64_t start = finest;
    // The negated comparisons send a NaN distance into this branch, where the ratio becomes the
    // cap and the coarsest level results.
    if (!(distance.distance <= in.close_radius) && !(distance.weighted_distance <= c)) {
        const double cap = std::pow(3.0, double(coarsest));
        double r = double(distance.weighted_distance) / double(c);
        r = std::isnan(r) ? cap : std::min(r, cap);
        // The divisor is ln 3, so this is the whole part of log3(r) plus one. With c = 20, a
        // weighted distance of 50 gives r = 2.5 and level 1, and 70 gives r = 3.5 and level 2.
        const int64_t h = std::min<int64_t>(int64_t(std::trunc(std::log(r) / 1.0986123)) + 1, coarsest);
        start = std::max(std::min(in.min_level, coarsest), h);
    }
    // An empty level is replaced by the next coarser one with splats, which normally costs less.
    // Finer ones come second, and that search may go below min_level rather than leave the node
    // without a level.
    for (int64_t l = start; l <= coarsest; ++l)
        if (node.parts[size_t(l)].count != 0) return l;
    for (int64_t l = start - 1; l >= 0; --l)
        if (node.parts[size_t(l)].count != 0) return l;
    return -1;
}

namespace {

using Vec3 = std::array<float, 3>;

float length(const Vec3& v) { return std::sqrt(v[0] * v[0] + v[1] * v[1] + v[2] * v[2]); }

// The context of one selection. It holds references to the pool and the selection, so it must not
// outlive the call that made it.
struct Select {
    Stream_Pool& pool;
    Stream_Selection& sel;
    int64_t coarsest;
    uint32_t seq;

    uint32_t count(const Stream_Node& n, int64_t l) const { return n.parts[size_t(l)].count; }
    uint32_t blocks(const Stream_Node& n, int64_t l) const { return stream_blocks_for(count(n, l)); }
    Level_Slot& slot(Stream_Node& n, int64_t l) const { return n.slots[size_t(l)]; }

    // Stamps the level as wanted and makes sure it is resident or requested. An empty level raises
    // its file's priority to the highest of the wants on that file, since one file may serve
    // several nodes. A retiring level becomes resident again without a read.
    void want(Stream_Node& n, int64_t l, float priority) const {
        Level_Slot& s = slot(n, l);
        s.wanted_seq = seq;
        s.priority = priority;
        if (s.state == Slot_State::Empty) {
            const int32_t f = n.parts[size_t(l)].file;
            if (f >= 0 && size_t(f) < pool.files.size()) {
                float& fp = pool.files[size_t(f)].priority;
                if (std::isnan(fp) || priority > fp) fp = priority;
            }
        } else if (s.state == Slot_State::Retiring) {
            s.state = Slot_State::Resident;
        }
    }

    int64_t choose(const Stream_Node& n, Node_Distance d, float scale) const {
        return stream_choose_level({pool.levels, sel.min_level, pool.close_radius}, n, d, scale);
    }

    Node_Distance node_distance(const Stream_Node& n) const { return {n.distance, n.weighted_distance}; }

    Node_Distance distance_from(const Stream_Node& n, const Vec3& eye) const {
        return stream_node_distance(n.box, eye.data(), sel.view.forward, sel.view.min_distance);
    }

    float spacing(const Stream_Node& n, int64_t l, const Stream_View& v) const {
        return stream_screen_spacing(n.box, count(n, l), v);
    }

    // The splats and the non-coarsest blocks the scale would choose.
    void cost(float scale, float& splats, int64_t& block_count) const {
        splats = 0.0f;
        block_count = 0;
        for (const Stream_Node& n : pool.nodes) {
            const int64_t l = choose(n, node_distance(n), scale);
            if (l < 0) continue;
            splats += float(count(n, l));
            // The coarsest level's blocks are left out because the capacity this sum is compared
            // with already has coarse_blocks taken off.
            if (l != coarsest) block_count += blocks(n, l);
        }
    }
};

// Tests the box against the six clip planes, each the fourth matrix row plus or minus one of the
// others; the matrix is stored by columns. A box near a frustum corner may pass although it is
// outside, but one that reaches into the view is not rejected.
bool visible_in(const float m[16], const Stream_Box& box) {
    float rows[4][4];
    for (int i = 0; i < 4; ++i)
        for (int j = 0; j < 4; ++j) rows[i][j] = m[4 * j + i];
    for (int k = 0; k < 6; ++k) {
        const float sign = (k & 1) ? -1.0f : 1.0f;
        const float* r = rows[k / 2];
        float plane[4];
        for (int j = 0; j < 4; ++j) plane[j] = rows[3][j] + sign * r[j];
        float v = plane[3];
        // Takes the box corner farthest along the plane's normal. If even that corner is behind
        // the plane, the whole box is. The negated test below also rejects NaN.
        for (size_t a = 0; a < 3; ++a) v += plane[a] * (plane[a] >= 0.0f ? box.hi[a] : box.lo[a]);
        if (!(v >= 0.0f)) return false;
    }
    return true;
}

}  // namespace

bool stream_select(Stream_Pool& pool, Stream_Selection& sel, const Stream_View& view, double now_ms) {
    // 1.
    sel.now_ms = now_ms;
    sel.view = view;
    pool.select_seq += 1;
    pool.reselect = false;
    // Priorities are rebuilt by want in this call, so a file that no node asks for any more drops
    // to 0 and is not read for its priority.
    for (Stream_File& f : pool.files) f.priority = 0.0f;
    Select s{pool, sel, std::clamp<int64_t>(pool.levels, 1, stream_max_levels) - 1, pool.select_seq};
    const int64_t coarsest = s.coarsest;
    const uint32_t seq = s.seq;

    // 2. Visibility.
    for (Stream_Node& n : pool.nodes) n.visible = visible_in(view.view_projection, n.box);

    // 3. Velocity and the predicted eye.
    const Vec3 eye{view.eye[0], view.eye[1], view.eye[2]};
    const Vec3 forward{view.forward[0], view.forward[1], view.forward[2]};
    const double dt = (now_ms - sel.last_ms) / 1000.0;
    Vec3 lead{};
    // The first call, a clock that did not advance and a gap of half a second or more give no
    // usable speed, so the velocity restarts from zero.
    if (sel.last_ms > 0.0 && dt > 0.0 && dt < 0.5) {
        // The smoothing share grows with the step, so the filter depends little on the selection
        // rate: 16 ms gives about 0.06, 250 ms gives 0.5.
        const float a = float(dt / (dt + 0.25));
        for (size_t k = 0; k < 3; ++k) {
            sel.velocity[k] += a * ((eye[k] - sel.last_eye[k]) / float(dt) - sel.velocity[k]);
            lead[k] = sel.velocity[k] * 0.6f;
        }
    } else {
        sel.velocity = {};
    }
    sel.last_eye = eye;
    sel.last_ms = now_ms;
    const float lead_length = length(lead);
    // Looks 0.6 s ahead but at most 2 units: a speed of 5 would lead by 3 and is cut to 2.
    if (lead_length > 2.0f)
        for (float& v : lead) v *= 2.0f / lead_length;
    const Vec3 predicted{eye[0] + lead[0], eye[1] + lead[1], eye[2] + lead[2]};

    // 4. The gate: a small move with an unchanged budget keeps every level.
    float gate_move = 0.0f, gate_turn = 0.0f;
    for (size_t k = 0; k < 3; ++k) {
        gate_move += (predicted[k] - sel.gate_eye[k]) * (predicted[k] - sel.gate_eye[k]);
        gate_turn += forward[k] * sel.gate_forward[k];
    }
    // The gate compares with the eye and direction of the last full choice, not of the last call,
    // so slow drift still adds up and opens it. 0.9659 is the cosine of about 15 degrees.
    const bool gated =
        sel.gate_seq != 0 && pool.budget == sel.gate_budget && gate_move <= 1.0f && gate_turn >= 0.9659f;
    const int64_t capacity = pool.pool_blocks - sel.coarse_blocks - 128;
    if (!gated) {
        sel.gate_eye = predicted;
        sel.gate_forward = forward;
        sel.gate_budget = pool.budget;
        sel.gate_seq = seq;

        // 5. Distances from the predicted eye.
        for (Stream_Node& n : pool.nodes) {
            // Updated only when the gate opens, so previous is the level of the last full choice
            // and not merely of the last call.
            n.previous = n.chosen;
            const Node_Distance d = s.distance_from(n, predicted);
            n.distance = d.distance;
            n.weighted_distance = d.weighted_distance;
        }

        // 6. The scale: kept while it still suits the budget and the pool.
        Vec3 extent{};
        for (size_t k = 0; k < 3; ++k) extent[k] = sel.bounds.hi[k] - sel.bounds.lo[k];
        const float top = 2.0f * length(extent);
        const float budget = float(pool.budget);
        auto fits = [&](float scale) {
            float splats;
            int64_t block_count;
            s.cost(scale, splats, block_count);
            return splats <= budget && block_count <= capacity;
        };
        bool keep = false;
        if (sel.lod_scale > 0.0f) {
            float splats;
            int64_t block_count;
            s.cost(sel.lod_scale, splats, block_count);
            // The band stops the scale from flickering. With a budget of 1000000, a scale that
            // costs 600000 to 1200000 splats is kept. At the top scale a low cost is accepted too,
            // since the scale cannot grow further.
            keep = splats <= 1.2f * budget && block_count <= capacity &&
                   (sel.lod_scale >= top || splats >= 0.6f * budget);
        }
        if (!keep) {
            if (fits(top)) {
                sel.lod_scale = top;
            } else {
                float lo = std::max(0.0001f * top, view.min_distance), hi = top;
                // Bisects on the geometric mean because the range spans several orders of
                // magnitude. It relies on a larger scale costing more. If no tried scale fits, lo
                // stays at its floor and the pool fit below has to bring the blocks down.
                for (int i = 0; i < 24; ++i) {
                    const float m = std::sqrt(lo * hi);
                    if (fits(m)) lo = m;
                    else hi = m;
                }
                sel.lod_scale = lo;
            }
        }

        // 7. Levels; a finer level stays while the budget allows.
        double total = 0.0;
        for (Stream_Node& n : pool.nodes) {
            n.chosen = int32_t(s.choose(n, s.node_distance(n), sel.lod_scale));
            if (n.chosen >= 0) total += s.count(n, n.chosen);
        }
        for (Stream_Node& n : pool.nodes) {
            if (!n.visible || n.previous < 0 || n.previous >= n.chosen || n.previous > coarsest ||
                s.count(n, n.previous) == 0)
                continue;
            // The total follows each swap, so earlier nodes use up the headroom first. With a
            // total of 900000, going back from 20000 to 80000 splats gives 960000, which a budget
            // of 1000000 allows.
            const double next = total + s.count(n, n.previous) - s.count(n, n.chosen);
            if (next <= double(pool.budget)) {
                n.chosen = n.previous;
                total = next;
            }
        }

        // 8. Pool fit: far nodes coarsen first.
        int64_t needed = 0;
        for (const Stream_Node& n : pool.nodes)
            if (n.chosen >= 0 && n.chosen != coarsest) needed += s.blocks(n, n.chosen);
        if (needed > capacity) {
            std::vector<size_t> order(pool.nodes.size());
            for (size_t i = 0; i < order.size(); ++i) order[i] = i;
            std::stable_sort(order.begin(), order.end(), [&](size_t a, size_t b) {
                return pool.nodes[a].weighted_distance > pool.nodes[b].weighted_distance;
            });
            for (size_t i : order) {
                if (needed <= capacity) break;
                Stream_Node& n = pool.nodes[i];
                // Moves to the next coarser level that has splats and stops as soon as the need
                // fits. Going from 12 blocks to 4 frees 8; reaching the coarsest level frees the
                // remaining 4 too, as its blocks are counted apart.
                while (n.chosen >= 0 && n.chosen < coarsest && needed > capacity) {
                    int64_t next = n.chosen + 1;
                    while (next <= coarsest && s.count(n, next) == 0) ++next;
                    if (next > coarsest) break;
                    needed -= s.blocks(n, n.chosen);
                    if (next != coarsest) needed += s.blocks(n, next);
                    n.chosen = int32_t(next);
                }
            }
        }
    }

    // 9. Wanted levels, drawn levels and fades.
    sel.fades.clear();
    for (Stream_Node& n : pool.nodes) {
        // The coarsest level gets the highest priority there is, so that every node with splats
        // there soon has something to draw while finer levels load.
        if (s.count(n, coarsest) != 0 && s.slot(n, coarsest).state != Slot_State::Resident)
            s.want(n, coarsest, FLT_MAX);
        const int32_t old = n.drawn;
        n.drawn = -1;
        if (n.chosen < 0) {
            n.fading = false;
            continue;
        }
        // The added 1 keeps the priority above zero even for a tiny spacing; the stream worker
        // does not read files with priority 0 as wanted ones.
        float p = s.spacing(n, n.chosen, view) + 1.0f;
        if (!n.visible) p *= 0.25f;
        if (s.distance_from(n, eye).distance <= pool.close_radius) p *= 1000.0f;
        s.want(n, n.chosen, p);
        // Draws the chosen level or, until it has arrived, the nearest coarser resident one. A
        // finer resident level is not considered.
        for (int64_t l = n.chosen; l <= coarsest; ++l)
            if (s.count(n, l) != 0 && s.slot(n, l).state == Slot_State::Resident) {
                n.drawn = int32_t(l);
                break;
            }
        if (!n.visible) {
            n.fading = false;
            continue;
        }
        // A fade needs both levels in the pool. The entries cover only fades that start in this
        // selection, because the list was cleared above.
        if (old >= 0 && n.drawn >= 0 && n.drawn != old && s.slot(n, old).state == Slot_State::Resident) {
            n.fading = true;
            n.fade_from = old;
            n.fade_start_ms = now_ms;
            for (uint32_t b : s.slot(n, n.drawn).blocks) sel.fades.push_back({b, 1});
            for (uint32_t b : s.slot(n, old).blocks) sel.fades.push_back({b, 2});
        }
        if (n.fading) {
            // Ends after 300 ms, or early when either level is gone. Otherwise the old level is
            // stamped as wanted, so the load-ahead below does not count its blocks as reclaimable.
            if (now_ms - n.fade_start_ms >= 300.0 || n.fade_from < 0 ||
                s.slot(n, n.fade_from).state != Slot_State::Resident || n.drawn == n.fade_from || n.drawn < 0)
                n.fading = false;
            else
                s.slot(n, n.fade_from).wanted_seq = seq;
        }
    }

    // 10. Load-ahead along the camera's motion, or one level finer.
    Vec3 ahead{sel.velocity[0] * 4.0f, sel.velocity[1] * 4.0f, sel.velocity[2] * 4.0f};
    const float ahead_length = length(ahead);
    // Looks four seconds ahead but at most 12 units, so a speed of 5 is cut from 20 to 12.
    if (ahead_length * ahead_length > 144.0f)
        for (float& v : ahead) v *= 12.0f / ahead_length;
    const bool moving = ahead[0] != 0.0f || ahead[1] != 0.0f || ahead[2] != 0.0f;
    Stream_View ahead_view = view;
    Vec3 ahead_eye{};
    for (size_t k = 0; k < 3; ++k) ahead_view.eye[k] = ahead_eye[k] = eye[k] + ahead[k];
    struct Candidate {
        size_t node;
        int64_t level;
        float priority;
    };
    std::vector<Candidate> candidates;
    for (size_t i = 0; i < pool.nodes.size(); ++i) {
        Stream_Node& n = pool.nodes[i];
        if (n.chosen < 0) continue;
        int64_t l;
        if (moving) {
            l = s.choose(n, s.distance_from(n, ahead_eye), sel.lod_scale);
            if (l < 0) continue;
        } else {
            if (n.chosen <= 0 || !n.visible) continue;
            l = n.chosen - 1;
        }
        // Only levels finer than the chosen one, with splats and not already wanted, are worth
        // loading ahead.
        if (l >= n.chosen || s.count(n, l) == 0 || s.slot(n, l).wanted_seq == seq) continue;
        Level_Slot& slot = s.slot(n, l);
        if (slot.state != Slot_State::Empty) {
            slot.ahead_seq = seq;
            if (slot.state == Slot_State::Retiring) slot.state = Slot_State::Resident;
            continue;
        }
        float p = s.spacing(n, l, ahead_view) * 0.5f;
        if (s.distance_from(n, ahead_eye).distance <= pool.close_radius) p *= 1000.0f;
        candidates.push_back({i, l, p});
    }
    if (!candidates.empty()) {
        // Signed arithmetic, since the free blocks can be fewer than the spare ones. Room is what
        // remains after the missing chosen levels are served, plus the blocks of levels that
        // nothing in this selection claims.
        int64_t room = int64_t(pool.free_blocks.size()) - int64_t(stream_spare_blocks);
        for (Stream_Node& n : pool.nodes) {
            if (n.chosen >= 0 && s.slot(n, n.chosen).state == Slot_State::Empty) room -= s.blocks(n, n.chosen);
            for (int64_t l = 0; l < coarsest; ++l) {
                const Level_Slot& slot = s.slot(n, l);
                if (slot.state != Slot_State::Empty && slot.wanted_seq != seq && slot.ahead_seq != seq)
                    room += int64_t(slot.blocks.size());
            }
        }
        std::stable_sort(candidates.begin(), candidates.end(),
                         [](const Candidate& a, const Candidate& b) { return a.priority > b.priority; });
        for (const Candidate& c : candidates) {
            Stream_Node& n = pool.nodes[c.node];
            const int64_t need = s.blocks(n, c.level);
            // A candidate that is too large is passed over, and a smaller one of lower priority
            // may still fit.
            if (need > room) continue;
            room -= need;
            s.want(n, c.level, c.priority);
            s.slot(n, c.level).ahead_seq = seq;
        }
    }

    // 11. The draw list.
    sel.draw_blocks.clear();
    auto draw_level = [&](Stream_Node& n, int64_t l) {
        Level_Slot& slot = s.slot(n, l);
        slot.drawn_seq = seq;
        uint32_t remaining = s.count(n, l);
        for (uint32_t b : slot.blocks) {
            // The last block is usually partly filled: 2500 splats in blocks of 1024 become 1024,
            // 1024 and 452.
            const uint32_t splats = std::min<uint32_t>(remaining, stream_block_splats);
            if (splats == 0) break;
            sel.draw_blocks.push_back({b, splats});
            remaining -= splats;
        }
    };
    for (Stream_Node& n : pool.nodes) {
        if (n.drawn < 0) continue;
        s.slot(n, n.drawn).drawn_seq = seq;
        int64_t level = n.drawn;
        // Out of view the coarsest resident level is drawn to save splats, while n.drawn keeps the
        // finer one and its slot is stamped as drawn as well.
        if (!n.visible)
            for (int64_t l = coarsest; l >= n.drawn; --l)
                if (s.count(n, l) != 0 && s.slot(n, l).state == Slot_State::Resident) {
                    level = l;
                    break;
                }
        draw_level(n, level);
        if (n.fading && n.visible && n.fade_from >= 0) draw_level(n, n.fade_from);
    }

    if (sel.trace) {
        for (size_t i = 0; i < pool.nodes.size(); ++i) {
            const Stream_Node& n = pool.nodes[i];
            if (!n.visible || n.chosen < 0) continue;
            std::fprintf(stderr, "stream trace: seq %u in view leaf %zu at %.1f m chosen %d drawn %d count %u\n", seq,
                         i, double(s.distance_from(n, eye).distance), n.chosen, n.drawn, s.count(n, n.chosen));
        }
        int listed = 0;
        for (size_t i = 0; i < pool.nodes.size() && listed < 12; ++i) {
            const Stream_Node& n = pool.nodes[i];
            if (s.distance_from(n, eye).distance > 3.0f) continue;
            ++listed;
            std::fprintf(stderr,
                         "stream trace: seq %u leaf %zu visible=%s chosen=%d drawn=%d box [%g, %g, %g]..[%g, %g, %g] "
                         "eye [%g, %g, %g]\n",
                         seq, i, n.visible ? "true" : "false", n.chosen, n.drawn, double(n.box.lo[0]),
                         double(n.box.lo[1]), double(n.box.lo[2]), double(n.box.hi[0]), double(n.box.hi[1]),
                         double(n.box.hi[2]), double(eye[0]), double(eye[1]), double(eye[2]));
        }
    }

    // 12.
    for (const Stream_Node& n : pool.nodes)
        if (n.fading) return true;
    return false;
}

}  // namespace tarnwick::render
