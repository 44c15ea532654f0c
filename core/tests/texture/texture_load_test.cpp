/*
 * Runs texture import against real files in a temporary folder: a reference is resolved beside the
 * model, admitted against a MeshBudget and stored as a slot of the Scene, or answered with -1. The
 * fixture builds one TextureLoad per test on first use, and the helpers send their references
 * through it, so repeated lookups meet its record of earlier results. Budget, side cap and
 * expected count therefore have to be settled before the first lookup. Further tests compose
 * opacity and pack metallic-roughness maps through the same loader, and the last ones check the
 * channel functions on their own.
 */
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "tarnwick/base/log.h"
#include "tarnwick/base/png_writer.h"
#include "tarnwick/scene/mesh_budget.h"
#include "tarnwick/texture/texture_load.h"
#include "tarnwick/texture/texture_pack.h"
#include "tarnwick/texture/texture_prepare.h"
#include "test_support.h"

namespace fs = std::filesystem;
using namespace tarnwick;

namespace {

// Warnings that reached the logger; the logger keeps sinks for the whole
// process, so each test reads only what arrived after it started.
struct Warnings : LogSink {
    // Taken by write and by the fixture's reads, so a warning logged from another thread cannot
    // move the vector while it is being copied.
    std::mutex mutex;
    std::vector<std::string> lines;
    void write(const LogRecord& r) override {
        std::lock_guard<std::mutex> lock(mutex);
        if (r.level == log_warn) lines.push_back(r.text);
    }
};

// The static initialiser runs once, so the sink is registered a single time however many tests ask
// for it. The logger takes ownership; the raw pointer is fetched first because the move empties
// owned.
Warnings& warnings() {
    static Warnings* sink = [] {
        auto owned = std::make_unique<Warnings>();
        Warnings* raw = owned.get();
        add_log_sink(std::move(owned));
        return raw;
    }();
    return *sink;
}

std::string utf8(const fs::path& p) {
    std::u8string s = p.u8string();
    return std::string(s.begin(), s.end());
}

using Texel = std::function<std::vector<uint8_t>(uint32_t x, uint32_t y)>;

// Encodes rows from the top down. The texel function must return at least `channels` values, and
// extra ones are dropped.
std::vector<uint8_t> png(uint32_t w, uint32_t h, uint8_t channels, const Texel& texel) {
    std::vector<uint8_t> pixels;
    for (uint32_t y = 0; y < h; ++y)
        for (uint32_t x = 0; x < w; ++x) {
            const std::vector<uint8_t> v = texel(x, y);
            pixels.insert(pixels.end(), v.begin(), v.begin() + channels);
        }
    return encode_png_channels(pixels, w, h, channels);
}

Texel solid(std::vector<uint8_t> v) {
    return [v](uint32_t, uint32_t) { return v; };
}

// Valid only for a slot that holds decoded texels, since an encoded one has an empty array. Texels
// are four bytes each whatever the file's channel count, and the row offset is computed in 64
// bits.
uint8_t channel_at(const SceneTexture& t, uint32_t x, uint32_t y, int c) {
    return t.texels[(uint64_t{y} * t.decoded_width + x) * 4 + c];
}

// <temp>/top/model is the model's folder (its parent is reachable, the
// temporary folder above it is not).
class TextureLoadTest : public ::testing::Test {
protected:
    void SetUp() override {
        model = temp.path() / "top" / "mid" / "model";
        fs::create_directories(model);
        // Calling warnings() here also registers the sink before the test can log anything.
        std::lock_guard<std::mutex> lock(warnings().mutex);
        first_warning = warnings().lines.size();
    }

    void put(const std::string& name, const std::vector<uint8_t>& bytes) {
        const fs::path path = model / fs::path(std::u8string(name.begin(), name.end()));
        fs::create_directories(path.parent_path());
        tw_test::write_all(path, bytes);
    }

    // The arguments count only on the first call; later calls return the loader already built. A
    // test that needs a cap must call this before texture(), which would otherwise build the
    // loader with a cap of 0. Replacing budget must come earlier still, because the loader is
    // constructed from *budget.
    TextureLoad& load(uint32_t cap = 0, uint32_t expected = 0) {
        if (!load_) load_ = std::make_unique<TextureLoad>(scene, *budget, cap, utf8(model), cancel, this, "obj", expected);
        return *load_;
    }

    // Returns a copy, so callers can search it without holding the lock.
    std::vector<std::string> new_warnings() {
        std::lock_guard<std::mutex> lock(warnings().mutex);
        return std::vector<std::string>(warnings().lines.begin() + static_cast<ptrdiff_t>(first_warning),
                                        warnings().lines.end());
    }

    bool warned(const std::string& text) {
        for (const std::string& line : new_warnings())
            if (line.find(text) != std::string::npos) return true;
        return false;
    }

    int32_t texture(std::string_view reference, bool colour = true) {
        return texture_from_reference(load(), reference, colour, BesideModelReader{});
    }

    // The loader passes back the user pointer that load() gave it, which is this fixture.
    static bool cancel(void* user) { return static_cast<TextureLoadTest*>(user)->cancelled; }

    tw_test::TempDir temp;
    fs::path model;
    Scene scene;
    // Viewer mode with a 768 MiB device: a texture ceiling of 128 MiB.
    std::unique_ptr<MeshBudget> budget =
        std::make_unique<MeshBudget>(true, 0, MeshBudgetMemory{768ull << 20, 16ull << 30});
    // Declared after scene and budget, so it is destroyed before the objects it was built from.
    std::unique_ptr<TextureLoad> load_;
    bool cancelled = false;
    size_t first_warning = 0;
};

TEST(TextureReferences, CandidatesInOrderWithoutRepeats) {
    struct Case {
        std::string reference;
        std::vector<std::string> candidates;
    };
    // After the reference itself, with slashes unified, the drive and any empty, "." or ".." parts
    // are dropped. Leading folders are then removed one at a time, and each remainder is tried
    // beside the model, one folder up and two folders up. The bare file name comes last. A ".." is
    // dropped, not resolved, so "./maps//../a.png" leads to "maps/a.png".
    const Case cases[] = {
        {"wood.png", {"wood.png"}},
        {"C:\\art\\textures\\wood.png",
         {"C:/art/textures/wood.png", "art/textures/wood.png", "../art/textures/wood.png",
          "../../art/textures/wood.png", "textures/wood.png", "../textures/wood.png", "../../textures/wood.png",
          "wood.png"}},
        {"./maps//../a.png", {"./maps//../a.png", "maps/a.png", "../maps/a.png", "../../maps/a.png", "a.png"}},
        {"", {""}},
    };
    for (const Case& c : cases) EXPECT_EQ(normalise_reference_path(c.reference), c.candidates) << c.reference;
    EXPECT_EQ(reference_file_name("a\\b/c.png"), "c.png");
}

TEST_F(TextureLoadTest, AbsoluteReferenceResolvesBesideTheModelAndSharesOneSlot) {
    const std::vector<uint8_t> bytes = png(4, 4, 3, solid({10, 20, 30}));
    put("textures/wood.png", bytes);
    // Viewer mode without a cap: the image stays encoded and, having a source
    // record, releases its bytes.
    EXPECT_EQ(texture("C:\\art\\textures\\wood.png"), 0);
    EXPECT_EQ(texture("textures/wood.png"), 0);
    // Where the file system tells case apart, the path through TEXTURES does not exist, but
    // removing leading folders still arrives at textures/wood.png. The slot is shared because the
    // file is the same, not because the spelling is.
    EXPECT_EQ(texture("TEXTURES\\..\\textures\\wood.png"), 0);
    EXPECT_EQ(texture("textures/wood.png", false), 1);  // linear data is another texture
    ASSERT_EQ(scene.textures.size(), 2u);
    const SceneTexture& t = scene.textures[0];
    EXPECT_EQ(t.name, "wood.png");
    EXPECT_EQ(t.flags, SCENE_TEXTURE_COLOUR);
    EXPECT_EQ(t.source_width, 4u);
    EXPECT_TRUE(t.texels.empty());
    EXPECT_TRUE(t.source.empty());
    // The encoded length outlives the released bytes, so the slot can still be counted.
    EXPECT_EQ(t.declared_size, bytes.size());
    EXPECT_TRUE(fs::equivalent(fs::path(std::u8string(t.path.begin(), t.path.end())), model / "textures" / "wood.png"));
    // The colour and linear slots are each charged the encoded size, though they come from one
    // file.
    EXPECT_EQ(load().admitted_bytes(), 2 * bytes.size());
    EXPECT_TRUE(load().error().empty());
}

TEST_F(TextureLoadTest, BackgroundModeKeepsTheEncodedBytes) {
    budget = std::make_unique<MeshBudget>(false, 0);
    put("a.png", png(2, 2, 4, solid({1, 2, 3, 4})));
    ASSERT_EQ(texture("a.png"), 0);
    // Same kind of load as in the viewer test above, but the budget's first argument is false, and
    // the slot keeps its source.
    EXPECT_FALSE(scene.textures[0].source.empty());
    EXPECT_TRUE(scene.textures[0].texels.empty());
}

TEST_F(TextureLoadTest, UnreadableAndRefusedReferencesGiveMinusOneOnce) {
    put("empty.png", {});
    put("junk.png", {'n', 'o', 't', ' ', 'p', 'n', 'g'});
    fs::create_directories(temp.path() / "top");
    tw_test::write_all(temp.path() / "outside.png", png(1, 1, 3, solid({0, 0, 0})));
    // outside.png does exist, so its refusal comes from where it lies: three steps up from model
    // pass mid and top and end in the temporary folder. "nul" and "con.png" are Windows device
    // names, and the two references starting with a double backslash are a Windows device path and
    // a network share.
    const char* references[] = {"missing.png", "empty.png", "../../../outside.png", "nul",   "con.png",
                                "\\\\?\\C:\\x.png", "\\\\server\\share\\x.png", "junk.png"};
    for (const char* reference : references) {
        EXPECT_EQ(texture(reference), -1) << reference;
        EXPECT_EQ(texture(reference), -1) << reference;
    }
    EXPECT_TRUE(scene.textures.empty());
    // A bad reference costs its material a map but does not fail the import, so only the log tells
    // of it.
    EXPECT_TRUE(load().error().empty());
    EXPECT_TRUE(warned("obj: texture 'missing.png' is not beside the model; its material will render with its "
                       "factors only"));
    EXPECT_TRUE(warned("obj: texture '../../../outside.png' is not beside the model"));
    EXPECT_TRUE(warned("obj: image 'junk.png' has a header that could not be read ("));
    size_t missing = 0;
    for (const std::string& line : new_warnings()) missing += line.find("'missing.png'") != std::string::npos;
    EXPECT_EQ(missing, 1u);  // the failure is remembered, not tried again
}

TEST_F(TextureLoadTest, DistinctTextureLimitCancelAndSideCapOne) {
    put("a.png", png(1, 1, 3, solid({0, 0, 0})));
    put("b.png", png(1, 1, 3, solid({9, 9, 9})));
    // The slots are added behind the loader's back, which shows that the limit counts what the
    // scene already holds. With 511 empty slots there is room for one more.
    scene.textures.resize(kModelTextureLimit - 1);
    EXPECT_EQ(texture("a.png"), 511);  // the 512th is admitted
    EXPECT_EQ(texture("b.png"), -1);
    EXPECT_EQ(load().error(),
              "obj: model references more than 512 distinct textures, which is more than can be rendered");
    EXPECT_EQ(texture("a.png"), -1);  // once set, nothing more is made

    Scene other;
    TextureLoad cancelled_load(other, *budget, 0, utf8(model), [](void*) { return true; }, nullptr, "gltf", 0);
    EXPECT_EQ(texture_from_reference(cancelled_load, "a.png", true, BesideModelReader{}), -1);
    EXPECT_EQ(cancelled_load.error(), "gltf: cancelled");

    // A side cap of 1 turns textures off. Lookups give -1 and materials keep their -1 indices, but
    // unlike cancelling this sets no error.
    TextureLoad no_textures(other, *budget, 1, utf8(model), nullptr, nullptr, "obj", 0);
    Material m;
    EXPECT_EQ(texture_from_reference(no_textures, "a.png", true, BesideModelReader{}), -1);
    read_base_color(no_textures, "a.png", "b.png", m, -1, BesideModelReader{});
    read_metallic_roughness(no_textures, "a.png", "b.png", m, -1, -1, BesideModelReader{});
    EXPECT_EQ(m.base_color_texture, -1);
    EXPECT_EQ(m.metallic_roughness_texture, -1);
    EXPECT_TRUE(other.textures.empty());
    EXPECT_TRUE(no_textures.error().empty());
}

TEST_F(TextureLoadTest, SideCapDecodesAtImport) {
    put("big.png", png(128, 64, 3, [](uint32_t x, uint32_t) { return std::vector<uint8_t>{uint8_t(x), 0, 0}; }));
    load(32);
    ASSERT_EQ(texture("big.png"), 0);
    const SceneTexture& t = scene.textures[0];
    // The longer side is brought to the cap and the other follows in proportion: 128 to 32 is a
    // quarter, so 64 becomes 16. What is admitted is then the decoded 2048 bytes, not the size of
    // the file.
    EXPECT_EQ(t.decoded_width, 32u);
    EXPECT_EQ(t.decoded_height, 16u);
    EXPECT_EQ(t.texels.size(), 32u * 16u * 4u);
    EXPECT_TRUE(t.source.empty());
    EXPECT_EQ(load().admitted_bytes(), 32u * 16u * 4u);
}

// A PNG header that declares a size and carries no pixels: probes read it,
// decodes fail.
std::vector<uint8_t> png_header_only(uint32_t w, uint32_t h) {
    std::vector<uint8_t> bytes = png(1, 1, 3, solid({0, 0, 0}));
    // PNG stores sizes with the high byte first. They sit at byte 16, after the 8-byte signature
    // and the 4-byte length and 4-byte type of the IHDR chunk.
    const uint8_t size[8] = {uint8_t(w >> 24), uint8_t(w >> 16), uint8_t(w >> 8), uint8_t(w),
                             uint8_t(h >> 24), uint8_t(h >> 16), uint8_t(h >> 8), uint8_t(h)};
    std::copy(size, size + 8, bytes.begin() + 16);  // IHDR width and height; the CRC no longer matches
    return bytes;
}

TEST_F(TextureLoadTest, OverSixteenMegapixelsIsDecodedDownAtOrBelowStaysEncoded) {
    // 4096 x 4096 is 16 x 2^20 pixels, exactly the ceiling. 5000 x 4000 is 20,000,000, or 19.07 x
    // 2^20, which the warning prints as 19.
    put("at.png", png_header_only(4096, 4096));
    put("over.png", png_header_only(5000, 4000));
    // Accepted although its pixel data cannot fill the declared size, so only the header was read.
    // The larger file has to be decoded to be reduced, and fails there.
    EXPECT_EQ(texture("at.png", false), 0);
    EXPECT_EQ(scene.textures[0].source_width, 4096u);
    EXPECT_EQ(texture("over.png", false), -1);
    EXPECT_TRUE(warned("obj: image 'over.png' declares 5000x4000 (19 megapixels) and could not be decoded down to "
                       "the 16 megapixel ceiling ("));
    EXPECT_EQ(scene.textures.size(), 1u);
}

// The writers' re-reader stand-in: every recorded file but "gone.png".
bool reread(const SceneTexture& texture, std::vector<uint8_t>& bytes, std::string& error) {
    if (texture.name == "gone.png") {
        error = "gone";
        return false;
    }
    bytes = tw_test::read_all(fs::path(std::u8string(texture.path.begin(), texture.path.end())));
    return true;
}

TEST_F(TextureLoadTest, TextureSetShrinksToFitTheCeiling) {
    put("a.png", png(8, 8, 3, solid({5, 5, 5})));
    put("released.png", png(1024, 1024, 1, solid({3})));
    // Textures already in the scene: one held encoded, one known only by a
    // file that is gone, one whose bytes were released.
    scene.textures.resize(3);
    scene.textures[0].name = "held.png";
    scene.textures[0].source = SharedVec<uint8_t>(png(600, 300, 3, solid({7, 7, 7})));
    scene.textures[1].name = "gone.png";
    scene.textures[1].path = utf8(model / "gone.png");
    // The file is never written, so this declared size is all there is to count the slot by.
    scene.textures[1].declared_size = 1000;
    scene.textures[2].name = "released.png";
    scene.textures[2].path = utf8(model / "released.png");
    // Must be set before the set shrinks, because released.png holds no bytes and has to be read
    // from its file again. It is cleared after the lookup so that later tests do not inherit it.
    set_texture_file_reader(reread);
    // 8192 x 8192 x 4 is past 128 MiB: 40 maps fit at 512 (40 MiB).
    load(8192, 40);
    // At 1024 a side, 40 maps of 4 MiB would still take 160 MiB, past the ceiling; at 512 each
    // takes 1 MiB.
    EXPECT_EQ(texture("a.png"), 3);
    set_texture_file_reader(nullptr);
    EXPECT_TRUE(load().error().empty());
    EXPECT_EQ(load().side_cap(), 512u);
    EXPECT_EQ(scene.textures[0].decoded_width, 512u);
    EXPECT_EQ(scene.textures[0].decoded_height, 256u);
    EXPECT_TRUE(scene.textures[1].texels.empty());
    EXPECT_EQ(scene.textures[2].decoded_width, 512u);
    EXPECT_TRUE(scene.textures[2].source.empty());
    EXPECT_EQ(scene.textures[3].decoded_width, 8u);
    // The unreadable slot stays in the sum at its declared 1000 bytes, beside the decoded sizes of
    // the other three: 524288 + 1000 + 1048576 + 256.
    EXPECT_EQ(load().admitted_bytes(), 512u * 256u * 4u + 1000u + 512u * 512u * 4u + 8u * 8u * 4u);
    EXPECT_TRUE(warned("obj: image 'gone.png' could not be read again (gone); the writer reads it"));
    EXPECT_TRUE(warned("obj: the texture set is past the 128 MB ceiling; every map is decoded at 512x512 instead, "
                       "which holds 1 MB"));
}

TEST_F(TextureLoadTest, ShrinkThatCannotFitFailsTheImport) {
    put("a.png", png(8, 8, 3, solid({5, 5, 5})));
    // 512 maps do not fit a thumbnail's 96 MiB even at 256 x 256.
    budget = std::make_unique<MeshBudget>(false, 0);
    // An expected count of 0 is reckoned as the full 512 maps. At 256 x 256 a map takes 256 KiB,
    // so the set needs 128 MiB.
    load(8192, 0);
    EXPECT_EQ(texture("a.png"), -1);
    // rfind with position 0 can match only at the start, so this is a prefix check that leaves the
    // rest of the message open; the whole text is printed on failure.
    EXPECT_EQ(load().error().rfind("obj: model needs ", 0), 0u) << load().error();
    EXPECT_TRUE(scene.textures.empty());
}

TEST_F(TextureLoadTest, EmbeddedImageAdmission) {
    load(8192, 40);
    EXPECT_TRUE(load().admit_image(1000, "inside"));  // shrinks to 512, then admits 1 MiB
    EXPECT_EQ(load().side_cap(), 512u);
    // One oversized image is skipped with a warning and error() stays empty, whereas a set that
    // cannot be shrunk to fit fails the import.
    EXPECT_FALSE(load().admit_image(200ull << 20, "huge"));
    EXPECT_TRUE(warned("obj: image 'huge' is 200 MB on its own, past the 128 MB ceiling for a single image; it is "
                       "skipped and its material renders with its factors only"));
    EXPECT_TRUE(load().error().empty());
}

TEST_F(TextureLoadTest, OpacityComposesIntoTheBaseColourAlpha) {
    put("base.png", png(4, 4, 3, solid({200, 100, 50})));
    put("rgb_opacity.png", png(2, 2, 3, [](uint32_t x, uint32_t) { return std::vector<uint8_t>{uint8_t(x ? 255 : 0), 9, 9}; }));
    put("rgba_opacity.png", png(4, 4, 4, solid({0, 0, 0, 77})));
    put("base_alpha.png", png(2, 2, 4, solid({1, 2, 3, 128})));

    Material rgb, rgb_again, rgba, own, own_red, blend;
    blend.alpha_mode = 2;
    // The number before the reader picks the opacity channel. With -1 the map decides: red for the
    // RGB file, alpha for the RGBA one. 0 and 3 name red and alpha outright.
    read_base_color(load(), "base.png", "rgb_opacity.png", rgb, -1, BesideModelReader{});
    read_base_color(load(), "base.png", "rgb_opacity.png", rgb_again, -1, BesideModelReader{});
    read_base_color(load(), "base.png", "rgba_opacity.png", rgba, -1, BesideModelReader{});
    read_base_color(load(), "base_alpha.png", "base_alpha.png", own, -1, BesideModelReader{});
    read_base_color(load(), "base_alpha.png", "base_alpha.png", own_red, 0, BesideModelReader{});
    read_base_color(load(), "missing.png", "rgba_opacity.png", blend, 3, BesideModelReader{});
    ASSERT_TRUE(load().error().empty());

    ASSERT_GE(rgb.base_color_texture, 0);
    // The same pair of files must find the map composed the first time, not make a second one.
    EXPECT_EQ(rgb_again.base_color_texture, rgb.base_color_texture);
    // Composing moves a material from mode 0 to mode 1 with a cutoff of 0.5. The blended material
    // below keeps its 2, and the one whose file was used unchanged keeps its 0.
    EXPECT_EQ(rgb.alpha_mode, 1u);
    EXPECT_EQ(rgb.alpha_cutoff, 0.5f);
    const SceneTexture& c = scene.textures[static_cast<size_t>(rgb.base_color_texture)];
    EXPECT_EQ(c.name, "base.png");
    ASSERT_EQ(c.decoded_width, 4u);
    // Red of the opacity map, resampled from 2 to 4 across: 0, 64, 191, 255.
    const int expected[4] = {0, 64, 191, 255};
    for (uint32_t x = 0; x < 4; ++x) EXPECT_NEAR(channel_at(c, x, 2, 3), expected[x], 1) << x;
    EXPECT_NEAR(channel_at(c, 1, 1, 0), 200, 2);

    const SceneTexture& a = scene.textures[static_cast<size_t>(rgba.base_color_texture)];
    EXPECT_EQ(channel_at(a, 3, 3, 3), 77);  // the RGBA map's own alpha

    // The base colour file as its own opacity: unchanged, a plain texture.
    ASSERT_GE(own.base_color_texture, 0);
    const SceneTexture& plain = scene.textures[static_cast<size_t>(own.base_color_texture)];
    EXPECT_TRUE(plain.texels.empty());
    EXPECT_EQ(own.alpha_mode, 0u);
    // ... but read from its red channel, a composed one.
    ASSERT_GE(own_red.base_color_texture, 0);
    EXPECT_NE(own_red.base_color_texture, own.base_color_texture);
    // The file's red is 1 and its alpha 128, so an alpha near 1 proves that red was read.
    EXPECT_NEAR(channel_at(scene.textures[static_cast<size_t>(own_red.base_color_texture)], 0, 0, 3), 1, 1);

    // A failed base colour composes over white; a blended material stays blended.
    ASSERT_GE(blend.base_color_texture, 0);
    const SceneTexture& w = scene.textures[static_cast<size_t>(blend.base_color_texture)];
    EXPECT_EQ(channel_at(w, 0, 0, 0), 255);
    // The alpha still comes from the opacity map, so a missing base colour does not lose the
    // cut-out shape.
    EXPECT_EQ(channel_at(w, 0, 0, 3), 77);
    EXPECT_EQ(blend.alpha_mode, 2u);
}

TEST_F(TextureLoadTest, RoughnessAndMetallicPack) {
    put("rough.png", png(32, 32, 3, solid({1, 40, 3})));
    put("metal.png", png(8, 8, 3, solid({4, 5, 90})));
    put("orm.png", png(4, 4, 3, solid({255, 128, 64})));
    put("grey.png", png(4, 4, 1, solid({30})));
    load(16);

    Material both, rough_only, packed, grey, inverted;
    rough_only.metallic_factor = 0.25f;
    // The packed map holds roughness in green and metallic in blue, with red filled with 255. With
    // -1 for both channels each value is read from that same place in its source: 40 is the green
    // of rough.png and 90 the blue of metal.png.
    read_metallic_roughness(load(), "rough.png", "metal.png", both, -1, -1, BesideModelReader{});
    read_metallic_roughness(load(), "rough.png", "", rough_only, -1, -1, BesideModelReader{});
    read_metallic_roughness(load(), "orm.png", "orm.png", packed, -1, -1, BesideModelReader{});
    // Channel 0 is named for the one-channel file, and its 30 must arrive in the packed green.
    read_metallic_roughness(load(), "grey.png", "", grey, 0, -1, BesideModelReader{});
    ASSERT_TRUE(load().error().empty());

    ASSERT_GE(both.metallic_roughness_texture, 0);
    const SceneTexture& p = scene.textures[static_cast<size_t>(both.metallic_roughness_texture)];
    EXPECT_EQ(p.flags, 0);
    EXPECT_EQ(p.decoded_width, 16u);  // the roughness source holds more texels; the cap is 16
    EXPECT_NEAR(channel_at(p, 5, 5, 1), 40, 1);
    EXPECT_NEAR(channel_at(p, 5, 5, 2), 90, 1);
    EXPECT_EQ(channel_at(p, 5, 5, 0), 255);
    EXPECT_EQ(both.roughness_factor, 1.0f);
    EXPECT_EQ(both.metallic_factor, 1.0f);

    const SceneTexture& r = scene.textures[static_cast<size_t>(rough_only.metallic_roughness_texture)];
    // Without a metallic map blue is filled with 255, so the material's own factor of 0.25 still
    // decides the result. Roughness now comes from the map, so its factor becomes 1 and does not
    // scale it again.
    EXPECT_EQ(channel_at(r, 0, 0, 2), 255);
    EXPECT_EQ(rough_only.roughness_factor, 1.0f);
    EXPECT_EQ(rough_only.metallic_factor, 0.25f);

    // A file that already is a metallic-roughness map is used as it is.
    ASSERT_GE(packed.metallic_roughness_texture, 0);
    EXPECT_EQ(scene.textures[static_cast<size_t>(packed.metallic_roughness_texture)].name, "orm.png");
    EXPECT_EQ(scene.textures[static_cast<size_t>(packed.metallic_roughness_texture)].decoded_width, 4u);
    EXPECT_EQ(packed.roughness_factor, 1.0f);

    const SceneTexture& g = scene.textures[static_cast<size_t>(grey.metallic_roughness_texture)];
    EXPECT_NEAR(channel_at(g, 1, 1, 1), 30, 1);

    // Inverted roughness sources have a key of their own.
    TextureKey key;
    // Fills only the first half of the key, for the roughness file; the second half stays at its
    // default because there is no metallic source. The separate kind keeps the request from
    // returning the uninverted rough.png map made above.
    load().reference_identity("rough.png", key.identity_a, key.key_a);
    key.kind = kTextureKindMetallicRoughnessInverted;
    // The first request for a key answers make, and the caller then has to pack it. Once
    // pack_metallic_roughness has stored the result, the same request at the end of the test no
    // longer does.
    ASSERT_TRUE(load().request(key).make);
    pack_metallic_roughness(load(), key, TextureSources{"rough.png", ""}, inverted, -1, -1, true, BesideModelReader{});
    ASSERT_GE(inverted.metallic_roughness_texture, 0);
    // Green 40 inverted is 255 - 40 = 215.
    EXPECT_NEAR(channel_at(scene.textures[static_cast<size_t>(inverted.metallic_roughness_texture)], 0, 0, 1), 215, 1);
    EXPECT_FALSE(load().request(key).make);
}

TEST_F(TextureLoadTest, PackWithNeitherSourceIsRememberedUnavailable) {
    put("junk.png", {'x', 'y', 'z'});
    Material m, again;
    load(64);
    read_metallic_roughness(load(), "junk.png", "missing.png", m, -1, -1, BesideModelReader{});
    read_metallic_roughness(load(), "junk.png", "missing.png", again, -1, -1, BesideModelReader{});
    EXPECT_EQ(m.metallic_roughness_texture, -1);
    // With nothing packed, the factor is not raised to the 1 that a packed map sets.
    EXPECT_EQ(m.roughness_factor, 0.5f);
    EXPECT_TRUE(scene.textures.empty());
    // Packing needs pixels, so junk fails here as a decode, while a plain lookup reports an
    // unreadable header.
    EXPECT_TRUE(warned("obj: image 'junk.png' could not be decoded ("));
    EXPECT_TRUE(load().error().empty());
}

TEST(TextureChannels, BilinearResampleAndDirectCopy) {
    const std::vector<uint8_t> source = {0, 0, 0, 0, 255, 0, 0, 0};  // 2 x 1, red 0 and 255
    // Filled with 9 so that a write to a channel other than the target would show.
    std::vector<uint8_t> wide(4 * 4, 9);
    copy_channel_resampled(source, 2, 1, 0, wide, 4, 1, 2, false);
    // Texel centres are matched, so target x reads source position (x + 0.5) x 2 / 4 - 0.5: -0.25,
    // 0.25, 0.75 and 1.25. The outer two are held at the edge texels, and the inner two blend to
    // 63.75 and 191.25, which round to 64 and 191.
    const uint8_t expected[4] = {0, 64, 191, 255};
    for (int x = 0; x < 4; ++x) {
        EXPECT_EQ(wide[x * 4 + 2], expected[x]) << x;
        EXPECT_EQ(wide[x * 4 + 0], 9);
    }
    std::vector<uint8_t> same(2 * 4, 0);
    copy_channel_resampled(source, 2, 1, 0, same, 2, 1, 1, true);
    // The last argument inverts, so red 0 turns into 255 and 255 into 0. Equal sizes need no
    // blending.
    EXPECT_EQ(same[1], 255);
    EXPECT_EQ(same[5], 0);
    std::vector<uint8_t> untouched(4, 7);
    // A 4 x 4 source needs 64 bytes and only 8 are given, so the target keeps its 7.
    copy_channel_resampled(source, 4, 4, 0, untouched, 1, 1, 0, false);  // the source is too short
    EXPECT_EQ(untouched[0], 7);

    SceneTexture t;
    // A channel that is named is returned as it stands, even for a texture without texels.
    EXPECT_EQ(opacity_channel(t, 1), 1);
    t.texels = SharedVec<uint8_t>(std::vector<uint8_t>{1, 2, 3, 255});
    EXPECT_EQ(opacity_channel(t, -1), 0);  // unknown count, opaque alpha
    t.texels = SharedVec<uint8_t>(std::vector<uint8_t>{1, 2, 3, 254});
    // One texel below 255 is enough for alpha to count as opacity while the channel count is
    // unknown. Once the count is known it decides alone: three channels give red although the
    // alpha here is 254, and two give alpha, which decoding to RGBA puts in channel 3.
    EXPECT_EQ(opacity_channel(t, -1), 3);
    t.channels = 3;
    EXPECT_EQ(opacity_channel(t, -1), 0);
    t.channels = 2;
    EXPECT_EQ(opacity_channel(t, -1), 3);
}

TEST(TextureChannels, ImageFromEightBitTexels) {
    const std::vector<uint8_t> texels = {0, 128, 255, 51, 10, 20, 30, 255};
    const Image image = image_from_rgba8(2, 1, texels);
    ASSERT_TRUE(image.valid());
    EXPECT_EQ(image.transfer, 1u);
    // Colour goes through the gamma table, while alpha is only divided by 255, so 51 becomes 0.2.
    // Four floats make a texel, which puts the second texel's red at index 4.
    EXPECT_EQ(image.pixels[1], gamma22_table()[128]);
    EXPECT_EQ(image.pixels[2], 1.0f);
    EXPECT_FLOAT_EQ(image.pixels[3], 0.2f);
    EXPECT_EQ(image.pixels[4], gamma22_table()[10]);
    // Sizes that do not match the bytes give an invalid image: 2 x 2 needs 16 bytes and 8 are
    // there. A zero width is refused as well.
    EXPECT_FALSE(image_from_rgba8(2, 2, texels).valid());
    EXPECT_FALSE(image_from_rgba8(0, 1, texels).valid());
}

}  // namespace
