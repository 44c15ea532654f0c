// Abbreviation matching for search boxes: a query matches a name when its
// characters appear in the name in order (A-Z folded to a-z), and the match
// is scored for ordering: word starts and runs of consecutive characters
// earn more, early matches and short names rank higher.
#pragma once

#include <cstdint>
#include <string_view>

namespace tarnwick::ui {

struct FuzzyResult {
    bool matched = false;
    int32_t score = 0;  // larger is better; meaningful only when matched
};

// Pure. An empty query matches everything with score 0; only the first 64
// query characters and the first 1024 text characters take part.
FuzzyResult fuzzy_match(std::u16string_view query, std::u16string_view text);

}  // namespace tarnwick::ui
