// The JSON reader's own behaviour: source spans and where a value ends. The
// tree it builds is pinned through core's interface (core_base_tests).
#include <gtest/gtest.h>

#include <string>
#include <string_view>

#include "tarnwick/codecs/base/json.h"

using namespace tarnwick::codecs;

TEST(Json, SpansSpellEachValueAndKey) {
    // A byte-order mark and blanks around: spans still count from the first byte.
    const std::string_view text = "\xEF\xBB\xBF { \"a\" : [1, -2.5e1 ,\"x\\\"y\"], \"b\\u0063\": {\"n\": null},\"t\":true } ";
    JsonValue root;
    ASSERT_TRUE(read_json(text, root));
    ASSERT_EQ(root.kind, JsonKind::Object);
    EXPECT_EQ(json_source(root, text), "{ \"a\" : [1, -2.5e1 ,\"x\\\"y\"], \"b\\u0063\": {\"n\": null},\"t\":true }");
    ASSERT_EQ(root.members.size(), 3u);
    const JsonValue& a = root.members[0].value;
    EXPECT_EQ(json_source(a, text), "[1, -2.5e1 ,\"x\\\"y\"]");
    ASSERT_EQ(a.items.size(), 3u);
    EXPECT_EQ(json_source(a.items[0], text), "1");
    EXPECT_EQ(json_source(a.items[1], text), "-2.5e1");
    EXPECT_EQ(json_source(a.items[2], text), "\"x\\\"y\"");
    EXPECT_EQ(a.items[2].text, "x\"y");
    // Keys: decoded, and as spelt.
    EXPECT_EQ(root.members[1].key, "bc");
    EXPECT_EQ(json_raw_key(root.members[1], text), "b\\u0063");
    EXPECT_EQ(json_source(root.members[1].value, text), "{\"n\": null}");
    EXPECT_EQ(json_source(root.members[1].value.members[0].value, text), "null");
    EXPECT_EQ(json_source(json_member(root, "t"), text), "true");
    EXPECT_EQ(json_member(root, "missing").kind, JsonKind::Null);
    EXPECT_EQ(json_find_member(root, "missing"), nullptr);
}

TEST(Json, ValueAtTheFrontOfTheText) {
    struct Case {
        std::string_view text;
        size_t end;  // npos: refused
        bool whole;  // read_json accepts the text
    } cases[] = {
        {"  {\"a\": 1}", 10, true},
        {"{\"a\": 1} trailing", 8, false},
        {"[1, 2]\n", 6, true},
        {"\"s\"x", 3, false},
        {"truex", 4, false},
        {"\xEF\xBB\xBF{}", std::string_view::npos, true},  // the mark is for whole texts only
        {"{\"a\": }", std::string_view::npos, false},
        {"+1", std::string_view::npos, false},
        {"", std::string_view::npos, false},
    };
    for (const Case& c : cases) {
        JsonValue v;
        EXPECT_EQ(read_json_value(c.text, v), c.end) << c.text;
        EXPECT_EQ(read_json(c.text, v), c.whole) << c.text;
    }
}
