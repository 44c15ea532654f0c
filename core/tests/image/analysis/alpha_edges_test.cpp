#include <gtest/gtest.h>

#include "tarnwick/image/analysis/alpha_edges.h"

using namespace tarnwick;

namespace {

enum class Stored { straight, once, twice };

// A 32 x 32 orange cut-out: an opaque square in the middle, a
// ring of partly transparent pixels (alpha falling 0.9, 0.7, ... outward)
// and clear pixels beyond, the ring's colour stored as `how`.
Image cut_out(Stored how, uint32_t transfer = 0) {
    const uint32_t side = 32;
    Image img;
    img.width = img.height = side;
    img.transfer = transfer;
    img.pixels.assign(size_t(side) * side * 4, 0.0f);
    const float colour[3] = {0.9f, 0.5f, 0.2f};
    for (uint32_t y = 0; y < side; ++y)
        for (uint32_t x = 0; x < side; ++x) {
            const int d = std::max(std::abs(int(x) - 16), std::abs(int(y) - 16));
            float a = d <= 6 ? 1.0f : d <= 10 ? 1.0f - float(d - 6) * 0.2f : 0.0f;
            float scale = how == Stored::straight ? 1 : how == Stored::once ? a : a * a;
            float* p = img.pixels.data() + (size_t(y) * side + x) * 4;
            for (int c = 0; c < 3; ++c) p[c] = a > 0 ? colour[c] * scale : 0.0f;
            p[3] = a;
        }
    return img;
}

Image opaque(uint32_t w, uint32_t h, float alpha) {
    Image img;
    img.width = w;
    img.height = h;
    img.pixels.assign(size_t(w) * h * 4, alpha);
    return img;
}

}  // namespace

TEST(AlphaEdges, Verdicts) {
    struct Case {
        const char* name;
        Image image;
        AlphaStorage verdict;
    } cases[] = {
        {"straight", cut_out(Stored::straight), AlphaStorage::straight},
        {"premultiplied", cut_out(Stored::once), AlphaStorage::premultiplied},
        {"premultiplied twice", cut_out(Stored::twice), AlphaStorage::premultiplied_twice},
        {"straight, display encoded", cut_out(Stored::straight, 1), AlphaStorage::straight},
        {"opaque", opaque(8, 8, 1), AlphaStorage::none},
        {"invalid", Image{}, AlphaStorage::none},
    };
    for (const Case& c : cases) EXPECT_EQ(analyse_alpha_edges(c.image).verdict, c.verdict) << c.name;
    EXPECT_EQ(alpha_storage_name(AlphaStorage::premultiplied_twice), u"Premultiplied twice");
    EXPECT_EQ(alpha_storage_name(AlphaStorage::none), u"No transparency");

    // Only alpha 0 and 1: hard edges.
    Image hard = opaque(8, 8, 1);
    hard.pixels[3] = 0;
    const AlphaEdgeReport h = analyse_alpha_edges(hard);
    EXPECT_EQ(h.verdict, AlphaStorage::hard_edges);
    EXPECT_EQ(h.edge_pixels, 0u);
    EXPECT_TRUE(h.fringe_mask.empty());
}

TEST(AlphaEdges, SamplesAndTheUnclearCase) {
    // Edge pixels below alpha 0.1 record no sample.
    Image faint = opaque(8, 8, 1);
    for (int i = 0; i < 8; ++i) faint.pixels[size_t(i) * 4 + 3] = 0.05f;
    const AlphaEdgeReport f = analyse_alpha_edges(faint);
    EXPECT_EQ(f.verdict, AlphaStorage::unclear);
    EXPECT_EQ(f.edge_pixels, 8u);
    EXPECT_EQ(f.samples, 0u);

    // A row of n edge pixels of alpha 0.5 over an opaque grey block: 15
    // counted samples are unclear, 16 decide (the colour kept: straight).
    for (uint32_t n : {15u, 16u}) {
        Image row = opaque(n, 3, 1);
        for (size_t i = 0; i < row.pixels.size(); i += 4) row.pixels[i] = row.pixels[i + 1] = row.pixels[i + 2] = 0.6f;
        for (uint32_t x = 0; x < n; ++x) row.pixels[size_t(x) * 4 + 3] = 0.5f;
        const AlphaEdgeReport r = analyse_alpha_edges(row);
        EXPECT_EQ(r.samples, n);
        EXPECT_EQ(r.verdict, n == 15 ? AlphaStorage::unclear : AlphaStorage::straight) << n;
    }

    // Dark neighbours (largest channel below 0.15) give samples that do not
    // count for the verdict.
    Image dark = opaque(20, 3, 1);
    for (size_t i = 0; i < dark.pixels.size(); i += 4) dark.pixels[i] = dark.pixels[i + 1] = dark.pixels[i + 2] = 0.1f;
    for (uint32_t x = 0; x < 20; ++x) dark.pixels[size_t(x) * 4 + 3] = 0.5f;
    const AlphaEdgeReport d = analyse_alpha_edges(dark);
    EXPECT_EQ(d.samples, 20u);
    EXPECT_EQ(d.verdict, AlphaStorage::unclear);

    // An edge pixel in a corner sees only the neighbours inside the picture.
    Image corner = opaque(2, 2, 1);
    corner.pixels[3] = 0.5f;
    EXPECT_EQ(analyse_alpha_edges(corner).samples, 1u);
}

TEST(AlphaEdges, FringeMask) {
    // A straight cut-out with a few edge pixels darkened as a wrong
    // premultiply would: those, and only those, are fringes.
    Image img = cut_out(Stored::straight);
    const uint32_t dark[] = {7 * 32 + 16, 16 * 32 + 25, 25 * 32 + 10};  // edge pixels of alpha 0.4
    for (uint32_t i : dark)
        for (int c = 0; c < 3; ++c) img.pixels[size_t(i) * 4 + c] *= 0.2f;
    const AlphaEdgeReport r = analyse_alpha_edges(img);
    ASSERT_EQ(r.verdict, AlphaStorage::straight);
    ASSERT_EQ(r.fringe_mask.size(), 32u * 32);
    EXPECT_EQ(r.fringe_pixels, 3u);
    for (uint32_t i : dark) EXPECT_EQ(r.fringe_mask[i], 1) << i;
    // A clean cut-out has no mask at all.
    const AlphaEdgeReport clean = analyse_alpha_edges(cut_out(Stored::once));
    EXPECT_EQ(clean.fringe_pixels, 0u);
    EXPECT_TRUE(clean.fringe_mask.empty());
}
