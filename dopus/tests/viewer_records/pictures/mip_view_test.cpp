// The Mips section's record on real textures: Pillow's DDS samples and the
// KTX2 files made with basisu, the chain's levels, the two measures, the
// mode switch and the enlarged level.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <filesystem>
#include <string>

#include "samples.h"
#include "tarnwick/image/analysis/mip_chain.h"
#include "tarnwick/image/image_registry.h"
#include "tarnwick/viewer_records/pictures/mip_view.h"

using namespace tarnwick;
using namespace tarnwick::dopus;
namespace fs = std::filesystem;

namespace {

uint32_t expected_levels(uint32_t w, uint32_t h) {
    uint32_t n = 1;
    while ((w > 1 || h > 1) && n < 16) {
        w = std::max(1u, w / 2), h = std::max(1u, h / 2);
        ++n;
    }
    return n;
}

// An HDR picture: values above 1 survive the linear chain and are clamped
// in sRGB, so the modes differ from level 1 on, never at level 0.
TEST(MipView, AnHdrPictureDiffersBetweenTheModesBelowItsTopLevelOnly) {
    Image hdr;
    hdr.width = hdr.height = 8;
    hdr.pixels.assign(8 * 8 * 4, 1.0f);
    for (size_t i = 0; i < hdr.pixels.size(); i += 4) hdr.pixels[i] = (i / 4) % 2 ? 4.0f : 0.25f;
    MipView view;
    ASSERT_TRUE(set_mip_source(view, hdr, 3, 0));
    EXPECT_EQ(mip_facts(view, hdr).srgb_difference, 0.0f);
    ASSERT_TRUE(choose_mip_level(view, 1));
    EXPECT_GT(mip_facts(view, hdr).srgb_difference, 0.4f);  // about 0.52: red 2.125 against 0.55
}

}  // namespace

TEST(MipView, ChainsOfRealTextures) {
    struct Case {
        const char* folder;
        const char* script;
        const char* file;
    } cases[] = {
        {"samples-pillow", "fetch-image-samples.sh", "hopper.dds"},
        {"samples-pillow", "fetch-image-samples.sh", "bc7-argb-8bpp_MipMaps-1.dds"},
        {"samples-pillow", "fetch-image-samples.sh", "dxt5-argb-8bbp-interpolatedalpha_MipMaps-1.dds"},
        {"samples-basisu", "make-basis-samples.sh", "rgba_uastc.ktx2"},
        {"samples-basisu", "make-basis-samples.sh", "odd_uastc_zstd.ktx2"},
        {"samples-basisu", "make-basis-samples.sh", "rgb_etc1s.ktx2"},
    };
    size_t checked = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.file);
        const fs::path dir = tw_test::sample_folder(c.folder, c.script);
        if (dir.empty() || !fs::exists(dir / c.file)) continue;
        const std::vector<uint8_t> bytes = tw_test::read_sample(dir / c.file);
        DecodeOutcome decoded = image_decoders().decode(bytes);
        ASSERT_TRUE(decoded.ok()) << decoded.error();
        const Image& picture = decoded.value();
        MipView view;
        ASSERT_TRUE(set_mip_source(view, picture, 7, 0));
        EXPECT_FALSE(set_mip_source(view, picture, 7, 0));  // nothing changed
        const uint32_t levels = expected_levels(picture.width, picture.height);
        ASSERT_EQ(view.chain.size(), levels);
        for (size_t k = 1; k < view.chain.size(); ++k) {
            EXPECT_EQ(view.chain[k].width, std::max(1u, view.chain[k - 1].width / 2));
            EXPECT_EQ(view.chain[k].height, std::max(1u, view.chain[k - 1].height / 2));
        }

        image::MipsFacts top = mip_facts(view, picture);
        EXPECT_TRUE(top.valid);
        EXPECT_EQ(top.level_count, int32_t(std::min<uint32_t>(levels, 16)));
        EXPECT_EQ(top.width, picture.width);
        EXPECT_TRUE(top.has_detail);
        // A real texture loses some detail to its next level, and never all.
        EXPECT_GT(top.detail_lost, 0.0f);
        EXPECT_LT(top.detail_lost, 0.5f);
        EXPECT_EQ(top.srgb_difference, 0.0f);  // level 0 is the picture in both modes

        // Level 1 is the picture resampled once, so "Linear vs sRGB" there
        // is the same whichever mode built the chain.
        ASSERT_TRUE(choose_mip_level(view, 1));
        const image::MipsFacts linear_one = mip_facts(view, picture);
        ASSERT_TRUE(set_mip_source(view, picture, 7, 1));
        EXPECT_EQ(view.level, 1);
        const image::MipsFacts srgb_one = mip_facts(view, picture);
        EXPECT_EQ(srgb_one.downscale, 1);
        EXPECT_NEAR(linear_one.srgb_difference, srgb_one.srgb_difference, 1e-6f);
        EXPECT_GT(linear_one.srgb_difference, 0.0f);

        // The last level has nothing below it; a level past the chain is
        // held to its end.
        EXPECT_TRUE(choose_mip_level(view, 99));
        EXPECT_EQ(view.level, int32_t(levels) - 1);
        const image::MipsFacts last = mip_facts(view, picture);
        EXPECT_FALSE(last.has_detail);
        EXPECT_EQ(last.width, 1u);
        EXPECT_EQ(last.height, 1u);
        const Image& big = enlarged_mip_level(view, picture);
        EXPECT_EQ(big.width, picture.width);
        EXPECT_EQ(big.height, picture.height);
        // A 1 x 1 level enlarges to one colour.
        EXPECT_EQ(big.pixels[0], big.pixels[big.pixels.size() - 4]);
        ++checked;
    }
    if (checked == 0) GTEST_SKIP() << "neither Pillow's DDS samples nor the basisu KTX2 samples are at hand";
    EXPECT_GE(checked, 2u);
}

TEST(MipView, WithoutAPictureThereIsNoChain) {
    MipView view;
    view.level = 3;
    EXPECT_TRUE(set_mip_source(view, Image{}, 1, 5));
    EXPECT_EQ(view.downscale, 0);
    EXPECT_TRUE(view.chain.empty());
    EXPECT_EQ(view.level, 0);
    const image::MipsFacts f = mip_facts(view, Image{});
    EXPECT_FALSE(f.valid);
    EXPECT_EQ(f.level_count, 0);
    EXPECT_FALSE(choose_mip_level(view, 4));
    EXPECT_EQ(enlarged_mip_level(view, Image{}).width, 0u);
}
