// The device budget store's text: lookups, accepted budgets and rewrites.
#include <gtest/gtest.h>

#include <string>

#include "tarnwick/stores/device_budget_text.h"

using namespace tarnwick::dopus;

// Checks text-only functions with no file access: a lookup that reads budgets line by line, then
// the ceiling and rewrite. Lines with an empty, zero or partly non-digit value are passed over and
// the search goes on, but a budget of 100 ends it with 0 although a usable line follows.
TEST(DeviceBudgetText, LookupsSkipUnreadableLinesAndOddBudgets) {
    const struct {
        const char* what;
        std::string text;
        uint64_t found;
    } cases[] = {
        {"the machine's record", "pc|A|B=1000000000\n", 1000000000},
        {"a CR line end", "pc|A|B=1000000000\r\n", 1000000000},
        {"letters in the value", "pc|A|B=10x\npc|A|B=1000000000\n", 1000000000},
        {"empty value, empty key, zero", "pc|A|B=\n=1000000000\npc|A|B=0\npc|A|B=600000000\n", 600000000},
        {"too small a budget decides", "pc|A|B=100\npc|A|B=1000000000\n", 0},
        {"past 64 bits", "pc|A|B=99999999999999999999\n", 0},
        {"another machine", "other=1000000000\n", 0},
    };
    for (const auto& c : cases) EXPECT_EQ(find_device_budget(c.text, "pc|A|B"), c.found) << c.what;
}

TEST(DeviceBudgetText, CeilingsAndRewrites) {
    EXPECT_EQ(texture_ceiling_for(0), 268435456u);
    EXPECT_EQ(texture_ceiling_for(1000000000), 166666666u);
    // The ceiling is a sixth of the budget held between 134217728 and 2147483648: 600000000 / 6 =
    // 100000000 is raised to the lower bound.
    EXPECT_EQ(texture_ceiling_for(600000000), 134217728u);
    // 24 << 30 does not fit a 32-bit int, hence the cast before the shift.
    EXPECT_EQ(texture_ceiling_for(uint64_t(24) << 30), 2147483648u);

    std::string old;
    for (int i = 0; i < 8; ++i) old += "m" + std::to_string(i) + "=" + std::to_string(1000000000 + i) + "\n";
    const std::string text = device_budget_text(old, "new", 700000000);
    EXPECT_EQ(text.substr(0, text.find('\n')), "new=700000000");
    EXPECT_NE(text.find("m6=1000000006\n"), std::string::npos);
    EXPECT_EQ(text.find("m7="), std::string::npos) << "eight records at most";
    EXPECT_EQ(device_budget_text("a=1\nb=2\na=3\n", "a", 9), "a=9\nb=2\n") << "the key's old records go";
}
