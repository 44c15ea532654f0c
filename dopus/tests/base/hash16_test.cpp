// The 16-digit hex names of content hashes: both ways, and what parsing refuses.
#include <gtest/gtest.h>

#include <cstdint>
#include <utility>

#include "tarnwick/viewer_base/hash16.h"

using namespace tarnwick::dopus;

TEST(Hash16, WritesSixteenDigitsAndParsesOnlyThose) {
    EXPECT_EQ(hash_to_hex16(255), "00000000000000ff");
    EXPECT_EQ(hash_to_hex16(0), "");
    const std::pair<const char*, uint64_t> parses[] = {
        {"00000000000000ff", 255}, {"00000000000000FF", 0}, {"000000000000000", 0},
        {"0000000000000000", 0},   {"ffffffffffffffff", ~uint64_t(0)}, {"00000000000000fg", 0},
    };
    for (const auto& [text, value] : parses) EXPECT_EQ(parse_hash16(text), value) << text;
}
