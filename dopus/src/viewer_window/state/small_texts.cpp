/*
 * Stateless helpers that classify control lines, keys and paths, or turn numbers and flags into
 * text. Only the slow-model warning builds on another of them, for its grouped triangle count.
 */
#include "viewer_window/state/small_texts.h"

#include "tarnwick/script/script_text.h"
#include "tarnwick/viewer_base/wide_text.h"

namespace tarnwick::dopus {

bool is_template_call_line(std::string_view line) {
    bool quoted = false, opener = false;
    for (size_t i = 0; i < line.size(); ++i) {
        if (script::is_escape_at(line, i)) {
            // The escaped character is stepped over as well, so an escaped quote does not flip
            // `quoted`.
            ++i;
            continue;
        }
        if (line[i] == '"') quoted = !quoted;
        else if (!quoted && (line[i] == '{' || line[i] == '(')) opener = true;
    }
    if (!opener) return false;
    const size_t end = line.find_first_of(" \t=");
    if (line.substr(0, end).find('.') != std::string_view::npos) return false;
    // With no separator, as in "f(1)", the whole line is the first word and the look for "="
    // starts at its end.
    size_t next = end == std::string_view::npos ? line.size() : end;
    while (next < line.size() && (line[next] == ' ' || line[next] == '\t')) ++next;
    return !(next < line.size() && line[next] == '=');
}

bool is_choice_key(std::string_view key) {
    return key == "env.id" || key == "floor.material" || key == "floor.user_hash" || key == "scene.variant" ||
           key == "scene.display_mode";
}

std::string dropped_features_text(uint32_t features) {
    static constexpr struct {
        uint32_t bit;
        const char* name;
    } names[] = {{4, "haze"}, {8, "depth of field and soft shadows"}, {16, "global illumination"}};
    std::string out;
    for (const auto& n : names) {
        // Bits outside the table add nothing: 20 gives "haze, global illumination", and 0 an empty
        // string.
        if (!(features & n.bit)) continue;
        if (!out.empty()) out += ", ";
        out += n.name;
    }
    return out;
}

std::string thousands_text(uint64_t number) {
    const std::string digits = std::to_string(number);
    std::string out;
    for (size_t i = 0; i < digits.size(); ++i) {
        // A comma goes in where the count of digits left is a multiple of three: "1234567" gets
        // them at i = 1 (6 left) and i = 4 (3 left). Without i > 0, "123" would start with one.
        if (i > 0 && (digits.size() - i) % 3 == 0) out += ',';
        out += digits[i];
    }
    return out;
}

std::wstring slow_model_warning(uint64_t index_count, std::wstring text) {
    constexpr uint64_t kSlowIndices = 28644069;
    if (index_count < kSlowIndices) return text;
    const std::string count = thousands_text(index_count / 3);
    return text + L" " + std::wstring(count.begin(), count.end()) + L" triangles: this model will be slow to turn.";
}

bool is_script_path(std::wstring_view path) { return ends_with_no_case(path, L".twds"); }

const char* job_state_name(int32_t state) {
    switch (state) {
    case 0: return "running";
    case 1: return "done";
    case 2: return "failed";
    case 3: return "cancelled";
    default: return "?";
    }
}

}  // namespace tarnwick::dopus
