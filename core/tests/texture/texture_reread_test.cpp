/*
 * Checks that a texture can be read again from the file it came from, and that it is refused once
 * the file differs from what was recorded. A texture usually comes from recorded(), which stores
 * path, size and write time; the test then changes or keeps the file and calls a reread function,
 * which returns false with a message on refusal. file_stamp has to record the same values, as the
 * last test shows.
 */
#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <string>
#include <vector>

#include "tarnwick/base/model_refs.h"
#include "tarnwick/texture/texture_prepare.h"
#include "tarnwick/texture/texture_reread.h"
#include "test_support.h"

using namespace tarnwick;

namespace {

std::string utf8(const std::filesystem::path& p) {
    // u8string() gives UTF-8 whatever the platform's own path encoding is, but in char8_t units,
    // so they are copied one by one into a plain string.
    const std::u8string s = p.u8string();
    return std::string(s.begin(), s.end());
}

// A texture slot recorded the way the importers record it: the path, the
// size and the last-write time of the file when it was read.
SceneTexture recorded(const std::filesystem::path& file) {
    SceneTexture t;
    t.path = utf8(file);
    const ResolvedReference ref = open_recorded_file(t.path);
    std::string error;
    // EXPECT is used because a failing ASSERT returns without a value, which does not compile in a
    // function that returns a texture.
    EXPECT_TRUE(reference_status(ref, t.declared_size, t.source_time, error)) << error;
    return t;
}

TEST(TextureReread, ReadsTheRecordedFileAndRefusesOneThatChanged) {
    tw_test::TempDir dir;
    const std::vector<uint8_t> original = {1, 2, 3, 4, 5, 6, 7, 8};
    // Each change runs after the file was recorded. The third case keeps the size and moves the
    // time back an hour, so the times have to be compared for equality; a check for a newer file
    // would let it through.
    struct Case {
        const char* what;
        void (*change)(const std::filesystem::path&);
        bool ok;
        const char* error;  // after the quoted path
    } cases[] = {
        {"unchanged", [](const std::filesystem::path&) {}, true, ""},
        {"grown", [](const std::filesystem::path& p) { tw_test::write_all(p, std::vector<uint8_t>(9, 1)); }, false,
         " has changed since the model was opened; reopen the model to use the new image"},
        {"same size, older time",
         [](const std::filesystem::path& p) {
             std::filesystem::last_write_time(p, std::filesystem::last_write_time(p) - std::chrono::hours(1));
         },
         false, " has changed since the model was opened; reopen the model to use the new image"},
        {"removed", [](const std::filesystem::path& p) { std::filesystem::remove(p); }, false,
         " can no longer be read"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const std::filesystem::path file = dir / (std::string(c.what) + ".png");
        tw_test::write_all(file, original);
        const SceneTexture t = recorded(file);
        c.change(file);
        // The 9 is there to disappear: a refusal has to empty the buffer, and a success has to
        // replace its content and not add to it.
        std::vector<uint8_t> bytes = {9};
        std::string error;
        EXPECT_EQ(reread_recorded_texture(t, bytes, error), c.ok) << error;
        if (c.ok) {
            EXPECT_EQ(bytes, original);
        } else {
            EXPECT_TRUE(bytes.empty());
            EXPECT_EQ(error, "'" + t.path + "'" + c.error);
        }
    }
}

TEST(TextureReread, NoRecordedFileIsRefusedAndIsTheDefaultReader) {
    SceneTexture t;
    std::vector<uint8_t> bytes;
    std::string error;
    EXPECT_FALSE(reread_texture_file(t, bytes, error));
    EXPECT_EQ(error, "no file was recorded for it");

    tw_test::TempDir dir;
    tw_test::write_all(dir / "map.png", std::vector<uint8_t>{7, 7});
    t = recorded(dir / "map.png");
    EXPECT_TRUE(reread_texture_file(t, bytes, error)) << error;
    EXPECT_EQ(bytes, (std::vector<uint8_t>{7, 7}));

    // The path exists but is a folder, so existence alone is not enough.
    std::filesystem::create_directory(dir / "folder.png");
    t.path = utf8(dir / "folder.png");
    EXPECT_FALSE(reread_recorded_texture(t, bytes, error));
    EXPECT_EQ(error, "'" + t.path + "' can no longer be read");
}

TEST(TextureReread, FileStampRecordsWhatTheRereadChecks) {
    tw_test::TempDir dir;
    tw_test::write_all(dir / "map.png", std::vector<uint8_t>(5, 1));
    const FileStamp stamp = file_stamp(dir / "map.png");
    EXPECT_EQ(stamp.path, utf8(dir / "map.png"));
    EXPECT_EQ(stamp.size, 5u);
    SceneTexture t = recorded(dir / "map.png");
    // Both ways of recording have to give the same number for the time, since a reread refuses a
    // file whose time differs.
    EXPECT_EQ(stamp.write_time, t.source_time);

    for (const std::filesystem::path& missing : {dir / "absent.png", dir.path()}) {
        const FileStamp none = file_stamp(missing);
        EXPECT_TRUE(none.path.empty()) << none.path;
        EXPECT_EQ(none.size, 0u);
        EXPECT_EQ(none.write_time, 0);
    }
}

}  // namespace
