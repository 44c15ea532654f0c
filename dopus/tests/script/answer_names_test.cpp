// Names from files and clients as answers and activity entries carry them.
#include <gtest/gtest.h>

#include <string>

#include "tarnwick/script/answer_names.h"

namespace tarnwick::script {
namespace {

const std::string R = "\xEF\xBF\xBD";

TEST(AnswerNames, ControlBytesAndBrokenUtf8BecomeReplacements) {
    const struct {
        std::string in, out;
    } cases[] = {
        {"Spider", "Spider"},
        {"Lamp\nrevision 99", "Lamp" + R + "revision 99"},  // no forged answer line
        {"a\rb\tc", "a" + R + "b" + R + "c"},
        {std::string("nul\0x", 5), "nul" + R + "x"},
        {"del\x7F", "del" + R},
        {"caf\xC3\xA9 \xE2\x82\xAC \xF0\x9F\x98\x80", "caf\xC3\xA9 \xE2\x82\xAC \xF0\x9F\x98\x80"},
        {"\xC3", R},                        // cut short
        {"\xC3(", R + "("},                 // broken by a byte that does not continue it
        {"\xC0\xAF", R + R},                // overlong
        {"\xED\xA0\x80", R + R + R},        // a surrogate
        {"\xF4\x90\x80\x80", R + R + R + R},  // past U+10FFFF
        {"\xFF", R},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(answer_name(c.in), c.out) << c.in;
        std::string in_place = c.in;
        clean_answer_name(in_place);
        EXPECT_EQ(in_place, c.out) << c.in;
    }
}

TEST(AnswerNames, LongNamesAreCutAtACharacterBoundary) {
    EXPECT_EQ(answer_name(std::string(500, 'x')).size(), kAnswerNameBytes);
    // 199 bytes, then a three-byte character that does not fit.
    const std::string name = std::string(199, 'x') + "\xE2\x82\xAC";
    EXPECT_EQ(answer_name(name), std::string(199, 'x'));
    EXPECT_EQ(answer_name("ab\ncd", 4), "ab");  // the replacement does not fit after "ab"
    EXPECT_EQ(answer_name("abcdef", 0), "");
    // In place: a plain name past the limit is cut too.
    for (const std::string& given : {std::string(500, 'x'), name, std::string("ab\ncd")}) {
        std::string in_place = given;
        clean_answer_name(in_place, 4);
        EXPECT_EQ(in_place, answer_name(given, 4)) << given;
    }
}

TEST(AnswerNames, EntryCommandTextDropsTheFinalLineBreaks) {
    const struct {
        std::string in, out;
    } cases[] = {
        {"still front 1920x1080 samples 8\n", "still front 1920x1080 samples 8"},
        {"still front 1920x1080 samples 8", "still front 1920x1080 samples 8"},
        {"env = 4\r\n", "env = 4"},
        {"env = 4\n\n\r\n", "env = 4"},
        {"undo\nredo\n", "undo" + R + "redo"},  // a break inside stays visible
        {"\n", ""},
        {"", ""},
        {"env = 4\t\n", "env = 4" + R},  // only line breaks are dropped
    };
    for (const auto& c : cases) EXPECT_EQ(entry_command_text(c.in, kAnswerNameBytes), c.out) << c.in;
    // The limit applies to what is left.
    EXPECT_EQ(entry_command_text(std::string(10, 'x') + "\n", 4), "xxxx");
}

}  // namespace
}  // namespace tarnwick::script
