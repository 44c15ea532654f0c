#include "import/gltf/gltf_raw_json.h"

#include <charconv>
#include <cmath>
#include <limits>
#include <string>

#include "tarnwick/import/gltf/gltf_reader.h"

namespace tarnwick {

namespace gltf_raw {

namespace {

bool is_space(char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n'; }

size_t skip_space(std::string_view text, size_t pos) {
    while (pos < text.size() && is_space(text[pos])) ++pos;
    return pos;
}

// One past the closing quote of the string opening at `pos`.
size_t skip_string(std::string_view text, size_t pos) {
    for (size_t i = pos + 1; i < text.size(); ++i) {
        if (text[i] == '\\') {
            ++i;
        } else if (text[i] == '"') {
            return i + 1;
        }
    }
    return std::string_view::npos;
}

}  // namespace

size_t skip_value(std::string_view text, size_t pos) {
    pos = skip_space(text, pos);
    if (pos >= text.size()) return std::string_view::npos;
    const char c = text[pos];
    if (c == '"') return skip_string(text, pos);
    if (c == '{' || c == '[') {
        // Brackets are counted without telling them apart: the JSON reader
        // has already checked that they pair up.
        size_t depth = 0;
        for (size_t i = pos; i < text.size(); ++i) {
            const char d = text[i];
            if (d == '"') {
                i = skip_string(text, i);
                if (i == std::string_view::npos) return i;
                --i;
            } else if (d == '{' || d == '[') {
                ++depth;
            } else if (d == '}' || d == ']') {
                if (--depth == 0) return i + 1;
            }
        }
        return std::string_view::npos;
    }
    size_t i = pos;
    while (i < text.size() && text[i] != ',' && text[i] != '}' && text[i] != ']' && !is_space(text[i])) ++i;
    return i == pos ? std::string_view::npos : i;
}

bool members(std::string_view text, std::vector<Member>& out) {
    out.clear();
    size_t pos = skip_space(text, 0);
    if (pos >= text.size() || text[pos] != '{') return false;
    pos = skip_space(text, pos + 1);
    if (pos < text.size() && text[pos] == '}') return true;
    while (pos < text.size()) {
        if (text[pos] != '"') return false;
        const size_t key_end = skip_string(text, pos);
        if (key_end == std::string_view::npos) return false;
        Member m;
        m.key = text.substr(pos + 1, key_end - pos - 2);
        pos = skip_space(text, key_end);
        if (pos >= text.size() || text[pos] != ':') return false;
        const size_t value_start = skip_space(text, pos + 1);
        const size_t value_end = skip_value(text, value_start);
        if (value_end == std::string_view::npos) return false;
        m.value = text.substr(value_start, value_end - value_start);
        out.push_back(m);
        pos = skip_space(text, value_end);
        if (pos >= text.size()) return false;
        if (text[pos] == '}') return true;
        if (text[pos] != ',') return false;
        pos = skip_space(text, pos + 1);
    }
    return false;
}

bool items(std::string_view text, std::vector<std::string_view>& out) {
    out.clear();
    size_t pos = skip_space(text, 0);
    if (pos >= text.size() || text[pos] != '[') return false;
    pos = skip_space(text, pos + 1);
    if (pos < text.size() && text[pos] == ']') return true;
    while (pos < text.size()) {
        const size_t end = skip_value(text, pos);
        if (end == std::string_view::npos) return false;
        out.push_back(text.substr(pos, end - pos));
        pos = skip_space(text, end);
        if (pos >= text.size()) return false;
        if (text[pos] == ']') return true;
        if (text[pos] != ',') return false;
        pos = skip_space(text, pos + 1);
    }
    return false;
}

std::string_view member(std::string_view object_text, std::string_view key) {
    std::vector<Member> list;
    if (!members(object_text, list)) return {};
    for (const Member& m : list)
        if (m.key == key) return m.value;
    return {};
}

}  // namespace gltf_raw

std::string_view find_json_scalar(std::string_view text, std::string_view key) {
    size_t pos = text.find('{');
    if (pos == std::string_view::npos) return {};
    ++pos;
    while (pos < text.size()) {
        const char c = text[pos];
        if (c == '}') return {};
        if (c != '"') {
            ++pos;
            continue;
        }
        // A key, then its ":" and the value.
        size_t key_end = pos + 1;
        while (key_end < text.size() && text[key_end] != '"') key_end += text[key_end] == '\\' ? 2 : 1;
        if (key_end >= text.size()) return {};
        const std::string_view found = text.substr(pos + 1, key_end - pos - 1);
        size_t colon = text.find(':', key_end + 1);
        if (colon == std::string_view::npos) return {};
        size_t v = colon + 1;
        v = gltf_raw::skip_space(text, v);
        if (v >= text.size()) return {};
        if (text[v] == '[' || text[v] == '{') {
            const size_t end = gltf_raw::skip_value(text, v);
            if (end == std::string_view::npos) return {};
            pos = end;
            continue;
        }
        if (text[v] == '"') {
            size_t end = v + 1;
            while (end < text.size() && text[end] != '"') end += text[end] == '\\' ? 2 : 1;
            if (end >= text.size()) return {};
            if (found == key) return text.substr(v + 1, end - v - 1);
            pos = end + 1;
            continue;
        }
        size_t end = v;
        while (end < text.size() && text[end] != ',' && text[end] != '}') ++end;
        if (found == key) {
            size_t last = end;
            while (last > v && gltf_raw::is_space(text[last - 1])) --last;
            return text.substr(v, last - v);
        }
        pos = end;
    }
    return {};
}

float json_float(std::string_view text, std::string_view key, float fallback) {
    const std::string_view found = find_json_scalar(text, key);
    if (found.empty()) return fallback;
    double value = 0;
    const auto [ptr, ec] = std::from_chars(found.data(), found.data() + found.size(), value);
    if (ec != std::errc() || ptr != found.data() + found.size()) return fallback;
    if (!(std::fabs(value) <= double(std::numeric_limits<float>::max()))) return fallback;
    return float(value);
}

}  // namespace tarnwick
