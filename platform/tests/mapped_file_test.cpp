/*
 * Runs MappedFile and is_on_fixed_drive against real files and paths on the machine. A test makes
 * its own TempDir, writes known bytes there where it needs them, opens the file and compares the
 * view with what was written. MappedFile::open hands back a result, so ok() is asserted before the
 * file inside is touched. The cases cover the size at which mapping starts, refusals, sharing with
 * a writer, moves and dropped pages.
 */
#include <gtest/gtest.h>

#include <windows.h>

#include "tarnwick/platform/mapped_file.h"
#include "test_support.h"

using tarnwick::platform::MappedFile;
using tarnwick::platform::is_on_fixed_drive;

namespace {

// The factor 131 is odd, so 256 bytes in a row all differ and the sequence then repeats: 7, 138,
// 13 and so on.
std::vector<uint8_t> pattern(size_t n) {
    std::vector<uint8_t> bytes(n);
    for (size_t i = 0; i < n; ++i) bytes[i] = uint8_t(i * 131 + 7);
    return bytes;
}

}  // namespace

TEST(MappedFile, SmallFilesAreReadAndLargeOnesMapped) {
    tw_test::TempDir dir;
    struct Case {
        size_t size;
        bool mapped;
    } cases[] = {{1, false}, {65535, false}, {65536, true}, {3 << 20, true}};
    // The switch lies at 64 KiB: 65535 bytes are read into memory, 65536 are mapped.
    for (const Case& c : cases) {
        const auto path = dir / ("f" + std::to_string(c.size));
        const auto bytes = pattern(c.size);
        tw_test::write_all(path, bytes);
        auto opened = MappedFile::open(path.wstring().c_str());
        ASSERT_TRUE(opened.ok()) << opened.error();
        EXPECT_EQ(opened->is_mapped(), c.mapped) << c.size;
        // Asserted, because the three-iterator std::equal below reads c.size bytes from the view
        // and would run past a shorter one.
        ASSERT_EQ(opened->bytes().size(), c.size);
        EXPECT_TRUE(std::equal(bytes.begin(), bytes.end(), opened->bytes().begin()));
    }
}

TEST(MappedFile, Refusals) {
    tw_test::TempDir dir;
    tw_test::write_all(dir / "empty", {});
    auto empty = MappedFile::open((dir / "empty").wstring().c_str());
    EXPECT_EQ(empty.error(), "file open: the file is empty");
    // The folder exists and the file does not, which gives error 2 (file not found) and not 3
    // (path not found).
    auto missing = MappedFile::open((dir / "missing").wstring().c_str());
    EXPECT_EQ(missing.error(), "MappedFile::open: CreateFileW failed (GetLastError=2)");
}

TEST(MappedFile, OpensWhileAnotherHandleWritesAndMovesCleanly) {
    tw_test::TempDir dir;
    const auto path = dir / "busy";
    tw_test::write_all(path, pattern(70000));
    // With write and delete access held here, the second open succeeds only if it shares both.
    HANDLE writer = CreateFileW(path.wstring().c_str(), GENERIC_WRITE | DELETE,
                                FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr, OPEN_EXISTING,
                                FILE_ATTRIBUTE_NORMAL, nullptr);
    ASSERT_NE(writer, INVALID_HANDLE_VALUE);
    auto opened = MappedFile::open(path.wstring().c_str());
    CloseHandle(writer);
    ASSERT_TRUE(opened.ok()) << opened.error();

    MappedFile first = std::move(opened.value());
    EXPECT_TRUE(opened->bytes().empty());  // moved-from is closed
    MappedFile second;
    second = std::move(first);
    EXPECT_TRUE(first.bytes().empty());
    EXPECT_EQ(second.bytes().size(), 70000u);
    // The alias makes source and target one object; a move that closed its target first would lose
    // the 70000 bytes.
    MappedFile& self = second;
    second = std::move(self);
    EXPECT_EQ(second.bytes().size(), 70000u);
    second.close();
    EXPECT_TRUE(second.bytes().empty());
}

// Letting pages go keeps the view whole: every byte still reads as the file
// holds it, whether the offset is short of a step, inside, at or past the end.
TEST(MappedFile, DroppedPagesStillReadFromTheFile) {
    tw_test::TempDir dir;
    for (const size_t size : {size_t(1000), size_t(3 << 20) + 123}) {
        const auto path = dir / ("drop" + std::to_string(size));
        const auto bytes = pattern(size);
        tw_test::write_all(path, bytes);
        auto opened = MappedFile::open(path.wstring().c_str());
        ASSERT_TRUE(opened.ok()) << opened.error();
        for (const uint64_t offset : {uint64_t(100), uint64_t(1 << 20), uint64_t(5 << 19), uint64_t(size),
                                      uint64_t(1) << 40}) {
            // Drops add up on one open file, since nothing reopens it between offsets.
            opened->drop_pages_before(offset);
            ASSERT_TRUE(std::equal(bytes.begin(), bytes.end(), opened->bytes().begin())) << size << " " << offset;
        }
    }
}

TEST(MappedFile, FixedDriveAnswers) {
    tw_test::TempDir dir;
    EXPECT_TRUE(is_on_fixed_drive(dir.path().wstring().c_str()));
    EXPECT_TRUE(is_on_fixed_drive(L"C:\\windows"));
    EXPECT_FALSE(is_on_fixed_drive(L"\\\\server\\share\\file.exr"));
    EXPECT_FALSE(is_on_fixed_drive(L"\\\\?\\C:\\file.exr"));
    EXPECT_FALSE(is_on_fixed_drive(L""));
}
