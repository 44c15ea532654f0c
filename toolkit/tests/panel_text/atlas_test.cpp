// The shelf packer of the atlas pages and the copy-on-write of a batch.
#include <gtest/gtest.h>

#include <vector>

#include "tarnwick/panel_text/snapshot.h"

namespace {

using namespace tarnwick::panel_text;

TEST(PanelTextAtlas, ShelfPacking) {
    struct Step {
        int32_t w, h;
        bool placed;
        int32_t page, x, y;
    };
    // One sequence through a fresh atlas: the first glyph at (1, 1), a gap
    // of one texel, a new shelf one texel below the tallest glyph, a new
    // page when the shelves run out, refusals for glyphs wider or taller
    // than a page with its border.
    const std::vector<Step> steps = {
        {10, 20, true, 0, 1, 1},
        {30, 12, true, 0, 12, 1},
        {1023, 5, false, 0, 0, 0},     // w + 2 > 1024
        {5, 1023, false, 0, 0, 0},     // h + 2 > 1024
        {980, 8, true, 0, 43, 1},      // 43 + 980 + 1 = 1024 still fits the shelf
        {1, 1, true, 0, 1, 22},        // the shelf is full: next one below the 20-high glyph
        {1022, 990, true, 0, 1, 24},   // fits exactly: 24 + 990 + 1 = 1015
        {4, 8, true, 0, 1, 1015},      // the last shelf: 1015 + 8 + 1 = 1024
        {4, 10, true, 1, 1, 1},        // 1015 + 10 + 1 > 1024: a new page
        {0, 0, true, 1, 6, 1},
    };
    Snapshot snapshot;
    AtlasCursor cursor;
    for (size_t i = 0; i < steps.size(); ++i) {
        const Step& s = steps[i];
        const auto r = allocate_atlas_rect(snapshot, cursor, s.w, s.h);
        ASSERT_EQ(r.has_value(), s.placed) << "step " << i;
        if (!r) continue;
        EXPECT_EQ(r->page, s.page) << "step " << i;
        EXPECT_EQ(r->x, s.x) << "step " << i;
        EXPECT_EQ(r->y, s.y) << "step " << i;
        EXPECT_EQ(r->w, s.w);
        EXPECT_EQ(r->h, s.h);
    }
    ASSERT_EQ(snapshot.pages.size(), 2u);
    for (const auto& page : snapshot.pages) {
        ASSERT_EQ(page->pixels->size(), kPageBytes);
        EXPECT_EQ((*page->pixels)[12345], 0);
    }
}

}  // namespace
