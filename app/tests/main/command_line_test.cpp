/*
 * Checks how the program's words are parsed into a CommandLine and how decide() then picks one
 * action from it. Parsing only records what it met, and decide() ranks it, so a help switch wins
 * wherever it stands. The size is kept as text and judged only when serving, which is why a bad
 * one can pass. The tests start no program and open no window.
 */
#include <gtest/gtest.h>

#include "main/command_line.h"

namespace tarnwick::app {
namespace {

TEST(CommandLine, Grammar) {
    struct Case {
        std::vector<std::wstring> args;
        Decision decision;
        std::wstring unrecognised, file;
    };
    // The rows with two switches show the ranking: help comes before an unknown switch, watch
    // before a metrics run, and call before mcp. The first unknown switch is still recorded when
    // help wins. A switch at the end without its value is reported as unknown under its own name.
    // The largest side is 16384.
    const Case cases[] = {
        {{}, Decision::viewer, L"", L""},
        {{L"a.png", L"b.png"}, Decision::viewer, L"", L"a.png"},  // the second file is ignored
        {{L"-"}, Decision::viewer, L"", L"-"},                    // a lone "-" is a file name
        {{L"--bogus"}, Decision::unrecognised, L"--bogus", L""},
        {{L"--bogus", L"--other"}, Decision::unrecognised, L"--bogus", L""},
        {{L"--bogus", L"--help"}, Decision::help, L"--bogus", L""},
        {{L"/?", L"--bogus"}, Decision::help, L"--bogus", L""},
        {{L"--size"}, Decision::unrecognised, L"--size", L""},  // a value switch without its value
        {{L"--serve", L"--size", L"16385x10"}, Decision::bad_size, L"", L""},
        {{L"--serve", L"--size", L"16384x16384"}, Decision::viewer, L"", L""},
        {{L"--serve", L"--size", L"0x10"}, Decision::bad_size, L"", L""},
        {{L"--serve", L"--size", L"640X480"}, Decision::bad_size, L"", L""},
        {{L"--size", L"0x10"}, Decision::viewer, L"", L""},  // without --serve it is not read
        {{L"--register", L"--unregister"}, Decision::mode_switch, L"", L""},
        {{L"--metrics-run", L"s.txt", L"--metrics-out", L"r.twmetrics"}, Decision::metrics_run, L"", L""},
        {{L"--watch", L"--metrics-run", L"s.txt"}, Decision::watch, L"", L""},
        {{L"--mcp", L"--call", L"status"}, Decision::call, L"", L""},
        {{L"--serve-name", L"n", L"--call", L"status", L"--hidden"}, Decision::call, L"", L""},
    };
    for (const Case& c : cases) {
        const CommandLine line = parse_command_line(c.args);
        std::wstring joined;
        for (const auto& a : c.args) joined += a + L" ";
        EXPECT_EQ(decide(line), c.decision) << std::string(joined.begin(), joined.end());
        EXPECT_EQ(line.unrecognised, c.unrecognised);
        EXPECT_EQ(line.file, c.file);
    }
}

TEST(CommandLine, CallTakesEverythingAfterIt) {
    const CommandLine line = parse_command_line({L"--serve-name", L"n", L"--call", L"status", L"--hidden"});
    // This --hidden stands after --call and so belongs to the call's words; before --call it would
    // have set the flag.
    EXPECT_FALSE(line.hidden);
    EXPECT_EQ(line.serve_name, L"n");
    EXPECT_EQ(line.call_args, (std::vector<std::wstring>{L"status", L"--hidden"}));
}

TEST(CommandLine, LaterSwitchesWin) {
    // The mode is a single value, so the second switch overwrites the first.
    EXPECT_EQ(parse_command_line({L"--register", L"--unregister"}).mode, ModeSwitch::unregister_types);
    const CommandLine line = parse_command_line({L"--serve-name", L"a", L"--serve-name", L"b"});
    EXPECT_EQ(line.serve_name, L"b");
}

TEST(CommandLine, ParentIsAnUnsignedNumber) {
    struct Case {
        const wchar_t* text;
        uint32_t parent;
    };
    // Reading stops at the first character that is no digit, so 12x gives 12. Text without a
    // leading digit, a minus sign, or a number over 4294967295 gives 0, which cannot be told from
    // a 0 that was given.
    const Case cases[] = {{L"1234", 1234}, {L"0", 0}, {L"abc", 0}, {L"-5", 0}, {L"99999999999", 0}, {L"12x", 12}};
    for (const Case& c : cases) EXPECT_EQ(parse_command_line({L"--parent", c.text}).parent, c.parent) << c.parent;
}

TEST(CommandLine, SizeText) {
    struct Case {
        const wchar_t* text;
        bool ok;
        int32_t w, h;
    };
    const Case cases[] = {{L"1280x720", true, 1280, 720}, {L"1x1", true, 1, 1}, {L"16384x1", true, 16384, 1},
                          {L"16385x10", false, 0, 0},     {L"0x10", false, 0, 0}, {L"10", false, 0, 0},
                          {L"10X10", false, 0, 0},        {L"x10", false, 0, 0}};
    for (const Case& c : cases) {
        int32_t w = 0, h = 0;
        EXPECT_EQ(parse_size(c.text, w, h), c.ok) << c.w;
        // Joins both sides into one number, so 1280x720 becomes 128000720. Sides stay below
        // 100000, so no two sizes share a number, and the largest here, 1638400001, still fits in
        // 32 bits. After a refusal, w and h are not looked at.
        if (c.ok) { EXPECT_EQ(w * 100000 + h, c.w * 100000 + c.h); }
    }
}

TEST(CommandLine, Texts) {
    // Both messages have the same form: the complaint, an empty line, then the usage text.
    EXPECT_EQ(unknown_option_text(L"--bogus").rfind(L"Unknown option --bogus\n\nTarnwick viewer\n", 0), 0u);
    EXPECT_EQ(bad_size_text().rfind(L"--size takes WxH, such as 1280x720\n\nTarnwick viewer\n", 0), 0u);
    EXPECT_NE(usage_text().find(L"only the four exports are unavailable there.\n"), std::wstring::npos);
    EXPECT_EQ(usage_text().back(), L'\n');
}

}  // namespace
}  // namespace tarnwick::app
