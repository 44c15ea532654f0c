// What a control client was last answered for each of its repeated reads:
// per client, the digests of the answers to its most recent 64 distinct get
// and list requests, so that a repeated read can say that nothing changed.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace tarnwick::script {

inline constexpr size_t kRememberedAnswers = 64;

// One client's memory: (request key, answer digest), the most recently
// asked last.
struct AnswerMemory {
    uint64_t client = 0;
    std::vector<std::pair<std::string, uint64_t>> entries;
};

// The memory of `client`, appended (empty) at the end of `memories` on first
// use.
AnswerMemory& client_answers(std::vector<AnswerMemory>& memories, uint64_t client);

// The key of a read: its integer option in decimal, a blank and its text.
std::string answer_key(uint64_t option, std::string_view query);

// Remembers `answer` under `key` as the most recent entry (the oldest go
// while more than 63 others are held) and returns whether the entry held
// before had the same digest.
bool remember_answer(AnswerMemory& memory, const std::string& key, std::string_view answer);
// The digest remember_answer keeps of `answer`.
uint64_t answer_digest(std::string_view answer);
// remember_answer of an answer whose answer_digest is `digest`.
bool remember_answer_digest(AnswerMemory& memory, const std::string& key, uint64_t digest);

}  // namespace tarnwick::script
