/*
 * Checks how capture files and folders get names that are still free, using real temporary
 * folders. A test first takes some names by writing files or folders, then checks the path it gets
 * back and, where it matters, the bytes on disk. The plain name is tried first, then _1, _2 and so
 * on up to _999. The last test covers the pure name functions, which need no folder.
 */
#include <gtest/gtest.h>

#include <windows.h>

#include <vector>

#include "tarnwick/viewer/capture_files.h"
#include "test_support.h"

namespace tarnwick::dopus {
namespace {

TEST(CaptureFiles, UniqueNamesNeverReplaceAFile) {
    tw_test::TempDir dir;
    const std::wstring folder = dir.path().wstring();
    const std::vector<uint8_t> still = {0x89, 'P', 'N', 'G'};
    // The variant name drops both folder and extension, so the calls below pass them separately.
    const std::wstring base = capture_variant_name(folder + L"\\shot.png", false);
    ASSERT_EQ(base, L"shot_adjusted");
    const std::wstring first = write_unique_file(folder, base, L".png", L"", still);
    const std::wstring second = write_unique_file(folder, base, L".png", L"", still);
    EXPECT_EQ(first, folder + L"\\shot_adjusted.png");
    EXPECT_EQ(second, folder + L"\\shot_adjusted_1.png");
    EXPECT_EQ(tw_test::read_all(dir.path() / "shot_adjusted_1.png"), still);
    EXPECT_EQ(free_file_name(folder, base, L".png"), folder + L"\\shot_adjusted_2.png");
    EXPECT_TRUE(write_unique_file(folder, base, L".png", L"", {}).empty());  // no bytes, no file
    // Still _2: neither the lookup nor the refused empty write left a file behind.
    EXPECT_EQ(free_file_name(folder, base, L".png"), folder + L"\\shot_adjusted_2.png");
}

TEST(CaptureFiles, TheSourcePictureIsSkipped) {
    tw_test::TempDir dir;
    const std::wstring folder = dir.path().wstring();
    tw_test::write_all(dir.path() / "photo.png", {1});
    // The source is named in another spelling of the same path.
    const std::wstring path = write_unique_file(folder, L"photo", L".png", folder + L"\\.\\PHOTO.png", {{7}});
    // photo.png is both taken and the source, so the first number is used and the old byte 1
    // stays.
    EXPECT_EQ(path, folder + L"\\photo_1.png");
    EXPECT_EQ(tw_test::read_all(dir.path() / "photo.png"), std::vector<uint8_t>{1});
}

TEST(CaptureFiles, NamesRunOutAfterNineHundredNinetyNine) {
    tw_test::TempDir dir;
    const std::wstring folder = dir.path().wstring();
    tw_test::write_all(dir.path() / "a.png", {1});
    // With a.png this takes 1000 names, the plain one and 999 numbered ones.
    for (int n = 1; n <= 999; ++n) tw_test::write_all(dir.path() / ("a_" + std::to_string(n) + ".png"), {1});
    // Starts filled, so that the check below shows a failure clears it.
    std::wstring path = L"x";
    EXPECT_EQ(create_unique_file(folder, L"a", L".png", L"", path), INVALID_HANDLE_VALUE);
    EXPECT_TRUE(path.empty());
    EXPECT_TRUE(free_file_name(folder, L"a", L".png").empty());
    EXPECT_EQ(create_unique_file(folder, L"", L".png", L"", path), INVALID_HANDLE_VALUE);
}

TEST(CaptureFiles, UniqueFolders) {
    tw_test::TempDir dir;
    const std::wstring folder = dir.path().wstring();
    EXPECT_EQ(make_unique_folder(folder, L"run"), folder + L"\\run");
    EXPECT_EQ(make_unique_folder(folder, L"run"), folder + L"\\run_1");
    tw_test::write_all(dir.path() / "run_2", {1});  // a file takes the name too
    EXPECT_EQ(make_unique_folder(folder, L"run"), folder + L"\\run_3");
    EXPECT_EQ(make_unique_folder_with_suffix(folder, L"sheet", L"_frames"), folder + L"\\sheet_frames");
    // A missing parent is not created; the empty result reports the failure.
    EXPECT_TRUE(make_unique_folder(folder + L"\\no\\such", L"x").empty());
    EXPECT_TRUE(folder_is_writable(folder));
    EXPECT_FALSE(folder_is_writable(folder + L"\\no-such-folder"));
    EXPECT_FALSE(folder_is_writable(L""));
}

TEST(CaptureFiles, BaseNames) {
    struct Case {
        const wchar_t* path;
        const wchar_t* base;
    };
    // Only the last extension is cut, a leading dot starts a name and not an extension, and a
    // stream name after the colon is dropped. A path with no usable file name gives "capture".
    const Case cases[] = {
        {L"C:\\pics\\photo.png", L"photo"}, {L"C:\\pics\\.hidden", L".hidden"}, {L"C:\\pics\\", L"capture"},
        {L"", L"capture"},                  {L"C:\\a\\b.tar.gz", L"b.tar"},     {L"C:\\a\\x.png:stream", L"x"},
        {L"C:\\a\\..", L"capture"},         {L"photo", L"photo"},               {L"C:photo.png", L"photo"},
    };
    for (const Case& c : cases) EXPECT_EQ(capture_base_name(c.path), c.base) << std::wstring(c.path).size();
    EXPECT_EQ(capture_variant_name(L"C:\\a\\b.exr", true), L"b_region");
    EXPECT_EQ(frame_file_name(0), L"frame_0000.png");
    // Four digits are a minimum width; a larger index grows and is not cut.
    EXPECT_EQ(frame_file_name(12345), L"frame_12345.png");
    EXPECT_FALSE(same_file(L"", L"C:\\a"));
}

}  // namespace
}  // namespace tarnwick::dopus
