#include "control/answer_memory.h"

#include <gtest/gtest.h>

#include <string>
#include <string_view>

#include "tarnwick/wire/hash.h"

namespace tarnwick::dopus::control {
namespace {

// The answers are digested with the core's FNV-1a from the standard basis.
TEST(AnswerMemory, DigestIsStandardFnv1a64) {
    auto fnv1a_64 = [](std::string_view text) { return wire::fnv1a64(wire::FNV_OFFSET_BASIS, text.data(), text.size()); };
    EXPECT_EQ(fnv1a_64(""), 0xcbf29ce484222325ull);
    EXPECT_EQ(fnv1a_64("a"), 0xaf63dc4c8601ec8cull);
    EXPECT_EQ(fnv1a_64("foobar"), 0x85944171f73967e8ull);
}

TEST(AnswerMemory, RepeatedAnswerIsSeenUnchangedUntilItMoves) {
    AnswerMemory m;
    const std::string key = answer_key(1, "get *");
    EXPECT_EQ(key, "1 get *");
    EXPECT_FALSE(remember_answer(m, key, "a = 1\n"));  // first time: nothing to compare
    EXPECT_TRUE(remember_answer(m, key, "a = 1\n"));
    EXPECT_FALSE(remember_answer(m, key, "a = 2\n"));
    EXPECT_TRUE(remember_answer(m, key, "a = 2\n"));
    ASSERT_EQ(m.entries.size(), 1u);
    // Another option is another request.
    EXPECT_FALSE(remember_answer(m, answer_key(0, "get *"), "a = 2\n"));
    EXPECT_EQ(m.entries.size(), 2u);
}

TEST(AnswerMemory, KeepsTheLatest64RequestsAndMovesAnAskedOneLast) {
    AnswerMemory m;
    for (int i = 0; i < 70; ++i) remember_answer(m, answer_key(0, "get k" + std::to_string(i)), "x");
    ASSERT_EQ(m.entries.size(), kRememberedAnswers);
    EXPECT_EQ(m.entries.front().first, "0 get k6");
    EXPECT_EQ(m.entries.back().first, "0 get k69");
    // Asking an old one again moves it to the end; nothing is lost.
    EXPECT_TRUE(remember_answer(m, "0 get k6", "x"));
    EXPECT_EQ(m.entries.size(), kRememberedAnswers);
    EXPECT_EQ(m.entries.back().first, "0 get k6");
    EXPECT_EQ(m.entries.front().first, "0 get k7");
    // The dropped ones are forgotten.
    EXPECT_FALSE(remember_answer(m, "0 get k0", "x"));
    EXPECT_EQ(m.entries.size(), kRememberedAnswers);
}

TEST(AnswerMemory, EachClientHasItsOwn) {
    std::vector<AnswerMemory> all;
    remember_answer(client_answers(all, 7), "0 get a", "1");
    EXPECT_FALSE(remember_answer(client_answers(all, 9), "0 get a", "1"));
    EXPECT_TRUE(remember_answer(client_answers(all, 7), "0 get a", "1"));
    ASSERT_EQ(all.size(), 2u);
    EXPECT_EQ(all[0].client, 7u);
    EXPECT_EQ(all[1].client, 9u);
}

}  // namespace
}  // namespace tarnwick::dopus::control
