/*
 * Folds two texts into one spelling and compares the copies, and looks a key up against fixed
 * names to say why it cannot be set.
 */
#include "viewer_records/lists/control_words.h"

namespace tarnwick::dopus {
namespace {

bool is_word_gap(char c) { return c == ' ' || c == '\t' || c == '-' || c == '_'; }

// The text with every gap run as one space, none at either end, A-Z lowered.
std::string fold_words(std::string_view text) {
    std::string out;
    out.reserve(text.size());
    bool gap = false;
    for (char c : text) {
        if (is_word_gap(c)) {
            gap = true;
            continue;
        }
        // A gap is written only once another character follows it, so a trailing run is lost, and
        // the test for empty output drops a leading one: "--Key__Light " becomes "key light".
        if (gap && !out.empty()) out.push_back(' ');
        gap = false;
        out.push_back(c >= 'A' && c <= 'Z' ? char(c - 'A' + 'a') : c);
    }
    return out;
}

}  // namespace

bool words_match(std::string_view a, std::string_view b) { return fold_words(a) == fold_words(b); }

std::optional<std::string> read_only_key_reason(std::string_view key) {
    if (key == "scene.model") return std::string("the open file is changed with open, not set");
    if (key.starts_with("src.") || key == "obj.count") return std::string("the composition is edited through its nodes");
    return std::nullopt;
}

}  // namespace tarnwick::dopus
