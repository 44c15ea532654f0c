/*
 * Checks the resin slicer decoder on the two kinds of file the writers in print_file_writers.h
 * produce, chitu and goo. For both it covers the preview picture, with the choice between a large
 * and a small one, and the print facts, which read_resin_print_facts returns as ready-made text.
 * Tests build a valid file, then cut it or overwrite bytes at fixed offsets, so those offsets must
 * agree with the writers. Fields that cannot be read come back as empty strings, not as errors.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <string>
#include <vector>

#include "print_file_writers.h"
#include "tarnwick/image/codecs/decoders.h"
#include "tarnwick/image/codecs/print_facts.h"

using namespace tarnwick;
using Bytes = std::vector<uint8_t>;
using tw_test::ChituPreview;

namespace {

const ImageDecoder& resin() {
    static const auto d = make_resin_decoder();
    return *d;
}

// Turns a linear value back into its 8-bit code by finding the first table entry not below it. The
// small tolerance lets a value that lies a rounding error above its entry still find it; it must
// stay smaller than the gap between neighbouring entries, or codes would come out one too low.
int byte_of(float linear) {
    const auto& t = gamma22_table();
    return int(std::lower_bound(t.begin(), t.end(), linear - 1e-7f) - t.begin());
}

std::array<int, 4> pixel(const Image& img, size_t i) {
    const float* p = &img.pixels[i * 4];
    // Alpha is linear, so it skips the table and is only scaled and rounded.
    return {byte_of(p[0]), byte_of(p[1]), byte_of(p[2]), int(p[3] * 255.0f + 0.5f)};
}

// The run lengths need not add up to w * h, which lets a test leave a picture short or overfill
// it.
ChituPreview runs(uint32_t w, uint32_t h, std::initializer_list<std::pair<uint16_t, uint32_t>> list) {
    ChituPreview p{w, h, {}};
    for (auto [v, n] : list) tw_test::chitu_run(p.data, v, n);
    return p;
}

const std::string kUnreadable =
    "resin: this file's preview records do not describe a readable picture, so there is nothing to show";

TEST(ResinChitu, PreviewRules) {
    // Bit 5 is the repeat flag, so a stored green has its lowest bit clear.
    struct Case {
        const char* what;
        Bytes file;
        uint32_t width, height;
        // Empty when the decode should succeed; the loop compares it with r.error() in either
        // case.
        std::string error;
        std::vector<std::pair<size_t, std::array<int, 4>>> pixels;
    };
    // Four pixels fill the 2 x 2 picture, so the added byte is left over; a single one is
    // tolerated, while the whole extra value in two_left makes the record unreadable.
    ChituPreview odd = runs(2, 2, {{0xF800, 4}});
    odd.data.push_back(0);
    ChituPreview two_left = runs(2, 2, {{0xF800, 4}, {0x001F, 1}});
    ChituPreview dangling = runs(2, 2, {{0xF800, 3}});
    // The flag announces a repeat count, but the data ends here.
    tw_test::put_le16(dangling.data, 0x07E0 | 0x20);
    // The stored green 0x07C0 is 62 of 63 in six bits, hence 62 * 255 / 63 = 251 and not 255. A
    // last run may overshoot: 15 red leave room for one of the 40 blue pixels. Short data is
    // filled with the last pixel, so after 3 blue and 1 red the other four are red.
    const Case cases[] = {
        {"primaries", tw_test::chitu_file(runs(3, 1, {{0xF800, 1}, {0x07C0, 1}, {0x001F, 1}}), {}), 3, 1, "",
         {{0, {255, 0, 0, 255}}, {1, {0, 251, 0, 255}}, {2, {0, 0, 255, 255}}}},
        {"no large preview: the small one", tw_test::chitu_file({}, runs(2, 1, {{0x001F, 2}})), 2, 1, "",
         {{1, {0, 0, 255, 255}}}},
        {"one byte left over", tw_test::chitu_file(odd, {}), 2, 2, "", {{3, {255, 0, 0, 255}}}},
        {"two bytes left over", tw_test::chitu_file(two_left, {}), 0, 0, kUnreadable, {}},
        {"short data: the last pixel repeats", tw_test::chitu_file(runs(4, 2, {{0x001F, 3}, {0xF800, 1}}), {}), 4, 2,
         "", {{3, {255, 0, 0, 255}}, {7, {255, 0, 0, 255}}}},
        {"repeat without its count", tw_test::chitu_file(dangling, {}), 0, 0, kUnreadable, {}},
        {"a run of 4096", tw_test::chitu_file(runs(64, 64, {{0x001F, 4096}}), {}), 64, 64, "",
         {{4095, {0, 0, 255, 255}}}},
        {"a run past the picture is cut", tw_test::chitu_file(runs(4, 4, {{0xF800, 15}, {0x001F, 40}}), {}), 4, 4, "",
         {{15, {0, 0, 255, 255}}}},
        {"other magic", tw_test::chitu_file(runs(1, 1, {{0, 1}}), {}, 0x12FD0086u), 1, 1, "", {}},
        {"unknown magic", tw_test::chitu_file(runs(1, 1, {{0, 1}}), {}, 0x12345678u), 0, 0,
         "resin: not a resin slicer file this decoder knows", {}},
        {"too large", tw_test::chitu_file(runs(1 << 14, 1 << 13, {{0, 1}}), {}), 0, 0, kUnreadable, {}},
        {"no preview", tw_test::chitu_file({}, {}), 0, 0, kUnreadable, {}},
    };
    for (const Case& c : cases) {
        const Result<Image> r = resin().decode(c.file);
        EXPECT_EQ(r.error(), c.error) << c.what;
        if (!r.ok()) continue;
        EXPECT_EQ(r->width, c.width) << c.what;
        EXPECT_EQ(r->height, c.height) << c.what;
        for (auto [at, want] : c.pixels) EXPECT_EQ(pixel(*r, at), want) << c.what << " pixel " << at;
    }
}

TEST(ResinChitu, ProbeReadsTheFirstUsableRecord) {
    // With both previews present the large one's size is reported, though the small one is just as
    // readable.
    const Bytes both = tw_test::chitu_file(runs(30, 20, {{0, 600}}), runs(6, 4, {{0, 24}}));
    EXPECT_EQ(resin().probe(both)->width, 30u);
    const Bytes small = tw_test::chitu_file({}, runs(6, 4, {{0, 24}}));
    EXPECT_EQ(resin().probe(small)->height, 4u);
    EXPECT_EQ(resin().probe(tw_test::chitu_file({}, {})).error(), "resin: no readable preview in this file");
}

TEST(ResinChitu, CutsAtEveryByte) {
    const Bytes file = tw_test::chitu_file(runs(8, 8, {{0xF800, 30}, {0x07E0, 34}}), runs(2, 2, {{0x001F, 4}}));
    // Runs from the empty input to the whole file, so each field is cut at each of its bytes. A
    // cut may still decode, but then the image must be consistent; otherwise the error must carry
    // the decoder's prefix.
    for (size_t n = 0; n <= file.size(); ++n) {
        const std::span<const uint8_t> part(file.data(), n);
        const Result<Image> r = resin().decode(part);
        if (r.ok()) {
            EXPECT_TRUE(r->valid()) << n;
        } else {
            EXPECT_TRUE(r.error().starts_with("resin: ")) << n;
        }
        (void)resin().probe(part);
        (void)read_resin_print_facts(part);
    }
}

TEST(ResinGoo, PreviewsAndTheirChecks) {
    const Bytes whole = tw_test::goo_file(0xF800, 0x001F);
    // At two bytes a pixel the small preview takes 116 * 116 * 2 = 26,912 bytes and the large
    // 168,200, so this cut keeps the small one whole and ends inside the large one.
    Bytes cut_large(whole.begin(), whole.begin() + 100000);
    Bytes no_delimiter = whole;
    // Clears a delimiter byte between the large preview and the layer count at 195310. Decoding
    // then falls back to the small preview, while probe still reports 290.
    no_delimiter[195308] = 0;
    Bytes bad_magic = whole;
    bad_magic[5] = 1;
    struct Case {
        const char* what;
        Bytes file;
        // The widths expected from decode and from probe; with probed at 0 the probe result is not
        // checked.
        uint32_t side, probed;
        std::array<int, 4> first;
        std::string error;
    };
    const Case cases[] = {
        {"whole", whole, 290, 290, {255, 0, 0, 255}, ""},
        {"green", tw_test::goo_file(0x07E0, 0), 290, 290, {0, 255, 0, 255}, ""},
        {"cut inside the large preview", cut_large, 116, 116, {0, 0, 255, 255}, ""},
        {"large preview without its delimiter", no_delimiter, 116, 290, {0, 0, 255, 255}, ""},
        {"magic differs", bad_magic, 0, 0, {}, "resin: not a resin slicer file this decoder knows"},
        {"only the head", Bytes(whole.begin(), whole.begin() + 300), 0, 116, {},
         "resin: this .goo file's preview section is not where the format puts it"},
    };
    for (const Case& c : cases) {
        // 64 bytes are enough to recognise the format. The std::string makes this a comparison of
        // text, not of pointers.
        EXPECT_EQ(resin().sniff(std::span(c.file).first(64)), c.what != std::string("magic differs")) << c.what;
        const Result<Image> r = resin().decode(c.file);
        EXPECT_EQ(r.error(), c.error) << c.what;
        if (r.ok()) {
            EXPECT_EQ(r->width, c.side) << c.what;
            EXPECT_EQ(pixel(*r, 0), c.first) << c.what;
        }
        const Result<ImageInfo> info = resin().probe(c.file);
        if (c.probed) {
            ASSERT_TRUE(info.ok()) << c.what;
            EXPECT_EQ(info->width, c.probed) << c.what;
        }
    }
}

TEST(ResinFacts, Goo) {
    Bytes b = tw_test::goo_file(0, 0);
    std::memcpy(b.data() + 12, "CHITUBOX V1.9.4", 15);
    // The two spaces after the control byte are trimmed from the printer name.
    std::memcpy(b.data() + 92, "ELEGOO Saturn \x01  ", 17);
    tw_test::set_be(b, 195310, 1234, 4);
    tw_test::set_be(b, 195314, 1440, 2), tw_test::set_be(b, 195316, 2560, 2);
    tw_test::set_be_f32(b, 195332, 0.05f), tw_test::set_be_f32(b, 195336, 2.5f);
    tw_test::set_be_f32(b, 195369, 30.0f);
    // 3725 s = 1 * 3600 + 2 * 60 + 5.
    tw_test::set_be(b, 195446, 3725, 4);
    tw_test::set_be_f32(b, 195450, 12.5f), tw_test::set_be_f32(b, 195454, 15.0f), tw_test::set_be_f32(b, 195458, 0.75f);
    const ResinPrintFacts f = read_resin_print_facts(b);
    EXPECT_EQ(f.producer, "CHITUBOX V1.9.4");
    EXPECT_EQ(f.printer, "ELEGOO Saturn \\x01");  // a control byte is shown escaped
    EXPECT_EQ(f.layer_count, "1234");
    EXPECT_EQ(f.resolution, "1440x2560");
    EXPECT_EQ(f.layer_height, "0.05 mm");
    EXPECT_EQ(f.exposure, "2.5 s");
    EXPECT_EQ(f.bottom_exposure, "30 s");
    EXPECT_EQ(f.print_time, "1h 2m 5s");
    EXPECT_EQ(f.resin_use, "12.5 ml, 15 g, 0.75");

    // Cut after the exposure fields: what lies before them only.
    const ResinPrintFacts cut = read_resin_print_facts(std::span(b).first(195340));
    // The cut at 195340 is 195336 + 4, just behind the exposure value; the bottom exposure starts
    // at 195369 and is gone.
    EXPECT_EQ(cut.exposure, "2.5 s");
    EXPECT_EQ(cut.bottom_exposure, "");
    EXPECT_EQ(cut.print_time, "");
}

// Appends a parameter block, an info block and the printer name to a small preview file, and
// enters their offsets and sizes in the header. Each block is added with resize before its fields
// are set, since the setters write at offsets that must already exist.
Bytes chitu_with_facts(uint32_t version, bool float_resolution, float volume) {
    Bytes b = tw_test::chitu_file(runs(2, 2, {{0, 4}}), {}, 0x12FD0019u, version);
    tw_test::set_le_f32(b, 32, 0.05f), tw_test::set_le_f32(b, 36, 8.0f), tw_test::set_le_f32(b, 40, 45.5f);
    // The same two fields hold the resolution as floats or as integers, and both must read as
    // 1440x2560. Taken as an integer, the bits of 1440.0f would be 1,152,647,168.
    if (float_resolution) {
        tw_test::set_le_f32(b, 52, 1440.0f), tw_test::set_le_f32(b, 56, 2560.0f);
    } else {
        tw_test::set_le32(b, 52, 1440), tw_test::set_le32(b, 56, 2560);
    }
    tw_test::set_le32(b, 68, 500);
    tw_test::set_le32(b, 76, 59);
    const size_t params = b.size();
    b.resize(params + 32, 0);
    tw_test::set_le_f32(b, params + 20, volume), tw_test::set_le_f32(b, params + 24, 3.0f),
        tw_test::set_le_f32(b, params + 28, 1.5f);
    tw_test::set_le32(b, 84, uint32_t(params)), tw_test::set_le32(b, 88, 32);
    const size_t info = b.size();
    b.resize(info + 36, 0);
    const std::string name = "Photon Mono X";
    // b.size() is the place where the name is about to go, so this has to run before the insert.
    tw_test::set_le32(b, info + 28, uint32_t(b.size())), tw_test::set_le32(b, info + 32, uint32_t(name.size()));
    b.insert(b.end(), name.begin(), name.end());
    tw_test::set_le32(b, 104, uint32_t(info)), tw_test::set_le32(b, 108, 36);
    return b;
}

TEST(ResinFacts, Chitu) {
    struct Case {
        const char* what;
        Bytes file;
        std::string resin_use, printer;
    };
    // Version 1 yields neither resin use nor printer, although the blocks are in the file. A
    // volume of 0 blanks the whole resin line, even with 3 g and 1.5 present.
    const Case cases[] = {
        {"version 2", chitu_with_facts(2, false, 4.25f), "4.25 ml, 3 g, 1.5", "Photon Mono X"},
        {"float resolution", chitu_with_facts(3, true, 4.25f), "4.25 ml, 3 g, 1.5", "Photon Mono X"},
        {"version 1", chitu_with_facts(1, false, 4.25f), "", ""},
        {"no volume", chitu_with_facts(2, false, 0.0f), "", "Photon Mono X"},
    };
    for (const Case& c : cases) {
        const ResinPrintFacts f = read_resin_print_facts(c.file);
        EXPECT_EQ(f.layer_height, "0.05 mm") << c.what;
        EXPECT_EQ(f.exposure, "8 s") << c.what;
        EXPECT_EQ(f.bottom_exposure, "45.5 s") << c.what;
        EXPECT_EQ(f.resolution, "1440x2560") << c.what;
        EXPECT_EQ(f.layer_count, "500") << c.what;
        EXPECT_EQ(f.print_time, "59s") << c.what;
        EXPECT_EQ(f.resin_use, c.resin_use) << c.what;
        EXPECT_EQ(f.printer, c.printer) << c.what;
    }
    // Forty bytes would hold the layer height at offset 32, but without a known magic nothing is
    // read from them.
    EXPECT_EQ(read_resin_print_facts(Bytes(40, 0)).layer_height, "");
}

}  // namespace
