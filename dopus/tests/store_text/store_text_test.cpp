// The stores' shared line rule, path folding and record ids.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "tarnwick/stores/store_text.h"

using namespace tarnwick::dopus;

namespace {

// A line is cut at its first equals sign and both halves are trimmed, so later equals signs stay
// in the value. An empty value is kept but an empty key is not, and the last line needs no line
// break.
TEST(StoreText, LinesAreReadByTheSharedRule) {
    const std::string text =
        "# comment = no\n; also = no\n\n  key = value with = inside  \r\nno equals here\n = empty key\n"
        "\tKey=\t\nlast=line";
    const std::vector<StoreLine> lines = split_store_lines(text);
    ASSERT_EQ(lines.size(), 3u);
    EXPECT_EQ(lines[0].key, "key");
    EXPECT_EQ(lines[0].value, "value with = inside");
    EXPECT_EQ(lines[1].key, "Key");
    EXPECT_EQ(lines[1].value, "");
    EXPECT_EQ(lines[2].key, "last");
    EXPECT_EQ(lines[2].value, "line");
}

TEST(StoreText, PathsFoldOnlyAsciiLettersAndSlashes) {
    EXPECT_TRUE(same_store_path("C:/Models/Robot.FBX", "c:\\models\\robot.fbx"));
    // Each hex escape here ends at a backslash or at t; a following letter from a to f would be
    // read as part of the number.
    EXPECT_FALSE(same_store_path("C:\\\xC3\x89t\xC3\xA9", "C:\\\xC3\xA9t\xC3\xA9"));  // É against é
    EXPECT_FALSE(same_store_path("C:\\a", "C:\\a\\"));
    EXPECT_EQ(path_record_id_utf8("C:/Models/Robot.FBX"), path_record_id_utf8("c:\\models\\robot.fbx"));
    // The id is the FNV-1a hash of the folded spelling, which is why both spellings above share
    // one.
    EXPECT_EQ(path_record_id_utf8("c:\\models\\robot.fbx"), fnv1a_64("c:\\models\\robot.fbx"));
    EXPECT_EQ(path_record_id_utf8(""), 0u);
    EXPECT_EQ(fnv1a_64(""), 0xCBF29CE484222325ull);
    EXPECT_EQ(fnv1a_64("a"), 0xAF63DC4C8601EC8Cull);
}

// Reading skips leading blanks, takes one sign and stops at the first non-digit. Numbers out of
// range stick at the nearest limit instead of wrapping.
TEST(StoreText, NumbersReadLeadingDigitsAndClamp) {
    const struct {
        const char* text;
        int64_t value;
    } cases[] = {
        {"  42abc", 42},           {"-17", -17}, {"+5", 5}, {"x1", 0}, {"", 0},
        {"99999999999999999999", INT64_MAX},   {"-99999999999999999999", INT64_MIN},
        {"-9223372036854775808", INT64_MIN},   {"9223372036854775807", INT64_MAX},
    };
    for (const auto& c : cases) EXPECT_EQ(parse_store_i64(c.text), c.value) << c.text;
    size_t used = 0;
    bool read = false;
    EXPECT_EQ(parse_store_i32(" 5000000000 x", used, read), INT32_MAX);
    EXPECT_TRUE(read);
    // One blank and ten digits: clamping does not shorten the count of characters consumed.
    EXPECT_EQ(used, 11u);
    EXPECT_EQ(parse_store_i32(" -", used, read), 0);
    // The flag tells a missing number from a real 0, since both return 0.
    EXPECT_FALSE(read);
}

TEST(StoreText, ValuesRefuseLineBreaksAndCutsKeepCharactersWhole) {
    EXPECT_TRUE(store_value_is_clean("C:\\m\\\xC3\xA9.fbx"));
    EXPECT_FALSE(store_value_is_clean("C:\\m\nfile = C:\\x"));
    EXPECT_FALSE(store_value_is_clean("a\rb"));
    // The explicit length keeps the zero byte; without it the string would end after a.
    EXPECT_FALSE(store_value_is_clean(std::string("a\0b", 3)));
    EXPECT_EQ(cut_utf8("ab\xC3\xA9", 3), "ab");
    EXPECT_EQ(cut_utf8("ab\xC3\xA9", 4), "ab\xC3\xA9");
    // The last character takes three bytes, so a limit of 3 leaves room for only two of them and
    // all three go.
    EXPECT_EQ(cut_utf8("a\xE2\x82\xAC", 3), "a");
}

TEST(StoreText, StampsFromTheFutureCountAsNow) {
    EXPECT_EQ(clamp_store_stamp(1000 + store_stamp_tolerance_seconds, 1000), 1000 + store_stamp_tolerance_seconds);
    // One second past the tolerance falls back to now itself, not to now plus the tolerance.
    EXPECT_EQ(clamp_store_stamp(1001 + store_stamp_tolerance_seconds, 1000), 1000);
    EXPECT_EQ(clamp_store_stamp(5, 1000), 5);
}

}  // namespace
