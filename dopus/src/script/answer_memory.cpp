/*
 * Keeps a short, oldest-first list of answer digests for each client, so a caller learns whether a
 * key has just given the same answer again. client_answers picks the memory, answer_key builds the
 * key, and remember_answer hashes the text before handing over to remember_answer_digest.
 */
#include "tarnwick/script/answer_memory.h"

#include <algorithm>

#include "tarnwick/wire/hash.h"

namespace tarnwick::script {

AnswerMemory& client_answers(std::vector<AnswerMemory>& memories, uint64_t client) {
    for (AnswerMemory& m : memories)
        if (m.client == client) return m;
    // Adding a client may move the whole vector, so references from earlier calls must not be
    // kept.
    memories.push_back({});
    memories.back().client = client;
    return memories.back();
}

std::string answer_key(uint64_t option, std::string_view query) {
    std::string key = std::to_string(option);
    key += ' ';
    key += query;
    return key;
}

uint64_t answer_digest(std::string_view answer) {
    // The digest is only ever compared with this memory's own, within one
    // run: the striped word hash, as a full read's answer is large.
    return wire::stripe_hash(answer.data(), answer.size());
}

bool remember_answer(AnswerMemory& memory, const std::string& key, std::string_view answer) {
    return remember_answer_digest(memory, key, answer_digest(answer));
}

bool remember_answer_digest(AnswerMemory& memory, const std::string& key, uint64_t digest) {
    bool same = false;
    auto& entries = memory.entries;
    const auto held = std::find_if(entries.begin(), entries.end(), [&](const auto& e) { return e.first == key; });
    if (held != entries.end()) {
        same = held->second == digest;
        // A key held already is taken out and added again at the end, so what is asked for often
        // outlives the trimming below.
        entries.erase(held);
    }
    if (entries.size() > kRememberedAnswers - 1)
        entries.erase(entries.begin(), entries.begin() + ptrdiff_t(entries.size() - (kRememberedAnswers - 1)));
    entries.emplace_back(key, digest);
    return same;
}

}  // namespace tarnwick::script
