// The zip reader on archives made by zip and Python (ZIP64 included), and on
// archives built here for the limits and refusals.
#include <gtest/gtest.h>

#include <fstream>
#include <string>
#include <vector>

#include "tarnwick/codecs/zip/zip.h"
#include "zlib_oracle.h"

using namespace tarnwick::codecs;
using Bytes = std::vector<uint8_t>;

namespace {

// A file that can't be opened yields an empty vector rather than an error, so the caller has to
// check for emptiness. Without TW_TESTDATA the path is relative to the working directory.
Bytes read_fixture(const std::string& name) {
    const char* root = std::getenv("TW_TESTDATA");
    std::ifstream f(std::string(root ? root : "testdata") + "/zip/" + name, std::ios::binary);
    return Bytes(std::istreambuf_iterator<char>(f), {});
}

// The values repeat only after 251 bytes, since 7 and 251 share no factor, so a copy shifted by
// less than that would compare unequal. The fixtures hold these same bytes, so changing the
// formula means remaking them.
Bytes image_bytes() {
    Bytes b(5000);
    for (size_t i = 0; i < b.size(); ++i) b[i] = uint8_t((i * 7) % 251);
    return b;
}

const std::string meta = "{\"count\": 3, \"means\": [1, 2, 3]}\n";

// Low byte first, as zip stores its integers. Bits above the sixteenth are dropped silently, so
// 65537 is written as 1.
void put16(Bytes& b, uint64_t v) {
    b.push_back(uint8_t(v));
    b.push_back(uint8_t(v >> 8));
}
void put32(Bytes& b, uint64_t v) {
    put16(b, v & 0xFFFF);
    put16(b, v >> 16);
}

struct Item {
    std::string name;
    Bytes data;  // as stored (already compressed for method 8)
    uint16_t method = 0;
    int64_t uncompressed = -1;  // defaults to data.size()
    // Goes only into the central directory record; the local header declares an extra length of 0.
    Bytes extra = {};
    // Writes 0xFFFFFFFF as the compressed size, the zip marker that the real size is in a ZIP64
    // extra field.
    bool saturate_compressed = false;
};

// Local headers, data, central directory and end record.
Bytes build(std::vector<Item> items, size_t comment = 0) {
    Bytes b;
    std::vector<uint64_t> offsets;
    for (const Item& it : items) {
        offsets.push_back(b.size());
        put32(b, 0x04034B50);
        // The CRC and both sizes stay zero in the local header, so a reader can learn the sizes
        // only from the central directory. The CRC there is zero too, so lookups expected to
        // succeed do so without a matching checksum.
        put16(b, 20), put16(b, 0), put16(b, it.method), put32(b, 0), put32(b, 0), put32(b, 0), put32(b, 0);
        put16(b, it.name.size()), put16(b, 0);
        b.insert(b.end(), it.name.begin(), it.name.end());
        b.insert(b.end(), it.data.begin(), it.data.end());
    }
    const uint64_t dir = b.size();
    for (size_t i = 0; i < items.size(); ++i) {
        const Item& it = items[i];
        put32(b, 0x02014B50);
        put16(b, 20), put16(b, 20), put16(b, 0), put16(b, it.method), put32(b, 0), put32(b, 0);
        put32(b, it.saturate_compressed ? 0xFFFFFFFF : it.data.size());
        // Passing 0xFFFFFFFF as the uncompressed size saturates this field as well, which is how a
        // test asks for two ZIP64 values.
        put32(b, it.uncompressed < 0 ? it.data.size() : uint64_t(it.uncompressed));
        put16(b, it.name.size()), put16(b, it.extra.size()), put16(b, 0), put16(b, 0), put16(b, 0);
        put32(b, 0), put32(b, offsets[i]);
        b.insert(b.end(), it.name.begin(), it.name.end());
        b.insert(b.end(), it.extra.begin(), it.extra.end());
    }
    const uint64_t size = b.size() - dir;
    put32(b, 0x06054B50);
    put16(b, 0), put16(b, 0), put16(b, items.size()), put16(b, items.size());
    put32(b, size), put32(b, dir), put16(b, comment);
    b.insert(b.end(), comment, 'c');
    return b;
}

Bytes bytes_of(const std::string& s) { return Bytes(s.begin(), s.end()); }

// The bytes are kept even when ok is false, because a refused lookup can still have produced
// output that a test wants to inspect.
struct Lookup {
    bool ok;
    Bytes bytes;
};

Lookup lookup(const Bytes& archive, const std::string& name) {
    ScratchArena scratch;
    std::span<const uint8_t> bytes;
    bool ok = zip_entry(archive, name, scratch, bytes);
    // Copies the span while the scratch arena and the archive are both still alive, as the span
    // may point into either.
    return {ok, Bytes(bytes.begin(), bytes.end())};
}

// Returns the reader's error text, empty on success. The error and the names are copied into
// strings before the directory is freed, so the results don't depend on its memory.
std::string central(const Bytes& archive, std::vector<std::string>* names = nullptr) {
    ZipCentral c;
    std::string error(read_central(archive, 0, c));
    if (names)
        for (int64_t i = 0; i < c.count; ++i) names->emplace_back(c.entries[i].name);
    c.free();
    return error;
}

}  // namespace

TEST(Zip, ArchivesOfZipAndPython) {
    Bytes image = image_bytes();
    Bytes triple = image;
    for (int k = 0; k < 2; ++k) triple.insert(triple.end(), image.begin(), image.end());
    Bytes python = read_fixture("python.zip"), zip64 = read_fixture("python-zip64.zip"),
          cli = read_fixture("cli.zip");
    // A missing fixture reads as empty; stopping here keeps that from showing up as a string of
    // lookup failures.
    ASSERT_FALSE(python.empty() || zip64.empty() || cli.empty());

    for (const Bytes* a : {&python, &cli}) {
        Lookup m = lookup(*a, "meta.json");
        EXPECT_TRUE(m.ok);
        EXPECT_EQ(m.bytes, bytes_of(meta));
    }
    EXPECT_EQ(lookup(python, "means_l.webp").bytes, image);
    EXPECT_EQ(lookup(python, "dir/deflated.bin").bytes, triple);
    EXPECT_EQ(lookup(cli, "img.bin").bytes, image);
    // Exact names only.
    EXPECT_FALSE(lookup(python, "META.JSON").ok);
    EXPECT_FALSE(lookup(python, "/meta.json").ok);
    // Saturated fields are not followed by the whole-archive lookup.
    EXPECT_FALSE(lookup(zip64, "meta.json").ok);

    // The directory reader follows the ZIP64 records and reads stored entries.
    for (const Bytes* a : {&python, &zip64, &cli}) {
        ZipCentral c;
        ASSERT_EQ(read_central(*a, 0, c), "");
        ASSERT_EQ(c.count, 3);
        for (int64_t i = 0; i < c.count; ++i) {
            const ZipEntry& e = c.entries[i];
            std::span<const uint8_t> data;
            // The offset passed beside the window is the archive position of the window's first
            // byte, which lets the reader translate the entry's absolute offset.
            std::string_view error = entry_bytes(entry_window(*a, e), e.local_offset, e, data);
            if (e.method == 0) {
                EXPECT_EQ(error, "");
                EXPECT_EQ(data.size(), e.uncompressed_size);
            } else {
                EXPECT_EQ(error, "the entry is compressed; a streamed archive stores its parts");
            }
        }
        EXPECT_EQ(c.entries[1].name, a == &cli ? "img.bin" : "means_l.webp");
        EXPECT_EQ(c.entries[1].uncompressed_size, 5000u);
        c.free();
    }
    // A tail of the archive that holds the directory reads it; a shorter one does not.
    for (const Bytes* a : {&python, &zip64}) {
        ZipCentral c;
        // Offsets in the directory still count from the start of the whole archive, so the reader
        // needs the cut to place them within the tail.
        size_t cut = 5500;
        EXPECT_EQ(read_central({a->data() + cut, a->size() - cut}, cut, c), "");
        EXPECT_EQ(c.count, 3);
        // Three central records take at least 3 * 46 = 138 bytes before their names, and the end
        // record 22 more, so the last 120 bytes can't hold the whole directory.
        cut = a->size() - 120;
        EXPECT_NE(read_central({a->data() + cut, a->size() - cut}, cut, c), "");
        c.free();
    }
}

TEST(Zip, EntryLookupChecks) {
    Bytes data = bytes_of("0123456789");
    Bytes packed = tw_test::zlib_raw_deflate(data);
    struct Case {
        const char* name;
        Item item;
        bool ok;
        Bytes bytes;
    };
    const Case cases[] = {
        {"stored", {"a", data}, true, data},
        {"stored, sizes disagree", {"a", data, 0, 11}, false, data},
        {"deflated", {"a", packed, 8, 10}, true, data},
        {"deflated, one byte more than declared", {"a", packed, 8, 9}, false, {}},
        {"deflated, one byte less than declared", {"a", packed, 8, 11}, false, data},
        {"unknown method", {"a", data, 12}, false, {}},
        {"declared above 512 MiB", {"a", data, 0, int64_t(zip_entry_max) + 1}, false, {}},
    };
    for (const Case& c : cases) {
        Lookup l = lookup(build({c.item}), "a");
        EXPECT_EQ(l.ok, c.ok) << c.name;
        // An empty expectation means the output is not compared, not that it must be empty.
        if (!c.bytes.empty()) {
            EXPECT_EQ(l.bytes, c.bytes) << c.name;
        }
        EXPECT_LE(l.bytes.size(), 10u) << c.name;  // never more than the stream holds
    }
    // The first of two entries with one name wins.
    EXPECT_EQ(lookup(build({{"a", bytes_of("one")}, {"a", bytes_of("two")}}), "a").bytes, bytes_of("one"));
    // One byte short of the 22-byte end record.
    EXPECT_FALSE(lookup(Bytes(21, 0), "a").ok);
    // The end record is found behind the largest comment, not behind a longer tail.
    Bytes commented = build({{"a", data}}, 65535);
    EXPECT_TRUE(lookup(commented, "a").ok);
    EXPECT_EQ(central(commented), "");
    // The end record now starts 22 + 65536 bytes before the end, one more than the largest 16-bit
    // comment length allows.
    commented.push_back(0);
    EXPECT_FALSE(lookup(commented, "a").ok);
    EXPECT_EQ(central(commented), "no end-of-central-directory record");
}

TEST(Zip, CentralDirectoryLimits) {
    EXPECT_EQ(central(Bytes(21, 0)), "file is too small to be a zip archive");
    std::vector<std::string> names;
    EXPECT_EQ(central(build({{std::string(4096, 'n'), {}}}), &names), "");
    ASSERT_EQ(names.size(), 1u);
    EXPECT_EQ(names[0].size(), 4096u);
    EXPECT_EQ(central(build({{std::string(4097, 'n'), {}}})), "an entry name is impossibly long");

    // The 16-bit counts in the end record wrap to 0 for 65536 entries and to 1 for 65537, so the
    // refusal below can't rest on those counts alone.
    std::vector<Item> many(65536, Item{"p", {}});
    EXPECT_EQ(central(build(many)), "");
    many.push_back({"p", {}});
    EXPECT_EQ(central(build(many)), "archive declares more parts than any model has");

    // Saturated sizes need their ZIP64 record, with 8 bytes per saturated field.
    Item no_record{"a", bytes_of("x"), 0, -1, {9, 0, 4, 0, 1, 2, 3, 4}, true};
    // The extra field is well formed but has id 9, while ZIP64 sizes are stored under id 1.
    EXPECT_EQ(central(build({no_record})), "an entry's ZIP64 sizes are not there");
    // Both sizes are saturated and need 16 bytes, but the record holds only 8.
    Item short_record{"a", bytes_of("x"), 0, 0xFFFFFFFF, {1, 0, 8, 0, 1, 0, 0, 0, 0, 0, 0, 0}, true};
    EXPECT_EQ(central(build({short_record})), "an entry's ZIP64 sizes are not there");
    // Only the compressed size is saturated, so a single 8-byte value is enough; it is 1, the
    // length of "x".
    Item good_record{"a", bytes_of("x"), 0, -1, {1, 0, 8, 0, 1, 0, 0, 0, 0, 0, 0, 0}, true};
    EXPECT_EQ(central(build({good_record})), "");

    // A saturated directory offset with no room for the locator before it.
    Bytes tiny = {0x50, 0x4B, 0x05, 0x06, 0, 0, 0, 0, 1, 0, 1, 0, 0, 0, 0, 0, 0xFF, 0xFF, 0xFF, 0xFF, 0, 0};
    EXPECT_EQ(central(tiny), "the ZIP64 locator is not there");
    Bytes no_locator = tiny;
    // Twenty bytes is exactly the size of a locator, so there is room for one now, but the zeros
    // lack its signature.
    no_locator.insert(no_locator.begin(), 20, 0);
    EXPECT_EQ(central(no_locator), "the ZIP64 locator is malformed");
}

TEST(Zip, EntryWindows) {
    Bytes data = bytes_of("stored data");
    Bytes archive = build({{"s", data}});
    ZipCentral c;
    ASSERT_EQ(read_central(archive, 0, c), "");
    ZipEntry e = c.entries[0];
    std::span<const uint8_t> out;
    EXPECT_EQ(entry_bytes(entry_window(archive, e), e.local_offset, e, out), "");
    EXPECT_EQ(Bytes(out.begin(), out.end()), data);
    // The local header takes 30 bytes, the name 1 and the data 11, so the entry spans bytes 0 to
    // 42. A window starting at 1 misses its beginning, 20 bytes cut the header, and 35 hold header
    // and name but only 4 data bytes.
    EXPECT_EQ(entry_bytes({archive.data() + 1, 10}, 1, e, out), "the entry lies before the bytes given");
    EXPECT_EQ(entry_bytes({archive.data(), 20}, 0, e, out),
              "the entry's local header lies outside the bytes given");
    EXPECT_EQ(entry_bytes({archive.data(), 35}, 0, e, out), "the entry runs past the bytes given");
    ZipEntry moved = e;
    // Thirty bytes still follow offset 1, so the refusal comes from the missing signature and not
    // from a lack of room.
    moved.local_offset = 1;
    EXPECT_EQ(entry_bytes(archive, 0, moved, out), "the entry has no local header");
    // An offset equal to the archive size is the first one with nothing behind it; the window
    // comes back empty instead of reaching past the end.
    moved.local_offset = archive.size();
    EXPECT_TRUE(entry_window(archive, moved).empty());
    c.free();
}
