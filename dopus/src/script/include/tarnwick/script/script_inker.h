// The script inker: colours one line of twd text for the script editor's
// text area, with a scanner that knows the language's shape and a
// vocabulary taken once from the grammar's own tables.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <unordered_map>
#include <unordered_set>
#include <vector>

#include "tarnwick/ui/text_area.h"

namespace tarnwick::script {

enum class SpanKind : uint8_t {
    Plain = 0,
    Keyword = 1,
    Known = 2,
    Number = 3,
    String = 4,
    Comment = 5,
    Variable = 6,
    ControlPath = 7,
    Function = 8,
};

struct ScriptSpan {
    int32_t start = 0;
    int32_t end = 0;  // exclusive, UTF-16 units
    SpanKind kind = SpanKind::Plain;
};

struct ScriptVocabulary {
    std::unordered_set<std::u16string> statement_words;
    std::unordered_map<std::u16string, std::unordered_set<std::u16string>> second_words;
    std::unordered_set<std::u16string> known_words;
};

// Appends one span per coloured token in order (the list is not cleared).
void ink_script(std::u16string_view line, std::vector<ui::TextArea::InkSpan>& spans);
// Appends the line's spans, those of kind Plain removed.
void scan_script_line(std::u16string_view line, std::vector<ScriptSpan>& spans);
// Built on the first call, from any thread.
const ScriptVocabulary& script_vocabulary();
ui::Color ink_color(SpanKind kind);

}  // namespace tarnwick::script
