// The --tonemap mode end to end through the command line (its own device,
// so no GPU fixture holds one), and the configuration file reader.
#include <gtest/gtest.h>

#include <filesystem>

#include "engine/modes/cli.h"
#include "engine/modes/tonemap_mode.h"
#include "gpu/force.h"
#include "gpu_test_support.h"
#include "tarnwick/render/engine/modes/png_out.h"
#include "test_support.h"

namespace tarnwick::render {
namespace {

using tw_render_test::Helper_Run;

Helper_Run run(std::vector<std::string> args) { return tw_render_test::run_helper(std::move(args)); }

std::string write_text(const std::filesystem::path& path, const std::string& text) {
    tw_test::write_all(path, std::vector<uint8_t>(text.begin(), text.end()));
    return path.string();
}

TEST(TonemapConfigs, LinesCommentsAndNumbers) {
    const auto one = parse_tonemap_configs("# exposure sweep\n\n  0 2.2 1 0 0  \n", "c.txt");
    ASSERT_TRUE(one.ok()) << one.error();
    ASSERT_EQ(one.value().size(), 1u);
    EXPECT_EQ(one.value()[0].ev, 0.0f);
    EXPECT_EQ(one.value()[0].gamma, 2.2f);
    EXPECT_EQ(one.value()[0].op, 1);
    EXPECT_EQ(one.value()[0].premultiplied, 0);

    // CR LF endings, a no-break space and tabs as white space, hex integers,
    // any non-zero premultiplied value, file order kept.
    const auto two = parse_tonemap_configs("-1.5\t1 3 5 7\r\n\xC2\xA0" "2 2.4 0x2 0 0\xE3\x80\x80\r\n", "c.txt");
    ASSERT_TRUE(two.ok()) << two.error();
    ASSERT_EQ(two.value().size(), 2u);
    EXPECT_EQ(two.value()[0].ev, -1.5f);
    EXPECT_EQ(two.value()[0].channel, 5);
    EXPECT_EQ(two.value()[0].premultiplied, 1);
    EXPECT_EQ(two.value()[1].op, 2);

    struct Case {
        const char* text;
        const char* error;
    };
    const Case cases[] = {
        {"# c\n\n0 2.2 4 0 0\n", "c.txt line 3: \"0 2.2 4 0 0\" is not a valid configuration"},
        {"0 2.2 1 -1 0\n", "c.txt line 1: \"0 2.2 1 -1 0\" is not a valid configuration"},
        {"0 2.2 1 6 0\n", "c.txt line 1: \"0 2.2 1 6 0\" is not a valid configuration"},
        {"0 gamma 1 0 0\n", "c.txt line 1: \"0 gamma 1 0 0\" is not a valid configuration"},
        {"0 2.2 1.5 0 0\n", "c.txt line 1: \"0 2.2 1.5 0 0\" is not a valid configuration"},
        {"1 2 3 0 0\n0 2.2 1 0\n", "c.txt line 2: expected `ev gamma op channel premultiplied`, got \"0 2.2 1 0\""},
        {"0 2.2 1 0 0 0", "c.txt line 1: expected `ev gamma op channel premultiplied`, got \"0 2.2 1 0 0 0\""},
        {"# only a comment\n\n", "c.txt names no configurations"},
        {"", "c.txt names no configurations"},
    };
    for (const Case& c : cases) {
        const auto r = parse_tonemap_configs(c.text, "c.txt");
        ASSERT_FALSE(r.ok()) << c.text;
        EXPECT_EQ(r.error(), c.error);
    }
    const auto missing = read_tonemap_configs("/no/such/folder/c.txt");
    ASSERT_FALSE(missing.ok());
    EXPECT_EQ(std::string(missing.error()).rfind("could not read /no/such/folder/c.txt (", 0), 0u) << missing.error();
}

// Watches the validation layer over a mode run, which makes its own device.
class TonemapMode : public testing::Test {
protected:
    void SetUp() override {
        tw_render_test::clear_log();
        before_ = validation_totals().messages.size();
        input_ = tw_test::testdata("render/tonemap_2x1.f32").string();
        configs_ = tw_test::testdata("render/tonemap_two.cfg").string();
    }
    void TearDown() override {
        const auto totals = validation_totals();
        std::string text;
        for (size_t i = before_; i < totals.messages.size(); ++i) text += "  " + totals.messages[i] + "\n";
        EXPECT_EQ(totals.messages.size(), before_) << "validation messages:\n" << text;
    }
    tw_test::TempDir dir_;
    size_t before_ = 0;
    std::string input_, configs_;
};

// The 2 x 1 test dump holds (1, 0, 0.25, 1) and (0, 1, 2, 0.5); its two
// configurations are linear at gamma 1, opaque, and Reinhard one stop up
// with alpha kept.
const std::vector<uint8_t> two_configs_bgra = {0x40, 0x00, 0xFF, 0xFF, 0xFF, 0xFF, 0x00, 0xFF,
                                               0x55, 0x00, 0xAA, 0xFF, 0xCC, 0xAA, 0x00, 0x80};

TEST_F(TonemapMode, RawOutputHoldsEveryConfigurationInOrder) {
    const std::string out = (dir_.path() / "two.bgra").string();
    const Helper_Run r = run({"--tonemap", input_, "--out", out, "--configs", configs_});
    ASSERT_EQ(r.code, 0) << r.err;
    EXPECT_EQ(r.out, "wrote " + out + " (2 x 2x1 BGRA8)\n");
    EXPECT_EQ(tw_test::read_all(out), two_configs_bgra);
}

TEST_F(TonemapMode, PngTakesOneConfiguration) {
    const std::string png = (dir_.path() / "one.png").string();
    const Helper_Run one = run({"--tonemap", input_, "--out", png, "--op", "0", "--gamma", "1"});
    ASSERT_EQ(one.code, 0) << one.err;
    EXPECT_EQ(one.out, "wrote " + png + " (2x1 PNG)\n");
    // The second pixel is half transparent: the PNG keeps its alpha, with
    // the colour taken out of its premultiplied form, (0, 2, 4) clamped.
    const std::vector<uint8_t> straight = {0x40, 0x00, 0xFF, 0xFF, 0xFF, 0xFF, 0x00, 0x80};
    EXPECT_EQ(tw_test::read_all(png), png_bgra8_bytes(straight, 2, 1));

    const std::string two = (dir_.path() / "two.png").string();
    const Helper_Run r = run({"--tonemap", input_, "--out", two, "--configs", configs_});
    EXPECT_EQ(r.code, 1);
    EXPECT_EQ(r.err, "a .png output takes exactly one configuration\n");
    EXPECT_FALSE(std::filesystem::exists(two));
}

TEST_F(TonemapMode, RefusalsBeforeTheDevice) {
    const std::string out = (dir_.path() / "o.bgra").string();
    std::vector<uint8_t> dump = tw_test::read_all(input_);
    dump.push_back(0);
    tw_test::write_all(dir_.path() / "long.f32", dump);
    dump.resize(31);
    tw_test::write_all(dir_.path() / "short.f32", dump);
    for (const char* name : {"long.f32", "short.f32", "missing.f32"}) {
        const std::string in = (dir_.path() / name).string();
        const Helper_Run r = run({"--tonemap", in, "--out", out});
        EXPECT_EQ(r.code, 1);
        EXPECT_EQ(r.err, in + " is not a readable RGBA32F dump\n");
    }
    const std::string bad = write_text(dir_.path() / "bad.cfg", "0 2.2 4 0 0\n");
    const Helper_Run r = run({"--tonemap", input_, "--out", out, "--configs", bad});
    EXPECT_EQ(r.code, 2);
    EXPECT_EQ(r.err, bad + " line 1: \"0 2.2 4 0 0\" is not a valid configuration\n");
    EXPECT_FALSE(std::filesystem::exists(out));

    // The output would replace the dump it reads.
    const std::string copy = (dir_.path() / "copy.f32").string();
    tw_test::write_all(copy, tw_test::read_all(input_));
    const Helper_Run same = run({"--tonemap", copy, "--out", (dir_.path() / "." / "copy.f32").string()});
    EXPECT_EQ(same.code, 1);
    EXPECT_NE(same.err.find("is both the input and the output"), std::string::npos) << same.err;
    EXPECT_EQ(tw_test::read_all(copy), tw_test::read_all(input_));
}

TEST_F(TonemapMode, UnwritableOutput) {
    const std::string out = (dir_.path() / "no_such" / "o.bgra").string();
    const Helper_Run r = run({"--tonemap", input_, "--out", out});
    EXPECT_EQ(r.code, 1);
    EXPECT_EQ(r.err, "could not write " + out + "\n");
}

}  // namespace
}  // namespace tarnwick::render
