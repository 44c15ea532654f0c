#include "tarnwick/panels/display/light_rows.h"

#include <string_view>

#include "tarnwick/base/utf16.h"

namespace tarnwick::dopus {

namespace {

constexpr int32_t kRigKeyBase = 65539;
constexpr int32_t kOtherKeyBase = 65542;
constexpr int32_t kRowIdBase = 0x10000;  // rig rows 0x10003.., the others 0x10006 + k

const char* const kRigNames[3] = {"Key", "Fill", "Rim"};

int32_t rig_slot(const LightRef& l) {
    if (light_group(l.kind) != 0) return -1;
    for (int32_t i = 0; i < 3; ++i)
        if (l.name == kRigNames[i]) return i;
    return -1;
}

std::u16string decimal(uint64_t n) {
    const std::string s = std::to_string(n);
    return std::u16string(s.begin(), s.end());
}

bool is_control(char32_t c) { return c < 0x20 || (c >= 0x7F && c < 0xA0); }

// UTF-8 to UTF-16 as everywhere, with control characters from a file shown
// as U+FFFD too.
std::u16string from_utf8(std::string_view s) {
    std::u16string out = utf8_to_utf16(s);
    for (char16_t& c : out)
        if (is_control(c)) c = u'\uFFFD';
    return out;
}

}  // namespace

int32_t light_group(uint32_t kind) { return kind == 0 ? 0 : (kind == 2 ? 2 : 1); }

std::u16string light_display_name(int32_t group, const LightRef& light) {
    if (group == 0 && rig_slot(light) >= 0) return from_utf8(light.name);
    const uint64_t number = uint64_t(int64_t(light.index) + 1);
    if (light.name.empty()) return (group == 2 ? u"Part " : u"Light ") + decimal(number);
    return from_utf8(light.name);
}

std::u16string lights_summary(uint64_t on, uint64_t shadowed) {
    if (on == 0) return u"No lights on";
    std::u16string s = on == 1 ? u"1 light" : decimal(on) + u" lights";
    return s + u", " + (shadowed == 0 ? u"none shadowed" : decimal(shadowed) + u" shadowed");
}

std::u16string lights_over_limit_text(uint64_t lights_over, uint64_t glowing_over) {
    std::u16string a, b;
    if (lights_over) a = (lights_over == 1 ? u"1 light" : decimal(lights_over) + u" lights") + u" over the limit of 4096";
    if (glowing_over)
        b = (glowing_over == 1 ? u"1 glowing part" : decimal(glowing_over) + u" glowing parts") +
            u" over the limit of 64";
    if (!a.empty() && !b.empty()) return a + u" " + b;
    return a.empty() ? b : a;
}

int32_t LightKeys::key_of(const LightRef& light, int32_t repeat) {
    if (repeat == 0)
        if (const int32_t slot = rig_slot(light); slot >= 0) return kRigKeyBase + slot;
    for (size_t i = 0; i < known_.size(); ++i)
        if (known_[i].light == light && known_[i].repeat == repeat) return kOtherKeyBase + int32_t(i);
    known_.push_back({light, repeat});
    return kOtherKeyBase + int32_t(known_.size() - 1);
}

int32_t LightKeys::key(const LightRef& light) { return key_of(light, 0); }

std::optional<LightRef> LightKeys::light_for_key(int32_t key) const {
    if (key >= kRigKeyBase && key < kOtherKeyBase) {
        LightRef rig;
        rig.kind = 0;
        rig.name = kRigNames[key - kRigKeyBase];
        rig.index = 0;
        return rig;
    }
    const int64_t n = int64_t(key) - kOtherKeyBase;
    if (n < 0 || uint64_t(n) >= known_.size()) return std::nullopt;
    return known_[size_t(n)].light;
}

std::vector<int32_t> LightKeys::row_ids(const std::vector<LightRef>& lights) {
    std::vector<int32_t> ids;
    ids.reserve(lights.size());
    for (size_t i = 0; i < lights.size(); ++i) {
        int32_t repeat = 0;
        for (size_t j = 0; j < i; ++j) repeat += lights[j] == lights[i];
        // The row ids are the key ids moved into the scene list's family.
        ids.push_back(kRowIdBase + (key_of(lights[i], repeat) - kRigKeyBase) + 3);
    }
    return ids;
}

LightRow make_light_row(const LightRowInputs& in, int32_t key) {
    LightRow row;
    row.name = light_display_name(in.group, in.light);
    row.key = key;
    row.kind_index = in.type == 1 ? 0 : (in.type == 3 ? 2 : 1);
    row.kind_name = row.kind_index == 0 ? u"Sun" : (row.kind_index == 2 ? u"Spot" : u"Point");
    row.switched_off = in.override_on.has_value() && !*in.override_on;
    row.shadow_offered = in.group != 0 || in.light.name == "Key";
    row.casts_shadow = in.casts_shadow;
    row.shadow_shown = in.override_shadow.value_or(in.casts_shadow);
    row.shadow_active = row.shadow_shown && in.shadow_count > 0;
    row.shadow_tooltip = !row.shadow_active ? u"Casts a shadow"
                         : in.main_caster   ? u"Casts the main shadow"
                                            : u"Casting a shadow now";
    return row;
}

std::u16string short_display_name(const std::u16string& name) {
    // Code points first, each kept whole (a lone surrogate is one point).
    std::vector<std::u16string> points;
    for (size_t i = 0; i < name.size();) {
        const char16_t c = name[i];
        const bool pair = c >= 0xD800 && c < 0xDC00 && i + 1 < name.size() && name[i + 1] >= 0xDC00 &&
                          name[i + 1] < 0xE000;
        if (pair) {
            points.push_back(name.substr(i, 2));
            i += 2;
        } else {
            const bool lone = c >= 0xD800 && c < 0xE000;
            points.push_back(std::u16string(1, lone || is_control(c) ? u'\uFFFD' : c));
            ++i;
        }
    }
    std::u16string out;
    if (points.size() <= 18) {
        for (const auto& p : points) out += p;
        return out;
    }
    for (size_t i = 0; i < 9; ++i) out += points[i];
    out += u"\u2026";
    for (size_t i = points.size() - 8; i < points.size(); ++i) out += points[i];
    return out;
}

std::u16string gobo_note_text(const std::u16string& viewer_note, const std::vector<GoboPicture>& pictures,
                              uint32_t picture) {
    if (!viewer_note.empty()) return viewer_note;
    if (picture >= 1 && picture <= pictures.size()) {
        const GoboPicture& p = pictures[picture - 1];
        if (!p.description.empty()) {
            std::u16string d = p.description;
            for (char16_t& c : d)
                if (is_control(c)) c = u'\uFFFD';
            return d;
        }
        return short_display_name(p.name) + u" - white passes light, colour is luminance";
    }
    if (!pictures.empty()) return u"White passes light. Colour is read as luminance.";
    return {};
}

}  // namespace tarnwick::dopus
