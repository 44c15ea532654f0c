// The gzip reader over members written by zlib and members built by hand.
#include <gtest/gtest.h>
#include <zlib.h>

#include <algorithm>
#include <string>
#include <vector>

#include "gz/gz.h"
#include "zlib_oracle.h"

using namespace tarnwick::codecs;
using Bytes = std::vector<uint8_t>;

namespace {

Bytes raw_deflate(const Bytes& data) { return tw_test::zlib_raw_deflate(data); }

// Appends v least significant byte first, the order gzip uses in its trailer: 1033 is 0x409 and
// goes in as 09 04 00 00.
void put32(Bytes& b, uint32_t v) {
    for (int i = 0; i < 4; ++i) b.push_back(uint8_t(v >> (8 * i)));
}

// A member with the given flag byte and optional fields around `data`.
Bytes member(const Bytes& data, uint8_t flags, const Bytes& header_fields = {},
             uint32_t crc_xor = 0, int64_t isize = -1) {
    Bytes z = raw_deflate(data);
    // The fixed ten bytes are two magic bytes, method 8 for deflate, the flags, four bytes of
    // time, the extra flags and the system.
    Bytes b = {0x1F, 0x8B, 0x08, flags, 0, 0, 0, 0, 0, 3};
    b.reserve(b.size() + header_fields.size() + z.size() + 8);
    // Optional fields belong between the fixed header and the deflate data. Nothing here checks
    // them against the flags, so the caller must pass bytes that match.
    b.insert(b.end(), header_fields.begin(), header_fields.end());
    b.insert(b.end(), z.begin(), z.end());
    // Zero leaves the CRC right; any other crc_xor spoils it while the deflate data stays intact.
    put32(b, uint32_t(crc32(0, data.data(), uInt(data.size()))) ^ crc_xor);
    // A negative isize means the true length; any other value is written as given, so a case can
    // state a wrong size.
    put32(b, isize < 0 ? uint32_t(data.size()) : uint32_t(isize));
    return b;
}

struct Unwrapped {
    bool ok;
    Bytes bytes;
};

// Runs the reader on a fresh buffer and copies out what lies between the read position and the
// length. The copy comes before free() because it reads the buffer's own memory. Bytes are
// returned after a refusal too, so callers check ok first.
Unwrapped unwrap(const Bytes& input, int64_t limit = -1) {
    ByteBuffer out;
    bool ok = gz_inflate(input, out, limit);
    Bytes bytes(out.bytes.data + out.read, out.bytes.data + out.bytes.length);
    out.free();
    return {ok, bytes};
}

Bytes text(const std::string& s) { return Bytes(s.begin(), s.end()); }

}  // namespace

TEST(Gz, ReadsWhatZlibWrites) {
    Bytes data;
    for (int i = 0; i < 100000; ++i) data.push_back(uint8_t("gzip member "[i % 12] ^ (i >> 10)));
    z_stream s{};
    // Adding 16 to the 15 window bits makes zlib write a gzip wrapper instead of its own.
    ASSERT_EQ(deflateInit2(&s, 9, Z_DEFLATED, 15 + 16, 8, Z_DEFAULT_STRATEGY), Z_OK);
    gz_header header{};
    header.name = reinterpret_cast<Bytef*>(const_cast<char*>("volume.raw"));
    header.comment = reinterpret_cast<Bytef*>(const_cast<char*>("a comment"));
    header.hcrc = 1;
    // zlib keeps the pointer and reads the header during deflate(), so this must come before the
    // first deflate() call and header must live until then.
    ASSERT_EQ(deflateSetHeader(&s, &header), Z_OK);
    Bytes gz(deflateBound(&s, uLong(data.size())) + 64);
    s.next_in = data.data();
    s.avail_in = uInt(data.size());
    s.next_out = gz.data();
    s.avail_out = uInt(gz.size());
    // One call has to finish the stream, which is why the output was sized from deflateBound.
    ASSERT_EQ(deflate(&s, Z_FINISH), Z_STREAM_END);
    gz.resize(s.total_out);
    deflateEnd(&s);

    Unwrapped r = unwrap(gz, int64_t(data.size()));
    ASSERT_TRUE(r.ok);
    EXPECT_EQ(r.bytes, data);
    // The limit is inclusive: exactly the data's size passes above, and one byte less is refused.
    EXPECT_FALSE(unwrap(gz, int64_t(data.size()) - 1).ok);
}

TEST(Gz, HeaderTrailerAndLimitChecks) {
    Bytes data = text("the samples of a volume, the samples of a volume");
    Bytes name_comment = text("name");
    name_comment.push_back(0);
    Bytes comment = text("comment");
    name_comment.insert(name_comment.end(), comment.begin(), comment.end());
    name_comment.push_back(0);
    // The field starts with its own length in two bytes, low byte first: 4, then four bytes.
    Bytes extra = {4, 0, 'a', 'b', 'c', 'd'};
    Bytes one_byte = {0x1F, 0x8B, 0x08, 0, 0, 0, 0, 0, 0, 3, 0x03};
    put32(one_byte, 0);
    // One deflate byte can stand for at most 1032 bytes of output, so 1033 is the smallest size
    // that is impossible here.
    put32(one_byte, 1033);

    struct Case {
        const char* name;
        Bytes input;
        int64_t limit;
        bool ok;
    };
    Bytes plain = member(data, 0);
    // Two equal members are accepted but must yield the data once, not twice; a differing second
    // member makes the reader refuse the input.
    Bytes concatenated_same = plain;
    concatenated_same.insert(concatenated_same.end(), plain.begin(), plain.end());
    Bytes concatenated_other = plain;
    Bytes second = member(text("another"), 0);
    concatenated_other.insert(concatenated_other.end(), second.begin(), second.end());
    // The 17-byte case is one short of the smallest frame, a 10-byte header plus an 8-byte
    // trailer.
    const Case cases[] = {
        {"plain member", plain, -1, true},
        {"17 bytes", Bytes(plain.begin(), plain.begin() + 17), -1, false},
        {"not gzip", [&] { Bytes b = plain; b[1] = 0x8C; return b; }(), -1, false},
        {"not deflate", [&] { Bytes b = plain; b[2] = 0x07; return b; }(), -1, false},
        {"name then comment", member(data, 0x08 | 0x10, name_comment), -1, true},
        {"extra field", member(data, 0x04, extra), -1, true},
        {"name without its zero", [&] { Bytes b = {0x1F, 0x8B, 8, 0x08, 0, 0, 0, 0, 0, 3};
                                        // Forty bytes clear that minimum length, so the name
                                        // really runs to the end of the input without a zero.
                                        b.resize(40, 'n'); return b; }(), -1, false},
        {"wrong header CRC is not checked", member(data, 0x02, {0xDE, 0xAD}), -1, true},
        {"wrong CRC", member(data, 0, {}, 1), -1, false},
        {"size one more than produced", member(data, 0, {}, 0, int64_t(data.size()) + 1), -1, false},
        {"size 1033 over one byte", one_byte, -1, false},
        {"limit 0", plain, 0, false},
        {"limit equal to the size", plain, int64_t(data.size()), true},
        {"two equal members", concatenated_same, -1, true},
        {"two different members", concatenated_other, -1, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Unwrapped r = unwrap(c.input, c.limit);
        EXPECT_EQ(r.ok, c.ok);
        // Output is compared for accepted inputs only; what a refused one leaves behind is not
        // pinned down.
        if (c.ok) {
            EXPECT_EQ(r.bytes, data);
        }
    }
}

// Counts what the output buffer asks of the heap.
struct CountingAllocator final : Allocator {
    // The largest single request in bytes, not a running total; a reallocation counts with its
    // full new size.
    int64_t largest = 0;
    void* allocate(size_t size) override {
        largest = std::max(largest, int64_t(size));
        return heap_allocator().allocate(size);
    }
    void* reallocate(void* block, size_t old_size, size_t size) override {
        largest = std::max(largest, int64_t(size));
        return heap_allocator().reallocate(block, old_size, size);
    }
    void release(void* block, size_t size) override { heap_allocator().release(block, size); }
};

TEST(Gz, TheDeclaredSizeIsNotTrustedForTheReservation) {
    // 64 KiB that do not compress, declared as 60 MiB (within 1032 times the
    // deflate data): the member is refused, and before that the buffer must
    // not have reserved the declared size.
    Bytes data(65536);
    uint32_t x = 12345;
    // Taking the top byte of each step gives noise that deflate cannot shrink, and the fixed seed
    // repeats it on each run.
    for (uint8_t& b : data) b = uint8_t((x = x * 1103515245u + 12345u) >> 24);
    const int64_t declared = int64_t(60) << 20;
    const Bytes input = member(data, 0, {}, 0, declared);
    // Checks the premise: 18 bytes are header and trailer, and about 65,536 × 1032 is some 67.6
    // million, above the declared 62.9 million. A size beyond that ratio would not exercise the
    // reservation.
    ASSERT_LE(declared, int64_t(input.size() - 18) * 1032);
    struct Run {
        int64_t limit;
        bool ok;
        int64_t most;  // the largest reservation allowed
    } runs[] = {
        {-1, false, int64_t(2) << 20},
        {int64_t(1) << 20, false, 0},  // refused from the header: nothing reserved
        {declared, false, declared + 8},
    };
    for (const Run& run : runs) {
        SCOPED_TRACE(run.limit);
        CountingAllocator counting;
        ByteBuffer out;
        // Set before inflating so that the first reservation is counted too.
        out.bytes.allocator = &counting;
        EXPECT_EQ(gz_inflate(input, out, run.limit), run.ok);
        EXPECT_LE(counting.largest, run.most);
        // Frees while counting is still alive, as the buffer releases its memory through it.
        out.free();
    }
    // An honest member larger than the first reservation still inflates whole.
    Bytes big(int64_t(3) << 20);
    for (size_t i = 0; i < big.size(); ++i) big[i] = uint8_t(i % 251);
    const Unwrapped r = unwrap(member(big, 0));
    ASSERT_TRUE(r.ok);
    EXPECT_EQ(r.bytes, big);
}

TEST(Gz, Crc32MatchesZlibAtEveryAlignment) {
    Bytes data(1000);
    for (size_t i = 0; i < data.size(); ++i) data[i] = uint8_t(i * 131 + 7);
    // Offsets 0 to 8 start at each alignment within an 8-byte word, and the lengths fall just
    // below, at and above one word. The furthest read ends at 508 of the 1000 bytes.
    for (size_t offset = 0; offset < 9; ++offset) {
        for (size_t len : {size_t(0), size_t(1), size_t(7), size_t(8), size_t(9), size_t(500)}) {
            uint32_t expected = uint32_t(crc32(0, data.data() + offset, uInt(len)));
            EXPECT_EQ(gz_crc32({data.data() + offset, len}), expected);
        }
    }
    // Continuing from a running value gives the CRC of the whole.
    uint32_t part = gz_crc32({data.data(), 300});
    // The second argument is the finished CRC of the first 300 bytes, passed on unchanged as in
    // zlib's crc32.
    EXPECT_EQ(gz_crc32({data.data() + 300, 700}, part), uint32_t(crc32(0, data.data(), 1000)));
}
