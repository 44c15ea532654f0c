#include "tarnwick/composition/presets/preset_records.h"

#include <algorithm>
#include <array>
#include <exception>

#include "tarnwick/composition/presets/preset_names.h"

namespace tarnwick::dopus {
namespace {

bool is_line_blank(char c) { return c == ' ' || c == '\t' || c == '\r'; }

std::string_view trim_line(std::string_view text) {
    while (!text.empty() && is_line_blank(text.front())) text.remove_prefix(1);
    while (!text.empty() && is_line_blank(text.back())) text.remove_suffix(1);
    return text;
}

int hex_value(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    return -1;  // uppercase digits are not an escape
}

// The version line's number as a C integer conversion reads it: white
// space, an optional sign, digits; the rest ignored. Only whether it is 1
// matters, so a long run of digits simply stops counting.
bool reads_as_one(std::string_view text) {
    size_t i = 0;
    while (i < text.size() && (text[i] == ' ' || (text[i] >= '\t' && text[i] <= '\r'))) ++i;
    bool negative = false;
    if (i < text.size() && (text[i] == '+' || text[i] == '-')) negative = text[i++] == '-';
    uint64_t value = 0;
    bool digits = false;
    for (; i < text.size() && text[i] >= '0' && text[i] <= '9'; ++i) {
        digits = true;
        if (value < 10) value = value * 10 + uint64_t(text[i] - '0');
    }
    return digits && !negative && value == 1;
}

std::vector<ScenePreset> read_records(std::string_view text, size_t value_bound) {
    std::vector<ScenePreset> records;
    bool versioned = false;
    size_t start = 0;
    while (start <= text.size()) {
        size_t end = text.find('\n', start);
        if (end == std::string_view::npos) end = text.size();
        const std::string_view line = text.substr(start, end - start);
        start = end + 1;
        std::string_view key, value;
        if (!split_record_line(line, key, value)) continue;
        if (!versioned) {
            if (key != "version" || !reads_as_one(value)) return {};
            versioned = true;
            continue;
        }
        if (key == "name") {
            ScenePreset record;
            record.name = utf8_to_utf16(unescape_record_value(value));
            records.push_back(std::move(record));
        } else if (key.substr(0, 2) == "f.") {
            if (records.empty() || records.back().values.size() >= value_bound) continue;
            records.back().values.push_back({unescape_record_value(key.substr(2)), unescape_record_value(value)});
        }
    }
    // Clean the names, last to first, dropping records without one.
    for (size_t i = records.size(); i-- > 0;) {
        records[i].name = clean_preset_name(records[i].name);
        if (records[i].name.empty()) records.erase(records.begin() + std::ptrdiff_t(i));
    }
    // Records of one name merge into the first one's place; the later one
    // brings its name and its values.
    std::vector<ScenePreset> merged;
    for (ScenePreset& record : records) {
        bool found = false;
        for (ScenePreset& kept : merged) {
            if (same_preset_name(kept.name, record.name)) {
                kept = std::move(record);
                found = true;
                break;
            }
        }
        if (!found) merged.push_back(std::move(record));
    }
    if (merged.size() > preset_record_limit)
        merged.erase(merged.begin(), merged.end() - std::ptrdiff_t(preset_record_limit));
    return merged;
}

std::string write_records(const std::vector<ScenePreset>& records, size_t value_bound) {
    // The records to write, under their clean names: a later record of the
    // same name replaces an earlier choice and takes the later place.
    struct Chosen {
        const ScenePreset* record;
        std::u16string name;
    };
    // Chosen from the last record back: a record is written when no later
    // one has its name, and once the limit is reached the earlier records
    // are not looked at (a list of hundreds compares only the last few).
    std::vector<Chosen> chosen;
    for (size_t i = records.size(); i-- > 0 && chosen.size() < preset_record_limit;) {
        std::u16string name = clean_preset_name(records[i].name);
        if (name.empty()) continue;
        const bool later = std::any_of(chosen.begin(), chosen.end(),
                                       [&](const Chosen& c) { return same_preset_name(c.name, name); });
        if (!later) chosen.push_back({&records[i], std::move(name)});
    }
    std::reverse(chosen.begin(), chosen.end());

    size_t estimate = 64;
    for (const Chosen& c : chosen) {
        estimate += 16 + c.name.size() * 3;
        for (const SceneLine& pair : c.record->values) estimate += pair.key.size() + pair.value.size() + 8;
    }
    std::string text(preset_text_comment);
    text.reserve(text.size() + estimate);
    text += "\nversion = 1\n";
    for (const Chosen& c : chosen) {
        text += "\nname = ";
        escape_record_text(utf16_to_utf8(c.name), text);
        text.push_back('\n');
        size_t written = 0;
        for (const SceneLine& pair : c.record->values) {
            if (written >= value_bound) break;
            if (pair.key.empty()) continue;
            text += "f.";
            escape_record_text(pair.key, text);
            text += " = ";
            escape_record_text(pair.value, text);
            text.push_back('\n');
            ++written;
        }
    }
    return text;
}

}  // namespace

bool split_record_line(std::string_view line, std::string_view& key, std::string_view& value) {
    line = trim_line(line);
    if (line.empty() || line[0] == '#' || line[0] == ';') return false;
    // The first "=" after an even run of backslashes (each backslash hides
    // the byte after it, so a run hides the "=" after it when it is odd).
    size_t at = line.find('=');
    while (at != std::string_view::npos) {
        size_t slashes = 0;
        while (slashes < at && line[at - 1 - slashes] == '\\') ++slashes;
        if (slashes % 2 == 0) break;
        at = line.find('=', at + 1);
    }
    if (at == std::string_view::npos) return false;
    key = trim_line(line.substr(0, at));
    value = trim_line(line.substr(at + 1));
    return !key.empty();
}

namespace {

// Bytes that stand for themselves anywhere but at the ends (a space there
// is escaped), as a table: keys and values are scanned a byte at a time.
constexpr std::array<bool, 256> plain_record_bytes = [] {
    std::array<bool, 256> plain{};
    for (int c = 0; c < 256; ++c) plain[size_t(c)] = c >= 32 && c != 127 && c != '=' && c != '\\';
    return plain;
}();

}  // namespace

void escape_record_text(std::string_view text, std::string& out) {
    static constexpr char digits[] = "0123456789abcdef";
    // A space is plain but as the first or the last byte.
    const size_t plain_end = !text.empty() && text.back() == ' ' ? text.size() - 1 : text.size();
    size_t i = 0;
    while (i < text.size()) {
        // The plain bytes up to the next one that needs an escape go in at
        // once: keys and values are mostly plain.
        size_t run = i;
        if (run > 0 || text[0] != ' ')
            while (run < plain_end && plain_record_bytes[static_cast<unsigned char>(text[run])]) ++run;
        out.append(text.data() + i, run - i);
        i = run;
        if (i == text.size()) break;
        const unsigned char c = static_cast<unsigned char>(text[i++]);
        switch (c) {
            case '\t': out += "\\t"; continue;
            case '\n': out += "\\n"; continue;
            case '\r': out += "\\r"; continue;
            case '=': out += "\\="; continue;
            case '\\': out += "\\\\"; continue;
            default: break;
        }
        // Below 32, 127, or a space at either end (the reader trims blanks
        // around keys and values, so it must not stand as itself).
        out += "\\x";
        out.push_back(digits[c >> 4]);
        out.push_back(digits[c & 15]);
    }
}

void unescape_record_text(std::string_view text, std::string& out) {
    size_t i = 0;
    while (i < text.size()) {
        const size_t slash = text.find('\\', i);
        if (slash == std::string_view::npos) {
            out.append(text.data() + i, text.size() - i);
            return;
        }
        out.append(text.data() + i, slash - i);
        i = slash + 1;
        if (i == text.size()) break;  // a backslash at the end gives nothing
        const char c = text[i];
        if (c == 'n') out.push_back('\n');
        else if (c == 'r') out.push_back('\r');
        else if (c == 't') out.push_back('\t');
        else if (c == 'x' && i + 2 < text.size() && hex_value(text[i + 1]) >= 0 && hex_value(text[i + 2]) >= 0) {
            out.push_back(char(hex_value(text[i + 1]) << 4 | hex_value(text[i + 2])));
            i += 2;
        } else {
            out.push_back(c);
        }
        ++i;
    }
}

std::string escape_record_value(std::string_view text) {
    std::string out;
    out.reserve(text.size());
    escape_record_text(text, out);
    return out;
}

std::string unescape_record_value(std::string_view text) {
    std::string out;
    out.reserve(text.size());
    unescape_record_text(text, out);
    return out;
}

std::vector<ScenePreset> read_preset_records(std::string_view text, size_t value_bound) {
    try {
        return read_records(text, value_bound);
    } catch (const std::exception&) {
        return {};
    }
}

std::string write_preset_records(const std::vector<ScenePreset>& records, size_t value_bound) {
    try {
        return write_records(records, value_bound);
    } catch (const std::exception&) {
        return {};
    }
}

}  // namespace tarnwick::dopus
