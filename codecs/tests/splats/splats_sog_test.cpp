// The SOG reader on archives written by the test writers.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <string>
#include <vector>

#include "splats_sog_writer.h"
#include "tarnwick/codecs/splats/abi.h"

using namespace splat_writer;


TEST(SplatsSog, DecodesAnArchive) {
    const Bytes archive = zip(sog_files(""));
    SplatCloud c{};
    ASSERT_EQ(ts_decode(Ts_Format_Sog, archive.data(), int64_t(archive.size()), nullptr, nullptr, &c), 1u) << c.error;
    ASSERT_EQ(c.count, 3u);
    // Splat 0 at maxs: sign(l)(e^|l| - 1), then the half turn about X.
    EXPECT_NEAR(c.positions[0], std::exp(1.f) - 1, 1e-4f);
    EXPECT_NEAR(c.positions[1], -(std::exp(2.f) - 1), 1e-3f);
    EXPECT_NEAR(c.positions[2], -(std::exp(3.f) - 1), 1e-3f);
    // Splat 1 stores q = 0 on each axis, which is mins, so its x has l = -1 and decodes to -(e -
    // 1), about -1.718. The half turn about X leaves x alone.
    EXPECT_NEAR(c.positions[3], -(std::exp(1.f) - 1), 1e-4f);
    // Byte 128 picks codebook entry (128 - 128) * 0.01 = 0. The entry is a log scale, and e^0 = 1.
    EXPECT_NEAR(c.scales[0], 1.f, 1e-6f);
    // The colour byte is 128 as well, so its coefficient is 0 and only the 0.5 base is left.
    EXPECT_NEAR(c.colours[0], 0.5f, 1e-6f);
    EXPECT_NEAR(c.opacities[0], 128 / 255.f, 1e-6f);
    EXPECT_NEAR(c.opacities[2], 0.f, 1e-6f);
    EXPECT_EQ(c.sh_degree, 0u);
    ts_cloud_free(&c);
}

TEST(SplatsSog, PaletteAndRefusals) {
    // A palette of 64 entries of 3 coefficients; labels 5, 0, 63.
    std::vector<uint32_t> centroids(192, 0xFF818283);
    // The metadata gives neither degree nor entry count. The image width carries them: 192 texels
    // over 64 entries are 3 coefficients, which is degree 1.
    auto files = sog_files(", \"shN\": {\"codebook\": " + book(0.1f) + ", \"files\": [\"c.webp\", \"l.webp\"]}");
    files.push_back({"c.webp", webp(192, 1, centroids)});
    // Red holds the low byte of a label: 0xFF050000 is label 5, and 0xFF3F0000 is 63, the last of
    // the 64 entries.
    files.push_back({"l.webp", webp(3, 1, {0xFF050000, 0xFF000000, 0xFF3F0000})});
    Bytes archive = zip(files);
    SplatCloud c{};
    ASSERT_EQ(ts_decode(Ts_Format_Sog, archive.data(), int64_t(archive.size()), nullptr, nullptr, &c), 1u) << c.error;
    EXPECT_EQ(c.sh_degree, 1u);
    EXPECT_EQ(c.palette_count, 64u);
    ASSERT_NE(c.labels, nullptr);
    EXPECT_EQ(c.labels[0], 5);
    EXPECT_EQ(c.labels[2], 63);
    // Only the magnitude is compared, because the half turn can flip a coefficient's sign.
    EXPECT_NEAR(std::fabs(c.palette[0]), 0.1f, 1e-5f);  // red byte 0x81 → codebook[129]
    ts_cloud_free(&c);

    struct Case {
        const char* name;
        Bytes archive;
        const char* error;
    };
    auto with_meta = [](const std::string& meta) {
        auto f = sog_files("");
        // Index 0 is meta.json because sog_files lists it first; reordering that list would
        // replace an image instead.
        f[0].second = bytes_of(meta);
        return zip(f);
    };
    auto without = [](const char* name) {
        auto f = sog_files("");
        // Names in the set are unique, so the element skipped after an erase cannot be a second
        // match.
        for (size_t i = 0; i < f.size(); ++i)
            if (f[i].first == name) f.erase(f.begin() + long(i));
        return zip(f);
    };
    // Each archive is the valid three-splat set with one thing changed. Metadata without a version
    // counts as version 1, and 251 is one below 252, the lowest alpha the valid quats use.
    const Case cases[] = {
        {"no meta", without("meta.json"), "sog: no meta.json in the archive"},
        {"bad json", with_meta("{\"version\": "), "sog: meta.json does not parse"},
        {"version 1", with_meta("{\"count\": 3}"), "sog: version 1 files are not read"},
        {"version 3", with_meta("{\"version\": 3}"), "sog: unknown version"},
        {"fractional count", with_meta("{\"version\": 2, \"count\": 1.5}"), "sog: count out of range"},
        {"missing image", without("scales.webp"), "sog: an image is missing from the archive"},
        {"rotation mode", zip(sog_files("", 251)), "sog: a rotation's mode is out of range"},
    };
    for (const Case& k : cases) {
        SplatCloud bad{};
        EXPECT_EQ(ts_decode(Ts_Format_Sog, k.archive.data(), int64_t(k.archive.size()), nullptr, nullptr, &bad), 0u);
        EXPECT_STREQ(bad.error, k.error) << k.name;
        ts_cloud_free(&bad);
    }
}
