/*
 * Runs the viewer's file reading, atomic writing, path and handle helpers, mostly on real files in
 * a temporary folder. A log sink registered once collects message texts, so a test can check both
 * the result of a call and the line a failure leaves. The fixture empties that list, lowers the
 * threshold to debug and unsets the forced-failure variable before each test. A test that looks at
 * several failures one by one clears the list between them.
 */
#include <gtest/gtest.h>

#include <windows.h>

#include <filesystem>
#include <mutex>

#include "tarnwick/base/log.h"
#include "tarnwick/viewer/file_io.h"
#include "test_support.h"

using namespace tarnwick;
using namespace tarnwick::dopus;

namespace {

// Keeps just the text of each record. The lock covers the writing side; the tests read and clear
// `lines` without it, which relies on nothing else logging at that moment.
struct Captured : LogSink {
    void write(const LogRecord& r) override {
        std::lock_guard lock(mutex);
        lines.push_back(r.text);
    }
    std::mutex mutex;
    std::vector<std::string> lines;
};

// The logger takes ownership of the sink, and the raw pointer gives the tests a way back to it.
// The static initialiser runs once, so the sink is registered once however many tests ask for it;
// a second registration would double each captured line and break the exact line counts.
Captured& captured() {
    static Captured* sink = [] {
        auto owned = std::make_unique<Captured>();
        Captured* raw = owned.get();
        add_log_sink(std::move(owned));
        return raw;
    }();
    return *sink;
}

struct FileIoTest : ::testing::Test {
    void SetUp() override {
        captured().lines.clear();
        // Failed reads are logged at debug level, so under the info threshold that TearDown
        // restores their lines would be dropped and the counts below would be 0.
        set_log_threshold(log_debug);
        SetEnvironmentVariableW(L"TARNWICK_FORCE_WRITE_FAILURE", nullptr);
    }
    void TearDown() override {
        set_log_threshold(log_info);
        SetEnvironmentVariableW(L"TARNWICK_FORCE_WRITE_FAILURE", nullptr);
    }
    tw_test::TempDir dir;
};

std::span<const uint8_t> as_span(const std::vector<uint8_t>& v) { return v; }

// Counts temporaries by their ".part" extension. It doesn't descend into subfolders, so it has to
// be given the folder that holds the write's target.
size_t part_files(const std::filesystem::path& folder) {
    size_t n = 0;
    for (const auto& entry : std::filesystem::directory_iterator(folder))
        if (entry.path().extension() == ".part") ++n;
    return n;
}

}  // namespace

TEST_F(FileIoTest, ReadsWholeCappedAndNothing) {
    const auto path = dir / "data.bin";
    std::vector<uint8_t> bytes(100000);
    for (size_t i = 0; i < bytes.size(); ++i) bytes[i] = uint8_t(i);
    tw_test::write_all(path, bytes);
    const std::wstring wpath = path.wstring();

    FileBytes whole = read_file_bytes(wpath.c_str(), whole_file);
    EXPECT_TRUE(whole.mapped);
    EXPECT_EQ(whole.view().size(), bytes.size());

    FileBytes head = read_file_bytes(wpath.c_str(), 262144);  // cap above the size
    EXPECT_EQ(head.view().size(), bytes.size());
    FileBytes small = read_file_bytes(wpath.c_str(), 10);
    ASSERT_EQ(small.view().size(), 10u);
    // Byte i was written as i modulo 256, so the last of ten bytes is 9; a view starting at
    // another offset would show a different value.
    EXPECT_EQ(small.view()[9], 9);

    // A cap of 0 yields an empty result whose limit reads whole_file, not the 0 that was asked
    // for.
    FileBytes none = read_file_bytes(wpath.c_str(), 0);
    EXPECT_TRUE(none.empty());
    EXPECT_EQ(none.limit, whole_file);
    EXPECT_TRUE(read_file_bytes(nullptr, whole_file).empty());

    // The moved-to object must still show all 100000 bytes, so the mapping has to change hands and
    // not be released with the source.
    FileBytes moved = std::move(whole);
    EXPECT_EQ(moved.view().size(), bytes.size());
}

TEST_F(FileIoTest, UnreadableFilesLeaveADebugLine) {
    tw_test::write_all(dir / "empty", {});
    EXPECT_TRUE(read_file_bytes((dir / "empty").wstring().c_str(), whole_file).empty());
    EXPECT_TRUE(read_file_bytes((dir / "missing").wstring().c_str(), whole_file).empty());
    // Each failed read logs one line, in call order, so index 0 belongs to the empty file. An
    // empty file counts as one that cannot be opened; rfind with position 0 tests that the line
    // starts with that prefix.
    ASSERT_EQ(captured().lines.size(), 2u);
    EXPECT_NE(captured().lines[0].find("the file is empty"), std::string::npos);
    EXPECT_EQ(captured().lines[0].rfind("dopus: cannot open ", 0), 0u);
}

TEST_F(FileIoTest, LibraryNames) {
    // "library:" alone is 8 characters: an ordinary (missing) file name.
    EXPECT_TRUE(read_file_bytes(L"library:", whole_file).empty());
    EXPECT_NE(captured().lines.at(0).find("cannot open"), std::string::npos);
    // A library name is resolved first; its failure is one line with the
    // library's reason (here no server listens on the port named).
    SetEnvironmentVariableW(L"TARNWICK_LIBRARY_SERVER", L"127.0.0.1:1");
    captured().lines.clear();
    EXPECT_TRUE(read_file_bytes(L"library:a/b/c", whole_file).empty());
    SetEnvironmentVariableW(L"TARNWICK_LIBRARY_SERVER", nullptr);
    ASSERT_FALSE(captured().lines.empty());
    // Just the last line is compared, which leaves room for other lines logged during the lookup.
    EXPECT_EQ(captured().lines.back(),
              "dopus: library:a/b/c: the library's catalogue could not be read from 127.0.0.1");
    captured().lines.clear();
    // Two parts instead of three is refused for its form, with a single line, although the server
    // setting is already unset.
    EXPECT_TRUE(read_file_bytes(L"library:a/b", whole_file).empty());
    ASSERT_EQ(captured().lines.size(), 1u);
    EXPECT_EQ(captured().lines[0], "dopus: library:a/b: a library name is library:<owner>/<collection>/<piece>");
}

TEST_F(FileIoTest, PrefixReadIsBoundedByTheFile) {
    const auto path = dir / "p.bin";
    tw_test::write_all(path, {1, 2, 3, 4, 5});
    EXPECT_EQ(read_file_prefix(path.wstring().c_str(), 3), (std::vector<uint8_t>{1, 2, 3}));
    // Asking for 2^40 bytes of a 5-byte file must give 5 bytes; a buffer sized from the request
    // would need a terabyte.
    std::vector<uint8_t> all = read_file_prefix(path.wstring().c_str(), uint64_t(1) << 40);
    EXPECT_EQ(all.size(), 5u);
    EXPECT_TRUE(read_file_prefix((dir / "missing").wstring().c_str(), 10).empty());
}

TEST_F(FileIoTest, AtomicWriteReplacesAndLeavesNoTemporary) {
    const std::wstring path = (dir / "store.ini").wstring();
    std::vector<uint8_t> first{'a', 'b'}, second{'x', 'y', 'z'};
    ASSERT_TRUE(write_file_atomic(path, as_span(first), false));
    ASSERT_TRUE(write_file_atomic(path, as_span(second), false));
    EXPECT_EQ(tw_test::read_all(dir / "store.ini"), second);
    EXPECT_EQ(part_files(dir.path()), 0u);
    EXPECT_FALSE(write_file_atomic(L"", as_span(first), false));
}

TEST_F(FileIoTest, CeilingIsExactly64MiB) {
    const std::wstring path = (dir / "big.bin").wstring();
    std::vector<uint8_t> old{'o', 'l', 'd'};
    ASSERT_TRUE(write_file_atomic(path, as_span(old), false));
    // One byte over the ceiling: 67108864 + 1 = 67108865. That write is refused with the old
    // content kept, and after pop_back the buffer is exactly at the ceiling and goes through.
    std::vector<uint8_t> over(size_t(write_ceiling) + 1, 7);
    EXPECT_FALSE(write_file_atomic(path, as_span(over), false));
    ASSERT_EQ(captured().lines.size(), 1u);
    EXPECT_NE(captured().lines[0].find("67108865 bytes is past the 67108864 byte ceiling"), std::string::npos);
    EXPECT_EQ(tw_test::read_all(dir / "big.bin"), old);
    over.pop_back();
    EXPECT_TRUE(write_file_atomic(path, as_span(over), true));
    EXPECT_EQ(std::filesystem::file_size(dir / "big.bin"), write_ceiling);
}

TEST_F(FileIoTest, FailedWritesKeepTheOldFile) {
    const auto folder = dir / "scenes-fail-here";
    std::filesystem::create_directory(folder);
    const std::wstring path = (folder / "a.twscene").wstring();
    std::vector<uint8_t> old{'o', 'l', 'd'}, fresh{'n', 'e', 'w'};
    ASSERT_TRUE(write_file_atomic(path, as_span(old), false));

    // The value is a piece of this folder's name, "scenes-fail-here", which ties the forced
    // failure to this path.
    SetEnvironmentVariableW(L"TARNWICK_FORCE_WRITE_FAILURE", L"fail-here");
    EXPECT_FALSE(write_file_atomic(path, as_span(fresh), false));
    EXPECT_EQ(tw_test::read_all(folder / "a.twscene"), old);
    EXPECT_EQ(part_files(folder), 0u);
    ASSERT_EQ(captured().lines.size(), 1u);
    // All 3 bytes were written and the error is 0, so the failure comes after the data: a complete
    // temporary exists and must still be removed, as the count of 0 above confirms.
    EXPECT_NE(captured().lines[0].find("3 of 3 bytes written (error 0); the previous file is unchanged"),
              std::string::npos);

    // The target is a folder: the replace fails and the temporary goes away.
    SetEnvironmentVariableW(L"TARNWICK_FORCE_WRITE_FAILURE", nullptr);
    std::filesystem::create_directory(dir / "taken");
    EXPECT_FALSE(write_file_atomic((dir / "taken").wstring(), as_span(fresh), true));
    EXPECT_EQ(part_files(dir.path()), 0u);
    // The temporary cannot be created in a missing folder.
    EXPECT_FALSE(write_file_atomic((dir / "nope" / "x").wstring(), as_span(fresh), false));
    EXPECT_NE(captured().lines.back().find("the temporary could not be created"), std::string::npos);
}

// The folder is what precedes the last separator of either kind, so "a/b\c" gives "a/b". A bare
// name, a name directly under the root and a null pointer give an empty string.
TEST_F(FileIoTest, PathsForMessages) {
    struct Case {
        const wchar_t* in;
        const char* folder;
    } cases[] = {{L"C:\\a\\b.exr", "C:\\a"}, {L"\\", ""}, {L"b.exr", ""}, {L"/x", ""}, {L"a/b\\c", "a/b"}};
    for (const Case& c : cases) EXPECT_EQ(folder_of_utf8(c.in), c.folder);
    EXPECT_EQ(folder_of_utf8(nullptr), "");
    EXPECT_EQ(printable_path(L"C:\\caf\u00e9.exr"), "C:\\caf\xc3\xa9.exr");
    EXPECT_EQ(printable_path(nullptr), "");
    const wchar_t lone[] = {L'a', wchar_t(0xD800), L'b', 0};
    // The expected literal is split because a hex escape takes as many hex digits as follow, and
    // the "b" would be read as part of "\xbd".
    EXPECT_EQ(printable_path(lone), "a\xef\xbf\xbd" "b");  // unpaired surrogate -> U+FFFD
}

TEST_F(FileIoTest, SignalledHandles) {
    // A manual-reset event, created unsignalled: once set it stays set, so checking it doesn't use
    // the signal up.
    HANDLE event = CreateEventW(nullptr, TRUE, FALSE, nullptr);
    EXPECT_FALSE(is_signalled(event));
    SetEvent(event);
    EXPECT_TRUE(is_signalled(event));
    CloseHandle(event);
    EXPECT_FALSE(is_signalled(nullptr));
}
