/*
 * Builds small zip archives byte by byte and checks what the reader gives back or refuses. build()
 * lays out local headers, data, central directory and end record, and its items can declare sizes
 * that do not match their data. Tests then open the bytes, find and read entries, or overwrite
 * single header fields first. Offsets in those patches are counted from the end of the archive, so
 * they depend on the exact record sizes that build() writes.
 */
#include <gtest/gtest.h>
#include <zlib.h>

#include <string>
#include <vector>

#include "tarnwick/base/zip.h"
#include "zlib_oracle.h"

using namespace tarnwick;
using Bytes = std::vector<uint8_t>;

namespace {

// Zip fields are little-endian, so the low byte goes first: 0x1234 is written as 34 12. Higher
// bits of v are dropped.
void put16(Bytes& b, uint64_t v) {
    b.push_back(uint8_t(v));
    b.push_back(uint8_t(v >> 8));
}
// Written as two halves, low half first, so 0x04034B50 comes out as 50 4B 03 04, the "PK"
// signature.
void put32(Bytes& b, uint64_t v) {
    put16(b, v & 0xFFFF);
    put16(b, (v >> 16) & 0xFFFF);
}
void put64(Bytes& b, uint64_t v) {
    put32(b, v & 0xFFFFFFFF);
    put32(b, v >> 32);
}
Bytes bytes_of(std::string_view s) { return Bytes(s.begin(), s.end()); }

Bytes raw_deflate(const Bytes& data) { return tw_test::zlib_raw_deflate(data); }

// Describes one part to write. The two sizes are separate from data so that a test can declare
// something false; UINT64_MAX stands for "not given" and is replaced in build().
struct Item {
    std::string name;
    Bytes data;  // as written into the archive (already compressed for method 8)
    uint16_t method = 0;
    uint64_t compressed = UINT64_MAX;    // defaults to data.size()
    uint64_t uncompressed = UINT64_MAX;  // defaults to data.size()
    bool zip64 = false;                  // sizes and offset through the extra field
};

// Writes local headers, data, the central directory and the end record; the
// ZIP64 records when asked.
Bytes build(std::vector<Item> items, bool zip64_end = false, size_t comment = 0, Bytes prefix = {}) {
    Bytes b = prefix;
    std::vector<uint64_t> offsets;
    for (Item& it : items) {
        if (it.compressed == UINT64_MAX) it.compressed = it.data.size();
        if (it.uncompressed == UINT64_MAX) it.uncompressed = it.data.size();
        // Taken before the header is written and counted from the start of the vector, so a prefix
        // is included in the offset.
        offsets.push_back(b.size());
        put32(b, 0x04034B50);
        put16(b, 20); put16(b, 0); put16(b, it.method); put32(b, 0); put32(b, 0);
        put32(b, 0); put32(b, 0);  // the local sizes are not read
        put16(b, it.name.size()); put16(b, 3);
        b.insert(b.end(), it.name.begin(), it.name.end());
        // A three-byte extra field that the central directory does not mention. The data start has
        // to be worked out from the lengths in the local header; using the central ones would miss
        // these bytes.
        b.insert(b.end(), {'x', 'y', 'z'});
        b.insert(b.end(), it.data.begin(), it.data.end());
    }
    uint64_t dir = b.size();
    for (size_t i = 0; i < items.size(); ++i) {
        const Item& it = items[i];
        // The fixed part of a central header is 46 bytes, with the name length at 28, the extra
        // length at 30 and the comment length at 32. Several patches below rely on these
        // positions.
        put32(b, 0x02014B50);
        put16(b, 20); put16(b, 20); put16(b, 0); put16(b, it.method); put32(b, 0); put32(b, 0);
        // All ones in a 32-bit field means that the real value is in the ZIP64 extra block.
        put32(b, it.zip64 ? 0xFFFFFFFF : it.compressed);
        put32(b, it.zip64 ? 0xFFFFFFFF : it.uncompressed);
        // The extra field is 36 bytes: the unrelated block takes 4 + 4 and the ZIP64 block 4 + 24.
        // The 2 is the length of the "cm" comment.
        put16(b, it.name.size()); put16(b, it.zip64 ? 8 + 28 : 0); put16(b, 2);
        put16(b, 0); put16(b, 0); put32(b, 0);
        put32(b, it.zip64 ? 0xFFFFFFFF : offsets[i]);
        b.insert(b.end(), it.name.begin(), it.name.end());
        if (it.zip64) {
            // With another block in front, the reader must step through the blocks by id and
            // length to reach block 1.
            put16(b, 0x5455); put16(b, 4); put32(b, 0);  // an unrelated block first
            put16(b, 1); put16(b, 24);
            // The order is fixed by the format: uncompressed size, compressed size, then offset.
            put64(b, it.uncompressed); put64(b, it.compressed); put64(b, offsets[i]);
        }
        b.insert(b.end(), {'c', 'm'});
    }
    uint64_t dir_size = b.size() - dir;
    if (zip64_end) {
        uint64_t record = b.size();
        // This record is 56 bytes, and its own size field says 44 because it leaves out the first
        // 12. The two entry counts sit at 24 and 32.
        put32(b, 0x06064B50); put64(b, 44); put16(b, 45); put16(b, 45); put32(b, 0); put32(b, 0);
        put64(b, items.size()); put64(b, items.size()); put64(b, dir_size); put64(b, dir);
        // The locator is 20 bytes and holds the record's offset at byte 8. It must directly
        // precede the end record.
        put32(b, 0x07064B50); put32(b, 0); put64(b, record); put32(b, 1);
    }
    put32(b, 0x06054B50); put16(b, 0); put16(b, 0);
    // Counts of 0xFFFF here, and all ones in the size and offset, send the reader to the ZIP64
    // record.
    put16(b, zip64_end ? 0xFFFF : items.size()); put16(b, zip64_end ? 0xFFFF : items.size());
    put32(b, zip64_end ? 0xFFFFFFFF : dir_size); put32(b, zip64_end ? 0xFFFFFFFF : dir);
    put16(b, comment);
    b.resize(b.size() + comment, 'c');
    return b;
}

std::string open_error(const Bytes& b) {
    ZipArchive a;
    return a.open(b);
}

}  // namespace

TEST(Zip, ReadsStoredAndDeflatedParts) {
    Bytes model = bytes_of(std::string(3000, 'm') + "<model/>");
    Bytes deflated = raw_deflate(model);
    // An empty deflated part still holds its final block.
    Bytes archive = build({{"/3D/3dmodel.model", deflated, 8, deflated.size(), model.size()},
                     {"Metadata/thumbnail.png", bytes_of("png bytes")},
                     {"empty", {0x03, 0x00}, 8, 2, 0}});
    ZipArchive a;
    ASSERT_EQ(a.open(archive), "");
    ASSERT_EQ(a.entries().size(), 3u);
    EXPECT_EQ(a.entries()[0].name, "/3D/3dmodel.model");

    // find ignores a leading slash on either side, but letter case and the kind of slash must
    // match.
    const ZipEntry* e = a.find("3D/3dmodel.model");
    ASSERT_TRUE(e);
    // Starts non-empty to show that a read replaces the old contents.
    Bytes out = {9};
    EXPECT_EQ(a.read_entry(*e, model.size(), out), "");
    EXPECT_EQ(out, model);
    // The limit is compared with the declared size, 3000 + 8 = 3008 bytes, so a limit of 3008
    // passes and 3007 is refused, which also empties out.
    EXPECT_EQ(a.read_entry(*e, model.size() - 1, out),
              "part '/3D/3dmodel.model' declares 3008 bytes, over the limit of 3007");
    EXPECT_TRUE(out.empty());

    EXPECT_EQ(a.find("/Metadata/thumbnail.png"), &a.entries()[1]);
    EXPECT_EQ(a.find("3d/3dmodel.model"), nullptr);
    EXPECT_EQ(a.find("Metadata\\thumbnail.png"), nullptr);
    EXPECT_EQ(a.read_entry(a.entries()[1], 100, out), "");
    EXPECT_EQ(out, bytes_of("png bytes"));
    EXPECT_EQ(a.read_entry(a.entries()[2], 0, out), "");
    EXPECT_TRUE(out.empty());
}

// Short deflated parts whose last codes sit in the final bytes of the data,
// also when the data ends the archive bytes.
TEST(Zip, ReadsShortDeflatedParts) {
    for (size_t n = 1; n < 300; n += 7) {
        Bytes data;
        // Stepping by 7 through ten letters visits them all before repeating, and the letters move
        // up by one after each hundred bytes: byte 0 is 'a', byte 100 is 'b'.
        for (size_t i = 0; i < n; ++i) data.push_back(uint8_t("abcdefghij"[i * 7 % 10] + i / 100));
        Bytes deflated = raw_deflate(data);
        Bytes archive = build({{"p", deflated, 8, deflated.size(), data.size()}});
        ZipArchive a;
        ASSERT_EQ(a.open(archive), "");
        Bytes out;
        ASSERT_EQ(a.read_entry(a.entries()[0], n, out), "") << n;
        ASSERT_EQ(out, data);
        // The same entry read from bytes that end with its data (open keeps
        // the bytes even though they hold no directory).
        Bytes cut(archive.begin(), archive.begin() + long(30 + 1 + 3 + deflated.size()));
        // The data is preceded by 30 bytes of fixed header, 1 of name and 3 of extra field, so the
        // cut ends on the last compressed byte.
        ZipArchive short_archive;
        EXPECT_NE(short_archive.open(cut), "");
        // The entry from the full archive still fits, as its local header is at offset 0 in both.
        ASSERT_EQ(short_archive.read_entry(a.entries()[0], n, out), "") << n;
        ASSERT_EQ(out, data);
    }
}

TEST(Zip, ExtractionRefusals) {
    Bytes data = bytes_of("abcdefghijabcdefghijabcdefghij");
    Bytes deflated = raw_deflate(data);
    struct Case {
        const char* name;
        Item item;
        std::string error;
    };
    const Case cases[] = {
        {"method 12", {"p", data, 12}, "part 'p' uses compression method 12, which is not read"},
        {"stored sizes differ", {"p", data, 0, data.size(), data.size() + 1},
         "part 'p' is stored but its two sizes disagree"},
        {"one byte less than declared", {"p", deflated, 8, deflated.size(), data.size() + 1},
         "part 'p' does not decompress to the size it declares"},
        {"one byte more than declared", {"p", deflated, 8, deflated.size(), data.size() - 1},
         "part 'p' does not decompress to the size it declares"},
        {"corrupt stream", {"p", Bytes{0xFF, 0xFF, 0xFF}, 8, 3, 10},
         "part 'p' does not decompress to the size it declares"},
        {"past the end", {"p", data, 0, 5000, 5000}, "part 'p' runs past the end of the archive"},
        // A 2 GiB declaration over 30 bytes of stream: refused by what the
        // stream gives, without reserving the declared size first.
        {"declared far beyond what the stream gives", {"p", deflated, 8, deflated.size(), 0x80000000ull, true},
         "part 'p' does not decompress to the size it declares"},
        // Compressed sizes near 2 GiB are bounded in 64 bits against the
        // archive before anything is read.
        {"deflate input within 8 bytes of 2 GiB", {"p", deflated, 8, 0x7FFFFFFAull, data.size()},
         "part 'p' runs past the end of the archive"},
        {"deflate input of 2 GiB less 9 bytes is only past the end", {"p", deflated, 8, 0x7FFFFFF7ull, data.size()},
         "part 'p' runs past the end of the archive"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Bytes archive = build({c.item});
        ZipArchive a;
        // open looks at the directory and accepts each of these; the refusal belongs to
        // read_entry.
        ASSERT_EQ(a.open(archive), "");
        Bytes out;
        // The largest possible limit keeps the size limit from refusing a part before the check
        // under test.
        EXPECT_EQ(a.read_entry(a.entries()[0], UINT64_MAX, out), c.error);
        EXPECT_TRUE(out.empty());
    }
    // A local header offset that points at nothing.
    Bytes archive = build({{"p", data}});
    ZipArchive a;
    ASSERT_EQ(a.open(archive), "");
    ZipEntry moved = a.entries()[0];
    // Offset 5 lands inside the real header, where the signature does not match. The next offset
    // leaves 10 bytes, too few for a header, and with UINT64_MAX a sum such as offset + 30 would
    // wrap round to 29 and look in range.
    moved.local_header_offset = 5;
    Bytes out;
    EXPECT_EQ(a.read_entry(moved, 100, out), "part 'p' has no local header");
    moved.local_header_offset = archive.size() - 10;
    EXPECT_EQ(a.read_entry(moved, 100, out), "part 'p' has no local header");
    moved.local_header_offset = UINT64_MAX;
    EXPECT_EQ(a.read_entry(moved, 100, out), "part 'p' has no local header");
}

TEST(Zip, DirectoryRefusals) {
    // With no entries the archive is just the 22-byte end record, the smallest input accepted.
    Bytes empty_end = build({});
    ASSERT_EQ(empty_end.size(), 22u);
    EXPECT_EQ(open_error(empty_end), "");
    EXPECT_EQ(open_error(Bytes(empty_end.begin(), empty_end.begin() + 21)), "file is too small to be a zip archive");

    Bytes commented = build({{"a", bytes_of("x")}}, false, 65535);
    EXPECT_EQ(open_error(commented), "");
    // 65535 is the longest comment a 16-bit length can hold. One more byte puts the end record
    // 65558 bytes from the end, further back than any valid comment allows.
    commented.push_back('!');
    EXPECT_EQ(open_error(commented), "no end-of-central-directory record");

    Bytes one = build({{"a", bytes_of("x")}});
    // Returns a copy of the one-entry archive with bytes overwritten from the given distance
    // before its end, so each case starts from an intact archive.
    auto patched = [&](size_t from_end, std::initializer_list<uint8_t> bytes) {
        Bytes b = one;
        size_t at = b.size() - from_end;
        for (uint8_t v : bytes) b[at++] = v;
        return b;
    };
    // End record: count at 22-10, size at 22-12, offset at 22-16.
    EXPECT_EQ(open_error(patched(22 - 16, {0x10, 0x27, 0, 0})), "central directory lies outside the file");
    EXPECT_EQ(open_error(patched(22 - 12, {0x10, 0x27, 0, 0})), "central directory lies outside the file");
    // A count of 2 over a directory with one entry makes the walk look for a header where the
    // directory has ended.
    EXPECT_EQ(open_error(patched(22 - 10, {2, 0})), "a central-directory entry is malformed");
    // Keeps the count at 1 but shrinks the directory size to 10 bytes, less than one fixed header.
    EXPECT_EQ(open_error(patched(22 - 10, {1, 0, 10, 0, 0, 0})), "a central-directory entry is malformed");
    // A comment running past the directory ends the walk before the second entry.
    Bytes two = build({{"a", bytes_of("x")}, {"b", bytes_of("y")}});
    size_t first = two.size() - 22 - 2 * (46 + 1 + 2);
    // The low byte of the first entry's comment length, which turns 2 into 255.
    two[first + 32] = 0xFF;
    EXPECT_EQ(open_error(two), "a central-directory entry is malformed");

    // 0xFFFF entries send the reader to the ZIP64 records, which are absent.
    Bytes no_locator = build({});
    no_locator[10] = no_locator[11] = 0xFF;
    EXPECT_EQ(open_error(no_locator), "the ZIP64 locator is not there");
    Bytes bad_locator = one;
    // Unlike the bare end record above, this archive has enough bytes before the end record to
    // hold a locator, but they are directory bytes without its signature.
    bad_locator[bad_locator.size() - 12] = bad_locator[bad_locator.size() - 11] = 0xFF;
    EXPECT_EQ(open_error(bad_locator), "the ZIP64 locator is malformed");

    Bytes z64 = build({{"a", bytes_of("x"), 0, UINT64_MAX, UINT64_MAX, true}}, true);
    EXPECT_EQ(open_error(z64), "");
    Bytes outside = z64;
    // The record really starts at 120; the patched offset is 240, past the 218 bytes of the
    // archive.
    outside[outside.size() - 22 - 20 + 8] = 0xF0;  // the locator's record offset
    EXPECT_EQ(open_error(outside), "the ZIP64 end-of-central-directory record lies outside the bytes given");
    Bytes malformed = z64;
    malformed[malformed.size() - 22 - 20 - 56] = 'X';
    EXPECT_EQ(open_error(malformed), "the ZIP64 end-of-central-directory record is malformed");
    // A ZIP64 entry whose extra field lacks block 1.
    Bytes no_block = z64;
    for (size_t i = 0; i + 4 < no_block.size(); ++i)
        if (no_block[i] == 1 && no_block[i + 1] == 0 && no_block[i + 2] == 24 && no_block[i + 3] == 0) {
            // Renaming the block's id leaves the all-ones sizes with nowhere to be read from.
            no_block[i] = 2;
            break;
        }
    EXPECT_EQ(open_error(no_block), "an entry's ZIP64 sizes are not there");

    std::string long_name(4097, 'n');
    EXPECT_EQ(open_error(build({{long_name, {}}})), "an entry name is impossibly long");
    // Dropping one letter gives 4096, the longest name accepted.
    EXPECT_EQ(open_error(build({{long_name.substr(1), {}}})), "");
    Bytes cut_name = one;
    // name length of the central header (at directory start + 28)
    size_t dir = cut_name.size() - 22 - (46 + 1 + 2);
    cut_name[dir + 28] = 200;
    EXPECT_EQ(open_error(cut_name), "an entry name lies outside the central directory");

    Bytes prefixed = build({{"a", bytes_of("x")}});
    // The second argument is the size of the whole file. These 106 bytes are taken as the end of a
    // 1000-byte file, from 894 on, while the directory is said to start at 35. The temporary
    // vector lives until the call has returned.
    EXPECT_EQ(read_zip_directory(prefixed, 1000, *std::make_unique<std::vector<ZipEntry>>()),
              "the central directory starts before the bytes given");
}

TEST(Zip, Zip64SizesComeFromTheExtraField) {
    Bytes archive = build({{"big", bytes_of("0123456789"), 0, UINT64_MAX, UINT64_MAX, true}}, true);
    ZipArchive a;
    ASSERT_EQ(a.open(archive), "");
    ASSERT_EQ(a.entries().size(), 1u);
    EXPECT_EQ(a.entries()[0].uncompressed_size, 10u);
    EXPECT_EQ(a.entries()[0].compressed_size, 10u);
    Bytes out;
    EXPECT_EQ(a.read_entry(a.entries()[0], 10, out), "");
    EXPECT_EQ(out, bytes_of("0123456789"));
}

TEST(Zip, EntryCountCeiling) {
    // One more than a 16-bit count can hold, so the real count has to come from the ZIP64 record.
    std::vector<Item> items(65536);
    for (size_t i = 0; i < items.size(); ++i) items[i].name = std::to_string(i);
    Bytes archive = build(items, true);
    ZipArchive a;
    EXPECT_EQ(a.open(archive), "");
    EXPECT_EQ(a.entries().size(), 65536u);
    // Declare one more entry in the ZIP64 end record (its count fields).
    size_t record = archive.size() - 22 - 20 - 56;
    // 65536 is stored as 00 00 01 00, so setting the lowest byte in both counts makes 65537.
    archive[record + 24] = archive[record + 32] = 1;
    archive[record + 26] = archive[record + 34] = 1;  // 65537
    EXPECT_EQ(a.open(archive), "archive declares more parts than any model has");
    // The same object had 65536 entries from the first open; a failed open must not leave them
    // behind.
    EXPECT_TRUE(a.entries().empty());
}

TEST(Zip, NamesFromTheTailOfAFile) {
    std::vector<Item> items = {{"first.model", Bytes(70000, 'a')}, {"second.png", bytes_of("x")}};
    Bytes archive = build(items);
    // The directory and end record take 139 bytes, so they fit in the tail although the first
    // part's data does not.
    Bytes tail(archive.end() - 1000, archive.end());
    EXPECT_EQ(list_zip_names(tail, archive.size()), (std::vector<std::string>{"first.model", "second.png"}));
    // A file size smaller than the bytes given cannot be right, so no names come back.
    EXPECT_TRUE(list_zip_names(tail, 999).empty());

    // A directory that begins before the last 64 KiB given.
    std::vector<Item> many;
    for (int i = 0; i < 2000; ++i) many.push_back({std::string(40, 'n') + std::to_string(i), {}});
    Bytes large = build(many);
    ASSERT_GT(large.size(), 65536u);
    Bytes last(large.end() - 65536, large.end());
    // The directory alone is over 170,000 bytes. When its start is cut off the result is empty,
    // not a partial list.
    EXPECT_TRUE(list_zip_names(last, large.size()).empty());
    EXPECT_EQ(list_zip_names(large, large.size()).size(), 2000u);
}
