// Lines, words, assignments and numbers of the twd language, and the store
// value escaping of "<key> = <value>" lines.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <cstring>
#include <limits>

#include "tarnwick/script/script_text.h"

using namespace tarnwick::script;

// A line keeps its place in the source text as its number, so a message can point at it even
// though blank and comment lines are dropped from the result.
TEST(ScriptText, SplitsNumberedTrimmedLinesDroppingCommentsAndBlanks) {
    // Four source lines go in: "a", an empty one, a comment and "b". The second item therefore
    // carries number 4, not 2, and the carriage returns and outer blanks are gone from the text.
    const auto lines = split_lines("a\r\n\r\n  # note\n  b  ");
    ASSERT_EQ(lines.size(), 2u);
    EXPECT_EQ(lines[0].number, 1);
    EXPECT_EQ(lines[0].text, "a");
    EXPECT_EQ(lines[1].number, 4);
    EXPECT_EQ(lines[1].text, "b");
    EXPECT_TRUE(split_lines("").empty());
    EXPECT_TRUE(split_lines(" \t\n\r\n\n").empty());
    // A # starts a comment where it is the first visible character of a line; further along it is
    // ordinary text.
    EXPECT_EQ(split_lines("a # b")[0].text, "a # b");
}

TEST(ScriptText, SplitsWordsWithQuotesAndEscapes) {
    struct Case {
        const char* line;
        bool ok;
        std::vector<std::string> words;
    };
    // A quote opens where a word starts, so ab"c d" breaks at its space into ab"c and d". A
    // closing quote ends its word at once, which makes "ab"cd two words. Outside quotes a
    // backslash stays as written, and a carriage return does not separate words although a tab
    // does.
    const Case cases[] = {
        {R"(say "a \"b\" c" \x)", true, {"say", "a \"b\" c", "\\x"}},
        {R"("")", true, {""}},
        {R"(a "b)", false, {"a"}},
        {R"(ab"c d")", true, {"ab\"c", "d\""}},
        {R"("ab"cd)", true, {"ab", "cd"}},
        {"a\tb\rc", true, {"a", "b\rc"}},
        {"\"", false, {}},
    };
    for (const Case& c : cases) {
        std::vector<std::string> words;
        std::string error;
        EXPECT_EQ(split_words(c.line, words, error), c.ok) << c.line;
        // The words are compared for refused lines too: those read before the open quote stay in
        // the vector, so a "b leaves a single a.
        EXPECT_EQ(words, c.words) << c.line;
        if (!c.ok) {
            EXPECT_EQ(error, "a quote is not closed");
        }
    }
}

TEST(ScriptText, FindsTheAssignmentOutsideQuotesAndUnquotesValues) {
    // The = at index 9 lies between quotes and is passed over; the next one, at index 14, splits
    // the line.
    EXPECT_EQ(find_assignment(R"(label "x = y" = 2)"), 14u);
    // The quote at index 3 follows a backslash and opens nothing, so the = at index 4 counts.
    EXPECT_EQ(find_assignment(R"(a \"= b)"), 4u);
    EXPECT_EQ(find_assignment("no sign"), std::string_view::npos);
    EXPECT_EQ(unquote_value(R"("C:\\dir\\")"), "C:\\dir\\");
    // A doubled backslash becomes one, but \t is not turned into a tab: its backslash and letter
    // both stay.
    EXPECT_EQ(unquote_value(R"("tab\tx")"), "tab\\tx");
    // The first and last characters are the pair that is removed; the quotes between them remain
    // part of the value.
    EXPECT_EQ(unquote_value(R"("a" b "c")"), "a\" b \"c");
    EXPECT_EQ(unquote_value(R"("")"), "");
    // A single quote character cannot be both ends of a pair, so it is returned unchanged.
    EXPECT_EQ(unquote_value("\""), "\"");
}

TEST(ScriptText, QuotesWordsOnlyWhenTheyMust) {
    const std::pair<const char*, const char*> cases[] = {
        {"Key light", "\"Key light\""}, {"rim.light", "\"rim.light\""}, {"Softness", "Softness"},
        {"", "\"\""},                   {"a\"b\\", "\"a\\\"b\\\\\""},   {"a\tb", "a\tb"},
        {"x=1", "\"x=1\""},
    };
    for (const auto& [word, quoted] : cases) EXPECT_EQ(quote_word(word), quoted) << word;
}

TEST(ScriptText, ReadsOnlyWholeFiniteDecimalNumbers) {
    // Plain strtod would take several of these, such as hexadecimal, nan and inf, and would turn
    // 1e999 into infinity. The pair +-1 checks that an accepted plus does not let a second sign
    // through.
    for (const char* bad : {"0x10", "1e999", "nan", "inf", "-inf", "1 2", "1,5", "", "+-1", "1e", "abc", "0X1p3", "--1"}) {
        double v;
        EXPECT_FALSE(parse_number(bad, v)) << bad;
    }
    const std::pair<const char*, double> good[] = {{"-3", -3}, {"4.", 4}, {".25", 0.25}, {"1e-3", 0.001},
                                                    {"+5", 5},  {"2.5e3", 2500}, {"\xC2\xA0", 0}};
    for (const auto& [text, value] : good) {
        double v = -1;
        // A zero in the table marks a text that must be refused, here the two bytes of a no-break
        // space. A genuine zero therefore cannot be listed in this table.
        if (value == 0) {
            EXPECT_FALSE(parse_number(text, v)) << "bytes above 127 are not a number";
            continue;
        }
        EXPECT_TRUE(parse_number(text, v)) << text;
        EXPECT_DOUBLE_EQ(v, value) << text;
    }
    size_t n = 0;
    EXPECT_TRUE(count_numbers("1  2 3", n));
    EXPECT_EQ(n, 3u);
    EXPECT_FALSE(count_numbers("1 two", n));
    // On failure the count holds the numbers read before the bad word.
    EXPECT_EQ(n, 1u);
    EXPECT_TRUE(count_numbers("7", n));
    // The count starts afresh with each call; adding to the 1 left by the failed call would give
    // 2.
    EXPECT_EQ(n, 1u);
    EXPECT_FALSE(count_numbers("   ", n));
}

TEST(ScriptText, FormatsNumbersForMessagesAndValues) {
    EXPECT_EQ(format_short(0.4f), "0.4");
    EXPECT_EQ(format_short(1200), "1200");
    // Four significant digits are kept, so 123456 rounds to 1.235e+05.
    EXPECT_EQ(format_short(123456), "1.235e+05");
    const float three[] = {0, 1.5f, -2};
    EXPECT_EQ(format_floats(three, 3), "0 1.5 -2");
    const float tenth = 0.1f;
    // Nine significant digits are enough to tell any two floats apart. The float nearest 0.1 is
    // about 0.10000000149, which is why the ninth digit shows.
    EXPECT_EQ(format_floats(&tenth, 1), "0.100000001");
    const std::vector<std::string> items = {"a", "b"};
    EXPECT_EQ(join_comma(items), "a, b");
    EXPECT_EQ(join_comma({}), "");
}

// Node values are written with a faster formatter than the C library's:
// every kind of float (denormals, exponents of one, two and three digits,
// values that round up to a new power of ten, NaN and the infinities) must
// still be spelled as "%.9g" spells it, byte for byte.
TEST(ScriptText, FloatListsAreSpelledAsTheCLibrarySpellsThem) {
    // Some literals are not stored as typed: 123456789.0f becomes 123456792 and 999999999.0f
    // becomes 1e9. The expected text is therefore made from the stored float, not from the
    // literal.
    std::vector<float> values = {0.0f, -0.0f, 1e-45f, 1.17549435e-38f, 3.40282347e38f, 1e-5f, 1e-4f, 9.99999997e-5f,
                                 123456789.0f, 999999999.0f, 1e9f, 1e10f, 0.5f, 1.0f / 3.0f, 16777216.0f, 1e-38f,
                                 std::numeric_limits<float>::infinity(), -std::numeric_limits<float>::infinity(),
                                 std::numeric_limits<float>::quiet_NaN()};
    uint32_t bits = 0x9E3779B9u;
    for (int i = 0; i < 200000; ++i) {
        // The product wraps modulo 2^32, and the fixed start gives the same values on every run,
        // so a failure can be repeated. Each pattern is read as a float whatever it means, which
        // brings in denormals and NaNs.
        bits = bits * 1664525u + 1013904223u;
        float f;
        std::memcpy(&f, &bits, sizeof f);
        values.push_back(f);
    }
    // Both ends leave the range of float: 1e-46 becomes zero and 1e39 becomes infinity.
    for (int e = -46; e <= 39; ++e) values.push_back(std::pow(10.0f, float(e)));
    // Values of few binary places, which take a path of their own: up to and
    // past eight places and nine digits, on both sides of zero.
    for (int places = 0; places <= 10; ++places)
        for (const float whole : {0.0f, 1.0f, 3.0f, 7.0f, 96.0f, 12345.0f, 999999.0f, 8388607.0f, 999999999.0f, 1e9f})
            for (const int odd : {1, 3, 5, 255}) {
                // This adds odd / 2^places: whole 96, odd 5 and places 3 give 96.625. For large
                // wholes the sum rounds to the nearest float, so 1e9 stays 1e9.
                const float value = whole + std::ldexp(float(odd), -places);
                values.push_back(value);
                values.push_back(-value);
            }
    for (size_t i = 0; i < values.size(); ++i) {
        char expected[48];
        std::snprintf(expected, sizeof expected, "%.9g", double(values[i]));
        const std::string got = format_floats(&values[i], 1);
        if (got != expected) {
            ADD_FAILURE() << "value " << i << ": " << got << " against " << expected;
            // One mismatch ends the loop, or a broken formatter would report many thousands.
            break;
        }
    }
    const float three[] = {std::numeric_limits<float>::quiet_NaN(), 2.5f, -1e-7f};
    char expected[96];
    std::snprintf(expected, sizeof expected, "%.9g %.9g %.9g", double(three[0]), double(three[1]), double(three[2]));
    EXPECT_EQ(format_floats(three, 3), expected);
}

// The nine-digit values between 1e-4 and 1e9 are scaled in integers: every
// float near a power of ten (where the digit count moves), values whose
// tenth digit is an exact half (which rounds to the even neighbour), and a
// sweep over the whole range, on both sides of zero, as "%.9g" spells them.
TEST(ScriptText, NineDigitValuesRoundAsTheCLibraryRounds) {
    std::vector<float> values;
    for (int e = -6; e <= 10; ++e) {
        const float ten = std::pow(10.0f, float(e));
        uint32_t bits;
        std::memcpy(&bits, &ten, sizeof bits);
        // Neighbouring bit patterns of positive floats are neighbouring values, so this visits the
        // 3000 floats on each side of the power without a gap.
        for (uint32_t k = bits - 3000; k <= bits + 3000; ++k) {
            float f;
            std::memcpy(&f, &k, sizeof f);
            values.push_back(f);
        }
    }
    // Floats of this size are 1/16 apart, so eighths are exact. 1000000.125 has ten digits and a
    // true half at the end, and becomes 1000000.12; 1000000.375 becomes 1000000.38.
    for (float whole = 1000000.0f; whole < 1000400.0f; whole += 1.0f)
        for (int eighth = 0; eighth < 8; ++eighth) values.push_back(whole + float(eighth) / 8.0f);
    for (int whole = 99999900; whole < 100000100; ++whole) values.push_back(float(whole));
    float low = 1e-5f, high = 2e9f;
    uint32_t from, to;
    std::memcpy(&from, &low, sizeof from);
    std::memcpy(&to, &high, sizeof to);
    // Stepping through bit patterns gives each power of two the same share of values, about
    // 400,000 in all.
    for (uint32_t k = from; k < to; k += 997) {
        float f;
        std::memcpy(&f, &k, sizeof f);
        values.push_back(f);
    }
    // The size is taken before the loop because the loop appends to the same vector and would
    // otherwise never reach its end.
    const size_t positive = values.size();
    for (size_t i = 0; i < positive; ++i) values.push_back(-values[i]);
    size_t wrong = 0;
    for (const float value : values) {
        char expected[48];
        std::snprintf(expected, sizeof expected, "%.9g", double(value));
        const std::string got = format_floats(&value, 1);
        // Mismatches are all counted, but just the first five are printed.
        if (got != expected && ++wrong <= 5) ADD_FAILURE() << got << " against " << expected;
    }
    EXPECT_EQ(wrong, 0u) << "of " << values.size();
}

TEST(ScriptText, ExpandsControlErrorTemplates) {
    EXPECT_EQ(control_error("no-verb", "sing"), "no verb is called sing");
    // A code without a template comes back as its own message.
    EXPECT_EQ(control_error("not-a-code"), "not-a-code");
    // The last argument brings its own leading space, because the template puts nothing between
    // the colon and the list.
    EXPECT_EQ(control_error("nodes-named", "2", "Chair", " #3 #7"), "2 nodes are called \"Chair\": #3 #7");
    EXPECT_EQ(control_error("no-control", "lighting", "Softnes", " in Key"),
              "no control on lighting is called Softnes in Key");
    EXPECT_EQ(control_error("control-path"), "a control is named <page>.<words> or <page>.<section>.<words>");
}

TEST(ScriptText, StoreValuesEscapeAndReadBack) {
    struct Case {
        std::string value, escaped;
    };
    // Spaces are escaped at the two ends of a value and left alone inside it. The string with a
    // zero byte is built with its length, since a plain literal would stop at that byte. Bytes
    // above 127 pass unchanged.
    const Case cases[] = {
        {"a=b", "a\\=b"},
        {" lead", "\\x20lead"},
        {"trail ", "trail\\x20"},
        {"in side", "in side"},
        {"tab\tnl\ncr\r", "tab\\tnl\\ncr\\r"},
        {std::string("nul\0x", 5), "nul\\x00x"},
        {"back\\slash", "back\\\\slash"},
        {"\x7f", "\\x7f"},
        {"\xC3\xA9", "\xC3\xA9"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(escape_store_value(c.value), c.escaped);
        EXPECT_EQ(unescape_store_value(c.escaped), c.value);
    }
    // Without two hexadecimal digits after it, \x is no byte escape: the backslash is dropped and
    // the letters stay.
    EXPECT_EQ(unescape_store_value("\\xz1"), "xz1");
    // A backslash with nothing after it is dropped.
    EXPECT_EQ(unescape_store_value("end\\"), "end");
    EXPECT_EQ(key_line("name", "a = b"), "name = a \\= b");
}
