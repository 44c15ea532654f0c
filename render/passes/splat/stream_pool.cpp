/*
 * Hands out the pool's blocks and takes them back. For a decoded file, stream_pool_pack ranks the
 * parts not yet held, finds room for each by freeing retiring slots and then evicting the least
 * recently wanted ones, and lists the block copies. Two counters steer this: select_seq tells
 * which slots the current selection wants, drawn_seq which ones the frame may still draw. The
 * nodes must be filled in before stream_pool_configure, which reads their part counts.
 */
#include "passes/splat/stream_pool.h"

#include <algorithm>
#include <cfloat>

namespace tarnwick::render {

namespace {

// One part of the file being packed, with the rank that decides its turn.
struct Candidate {
    int32_t node = 0, level = 0;
    float priority = 0.0f;
};

int64_t coarsest(const Stream_Pool& p) { return p.levels - 1; }

// Releases every retiring slot the frame no longer draws; whether any was.
bool release_retired(Stream_Pool& p) {
    bool any = false;
    for (Stream_Node& n : p.nodes)
        for (Level_Slot& s : n.slots)
            if (s.state == Slot_State::Retiring && s.drawn_seq < p.drawn_seq) {
                // The test is strictly less: a slot last drawn in order 7 is freed once the pool
                // stands at 8, so its blocks are not handed out while order 7 may be on screen.
                stream_pool_release(p, s);
                any = true;
            }
    return any;
}

// The resident, non-coarsest slot wanted least recently, not wanted by this
// selection (nor, for a load-ahead part, asked for ahead by it).
Level_Slot* victim(Stream_Pool& p, bool ahead) {
    Level_Slot* best = nullptr;
    const uint32_t seq = p.select_seq;
    for (Stream_Node& n : p.nodes)
        for (int64_t l = 0; l < coarsest(p); ++l) {
            Level_Slot& s = n.slots[size_t(l)];
            if (s.state != Slot_State::Resident || s.wanted_seq == seq || (ahead && s.ahead_seq == seq)) continue;
            // On a tie the first slot found stays, so the earlier node and then the finer level
            // goes first.
            if (!best || s.wanted_seq < best->wanted_seq) best = &s;
        }
    return best;
}

}  // namespace

void stream_pool_configure(Stream_Pool& p, int64_t pages) {
    pages = std::clamp<int64_t>(pages, 1, 65536);
    p.pool_blocks = pages * stream_page_blocks;
    // The slots are left alone, so they must hold no blocks here; a held block would otherwise
    // also be on the free stack.
    p.free_blocks.clear();
    for (int64_t b = p.pool_blocks - 1; b >= 0; --b) p.free_blocks.push_back(uint32_t(b));
    p.budget = 4'000'000;
    // Written as a negation so that NaN gets the default too; a radius already set is kept.
    if (!(p.close_radius > 0.0f)) p.close_radius = 12.0f;
    int64_t need = stream_spare_blocks;
    for (const Stream_Node& n : p.nodes)
        for (int64_t l = 0; l < p.levels; ++l) need += stream_blocks_for(n.parts[size_t(l)].count);
    // Every level of every node must fit at once with the spare blocks: 20 parts of 1,500 splats
    // need 20 * 2 + 256 = 296 blocks, so 5 pages.
    p.everything_fits = p.pool_blocks >= need;
}

void stream_pool_release(Stream_Pool& p, Level_Slot& s) {
    for (uint32_t b : s.blocks) p.free_blocks.push_back(b);
    s.blocks.clear();
    s.state = Slot_State::Empty;
}

void stream_pool_take(Stream_Pool& p, Level_Slot& s, uint32_t n) {
    for (uint32_t i = 0; i < n; ++i) {
        s.blocks.push_back(p.free_blocks.back());
        p.free_blocks.pop_back();
    }
}

void stream_pool_pack(Stream_Pool& p, uint32_t file) {
    // Cleared before the range check, so an unknown file does not leave the previous file's copies
    // behind.
    p.copies.clear();
    if (file >= p.files.size()) return;
    const uint32_t seq = p.select_seq;
    std::vector<Candidate> candidates;
    for (const Stream_File_Part& fp : p.files[file].parts) {
        if (fp.node < 0 || size_t(fp.node) >= p.nodes.size() || fp.level < 0 || fp.level >= p.levels) continue;
        const Level_Slot& s = p.nodes[size_t(fp.node)].slots[size_t(fp.level)];
        // A resident or retiring slot still holds its blocks, so its part is not placed a second
        // time.
        if (s.state != Slot_State::Empty) continue;
        float priority;
        if (fp.level == coarsest(p)) priority = FLT_MAX;
        else if (s.wanted_seq == seq && s.priority > 0.0f) priority = s.priority;
        else if (p.everything_fits) priority = 1e-9f;
        else continue;
        candidates.push_back({fp.node, fp.level, priority});
    }
    // Stable, so parts of equal rank, such as several coarsest ones, keep the file's order.
    std::stable_sort(candidates.begin(), candidates.end(),
                     [](const Candidate& a, const Candidate& b) { return a.priority > b.priority; });
    for (const Candidate& c : candidates) {
        Stream_Node& node = p.nodes[size_t(c.node)];
        const Stream_Part& part = node.parts[size_t(c.level)];
        Level_Slot& slot = node.slots[size_t(c.level)];
        const uint64_t need = stream_blocks_for(part.count);
        // Lower levels are finer: with level 2 chosen, level 1 is loaded ahead and must leave the
        // spare blocks free.
        const bool ahead = node.chosen >= 0 && c.level < node.chosen;
        const uint64_t reserve = ahead ? stream_spare_blocks : 0;
        // The lowest rank uses only blocks that are already free. Passing this test means the loop
        // below has nothing to do, so such a part evicts nothing.
        if (!(c.priority > 1e-9f) && p.free_blocks.size() < need + stream_spare_blocks) continue;
        bool placed = true;
        while (p.free_blocks.size() < need + reserve) {
            // Retiring slots go first, as they were already given up; the free count is then
            // tested again before anything else is evicted.
            if (release_retired(p)) continue;
            Level_Slot* v = victim(p, ahead);
            if (!v) {
                placed = false;
                break;
            }
            if (v->drawn_seq >= p.drawn_seq) {
                // The frame may still draw it: it goes once a newer order is in.
                v->state = Slot_State::Retiring;
                // Marking a slot frees no block yet, so this call does not place the part.
                p.reselect = true;
                placed = p.free_blocks.size() >= need + reserve;
                break;
            }
            stream_pool_release(p, *v);
            // Once a reselect is pending, eviction stops after one slot that was not enough:
            // needing 4 with 1 free, a victim of 2 blocks gives 3 and the part is not placed.
            if (p.reselect && p.free_blocks.size() < need + reserve) {
                placed = false;
                break;
            }
        }
        // Parts placed earlier in this call keep their blocks and copies either way.
        if (!placed) {
            // A part the selection needs now that cannot be placed ends the
            // file's packing; a load-ahead part is only skipped.
            if (!ahead) return;
            continue;
        }
        slot.blocks.clear();
        stream_pool_take(p, slot, uint32_t(need));
        slot.state = Slot_State::Resident;
        // The last copy is cut at the part's end: first 5,000 and count 1,500 give [5000, 6024)
        // and [6024, 6500).
        for (uint32_t k = 0; k < need; ++k)
            p.copies.push_back({slot.blocks[k], part.first + stream_block_splats * k,
                                std::min(part.first + stream_block_splats * (k + 1), part.first + part.count)});
    }
}

}  // namespace tarnwick::render
