// Opening streamed captures written here: stored zips of a "lod-meta.json",
// folders of one small entry each and an optional environment entry, read
// back from a file through the positioned reads. Refusals are a table of
// crafted archives with the text each must give.
#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "gpu/platform.h"
#include "passes/splat/stream_file.h"
#include "passes/splat/stream_frame.h"
#include "passes/splat/stream_open.h"
#include "tarnwick/base/sys.h"
#include "test_support.h"

namespace {

using namespace tarnwick::render;
using Bytes = std::vector<uint8_t>;
using Entries = std::vector<std::pair<std::string, std::string>>;

// Builds a leaf that offers a single level: the key under "lods" is the level, "file" is an index
// into the "filenames" list and "offset" is the leaf's first splat within that file. The box has
// six different numbers, so a swapped or negated axis shows up in the corners a test expects.
std::string leaf(int level, int file, int count, int offset = 0) {
    return "{\"bound\": {\"min\": [0, 1, 2], \"max\": [3, 4, 5]}, \"lods\": {\"" + std::to_string(level) +
           "\": {\"file\": " + std::to_string(file) + ", \"offset\": " + std::to_string(offset) +
           ", \"count\": " + std::to_string(count) + "}}}";
}

// Puts `extra` after the tree and before the last brace, so it has to bring its own leading ", ".
// Names are inserted unescaped and must not contain quotes or backslashes.
std::string lod_meta(int levels, const std::vector<std::string>& names, const std::vector<std::string>& leaves,
                     const std::string& extra = "") {
    std::string s = "{\"lodLevels\": " + std::to_string(levels) + ", \"filenames\": [";
    for (size_t i = 0; i < names.size(); ++i) s += (i ? ", \"" : "\"") + names[i] + "\"";
    s += "], \"tree\": {\"bound\": {\"min\": [-1, -2, -3], \"max\": [1, 2, 3]}, \"children\": [";
    for (size_t i = 0; i < leaves.size(); ++i) s += (i ? ", " : "") + leaves[i];
    return s + "]}" + extra + "}";
}

// Two levels: level 0 in folders "0_0" and "0_1" (2000 splats each), level
// 1 in "1_0" (300), and an environment of 5.
Entries two_levels() {
    return {{"0_0/meta.json", "{}"},
            {"0_1/meta.json", "{}"},
            {"1_0/meta.json", "{}"},
            {"env/meta.json", "{\"count\": 5}"},
            {"lod-meta.json", lod_meta(2, {"0_0/meta.json", "0_1/meta.json", "1_0/meta.json"},
                                       {leaf(0, 0, 2000), leaf(0, 1, 2000), leaf(1, 2, 150), leaf(1, 2, 150, 150)},
                                       ", \"environment\": \"env/meta.json\"")}};
}

Bytes zip(const Entries& e) { return tw_test::stored_zip(e); }

// The central-directory header of the entry named `name`.
size_t central_header_of(const Bytes& z, const std::string& name) {
    // The search runs backwards because the central directory follows the entries; the same name
    // in a local header or in the metadata text fails the signature test. The last i tried is 46,
    // the fixed size of a central header, which keeps z[i - 46] inside the buffer.
    for (size_t i = z.size() - name.size(); i-- > 46;)
        if (std::equal(name.begin(), name.end(), z.begin() + long(i)) && z[i - 46] == 0x50 && z[i - 45] == 0x4b &&
            z[i - 44] == 1 && z[i - 43] == 2)
            return i - 46;
    // Not found gives 0, which is also a valid offset, so callers must name an entry the archive
    // holds.
    return 0;
}

// Zip fields are little-endian; storing byte by byte gives the same archive on any host.
void put32(Bytes& z, size_t at, uint32_t v) {
    for (int k = 0; k < 4; ++k) z[at + size_t(k)] = uint8_t(v >> (8 * k));
}

// An empty `error` means the archive opened. It is only a view, so the text behind it has to
// outlive open_bytes.
struct Opened {
    Stream_Archive archive;
    std::string_view error;
};

std::unique_ptr<Opened> open_bytes(const Bytes& bytes, int64_t pages = 64) {
    static int serial = 0;
    tw_test::TempDir dir;
    const std::filesystem::path path = dir / ("capture" + std::to_string(serial++) + ".zip");
    // The temporary stream is destroyed at the end of this statement, which flushes and closes the
    // file before it is opened for reading.
    std::ofstream(path, std::ios::binary).write(reinterpret_cast<const char*>(bytes.data()), std::streamsize(bytes.size()));
    Stream_File_Handle file;
    uint32_t code = 0;
    auto out = std::make_unique<Opened>();
    if (!stream_file_open(path.string(), file, code)) {
        // `error` is still empty on this path and would match a test that expects success, so the
        // failure has to be recorded here.
        ADD_FAILURE() << "the capture could not be opened: " << code;
        return out;
    }
    out->error = stream_open(file, pages, out->archive);
    // Callers look at the archive after this close, so what they check must not need another read
    // from the file.
    stream_file_close(file);
    return out;
}

TEST(StreamOpen, IndexesATwoLevelCapture) {
    const auto o = open_bytes(zip(two_levels()));
    ASSERT_EQ(o->error, "");
    const Stream_Archive& a = o->archive;
    EXPECT_EQ(a.pool.levels, 2);
    ASSERT_EQ(a.pool.nodes.size(), 5u) << "four leaves and the environment";
    // The three folders listed in "filenames" plus the environment's entry.
    ASSERT_EQ(a.pool.files.size(), 4u);
    EXPECT_EQ(a.index.env_count, 5);
    // Node 3 is leaf(1, 2, 150, 150): it shares file 2 with node 2 and starts where that node's
    // 150 splats end.
    EXPECT_EQ(a.pool.nodes[3].parts[1].first, 150u);
    EXPECT_EQ(a.pool.nodes[3].parts[1].count, 150u);
    // Coarsest: two leaves of 150 (one block each) and the environment.
    EXPECT_EQ(a.coarse_blocks, 3);
    // 4096 blocks, while the capture needs 2 + 2 for level 0, 1 + 1 for level 1 and 1 for the
    // environment.
    EXPECT_EQ(a.pool.pool_blocks, 64 * 64);
    EXPECT_TRUE(a.pool.everything_fits);
    // File 2 holds two parts of one block each; the largest image is 2000
    // rows: 48 x 44 texels.
    EXPECT_EQ(a.slot_bytes, (2 * 12 + 48 * 44 * 20 + 2080 + 255) / 256 * 256);
    // Render space turns the boxes half about x.
    EXPECT_EQ(a.pool.nodes[0].box.lo[1], -4.0f);
    EXPECT_EQ(a.pool.nodes[0].box.hi[2], -2.0f);
}

TEST(StreamOpen, RefusesCraftedArchivesWithTheirTexts) {
    using Craft = std::function<Bytes()>;
    // Each row holds a function rather than bytes, so an archive is built only when the loop
    // reaches its row.
    struct Case {
        const char* name;
        Craft bytes;
        int64_t pages;
        std::string_view text;
    };
    // The inner lambda copies `meta`: the argument is often a temporary that is gone once the
    // table is built, and the lambda runs later, in the loop.
    auto meta_only = [](const std::string& meta) {
        return [meta] { return zip({{"0_0/meta.json", "{}"}, {"lod-meta.json", meta}}); };
    };
    const Case cases[] = {
        {"an empty file", [] { return Bytes{}; }, 64, "file is too small to be a zip archive"},
        {"shorter than the end record", [] { return Bytes(21, 0); }, 64, "file is too small to be a zip archive"},
        {"no end record", [] { return Bytes(4000, 7); }, 64, "no end-of-central-directory record"},
        {"no lod-meta.json", [] { return zip({{"a/meta.json", "{}"}}); }, 64,
         "not a streamed splat archive: no lod-meta.json"},
        {"lod-meta.json that does not parse", meta_only("{\"lodLevels\": "), 64, "lod-meta.json does not parse"},
        {"no levels", meta_only(lod_meta(0, {"0_0/meta.json"}, {leaf(0, 0, 3)})), 64,
         "lod-meta.json: level count out of range"},
        {"a folder not in the archive", meta_only(lod_meta(1, {"9_9/meta.json"}, {leaf(0, 0, 3)})), 64,
         "a file named by lod-meta.json is not in the archive"},
        {"a directory past the end",
         [] {
             Bytes z = zip(two_levels());
             // The end record is the last 22 bytes, so size - 6 is its field for the directory's
             // offset. Setting it to the file size makes the directory start just past the last
             // byte.
             put32(z, z.size() - 6, uint32_t(z.size()));
             return z;
         },
         64, "central directory lies outside the file"},
        {"a directory larger than the file",
         [] {
             Bytes z = zip(two_levels());
             // size - 10 is the directory's size field. The value is 256 short of 2^32, so adding
             // the directory's offset in 32 bits would wrap to a small number that seems to lie
             // inside the file.
             put32(z, z.size() - 10, 0xFFFFFF00u);
             return z;
         },
         64, "central directory lies outside the file"},
        {"a compressed lod-meta.json",
         [] {
             Bytes z = zip(two_levels());
             // Byte 10 of a central header is the low byte of the compression method, and 8 is
             // deflate. The stored data stays as it was, so the refusal has to come from the
             // header.
             z[central_header_of(z, "lod-meta.json") + 10] = 8;
             return z;
         },
         64, "the entry is compressed; a streamed archive stores its parts"},
        {"lod-meta.json's header moved off its entry",
         [] {
             Bytes z = zip(two_levels());
             // Byte 42 of a central header starts the local header's offset. Offset 3 falls inside
             // the first local header, where no signature begins.
             put32(z, central_header_of(z, "lod-meta.json") + 42, 3);
             return z;
         },
         64, "the entry has no local header"},
        {"more files than the file table",
         [] {
             Entries e;
             std::vector<std::string> names;
             // One more than the 4096 files that EdgesThatStillOpen accepts. A single leaf is
             // enough, since the names alone exceed the table.
             for (int i = 0; i < 4097; ++i) {
                 names.push_back("0_" + std::to_string(i) + "/meta.json");
                 e.push_back({names.back(), ""});
             }
             e.push_back({"lod-meta.json", lod_meta(1, names, {leaf(0, 0, 3)})});
             return zip(e);
         },
         64, "the capture has more files than its file table holds"},
        // 64 x 5 - 256 = 64 blocks fit a pool of five pages; 65 do not.
        {"a coarsest level one block over the pool",
         [] { return zip({{"0_0/meta.json", "{}"}, {"lod-meta.json", lod_meta(1, {"0_0/meta.json"}, {leaf(0, 0, 65537)})}}); },
         5, "the capture's coarsest level does not fit the device"},
    };
    for (const Case& c : cases) {
        const auto o = open_bytes(c.bytes(), c.pages);
        EXPECT_EQ(o->error, c.text) << c.name;
    }
}

TEST(StreamOpen, EdgesThatStillOpen) {
    struct Case {
        const char* name;
        std::function<Bytes()> bytes;
        int64_t pages;
    };
    // The first row is the other side of the pool limit in the refusals: 65536 splats fill exactly
    // 64 blocks of 1024, and one more splat would start a 65th.
    const Case cases[] = {
        {"a coarsest level that exactly fits",
         [] { return zip({{"0_0/meta.json", "{}"}, {"lod-meta.json", lod_meta(1, {"0_0/meta.json"}, {leaf(0, 0, 65536)})}}); },
         5},
        {"a comment of 65,535 bytes",
         [] {
             Bytes z = zip(two_levels());
             // The last two bytes of the end record are the comment's length. They must be set
             // before the resize, while they are still last. The record then starts 22 + 65535 =
             // 65557 bytes before the end, the farthest a zip comment can push it.
             z[z.size() - 2] = 0xFF, z[z.size() - 1] = 0xFF;
             z.resize(z.size() + 65535, 'c');
             return z;
         },
         64},
        {"4096 files",
         [] {
             Entries e;
             std::vector<std::string> names;
             for (int i = 0; i < 4096; ++i) {
                 names.push_back("0_" + std::to_string(i) + "/meta.json");
                 // The folder entries are empty and the capture must still open, so opening may
                 // not depend on parsing them.
                 e.push_back({names.back(), ""});
             }
             std::vector<std::string> leaves;
             // One splat still takes a whole block, so these leaves need 4096. That is why the row
             // asks for 128 pages: 64 x 128 - 256 = 7936 blocks, where 64 pages would leave only
             // 3840.
             for (int i = 0; i < 4096; ++i) leaves.push_back(leaf(0, i, 1));
             e.push_back({"lod-meta.json", lod_meta(1, names, leaves)});
             return zip(e);
         },
         128},
    };
    for (const Case& c : cases) EXPECT_EQ(open_bytes(c.bytes(), c.pages)->error, std::string_view{}) << c.name;
}

TEST(StreamOpen, SlotBytesAndMinLevel) {
    struct Slot {
        int64_t blocks, texels, bytes;
    };
    // The size is 12 x blocks + 20 x texels + 2080, rounded up to 256; the third row gives 22200
    // and so 22272. A negative count or a sum beyond int64_t gives -1 instead of a wrapped size.
    const Slot slots[] = {
        {0, 0, 2304},                                        // the record alone, raised to 256
        {1, 1, 2304},                                        // 12 + 20 + 2080 = 2112
        {10, 1000, (120 + 20000 + 2080 + 255) / 256 * 256},  //
        {int64_t(1) << 60, 0, -1},                           // 12 x B overflows
        {0, int64_t(1) << 59, -1},                           // 20 x P overflows
        {-1, 0, -1},
    };
    for (const Slot& s : slots) EXPECT_EQ(stream_slot_bytes(s.blocks, s.texels), s.bytes) << s.blocks << " " << s.texels;

    struct Level {
        const char* text;
        int64_t level;
    };
    // The whole text has to be a number, hexadecimal included; trailing characters or an empty
    // text give 0. A negative value comes through unchanged, unlike in the budget setting.
    const Level levels[] = {{"2", 2}, {"-1", -1}, {"0x3", 3}, {"2x", 0}, {"", 0}, {"fine", 0}};
    // The environment belongs to the whole process, so the value is put back for later tests. The
    // optional keeps an unset variable apart from one set to an empty text.
    const std::optional<std::string> before = tarnwick::sys_getenv("TARNWICK_STREAM_MIN_LEVEL");
    for (const Level& l : levels) {
        ASSERT_TRUE(platform_setenv("TARNWICK_STREAM_MIN_LEVEL", l.text));
        EXPECT_EQ(stream_min_level_setting(), l.level) << '"' << l.text << '"';
    }
    if (before) platform_setenv("TARNWICK_STREAM_MIN_LEVEL", *before);
    else platform_unsetenv("TARNWICK_STREAM_MIN_LEVEL");
}

TEST(StreamOpen, PathRule) {
    // The platform is an argument, so both rule sets are tested on any host. Windows needs a drive
    // letter followed by a separator; elsewhere a path needs exactly one leading slash. Device
    // names are refused in either case, in any folder, with or without an extension, and under
    // both rule sets.
    struct Case {
        const char* path;
        bool windows, allowed;
    };
    const Case cases[] = {
        {"C:\\captures\\a.zip", true, true},
        {"c:/captures/a.zip", true, true},
        {"C:a.zip", true, false},             // drive-relative
        {"captures\\a.zip", true, false},     // relative
        {"\\captures\\a.zip", true, false},   // rooted on the current drive
        {"\\\\server\\share\\a.zip", true, false},
        {"//server/share/a.zip", true, false},
        {"\\/server\\share\\a.zip", true, false},
        {"\\\\?\\C:\\a.zip", true, false},
        {"\\\\.\\C:", true, false},
        {"C:\\captures\\NUL", true, false},
        {"C:\\captures\\com1.zip", true, false},
        {"C:\\CON\\a.zip", true, false},
        {"/tmp/a.zip", false, true},
        {"//tmp/a.zip", false, false},
        {"tmp/a.zip", false, false},
        {"/tmp/nul", false, false},
        {"", false, false},
    };
    for (const Case& c : cases)
        EXPECT_EQ(stream_path_allowed(c.path, c.windows), c.allowed) << c.path << (c.windows ? " (windows)" : "");
}

TEST(StreamOpen, OpensOnlyFilesForReading) {
    tw_test::TempDir dir;
    const std::filesystem::path path = dir / "a.zip";
    std::ofstream(path, std::ios::binary) << "0123456789";
    Stream_File_Handle file;
    uint32_t code = 0;
    ASSERT_TRUE(stream_file_open(path.string(), file, code));
    EXPECT_EQ(file.size, 10);
    uint8_t bytes[4] = {};
    // Bytes 6 to 9 end exactly at the size of 10, the last position where four bytes fit.
    EXPECT_TRUE(stream_read_at(file, bytes, 6));
    EXPECT_EQ(std::string(bytes, bytes + 4), "6789");
    // Two bytes remain at offset 8, but a read is all or nothing.
    EXPECT_FALSE(stream_read_at(file, bytes, 8)) << "a read past the end gives 0 bytes";
    EXPECT_FALSE(stream_read_at(file, bytes, -1));
    EXPECT_TRUE(stream_read_at(file, {}, 100)) << "an empty read";
    stream_file_close(file);
    EXPECT_FALSE(stream_file_open(dir.path().string(), file, code)) << "a folder is no capture";
    EXPECT_FALSE(stream_file_open((dir / "missing.zip").string(), file, code));
    EXPECT_FALSE(stream_file_open("a.zip", file, code)) << "a relative path";
    // After the failed opens the handle must be null, so that nothing is left to close.
    EXPECT_EQ(file.handle, nullptr);
}

}  // namespace

namespace {

TEST(StreamFrame, PoolPagesAndBudgetSetting) {
    // The smallest limit wins and the result is at least one page. A `cap` or `range` of 0 sets no
    // limit, as the second row shows.
    struct Case {
        uint64_t vram;
        int64_t cap;
        uint64_t range;
        int64_t pages;
    };
    // 1.25 MiB. The 128 MiB range holds 102.4 of these, rounded down to 102, which is below the
    // 250 pages that a quarter of that row's budget would give.
    const uint64_t page = 1310720;
    const Case cases[] = {
        {0, 0, 0, 1},                          // no budget: still a page
        {400 * page, 0, 0, 100},               // a quarter of the budget
        {uint64_t(1) << 50, 0, 0, 65536},      // at most 65,536 pages
        {400 * page, 30, 0, 30},               // a cap after memory was given back
        {1000 * page, 0, 134217728, 102},      // the pool is bound whole: 128 MiB of storage range
        {400 * page, 0, page / 2, 1},          // a range under one page still gives one
    };
    for (const Case& c : cases) EXPECT_EQ(stream_pages_for(c.vram, c.cap, c.range), c.pages) << c.vram << " " << c.cap;

    const std::optional<std::string> before = tarnwick::sys_getenv("TARNWICK_STREAM_BUDGET");
    struct Budget {
        const char* text;
        int64_t budget;
    };
    // As with the minimum level, partly numeric text counts as 0, but here a negative number does
    // too.
    for (const Budget& b : {Budget{"1000000", 1000000}, Budget{"0", 0}, Budget{"-5", 0}, Budget{"12k", 0},
                            Budget{"", 0}}) {
        ASSERT_TRUE(platform_setenv("TARNWICK_STREAM_BUDGET", b.text));
        EXPECT_EQ(stream_budget_override(), b.budget) << '"' << b.text << '"';
    }
    if (before) platform_setenv("TARNWICK_STREAM_BUDGET", *before);
    else platform_unsetenv("TARNWICK_STREAM_BUDGET");
}

}  // namespace
