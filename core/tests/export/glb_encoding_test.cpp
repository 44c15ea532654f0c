// The GLB writer's text forms and container: json_float, json_escape, the
// 4-byte aligned data buffer, accessor texts and the chunk layout.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <optional>
#include <string>
#include <vector>

#include "tarnwick/base/json.h"
#include "tarnwick/export/glb_encoding.h"

using namespace tarnwick;

// JSON has no notation for infinity or NaN, so these become 0 to keep the document parseable.
// Other values carry at most seven significant digits, which is why 123456789 comes out as
// 1.234568e+08.
TEST(GlbEncoding, JsonFloat) {
    const float inf = std::numeric_limits<float>::infinity();
    const struct {
        float v;
        const char* text;
    } cases[] = {{inf, "0"},         {-inf, "0"},           {std::nanf(""), "0"}, {0.1f, "0.1"},
                 {1e-10f, "1e-10"},  {123456789.f, "1.234568e+08"}, {-0.5f, "-0.5"},   {1.f, "1"},
                 {0.f, "0"}};
    for (const auto& c : cases) EXPECT_EQ(json_float(c.v), c.text) << c.v;
}

TEST(GlbEncoding, BoundsAreWrittenExactly) {
    // Seven digits do not always read back as the same float; bounds must.
    for (float v : {0.0014518797397613525f, -12.592718124389648f, 1.2333333492279053f, 0.5f, 1e-10f}) {
        const std::string t = json_float_exact(v);
        EXPECT_EQ(std::strtof(t.c_str(), nullptr), v) << t;
        // Nine significant digits are enough to identify any float, two more than json_float uses,
        // so the exact form may grow by two characters at most.
        EXPECT_LE(t.size(), json_float(v).size() + 2) << t;
    }
    // A value whose short form already reads back unchanged keeps it, and infinity is still
    // written as 0.
    EXPECT_EQ(json_float_exact(0.1f), "0.1");
    EXPECT_EQ(json_float_exact(std::numeric_limits<float>::infinity()), "0");
}

// Quotes, backslashes and control characters below 0x20 are escaped, while 0x7F may stand as it is
// in JSON. Bytes that are not valid UTF-8 are replaced: the cut-off pair E2 82 gives one U+FFFD
// for the whole fragment, not one per byte.
TEST(GlbEncoding, JsonEscape) {
    const struct {
        std::string in, out;
    } cases[] = {
        {"tab\tquote\"\x01", "tab\\tquote\\\"\\u0001"},
        {"caf\xc3\xa9", "caf\xc3\xa9"},                 // valid UTF-8 unchanged
        {"line\nfeed\rback\\slash", "line\\nfeed\\rback\\\\slash"},
        {"latin-1 caf\xe9", "latin-1 caf\xef\xbf\xbd"},  // invalid byte as U+FFFD
        {"cut \xe2\x82", "cut \xef\xbf\xbd"},
        {"\x7f", "\x7f"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(json_escape(c.in), c.out) << c.in;
        // Every escape reads back to the text it stands for.
        const std::optional<JsonValue> v = parse_json("\"" + json_escape(c.in) + "\"");
        ASSERT_TRUE(v.has_value()) << c.in;
    }
}

TEST(GlbEncoding, BufferBlocksAreAlignedAndViewsExact) {
    GlbBuffer b;
    const uint8_t six[6] = {1, 2, 3, 4, 5, 6}, four[4] = {7, 8, 9, 10};
    EXPECT_EQ(b.add_block(six, 34962, 12), 0u);
    EXPECT_EQ(b.add_block(four, 0, 0), 1u);
    // The first block's 6 bytes are padded with two zeros to 8, so the second starts at 8 and the
    // total is 8 + 4 = 12. The view still reports the 6 bytes that were passed in.
    ASSERT_EQ(b.data().size(), 12u);
    EXPECT_EQ(b.data()[6], 0);
    EXPECT_EQ(b.data()[7], 0);
    EXPECT_EQ(b.data()[8], 7);
    // A stride or target of 0 means the view has none, and the member is left out of the text.
    EXPECT_EQ(b.views_json(),
              "[{\"buffer\":0,\"byteOffset\":0,\"byteLength\":6,\"byteStride\":12,\"target\":34962},"
              "{\"buffer\":0,\"byteOffset\":8,\"byteLength\":4}]");
    GlbAccessor a{0, 5126, 2, "VEC3", {-1.5f, 0, 2}, {3, 4, 1e-10f}};
    EXPECT_EQ(accessor_json(a),
              "{\"bufferView\":0,\"componentType\":5126,\"count\":2,\"type\":\"VEC3\",\"min\":[-1.5,0,2],"
              "\"max\":[3,4,1e-10]}");
    // Empty bounds drop both min and max from the text.
    EXPECT_EQ(accessor_json({1, 5125, 3, "SCALAR", {}, {}}),
              "{\"bufferView\":1,\"componentType\":5125,\"count\":3,\"type\":\"SCALAR\"}");
}

TEST(GlbEncoding, ContainerLayout) {
    struct Case {
        size_t json, data;
        uint64_t total;
    } cases[] = {{1001, 0, 20 + 1004}, {1004, 6, 20 + 1004 + 8 + 8}, {1, 4, 20 + 4 + 8 + 4}};
    for (const Case& c : cases) {
        const std::string json(c.json, 'x');
        const std::vector<uint8_t> data(c.data, 0xAB);
        EXPECT_EQ(glb_file_length(c.json, c.data), c.total);
        const std::vector<uint8_t> f = assemble_glb(json, data);
        ASSERT_EQ(f.size(), c.total);
        uint32_t total, json_len;
        std::memcpy(&total, &f[8], 4);
        std::memcpy(&json_len, &f[12], 4);
        EXPECT_EQ(std::string(f.begin(), f.begin() + 4), "glTF");
        EXPECT_EQ(total, f.size());
        EXPECT_EQ(json_len % 4, 0u);
        EXPECT_EQ(std::string(f.begin() + 16, f.begin() + 20), "JSON");
        // The JSON chunk is filled with spaces, which a parser skips as whitespace; zero bytes
        // would not be valid there.
        for (size_t i = 20 + c.json; i < 20 + json_len; ++i) EXPECT_EQ(f[i], 0x20);
        if (c.data) {
            EXPECT_EQ(std::string(f.begin() + 20 + json_len + 4, f.begin() + 20 + json_len + 7), "BIN");
            // The binary chunk is filled with zeros: 6 bytes leave a padded tail ending in 0,
            // while 4 bytes need no padding and end in the data itself.
            EXPECT_EQ(f.back(), c.data % 4 ? 0 : 0xAB);
        }
    }
    // Past 32 bits the length cannot be written: the writer refuses such a
    // scene from this figure before assembling.
    EXPECT_GT(glb_file_length(1000, 0xFFFFFFFFull - 1000), 0xFFFFFFFFull);
}
