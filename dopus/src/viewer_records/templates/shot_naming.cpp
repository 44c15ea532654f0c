/*
 * Builds the file names, run plan and caption text for a template's shots. Plans number the shots
 * that are switched on and give each a stem made from its number, role and size, trimmed by UTF-8
 * bytes. Captions go through a table of placeholders, where an empty value means the fact is
 * unknown and drops the line that asks for it. The functions work on their arguments alone, so the
 * same template and facts give the same text.
 */
#include "tarnwick/viewer_records/templates/shot_naming.h"

#include <algorithm>
#include <cstdio>
#include <numeric>

#include "tarnwick/base/utf16.h"

namespace tarnwick::dopus {
namespace {

constexpr size_t kFrameNameLimit = 159;

// The size test makes both surrogate checks false where wchar_t is wider than 16 bits, because
// there one unit already holds a full code point.
bool is_high_surrogate(wchar_t c) { return sizeof(wchar_t) == 2 && c >= 0xD800 && c <= 0xDBFF; }
bool is_low_surrogate(wchar_t c) { return sizeof(wchar_t) == 2 && c >= 0xDC00 && c <= 0xDFFF; }

size_t utf8_length_of(uint32_t code_point) {
    if (code_point < 0x80) return 1;
    if (code_point < 0x800) return 2;
    if (code_point < 0x10000) return 3;
    return 4;
}

std::wstring role_or_shot(const TemplateShot& shot) { return shot.role.empty() ? std::wstring(L"shot") : shot.role; }

std::wstring two_digits_at_least(uint64_t n) {
    std::wstring s = std::to_wstring(n);
    if (s.size() < 2) s.insert(0, 2 - s.size(), L'0');
    return s;
}

std::string grouped_thousands(uint64_t n) {
    std::string digits = std::to_string(n);
    std::string out;
    for (size_t i = 0; i < digits.size(); ++i) {
        // A comma goes in wherever the digits still to come are a multiple of three: 1234567
        // becomes 1,234,567.
        if (i != 0 && (digits.size() - i) % 3 == 0) out += ',';
        out += digits[i];
    }
    return out;
}

std::string joined(const std::vector<std::string>& parts) {
    std::string out;
    for (size_t i = 0; i < parts.size(); ++i) {
        if (i) out += ", ";
        out += parts[i];
    }
    return out;
}

// One code point read as the caption count reads it: a lead byte without
// enough bytes after it stands for itself.
uint32_t next_code_point(std::string_view text, size_t& at) {
    const uint8_t lead = uint8_t(text[at]);
    const size_t more = lead >= 240 ? 3 : lead >= 224 ? 2 : lead >= 192 ? 1 : 0;
    if (at + 1 + more > text.size()) {
        ++at;
        return lead;
    }
    // Strips the length bits from the lead byte. For E2 82 AC, more is 2, the mask is 15 and the
    // lead leaves 2; the two following bytes then build 0x20AC.
    uint32_t value = lead & (127u >> (more + 1));
    if (more == 0) value = lead;
    for (size_t k = 1; k <= more; ++k) value = (value << 6) | (uint8_t(text[at + k]) & 0x3F);
    at += 1 + more;
    return value;
}

bool is_combining(uint32_t c) {
    // Marks, variation selectors and skin tones that change the character before them and so add
    // nothing to a cluster count.
    return (c >= 0x0300 && c <= 0x036F) || (c >= 0x1AB0 && c <= 0x1AFF) || (c >= 0x1DC0 && c <= 0x1DFF) ||
           (c >= 0x20D0 && c <= 0x20F0) || (c >= 0xFE00 && c <= 0xFE0F) || (c >= 0x1F3FB && c <= 0x1F3FF);
}

bool is_regional_indicator(uint32_t c) { return c >= 0x1F1E6 && c <= 0x1F1FF; }

}  // namespace

// Cuts at the first character that would pass the limit and never splits a surrogate pair. An "a"
// followed by "é" needs 1 + 2 bytes, so a limit of 2 keeps just the "a".
std::wstring fit_utf8_bytes(std::wstring_view text, size_t bytes) {
    size_t used = 0, i = 0;
    while (i < text.size()) {
        size_t units = 1;
        uint32_t code_point = uint32_t(text[i]);
        if (is_high_surrogate(text[i]) && i + 1 < text.size() && is_low_surrogate(text[i + 1])) {
            units = 2;
            // Any value from 0x10000 up will do, as the code point is used only to look up its
            // length of 4 bytes.
            code_point = 0x10000;
        }
        const size_t length = utf8_length_of(code_point);
        if (used + length > bytes) break;
        used += length;
        i += units;
    }
    return std::wstring(text.substr(0, i));
}

std::wstring shot_file_stem(uint64_t ordinal, const TemplateShot& shot) {
    return shot_file_stem(ordinal, shot, shot.width, shot.height);
}

// The ordinal counts from 0 but the name from 1: ordinal 0, role "hero" and 1920 by 1080 give
// 01_hero_1920x1080. Width and height are passed in so that a caller can name a size other than
// the shot's own.
std::wstring shot_file_stem(uint64_t ordinal, const TemplateShot& shot, uint32_t width, uint32_t height) {
    const std::wstring stem = two_digits_at_least(ordinal + 1) + L"_" + role_or_shot(shot) + L"_" +
                              std::to_wstring(width) + L"x" + std::to_wstring(height);
    return fit_utf8_bytes(stem, kRunNameBytes);
}

std::wstring shot_file_name(uint64_t ordinal, const TemplateShot& shot) {
    return shot_file_name(ordinal, shot, shot.width, shot.height);
}

std::wstring shot_file_name(uint64_t ordinal, const TemplateShot& shot, uint32_t width, uint32_t height) {
    // The extension is added after trimming, so a long role cannot push it off. A PNG sequence
    // gets none.
    return shot_file_stem(ordinal, shot, width, height) + widen(format_extension(shot.encoding));
}

std::wstring default_frame_file_name(uint32_t index) {
    wchar_t name[32];
    std::swprintf(name, 32, L"frame_%04u.png", index);
    return name;
}

std::wstring shot_frame_file_name(const TemplateShot& shot, uint32_t i) {
    if (shot.naming == 1) {
        // Pads to the width of the frame count so that names sort in frame order. With 120 frames
        // and role "hero", index 4 becomes hero-005.png.
        const size_t width = std::max<size_t>(2, std::to_wstring(shot_frame_count(shot)).size());
        std::wstring number = std::to_wstring(uint64_t(i) + 1);
        if (number.size() < width) number.insert(0, width - number.size(), L'0');
        std::wstring name = role_or_shot(shot) + L"-" + number + L".png";
        if (name.size() <= kFrameNameLimit) return name;
    }
    // Other naming modes and names over the limit end up here, where numbering starts at 0 rather
    // than 1.
    return default_frame_file_name(i);
}

std::wstring run_bundle_name(std::wstring_view model, std::wstring_view template_name, int32_t year,
                             int32_t month, int32_t day, std::wstring_view role) {
    std::wstring suffix;
    if (!template_name.empty()) suffix += L"_" + std::wstring(template_name);
    wchar_t date[48];
    std::swprintf(date, 48, L"_%04d%02d%02d", int(year), int(month), int(day));
    suffix += date;
    if (!role.empty()) suffix += L"_" + std::wstring(role);
    // The suffix is measured first and the model name gets the bytes that remain, so a long model
    // name is shortened before the template name, date or role. The last trim matters when the
    // suffix alone is over the limit.
    const size_t suffix_bytes = narrow(suffix).size();
    const std::wstring head = suffix_bytes >= kRunNameBytes ? std::wstring()
                                                            : fit_utf8_bytes(model, kRunNameBytes - suffix_bytes);
    return fit_utf8_bytes(head + suffix, kRunNameBytes);
}

std::vector<ShotPlanEntry> plan_template_shots(const ShotTemplate& t) {
    std::vector<ShotPlanEntry> plan;
    for (size_t i = 0; i < t.shots.size(); ++i) {
        const TemplateShot& shot = t.shots[i];
        if (!shot.on) continue;
        ShotPlanEntry e;
        e.shot = i;
        // Shots that are off take no number. With on, off, on the entries have ordinals 0 and 1
        // but shot indices 0 and 2.
        e.ordinal = plan.size();
        e.file_stem = shot_file_stem(e.ordinal, shot);
        e.file_name = shot_file_name(e.ordinal, shot);
        e.frames = shot_frame_count(shot);
        plan.push_back(std::move(e));
    }
    return plan;
}

// Switches the shot on in a copy and plans the whole template, so its number matches its place
// among the shots that are on. The caller's template is unchanged.
std::vector<ShotPlanEntry> plan_single_shot(const ShotTemplate& t, size_t i) {
    if (i >= t.shots.size()) return {};
    ShotTemplate copy = t;
    copy.shots[i].on = true;
    for (ShotPlanEntry& e : plan_template_shots(copy))
        if (e.shot == i) return {std::move(e)};
    return {};
}

std::vector<size_t> order_plan_by_frames(const std::vector<ShotPlanEntry>& plan) {
    std::vector<size_t> order(plan.size());
    std::iota(order.begin(), order.end(), size_t(0));
    // Shortest shots come first, and the stable sort keeps plan order among equals: frame counts
    // 60, 1, 1 give the order 1, 2, 0.
    std::stable_sort(order.begin(), order.end(),
                     [&plan](size_t a, size_t b) { return plan[a].frames < plan[b].frames; });
    return order;
}

// Values are empty when the fact is missing, which expand_caption relies on. Zero counts are
// treated as missing rather than printed as 0.
std::vector<std::pair<std::string, std::string>> caption_placeholders(const CaptionFacts& facts, bool credit) {
    std::string textures;
    if (facts.texture_count != 0) {
        if (facts.texture_size != 0) {
            textures = std::to_string(facts.texture_size) + " px";
            if (!facts.texture_kinds.empty()) textures += ", " + joined(facts.texture_kinds);
        } else {
            textures = joined(facts.texture_kinds);
        }
    }
    std::string clips;
    if (!facts.clips.empty())
        clips = std::to_string(facts.clips.size()) + (facts.clips.size() == 1 ? " clip: " : " clips: ") +
                joined(facts.clips);
    std::string date;
    if (facts.year > 0) {
        char buffer[40];
        std::snprintf(buffer, sizeof buffer, "%04d-%02d-%02d", int(facts.year), int(facts.month), int(facts.day));
        date = buffer;
    }
    return {
        {"{model}", facts.model},
        {"{format}", facts.format},
        {"{triangles}", facts.triangles ? grouped_thousands(facts.triangles) : std::string()},
        {"{materials}", facts.materials ? std::to_string(facts.materials) : std::string()},
        {"{textures}", textures},
        {"{clips}", clips},
        {"{date}", date},
        {"{credit}", credit ? std::string("Rendered in Tarnwick.") : std::string()},
    };
}

std::string expand_caption(std::string_view caption, const CaptionFacts& facts, bool credit) {
    const auto table = caption_placeholders(facts, credit);
    std::vector<std::string> lines;
    size_t start = 0;
    while (start < caption.size()) {
        const size_t end = caption.find('\n', start);
        if (end == std::string_view::npos) {
            lines.emplace_back(caption.substr(start));
            break;
        }
        lines.emplace_back(caption.substr(start, end - start));
        start = end + 1;
    }
    std::string out;
    bool blank_pending = false;
    for (std::string& line : lines) {
        bool dropped = false;
        for (const auto& [token, value] : table) {
            size_t at = line.find(token);
            if (at == std::string::npos) continue;
            // One missing fact removes the whole line, even if its other tokens have values.
            if (value.empty()) {
                dropped = true;
                break;
            }
            while (at != std::string::npos) {
                line.replace(at, token.size(), value);
                // Searching on from behind the inserted value keeps a value that contains its own
                // token from being replaced forever.
                at = line.find(token, at + value.size());
            }
        }
        if (dropped) continue;
        if (line.empty()) {
            // Blank lines are held back until more text follows, so leading and trailing ones
            // vanish and runs shrink to one. If {date} is empty, "A", blank, "{date}", blank, "B"
            // comes out as "A", blank, "B".
            if (!out.empty()) blank_pending = true;
            continue;
        }
        if (blank_pending) out += '\n';
        blank_pending = false;
        out += line;
        out += '\n';
    }
    return out;
}

// Unit 0 counts UTF-16 code units, so a code point above 0xFFFF counts as 2. Other values count
// clusters by simple rules rather than full Unicode segmentation.
size_t count_caption_chars(std::string_view text, uint32_t unit) {
    size_t count = 0, at = 0;
    bool joined_next = false, pair_pending = false;
    while (at < text.size()) {
        const uint32_t c = next_code_point(text, at);
        if (unit == 0) {
            count += c > 0xFFFF ? 2 : 1;
            continue;
        }
        // A zero width joiner merges the next base character into the current cluster, so three
        // emoji linked by two joiners count as 1.
        if (c == 0x200D) {
            joined_next = true;
            continue;
        }
        if (is_combining(c)) continue;
        if (joined_next) {
            joined_next = false;
            continue;
        }
        const bool regional = is_regional_indicator(c);
        if (!(regional && pair_pending)) ++count;
        // Two regional indicators form one flag. The flag flips on each one, so three in a row
        // count as 2.
        pair_pending = regional && !pair_pending;
    }
    return count;
}

std::string caption_file_text(const ShotTemplate& t, const CaptionFacts& facts) {
    if (t.caption.empty()) return {};
    const std::string caption = expand_caption(t.caption, facts, t.credit);
    // Expansion can drop every line, and then no file text is produced, not even the header.
    if (caption.empty()) return {};
    std::string out = "Fill the [square brackets] in. Everything else is what the scene held.\n";
    if (t.caption_limit != 0) {
        const bool clusters = t.caption_unit == 1;
        // The count is taken from the expanded caption and does not include these header lines.
        out += "This destination allows " + std::to_string(t.caption_limit) + " characters, counted as " +
               (clusters ? "grapheme clusters" : "UTF-16 code units") + ". This draft is " +
               std::to_string(count_caption_chars(caption, clusters ? 1 : 0)) + ".\n";
    }
    out += '\n';
    out += caption;
    return out;
}

}  // namespace tarnwick::dopus
