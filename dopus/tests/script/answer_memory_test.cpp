#include "tarnwick/script/answer_memory.h"

#include <gtest/gtest.h>

#include <string>
#include <string_view>


namespace tarnwick::script {
namespace {

// One byte changed anywhere in a long answer (in a whole stripe of the
// digest or in its tail), or one byte more or fewer, is a changed answer.
TEST(AnswerMemory, AnyChangedByteOfALongAnswerIsSeen) {
    std::string answer;
    for (int i = 0; answer.size() < 5000; ++i) answer += "obj.#" + std::to_string(i) + ".t = 0 1.5 -2\n";
    const std::string key = answer_key(1, "get *");
    for (const size_t at : {size_t(0), size_t(7), size_t(63), size_t(64), size_t(1029), answer.size() - 1}) {
        AnswerMemory m;
        EXPECT_FALSE(remember_answer(m, key, answer));
        std::string moved = answer;
        moved[at] = moved[at] == 'x' ? 'y' : 'x';
        EXPECT_FALSE(remember_answer(m, key, moved)) << "byte " << at;
        EXPECT_TRUE(remember_answer(m, key, moved)) << "byte " << at;
    }
    AnswerMemory m;
    remember_answer(m, key, answer);
    EXPECT_FALSE(remember_answer(m, key, answer + "\n"));
    EXPECT_FALSE(remember_answer(m, key, answer));
    EXPECT_FALSE(remember_answer(m, key, answer.substr(0, 4096)));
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
}  // namespace tarnwick::script
