/*
 * Pins down which texts the JSON reader takes, what tree it builds, how lookups behave and what
 * the writer produces. Most tests are tables that run each text through parse_json and compare
 * acceptance first, then the value. The writer test closes the circle: text is parsed, written,
 * parsed again and written again, and both written forms must match. Several expectations are
 * looser than strict JSON, so a change towards the standard breaks them.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <string>

#include "tarnwick/base/json.h"

using namespace tarnwick;

namespace {
// Gives count arrays, each inside the one before, with the innermost empty.
std::string nested_arrays(int count) { return std::string(size_t(count), '[') + std::string(size_t(count), ']'); }
}  // namespace

TEST(Json, AcceptsAndRefusesWholeTexts) {
    struct Case {
        std::string text;
        bool ok;
    };
    // The nesting rule is that a value may have at most 64 arrays around it. In 65 nested arrays
    // the innermost has 64 around it and passes; with 66 it has 65 and fails. "[1]" inside 64
    // arrays fails too, because the 1 sits inside 65. A byte order mark is skipped only as the
    // very first bytes, and a value must still follow it.
    const Case cases[] = {
        {"", false},
        {" \t\r\n", false},
        {"  42  ", true},
        {"1 2", false},
        {"\xEF\xBB\xBF", false},
        {"\xEF\xBB\xBF{}", true},
        {" \xEF\xBB\xBF{}", false},
        {"\xFE\xFF{}", false},
        {"[1,]", false},
        {"{\"a\":1,}", false},
        {"[]", true},
        {"{ }", true},
        {"[ 1 , \"x\" , [ ] , { \"k\" : null } ]", true},
        {"truex", false},
        {"[true,false,null]", true},
        {"{\"a\" 1}", false},
        {"{1:2}", false},
        {"\"open", false},
        {"\"ends in a backslash\\", false},
        {"\f1", false},  // form feed is not whitespace
        {nested_arrays(65), true},
        {nested_arrays(66), false},
        {std::string(64, '[') + "[1]" + std::string(64, ']'), false},
        {std::string(64, '[') + "1" + std::string(64, ']'), true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text.substr(0, 40));
        EXPECT_EQ(parse_json(c.text).has_value(), c.ok);
    }
}

TEST(Json, Numbers) {
    struct Case {
        const char* text;
        bool ok;
        double value;
    };
    // Leading zeros and a missing digit on one side of the point are accepted, while a plus sign,
    // hex and an empty exponent are not. 1e400 is refused because it does not fit a double; it
    // does not turn into infinity.
    const Case cases[] = {
        {"42", true, 42},   {"-0", true, -0.0},  {"007", true, 7},     {".5", true, 0.5},
        {"1.", true, 1},    {"1e5", true, 1e5},  {"1E+5", true, 1e5},  {"2.5e-3", true, 2.5e-3},
        {"+1", false, 0},   {"-", false, 0},     {".", false, 0},      {"0x10", false, 0},
        {"1e400", false, 0}, {"1e", false, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        auto v = parse_json(c.text);
        ASSERT_EQ(v.has_value(), c.ok);
        // A refused text has no value to look into.
        if (!c.ok) continue;
        EXPECT_EQ(v->kind, JsonKind::Number);
        EXPECT_EQ(v->number, c.value);
        // -0.0 equals 0.0, so the comparison above would not notice a lost sign.
        EXPECT_EQ(std::signbit(v->number), std::signbit(c.value));
    }
    EXPECT_TRUE(std::isnan(parse_json("nan")->number));
    EXPECT_TRUE(std::isnan(parse_json("NaN(x_1)")->number));
    EXPECT_EQ(parse_json("-inf")->number, -INFINITY);
    EXPECT_EQ(parse_json("Infinity")->number, INFINITY);
}

TEST(Json, StringsAndEscapes) {
    struct Case {
        std::string text;
        bool ok;
        std::string value;
    };
    // The pair D83D DE00 joins to 0x10000 + 0x3D * 0x400 + 0x200 = 0x1F600, four bytes of UTF-8. A
    // lone surrogate is kept as its own three bytes, but a high one followed by an escape that is
    // no low one is refused. Raw control characters and bytes that are not UTF-8 pass through
    // unchanged.
    const Case cases[] = {
        {R"("a\"b\\c\/d")", true, "a\"b\\c/d"},
        {R"("\b\f\n\r\t")", true, "\b\f\n\r\t"},
        {R"("\u00e9")", true, "\xC3\xA9"},
        {R"("\u0041\u00")", false, ""},
        {R"("\uD83D\uDE00")", true, "\xF0\x9F\x98\x80"},
        {R"("\uD83D")", true, "\xED\xA0\xBD"},
        {R"("\uDE00x")", true, "\xED\xB8\x80x"},
        {R"("\uD83D\u0041")", false, ""},
        {R"("\u0000")", true, std::string(1, '\0')},
        {R"("\q")", false, ""},
        {R"("\u12G4")", false, ""},
        {"\"raw\ttab\xFF\"", true, "raw\ttab\xFF"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        auto v = parse_json(c.text);
        ASSERT_EQ(v.has_value(), c.ok);
        if (!c.ok) continue;
        EXPECT_EQ(v->kind, JsonKind::String);
        EXPECT_EQ(v->text, c.value);
    }
}

TEST(Json, TreeAndLookups) {
    auto v = parse_json(R"({"a": 1, "b": "three", "a": 2, "list": [true, {"x": null}], "n": "3"})");
    ASSERT_TRUE(v);
    ASSERT_EQ(v->kind, JsonKind::Object);
    // Both members named "a" stay in the tree, in text order. Lookup returns the first, so "a" is
    // 1, not 2.
    ASSERT_EQ(v->members.size(), 5u);
    EXPECT_EQ(v->members[2].key, "a");
    EXPECT_EQ(json_find_member(*v, "a")->number, 1);
    EXPECT_EQ(json_find_member(*v, "A"), nullptr);
    EXPECT_EQ(json_find_member(v->members[0].value, "a"), nullptr);  // not an object
    const JsonValue* list = json_find_member(*v, "list");
    ASSERT_TRUE(list);
    ASSERT_EQ(list->items.size(), 2u);
    EXPECT_TRUE(list->items[0].boolean);
    EXPECT_EQ(list->items[1].members[0].value.kind, JsonKind::Null);
    // The lookups do not convert: the string "3" is no number, so the fallback comes back, and a
    // number asked for as a string gives an empty one.
    EXPECT_EQ(json_number_member(*v, "n", -1), -1);
    EXPECT_EQ(json_number_member(*v, "a", -1), 1);
    EXPECT_EQ(json_number_member(*v, "missing", 5), 5);
    EXPECT_EQ(json_string_member(*v, "b"), "three");
    EXPECT_EQ(json_string_member(*v, "a"), "");
    EXPECT_EQ(json_string_member(*v, "missing"), "");
}

TEST(Json, KeysCompareByLengthAndBytes) {
    // The zero byte is added as a char because a literal would end there. A comparison that
    // stopped at it would take both keys for "k" and find 1 where 2 is expected.
    std::string text = std::string("{\"k\":1,\"k") + '\0' + "\":2}";
    auto v = parse_json(text);
    ASSERT_TRUE(v);
    EXPECT_EQ(json_number_member(*v, std::string_view("k\0", 2), 0), 2);
    EXPECT_EQ(json_number_member(*v, "k", 0), 1);
}

TEST(JsonWriter, CompactText) {
    struct Case {
        const char* input;
        const char* written;
    } cases[] = {
        {"3.0", "3"},
        {"0.5", "0.5"},
        {"-0.0", "0"},
        {"1e20", "1e+20"},
        {"9007199254740991", "9007199254740991"},
        {"9007199254740992", "9007199254740992"},
        {"0.1", "0.10000000000000001"},
        {"[ true , false,null ]", "[true,false,null]"},
        {"{ \"b\" : 1, \"a\" : [ {} , [] ], \"b\":2 }", "{\"b\":1,\"a\":[{},[]],\"b\":2}"},
        {"\"line\\nfeed \\\"q\\\" back\\\\slash \\u001f caf\\u00e9\"",
         "\"line\\u000afeed \\\"q\\\" back\\\\slash \\u001f caf\xc3\xa9\""},
    };
    for (const Case& c : cases) {
        auto v = parse_json(c.input);
        ASSERT_TRUE(v) << c.input;
        // write_json appends and leaves what the string already holds. The substr(7) below skips
        // this prefix of seven characters.
        std::string out = "prefix:";
        write_json(*v, out);
        EXPECT_EQ(out, std::string("prefix:") + c.written) << c.input;
        // What is written reads back as the same tree.
        auto again = parse_json(out.substr(7));
        ASSERT_TRUE(again) << out;
        std::string twice;
        write_json(*again, twice);
        EXPECT_EQ(twice, c.written);
    }
    // A number the text cannot spell (the reader never makes one) is null.
    JsonValue inf;
    inf.kind = JsonKind::Number;
    inf.number = INFINITY;
    std::string out;
    write_json(inf, out);
    EXPECT_EQ(out, "null");
}
