// The gobo, backdrop and floor libraries against a temporary profile and
// install folder: listings, previews, refusals, preparation of the user's
// floors and removal to the Recycle Bin.
#include <gtest/gtest.h>

#include <windows.h>

#include <filesystem>
#include <string>
#include <vector>

#include "log_capture.h"
#include "tarnwick/base/png_writer.h"
#include "tarnwick/base/utf16.h"
#include "tarnwick/image/material_maps.h"
#include "tarnwick/viewer/backdrop_library.h"
#include "tarnwick/viewer/content_folders.h"
#include "tarnwick/viewer/floor_library.h"
#include "tarnwick/viewer/gobo_library.h"
#include "tarnwick/viewer/registry.h"
#include "tarnwick/viewer_base/hash16.h"
#include "test_support.h"

using namespace tarnwick;
using namespace tarnwick::dopus;
namespace fs = std::filesystem;

namespace {

// APPDATA and the install folder pointed into a fresh folder, put back after.
class Profile {
public:
    // Both old values are saved before either variable is changed. The second one then points at a
    // file in the temporary install folder, which has to exist by that time.
    Profile() {
        for (const wchar_t* name : {L"APPDATA", L"TARNWICK_RENDER_EXE"}) {
            wchar_t value[2048];
            // A result of 0 is stored as an empty string, which the destructor takes to mean
            // unset.
            const DWORD n = GetEnvironmentVariableW(name, value, 2048);
            saved_.push_back({name, n ? std::wstring(value, n) : std::wstring()});
        }
        SetEnvironmentVariableW(L"APPDATA", (temp_ / "roaming").c_str());
        // One byte is enough, since the tests need only the file's presence and its folder. The
        // gobos put beside it are the ones listed as installed.
        put(install() / "tarnwick_render.exe", {'x'});
        SetEnvironmentVariableW(L"TARNWICK_RENDER_EXE", (install() / "tarnwick_render.exe").c_str());
    }
    // The body runs before the members are destroyed, so the variables stop pointing into the
    // temporary folder before temp_ goes. A null value deletes a variable, so one that was set but
    // empty comes back unset.
    ~Profile() {
        for (const auto& [name, value] : saved_) SetEnvironmentVariableW(name, value.empty() ? nullptr : value.c_str());
    }
    fs::path install() const { return temp_ / "install"; }
    fs::path user(const char* folder) const { return temp_ / "roaming" / "Tarnwick" / folder; }
    static void put(const fs::path& file, const std::vector<uint8_t>& bytes) {
        fs::create_directories(file.parent_path());
        tw_test::write_all(file, bytes);
    }

private:
    tw_test::TempDir temp_;
    std::vector<std::pair<const wchar_t*, std::wstring>> saved_;
};

// The grey value fills all four bytes of each pixel. The size_t cast comes first so that the
// product is not worked out in 32 bits.
std::vector<uint8_t> png(uint32_t w, uint32_t h, uint8_t grey = 200) {
    return encode_png(std::vector<uint8_t>(size_t(w) * h * 4, grey), int32_t(w), int32_t(h), png_alpha_opaque);
}

std::string utf8(const fs::path& p) { return tarnwick::narrow(p.wstring()); }

}  // namespace

// The expected order has installed pictures first, then the user's. Within each group capitals
// come before small letters, as in a comparison by character code: Window before bars, PHOTO
// before mask.
TEST(GoboLibrary, InstalledFirstUserPicturesOfTheSameNameLeftOut) {
    Profile profile;
    const fs::path installed = profile.install() / "gobos", user = profile.user("gobos");
    Profile::put(installed / "Window.png", png(64, 32));
    Profile::put(installed / "bars.png", png(16, 16));
    // Differs from the installed Window.png only in letter case, so it is dropped. The next file
    // shares just the stem and stays, which shows that the extension is part of the comparison.
    Profile::put(user / "window.PNG", png(8, 8));
    Profile::put(user / "window.jpg", std::vector<uint8_t>{1, 2, 3});
    // An empty picture file is still listed, with an error and a width of 0, while notes.txt below
    // does not appear at all.
    Profile::put(user / "mask.png", {});
    // The bytes are a 4 x 4 PNG under a JPEG extension. The table expects it to be readable with a
    // width of 4, so the content decides how it is decoded.
    Profile::put(user / "PHOTO.JPEG", png(4, 4));  // not a JPEG inside: refused by the decoder
    Profile::put(user / "notes.txt", {'x'});
    // The sink is registered on first use and sees only later lines, so this must come before the
    // library is read.
    tw_test::WarnLines::get();
    const std::vector<GoboEntry> gobos = read_gobo_library(dopus::image_decoders());
    const struct {
        const char* name;
        bool own;
        bool ok;
        uint32_t width;
    } expected[] = {
        {"Window", false, true, 64}, {"bars", false, true, 16}, {"PHOTO", true, true, 4},
        {"mask", true, false, 0},    {"window", true, false, 0},
    };
    // Stops the test on a wrong count, because the loop and the checks after it index both lists.
    ASSERT_EQ(gobos.size(), std::size(expected));
    for (size_t i = 0; i < gobos.size(); ++i) {
        SCOPED_TRACE(expected[i].name);
        EXPECT_EQ(gobos[i].name, expected[i].name);
        EXPECT_EQ(gobos[i].own, expected[i].own);
        EXPECT_EQ(gobos[i].error.empty(), expected[i].ok) << gobos[i].error;
        EXPECT_EQ(gobos[i].width, expected[i].width);
        if (expected[i].ok) { EXPECT_FALSE(gobos[i].preview.empty()); }
    }
    EXPECT_EQ(gobos[3].error, "could not be read");
    EXPECT_FALSE(tw_test::WarnLines::get().matching("gobos: mask: could not be read").empty());
    EXPECT_EQ(fs::path(gobos[4].path).extension(), ".jpg") << "the key keeps the extension";

    EXPECT_FALSE(remove_user_gobo(gobos[0])) << "an installed gobo";
    EXPECT_TRUE(fs::exists(installed / "Window.png"));
    // A user picture can be removed even though it could not be read.
    EXPECT_TRUE(remove_user_gobo(gobos[3]));
    EXPECT_FALSE(fs::exists(user / "mask.png"));
}

TEST(BackdropLibrary, EveryPictureWithItsPreview) {
    Profile profile;
    const fs::path user = profile.user("backdrops");
    EXPECT_TRUE(read_backdrop_library(dopus::image_decoders()).empty()) << "no folder yet";
    // This file and Sky.png differ in extension, so both are listed although their stems match
    // apart from case. Capitals sort first again, giving Sky, broken, sky.
    Profile::put(user / "sky.jpg", png(320, 200));  // read by its content
    Profile::put(user / "Sky.png", png(50, 50));
    Profile::put(user / "broken.bmp", std::vector<uint8_t>{'B', 'M', 0});
    const std::vector<BackdropEntry> backdrops = read_backdrop_library(dopus::image_decoders());
    ASSERT_EQ(backdrops.size(), 3u);
    EXPECT_EQ(backdrops[0].name, "Sky");
    EXPECT_EQ(backdrops[2].name, "sky");
    EXPECT_EQ(backdrops[1].name, "broken");
    EXPECT_FALSE(backdrops[1].error.empty());
    // Entry 1 is the broken file and is skipped. The sources are 320 x 200 and 50 x 50, yet both
    // previews are 160 x 90 with four bytes per pixel, 57600 bytes, whatever the shape of the
    // source.
    for (size_t i : {0u, 2u}) {
        EXPECT_EQ(backdrops[i].width, 160u);
        EXPECT_EQ(backdrops[i].height, 90u);
        EXPECT_EQ(backdrops[i].pixels.size(), 160u * 90 * 4);
    }
}

TEST(FloorLibrary, ColourPicturesAndCompanions) {
    // The companions here carry _normal or _rough at the end of the stem, in either letter case.
    // The bare word in roughness.png does not count, so that file is a colour picture.
    const struct {
        const char* name;
        bool colour;
    } names[] = {{"oak.jpg", true},        {"oak_normal.png", false}, {"Oak_Rough.JPG", false},
                 {"maps/stone.TIFF", true}, {"notes.txt", false},      {"roughness.png", true}};
    for (const auto& n : names) EXPECT_EQ(is_floor_colour_picture(n.name), n.colour) << n.name;

    tw_test::TempDir dir;
    Profile::put(dir / "oak.jpg", {1});
    Profile::put(dir / "OAK_NORMAL.PNG", {1});
    Profile::put(dir / "oak_rough.tga", {1});
    // Only the length is compared, 10 characters and a 4 character extension, so the check holds
    // for either letter case. A failed search would give 0.
    EXPECT_EQ(find_floor_companion(dir / "oak.jpg", L"_normal").filename().wstring().size(), 14u)
        << "OAK_NORMAL.PNG, found whatever its letter case";
    // The companion's extension need not match that of the colour picture.
    EXPECT_EQ(find_floor_companion(dir / "oak.jpg", L"_rough").filename(), "oak_rough.tga");
    EXPECT_TRUE(find_floor_companion(dir / "pine.jpg", L"_rough").empty());
}

TEST(FloorLibrary, PacksOfOneColourPicture) {
    tw_test::TempDir dir;
    // These bytes are not pictures. Reading a pack goes by member names and leaves decoding to the
    // preparation step.
    const std::string colour(100, 'c'), normal(10, 'n');
    const struct {
        const char* what;
        std::vector<std::pair<std::string, std::string>> members;
        bool ok;
        bool with_normal;
    } cases[] = {
        {"a picture and its normal in a folder", {{"oak.jpg", colour}, {"maps/oak_NORMAL.png", normal}}, true, true},
        {"two colour pictures", {{"oak.jpg", colour}, {"preview.png", normal}}, false, false},
        {"no colour picture", {{"oak_rough.png", normal}}, false, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        Profile::put(dir / "stone.zip", tw_test::stored_zip(c.members));
        FloorSource source;
        EXPECT_EQ(read_floor_zip(dir / "stone.zip", source), c.ok);
        if (!c.ok) continue;
        EXPECT_EQ(std::string(source.colour.begin(), source.colour.end()), colour);
        // The key is the hash of the colour picture's bytes, not of the zip, so repacking the same
        // picture keeps its key.
        EXPECT_EQ(source.key, map_bytes_hash(source.colour));
        EXPECT_EQ(source.normal.empty(), !c.with_normal);
    }
    Profile::put(dir / "junk.zip", {'P', 'K', 1, 2});
    FloorSource source;
    EXPECT_FALSE(read_floor_zip(dir / "junk.zip", source));
}

TEST(FloorLibrary, PrepareListAndRemove) {
    Profile profile;
    EXPECT_EQ(prepare_floors(dopus::image_decoders()).prepared, 0u) << "an empty folder";
    const fs::path floors = profile.user("floors");
    Profile::put(floors / "oak.png", png(300, 200, 90));
    Profile::put(floors / "oak_rough.png", png(300, 200, 64));
    const std::vector<uint8_t> stone = png(40, 40, 10);
    Profile::put(floors / "stone.zip", tw_test::stored_zip({{"s.png", std::string(stone.begin(), stone.end())}}));
    Profile::put(floors / "bad.png", {'x', 'y'});
    // Counts oak.png, stone.zip and bad.png; oak_rough.png belongs to oak.png and is not a floor
    // of its own.
    EXPECT_EQ(count_unprepared_floors(), 3u);

    // One broken source does not stop the others. It is reported with its file name first, and it
    // stays in the unprepared count.
    const FloorPrepareResult result = prepare_floors(dopus::image_decoders());
    EXPECT_EQ(result.prepared, 2u);
    EXPECT_EQ(result.failed, 1u);
    EXPECT_EQ(result.first_error.rfind("bad.png: cannot decode the albedo map: ", 0), 0u) << result.first_error;
    EXPECT_EQ(count_unprepared_floors(), 1u) << "only the broken picture";

    const std::vector<FloorEntry> listed = scan_floor_library();
    ASSERT_EQ(listed.size(), 2u);
    EXPECT_EQ(listed[0].name, "oak.png");
    EXPECT_EQ(listed[1].name, "stone.zip");
    EXPECT_EQ(listed[0].source_path, utf8(floors / "oak.png"));
    const uint64_t oak = listed[0].key;
    EXPECT_EQ(oak, map_bytes_hash(tw_test::read_all(floors / "oak.png")));
    EXPECT_TRUE(is_user_floor(oak));
    EXPECT_FALSE(is_user_floor(0));

    // The albedo is the centred 200 x 200 square with the roughness in alpha.
    DecodeOutcome albedo = dopus::image_decoders().decode(tw_test::read_all(fs::path(tarnwick::widen(prepared_floor_albedo(oak)))));
    ASSERT_TRUE(albedo.ok()) << albedo.error();
    EXPECT_EQ(albedo->width, 200u);
    EXPECT_EQ(unit_to_byte(albedo->pixels[3]), 64);
    EXPECT_FALSE(existing_prepared_floor_swatch(oak).empty());

    // A name file without its albedo, or a stem that is not 16 lower-case
    // digits, lists nothing; an empty name file lists the key's digits.
    const fs::path prepared = floors / "prepared";
    Profile::put(prepared / "0123456789abcdef.name", {'x'});
    Profile::put(prepared / "0123456789ABCDEF.name", {'x'});
    // This overwrites the name file of stone.zip, whose albedo exists, so the entry stays and only
    // its name changes.
    tw_test::write_all(prepared / (hash_to_hex16(listed[1].key) + ".name"), {});
    const std::vector<FloorEntry> again = scan_floor_library();
    ASSERT_EQ(again.size(), 2u);
    // The entry moves from index 1 to 0, since hexadecimal digits sort before the o of oak.png.
    EXPECT_EQ(again[0].name, hash_to_hex16(listed[1].key));

    EXPECT_TRUE(delete_user_floor(oak));
    EXPECT_FALSE(is_user_floor(oak));
    EXPECT_FALSE(fs::exists(floors / "oak.png")) << "the source goes too";
    EXPECT_FALSE(fs::exists(floors / "oak_rough.png")) << "and its companion";
    // The first call removed the prepared floor, so a repeat finds nothing to delete and says so.
    EXPECT_FALSE(delete_user_floor(oak));
}
