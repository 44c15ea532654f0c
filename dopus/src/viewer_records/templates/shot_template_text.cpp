#include "tarnwick/viewer_records/templates/shot_template_text.h"

#include <cstdio>
#include <exception>

#include "tarnwick/base/utf16.h"
#include "tarnwick/composition/presets/preset_records.h"

namespace tarnwick::dopus {
namespace {

// Each field of a shot in the store's order, handed to `f` with its key.
// One list for reading and writing, so the two cannot drift apart.
template <typename Shot, typename F>
void visit_shot_fields(Shot& s, F&& f) {
    f("role", s.role);
    f("on", s.on);
    f("w", s.width);
    f("h", s.height);
    f("enc", s.encoding);
    f("deliver", s.deliver);
    f("ceiling", s.ceiling);
    f("law", s.law);
    f("naming", s.naming);
    f("rule_size", s.rule_size);
    f("rule_square", s.rule_square);
    f("rule_w", s.rule_width);
    f("rule_h", s.rule_height);
    f("rule_alt_w", s.rule_alt_width);
    f("rule_alt_h", s.rule_alt_height);
    f("rule_size_excl", s.rule_size_exclusive);
    f("rule_frames", s.rule_frames);
    f("rule_frames_lo", s.rule_frames_low);
    f("rule_frames_hi", s.rule_frames_high);
    f("rule_bytes", s.rule_bytes);
    f("rule_bytes_limit", s.rule_bytes_limit);
    f("rule_bytes_excl", s.rule_bytes_exclusive);
    f("rule_src", s.rule_source);
    f("aim", s.aim);
    f("az", s.azimuth);
    f("el", s.elevation);
    f("fill", s.fill);
    f("pivot_x", s.pivot[0]);
    f("pivot_y", s.pivot[1]);
    f("pivot_z", s.pivot[2]);
    f("frames", s.frames);
    f("fps", s.frame_rate);
    f("path", s.path);
    f("clock", s.clock);
    f("turns", s.turns);
    f("reverse", s.reverse);
    f("clip", s.clip);
    f("from", s.from);
    f("to", s.to);
    f("spin_rate", s.spin_rate);
    f("spin_elevation", s.spin_elevation);
    f("spin_reverse", s.spin_reverse);
    f("spin_lighting", s.spin_lighting);
    f("spin_frames", s.spin_frames);
    f("record_fps", s.record_fps);
    f("record_format", s.record_format);
    f("record_size", s.record_size);
    f("record_samples", s.record_samples);
    f("capture_scale", s.capture_scale);
    f("capture_transparent", s.capture_transparent);
    f("capture_shadow", s.capture_shadow);
    f("capture_large", s.capture_large);
    f("sprite_directions", s.sprite_directions);
    f("sprite_frames", s.sprite_frames);
    f("sprite_cell", s.sprite_cell);
    f("sprite_poles", s.sprite_poles);
    f("sprite_parallel", s.sprite_parallel);
    f("sprite_transparent", s.sprite_transparent);
    f("sprite_snap", s.sprite_snap);
}

// The template's own fields before its shots, in the store's order.
template <typename Template, typename F>
void visit_template_fields(Template& t, F&& f) {
    f("name", t.name);
    f("from", t.from);
    f("from_rev", t.from_revision);
    f("rev", t.revision);
    f("cite", t.cite);
    f("caption", t.caption);
    f("credit", t.credit);
    f("caption_limit", t.caption_limit);
    f("caption_unit", t.caption_unit);
    f("note", t.note);
}

std::string value_text(const std::wstring& v) { return narrow(v); }
std::string value_text(const std::string& v) { return v; }
std::string value_text(bool v) { return v ? "1" : "0"; }
std::string value_text(uint32_t v) { return std::to_string(v); }
std::string value_text(uint64_t v) { return std::to_string(v); }
std::string value_text(int32_t v) { return std::to_string(v); }
std::string value_text(float v) { return format_real(v); }

void read_value(std::string_view text, std::wstring& out) { out = widen(text); }
void read_value(std::string_view text, std::string& out) { out.assign(text); }
void read_value(std::string_view text, bool& out) { out = !text.empty() && text[0] != '0'; }
void read_value(std::string_view text, uint32_t& out) { read_count_value(text, out); }
void read_value(std::string_view text, uint64_t& out) { read_big_value(text, out); }
void read_value(std::string_view text, int32_t& out) { read_int_value(text, out); }
void read_value(std::string_view text, float& out) { read_real_value(text, out); }

struct Writer {
    SceneLines& lines;
    std::string prefix;
    template <typename T>
    void operator()(const char* key, const T& value) const {
        lines.push_back({prefix + key, value_text(value)});
    }
};

struct Reader {
    const SceneLines& lines;
    std::string prefix;
    template <typename T>
    void operator()(const char* key, T& value) const {
        if (const auto found = find_value(lines, prefix + key)) read_value(*found, value);
    }
};

std::string shot_prefix(size_t index) { return "s" + std::to_string(index) + "."; }

ShotTemplate read_template_fields(const SceneLines& lines) {
    ShotTemplate t;
    visit_template_fields(t, Reader{lines, ""});
    uint64_t count = 0;
    if (const auto found = find_value(lines, "shots")) read_big_value(*found, count);
    if (count > template_shot_limit) count = template_shot_limit;
    t.shots.resize(size_t(count));
    for (size_t i = 0; i < t.shots.size(); ++i) {
        TemplateShot& shot = t.shots[i];
        const std::string prefix = shot_prefix(i);
        visit_shot_fields(shot, Reader{lines, prefix});
        const std::string set_prefix = prefix + "set.";
        for (const SceneLine& line : lines)
            if (line.key.compare(0, set_prefix.size(), set_prefix) == 0)
                shot.settings.emplace_back(line.key.substr(set_prefix.size()), line.value);
    }
    return t;
}

SceneLines write_template_fields(const ShotTemplate& t) {
    SceneLines lines;
    visit_template_fields(t, Writer{lines, ""});
    const size_t count = t.shots.size() < template_shot_limit ? t.shots.size() : template_shot_limit;
    lines.push_back({"shots", std::to_string(count)});
    for (size_t i = 0; i < count; ++i) {
        const TemplateShot& shot = t.shots[i];
        const std::string prefix = shot_prefix(i);
        visit_shot_fields(shot, Writer{lines, prefix});
        for (const auto& [key, value] : shot.settings) lines.push_back({prefix + "set." + key, value});
    }
    return lines;
}

std::u16string to_u16(const std::wstring& text) {
    const std::string utf8 = narrow(text);
    return utf8_to_utf16(utf8);
}

}  // namespace

std::vector<ShotTemplate> parse_shot_templates(std::string_view text) {
    try {
        std::vector<ShotTemplate> templates;
        for (const ScenePreset& record : read_preset_records(text, shot_template_value_bound)) {
            ShotTemplate t = read_template_fields(record.values);
            t.name = widen(utf16_to_utf8(record.name));
            templates.push_back(std::move(t));
        }
        return templates;
    } catch (const std::exception&) {
        return {};
    }
}

std::string format_shot_templates(const std::vector<ShotTemplate>& templates) {
    try {
        std::vector<ScenePreset> records;
        records.reserve(templates.size());
        for (const ShotTemplate& t : templates) records.push_back({to_u16(t.name), write_template_fields(t)});
        return write_preset_records(records, shot_template_value_bound);
    } catch (const std::exception&) {
        return {};
    }
}

}  // namespace tarnwick::dopus
