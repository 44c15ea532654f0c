/*
 * Exercises whole-file reads, limited reads and replacement on real files, then two functions that
 * work on text alone. Each test that touches the disk makes its own TempDir, so a count of .part
 * files there sees only that test's leftovers. The replace tests follow one path: write a
 * temporary, run an optional check, rename over the target. They look at the target and the folder
 * after success and after a stop at different steps.
 */
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "tarnwick/base/files.h"
#include "test_support.h"

using namespace tarnwick;
using Bytes = std::vector<uint8_t>;

namespace {

// Looks only at direct entries, not into subfolders. That is enough because the temporary is made
// in the target's own folder.
size_t part_files(const std::filesystem::path& folder) {
    size_t n = 0;
    for (const auto& entry : std::filesystem::directory_iterator(folder))
        if (entry.path().extension() == ".part") ++n;
    return n;
}

}  // namespace

TEST(Files, ReadsWholeOrAPrefix) {
    tw_test::TempDir dir;
    Bytes bytes(300000);
    // As 7 is odd, the pattern runs through all 256 byte values before it repeats, so a piece lost
    // or shifted by anything but a multiple of 256 shows up in the comparison.
    for (size_t i = 0; i < bytes.size(); ++i) bytes[i] = uint8_t(i * 7);
    tw_test::write_all(dir / "data.bin", bytes);
    tw_test::write_all(dir / "empty.bin", {});

    const auto whole = read_file(dir / "data.bin");
    ASSERT_TRUE(whole.ok()) << whole.error();
    EXPECT_EQ(*whole, bytes);
    const auto head = read_file(dir / "data.bin", 10);
    ASSERT_TRUE(head.ok());
    EXPECT_EQ(*head, Bytes(bytes.begin(), bytes.begin() + 10));
    // A limit past the end allocates and returns only what the file holds.
    const auto capped = read_file(dir / "data.bin", uint64_t(1) << 40);
    ASSERT_TRUE(capped.ok());
    EXPECT_EQ(capped->size(), bytes.size());
    const auto empty = read_file(dir / "empty.bin");
    ASSERT_TRUE(empty.ok());
    EXPECT_TRUE(empty->empty());
    // A limit of zero yields no bytes even though the file has some.
    EXPECT_TRUE(read_file(dir / "data.bin", 0)->empty());

    const auto missing = read_file(dir / "missing.bin");
    ASSERT_FALSE(missing.ok());
    // rfind with position 0 tests only for a prefix. The error number after it is left open
    // because it depends on the platform.
    EXPECT_EQ(missing.error().rfind("file: cannot open (system error ", 0), 0u) << missing.error();
}

// A regular file is read whole with the size its own handle gave; a file
// past the limit is refused with its size and nothing read; what is not a
// regular file (a folder here) is never read.
TEST(Files, ReadsARegularFileWholeWithinItsLimit) {
    tw_test::TempDir dir;
    const Bytes bytes(4097, 0x5a);
    tw_test::write_all(dir / "data.bin", bytes);
    std::filesystem::create_directories(dir / "folder");
    uint64_t size = 0;
    // The limit is inclusive: 4097 bytes pass with a limit of 4097 and are refused with 4096
    // below.
    const auto whole = read_regular_file(dir / "data.bin", bytes.size(), size);
    ASSERT_TRUE(whole.ok()) << whole.error();
    EXPECT_EQ(*whole, bytes);
    EXPECT_EQ(size, bytes.size());
    const auto large = read_regular_file(dir / "data.bin", bytes.size() - 1, size);
    ASSERT_FALSE(large.ok());
    EXPECT_EQ(large.error(), "file: larger than the limit");
    EXPECT_EQ(size, bytes.size());
    EXPECT_FALSE(read_regular_file(dir / "folder", 1 << 20, size).ok());
    EXPECT_FALSE(read_regular_file(dir / "missing.bin", 1 << 20, size).ok());
}

TEST(Files, ReplaceWritesThroughATemporaryBesideTheTarget) {
    tw_test::TempDir dir;
    const auto target = dir / "store.bin";
    // A temporary in the same folder is normally on the same file system as the target, which a
    // rename needs in order to swap the file in one step.
    EXPECT_EQ(replace_temporary(target).parent_path(), dir.path());
    EXPECT_EQ(replace_temporary(target).extension(), ".part");

    // The first call creates a target that did not exist; the second replaces it with longer
    // content, and the empty one after that must leave none of the old bytes.
    ASSERT_TRUE(replace_file(target, Bytes{'a', 'b'}).ok());
    const ReplaceOutcome second = replace_file(target, Bytes{'x', 'y', 'z'});
    ASSERT_TRUE(second.ok());
    EXPECT_EQ(second.written, 3u);
    EXPECT_EQ(tw_test::read_all(target), (Bytes{'x', 'y', 'z'}));
    ASSERT_TRUE(replace_file(target, Bytes{}).ok());
    EXPECT_TRUE(tw_test::read_all(target).empty());
    EXPECT_EQ(part_files(dir.path()), 0u);

    // The check after the write sees the temporary complete and flushed.
    ASSERT_TRUE(replace_file(target, Bytes{'o', 'l', 'd'}).ok());
    Bytes seen;
    // The callback runs after the bytes are written and before the rename, the only moment when
    // the new content can be read under the temporary's name. Returning false gives up the
    // replace: written still says 3, the target keeps "old" and the temporary is removed.
    const ReplaceOutcome abandoned = replace_file(target, Bytes{'n', 'e', 'w'}, [&] {
        seen = tw_test::read_all(replace_temporary(target));
        return false;
    });
    EXPECT_EQ(abandoned.step, ReplaceStep::abandoned);
    EXPECT_EQ(abandoned.written, 3u);
    EXPECT_EQ(seen, (Bytes{'n', 'e', 'w'}));
    EXPECT_EQ(tw_test::read_all(target), (Bytes{'o', 'l', 'd'}));
    EXPECT_EQ(part_files(dir.path()), 0u);
}

TEST(Files, FailedReplacesKeepTheOldFileAndNoTemporary) {
    tw_test::TempDir dir;
    // A folder with something in it cannot be replaced by a file.
    std::filesystem::create_directory(dir / "taken");
    tw_test::write_all(dir / "taken" / "inside", {1});
    // This failure comes late, at the rename, when the temporary already exists, so the count of
    // .part files shows that it is cleaned up.
    const ReplaceOutcome onto_folder = replace_file(dir / "taken", Bytes{1, 2, 3});
    EXPECT_EQ(onto_folder.step, ReplaceStep::rename);
    EXPECT_NE(onto_folder.system_error, 0u);
    EXPECT_TRUE(std::filesystem::is_directory(dir / "taken"));
    EXPECT_EQ(part_files(dir.path()), 0u);

    // This one fails at the first step: a missing parent folder is an error and is not created on
    // the way.
    const ReplaceOutcome no_folder = replace_file(dir / "nope" / "x", Bytes{1});
    EXPECT_EQ(no_folder.step, ReplaceStep::create);
    EXPECT_NE(no_folder.system_error, 0u);
    EXPECT_FALSE(std::filesystem::exists(dir / "nope"));
}

TEST(Files, FailureTexts) {
    struct Case {
        ReplaceOutcome outcome;
        const char* text;
    } cases[] = {
        {{ReplaceStep::done, 3, 0}, ""},
        {{ReplaceStep::create, 0, 5}, "the temporary could not be created (error 5)"},
        {{ReplaceStep::write, 1, 112}, "1 of 3 bytes written (error 112); the previous file is unchanged"},
        {{ReplaceStep::flush, 3, 5}, "3 of 3 bytes written (error 5); the previous file is unchanged"},
        {{ReplaceStep::abandoned, 3, 0}, "3 of 3 bytes written (error 0); the previous file is unchanged"},
        {{ReplaceStep::rename, 3, 32}, "the replace failed (error 32); the previous file is unchanged"},
    };
    // The outcome holds step, bytes written and system error; the total comes from the second
    // argument. So {write, 1, 112} with 3 reads "1 of 3 bytes written (error 112)". Create and
    // rename failures leave the byte counts out, and done gives an empty text.
    for (const Case& c : cases) EXPECT_EQ(replace_failure_text(c.outcome, 3), c.text);
}

TEST(Files, FolderOf) {
    struct Case {
        const char* path;
        const char* folder;
    } cases[] = {{"C:\\a\\b.exr", "C:\\a"}, {"\\", ""},       {"b.exr", ""},
                 {"/x", ""},              {"a/b\\c", "a/b"}, {"caf\xc3\xa9/x.png", "caf\xc3\xa9"}};
    // The text is cut at the last separator of either kind, so "a/b\c" gives "a/b". A bare name
    // and an entry directly under the root both give an empty folder, so a caller cannot tell them
    // apart by the result.
    for (const Case& c : cases) EXPECT_EQ(folder_of(c.path), c.folder) << c.path;
}
