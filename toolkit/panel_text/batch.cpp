// One batch of requested characters: resolved to a face and glyph (with the
// fallback faces), baked in parallel, packed into the atlas pages with a
// shelf packer, and published as a new snapshot. A published page is never
// written: a batch writes into its own copy.
#include <algorithm>
#include <atomic>
#include <cstring>
#include <thread>
#include <unordered_set>

#include "tarnwick/panel_text/snapshot.h"

namespace tarnwick::panel_text {
namespace {

// Turns a list of (face, code point) requests into a published snapshot. bake_batch takes the
// current snapshot as its base; build_batch copies it, resolves the requests, hands glyphs not yet
// recorded to run_bake_jobs, then places the finished bitmaps one after another in job order. Only
// the baking is spread over threads: lookups, placement and page writes stay on the calling
// thread. The packing cursor outlives a batch, so it must go with the snapshots whose pages it was
// advanced on.
constexpr const char* kFallbackFiles[] = {"seguisym.ttf", "msyh.ttc", "YuGothM.ttc", "malgun.ttf", "seguiemj.ttf"};
// Room for a 256 by 256 bitmap at four bytes a pixel (256 * 256 * 4 = 262144).
constexpr size_t kScratchBytes = 262144;

// Touched by the worker alone.
AtlasCursor g_cursor;

std::shared_ptr<Page> zero_page() {
    auto page = std::make_shared<Page>();
    page->pixels = std::make_shared<std::vector<uint8_t>>(kPageBytes, uint8_t(0));
    return page;
}

// Runs on several threads at once, so it touches just its own job and its thread's scratch buffer.
// The baked flag is set last: an early return leaves it unset, and build_batch then stores the
// glyph without pixels.
void bake_one(BakeJob& job, std::vector<uint8_t>& scratch) {
    const FontSlot* slot = face_slot(uint32_t(job.face));
    if (!slot) return;
    job.result = GlyphBake{};
    bool ok = tf_bake(slot->handle, job.code_point, kBakeSize, kBakeRange, &job.result, scratch.data(),
                      int64_t(scratch.size()));
    // A failed bake that still reports a size is taken as a buffer too small: the buffer is set to
    // exactly that size and the bake tried once more.
    if (!ok && job.result.width > 0 && job.result.height > 0) {
        scratch.resize(size_t(job.result.width) * size_t(job.result.height) * 4);
        ok = tf_bake(slot->handle, job.code_point, kBakeSize, kBakeRange, &job.result, scratch.data(),
                     int64_t(scratch.size()));
    }
    if (!ok) return;
    const size_t n = size_t(std::max(job.result.width, 0)) * size_t(std::max(job.result.height, 0)) * 4;
    job.pixels.assign(scratch.begin(), scratch.begin() + std::ptrdiff_t(std::min(n, scratch.size())));
    job.baked = true;
}

}  // namespace

// Glyphs fill a shelf from left to right with one free pixel around each. A 10 by 12 glyph at (1,
// 1) moves x to 12, leaving column 11 empty; if 12 is the tallest on that shelf, the next shelf
// starts at y = 14. The size test comes first, since a box that fails it would not fit even a
// fresh page.
std::optional<AtlasRect> allocate_atlas_rect(Snapshot& snapshot, AtlasCursor& c, int32_t w, int32_t h) {
    if (w < 0 || h < 0 || w + 2 > kPageSide || h + 2 > kPageSide) return std::nullopt;
    if (c.page < 0 || c.x + w + 1 > kPageSide) {
        c.x = 1;
        c.shelf_y = c.shelf_y + c.shelf_height + 1;
        c.shelf_height = 0;
    }
    // Tested after the shelf step, so it sees the new shelf's y. It also catches a glyph too tall
    // for the rest of the page on a shelf already begun.
    if (c.page < 0 || c.shelf_y + h + 1 > kPageSide) {
        snapshot.pages.push_back(zero_page());
        c.page = int32_t(snapshot.pages.size()) - 1;
        c.shelf_y = 1;
        c.x = 1;
        c.shelf_height = 0;
    }
    const AtlasRect r{c.page, c.x, c.shelf_y, w, h};
    c.x += w + 1;
    c.shelf_height = std::max(c.shelf_height, h);
    return r;
}

// Glyph 0 means the face lacks the character. The requested face is tried first, then the
// fallbacks in slot order; if none has it, the entry is glyph 0 of the requested face with that
// glyph's advance.
CharEntry resolve_glyph(int64_t& face_count, uint32_t face, uint32_t code_point) {
    const FontSlot* own = face_slot(face);
    const FontHandle* handle = own ? own->handle : nullptr;
    if (const uint32_t glyph = tf_glyph(handle, code_point))
        return CharEntry{uint8_t(face), glyph, tf_advance(handle, glyph)};
    // A count of 2 means just the main faces are open, so the fallback files are read when a
    // character first needs them. Files that fail to open take no slot: if two of them open, they
    // get slots 2 and 3 and the count becomes 4.
    if (face_count == 2) {
        for (const char* file : kFallbackFiles)
            if (auto slot = open_face_file(file, 0))
                if (add_fallback_face(std::move(slot))) ++face_count;
    }
    for (int64_t s = 2; s < face_count; ++s) {
        const FontSlot* fallback = face_slot(uint32_t(s));
        if (!fallback) continue;
        if (const uint32_t glyph = tf_glyph(fallback->handle, code_point))
            return CharEntry{uint8_t(s), glyph, tf_advance(fallback->handle, glyph)};
    }
    return CharEntry{uint8_t(face), 0, tf_advance(handle, 0)};
}

void run_bake_jobs(std::vector<BakeJob>& jobs) {
    if (jobs.empty()) return;
    const size_t hardware = std::max<size_t>(1, std::thread::hardware_concurrency());
    // One thread per 16 jobs, rounded up and capped by the hardware: 16 jobs give 1, 17 give 2,
    // and 100 give 7, or 4 on a four-thread machine. The caller is one of them, so helpers are
    // counted from 1.
    const size_t wanted = std::min((jobs.size() + 15) / 16, hardware);
    std::atomic<size_t> next{0};
    auto work = [&] {
        std::vector<uint8_t> scratch;
        try {
            scratch.resize(kScratchBytes);
        } catch (...) {
            return;
        }
        // The shared counter gives each index to one thread, so jobs need no lock. A stop request
        // is seen between glyphs, not during one.
        for (size_t i; !panel_text_stopping() && (i = next.fetch_add(1)) < jobs.size();) {
            try {
                bake_one(jobs[i], scratch);
            } catch (...) {
                // Out of memory for one glyph: it stays unbaked.
                jobs[i].baked = false;
                jobs[i].pixels.clear();
            }
        }
    };
    std::vector<std::thread> helpers;
    for (size_t t = 1; t < wanted; ++t) {
        try {
            helpers.emplace_back(work);
        } catch (...) {
            break;  // fewer threads share the jobs
        }
    }
    work();
    for (auto& t : helpers) t.join();
}

std::shared_ptr<Snapshot> build_batch(const Snapshot* base, const std::vector<std::pair<uint32_t, uint32_t>>& requests,
                                      AtlasCursor& cursor) {
    // Copying the snapshot copies page pointers, not pixels, so old and new share every page until
    // one is replaced below.
    auto next = base ? std::make_shared<Snapshot>(*base) : std::make_shared<Snapshot>();
    int64_t face_count = std::max<int64_t>(next->face_count, filled_face_count());
    std::vector<BakeJob> jobs;
    std::unordered_set<uint64_t> planned;
    for (const auto& [face, code_point] : requests) {
        const uint64_t ck = char_key(face, code_point);
        auto found = next->chars.find(ck);
        if (found == next->chars.end()) found = next->chars.emplace(ck, resolve_glyph(face_count, face, code_point)).first;
        const CharEntry entry = found->second;
        const uint64_t gk = glyph_key(entry.face, entry.glyph);
        // Skips glyphs the base already holds and those planned earlier in this batch, so two
        // characters that resolve to the same glyph of one face are baked once.
        if (next->glyphs.count(gk) || !planned.insert(gk).second) continue;
        BakeJob job;
        job.face = entry.face;
        job.glyph = entry.glyph;
        job.code_point = code_point;
        jobs.push_back(std::move(job));
    }
    run_bake_jobs(jobs);
    std::vector<bool> copied(next->pages.size() + jobs.size(), false);
    for (const BakeJob& job : jobs) {
        GlyphEntry g;
        g.left = job.result.left;
        g.bottom = job.result.bottom;
        g.right = job.result.right;
        g.top = job.result.top;
        const int32_t w = job.result.width, h = job.result.height;
        // Blank and unbaked glyphs get an entry with no atlas area but with their bounds. Being
        // recorded, they are not baked again by later batches.
        if (!job.baked || w < 1 || h < 1 || job.pixels.size() < size_t(w) * size_t(h) * 4) {
            g = GlyphEntry{0, 0, 0, 0, 0, g.left, g.bottom, g.right, g.top};
            next->glyphs[glyph_key(uint32_t(job.face), job.glyph)] = g;
            continue;
        }
        const size_t pages_before = next->pages.size();
        const auto place = allocate_atlas_rect(*next, cursor, w, h);
        if (!place) continue;
        const size_t p = size_t(place->page);
        if (p >= next->pages.size()) continue;  // a cursor from another atlas
        if (copied.size() <= p) copied.resize(p + 1, false);
        // A page appended by this batch is its own already.
        if (p >= pages_before) copied[p] = true;
        // The first write to an inherited page replaces it with a full copy; later glyphs of this
        // batch reuse that copy.
        if (!copied[p]) {
            auto fresh = std::make_shared<Page>();
            fresh->pixels = std::make_shared<std::vector<uint8_t>>(*next->pages[p]->pixels);
            next->pages[p] = std::move(fresh);
            copied[p] = true;
        }
        std::vector<uint8_t>& dst = *next->pages[p]->pixels;
        for (int32_t row = 0; row < h; ++row)
            std::memcpy(dst.data() + (size_t(place->y + row) * kPageSide + size_t(place->x)) * 4,
                        job.pixels.data() + size_t(row) * size_t(w) * 4, size_t(w) * 4);
        g.page = uint16_t(place->page);
        g.x = uint16_t(place->x);
        g.y = uint16_t(place->y);
        g.w = uint16_t(w);
        g.h = uint16_t(h);
        next->glyphs[glyph_key(uint32_t(job.face), job.glyph)] = g;
    }
    next->face_count = face_count;
    return next;
}

void bake_batch(const std::vector<std::pair<uint32_t, uint32_t>>& requests) {
    const auto base = current_snapshot();
    publish_snapshot(build_batch(base.get(), requests, g_cursor), true);
}

}  // namespace tarnwick::panel_text
