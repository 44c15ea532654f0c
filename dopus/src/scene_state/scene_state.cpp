#include "tarnwick/scene_state/scene_state.h"

#include <string_view>
#include <unordered_map>

#include "tarnwick/look/look_fields.h"

namespace tarnwick::dopus {
namespace {

// The value forms of the scalar keys. CountInt is a count kept in a signed
// member (the look's choices and bit sets): written as the member's bits read
// as unsigned, so every value reads back as it was.
enum class Form { Flag, Int, Count, CountInt, Big, Real, Colour, Text, Switch };

struct Key {
    std::string name;
    Form form;
    void* (*at)(SceneState&, size_t light);
    size_t light;                     // the rig light a light.<n>. key names
    const LookField* look = nullptr;  // a look key: its field of the look block
};

// A look block field's form in the scene lines: its whole numbers are
// choices, bit sets and sizes, written as unsigned.
Form form_of(LookForm form) {
    switch (form) {
        case LookForm::Flag: return Form::Flag;
        case LookForm::Real: return Form::Real;
        case LookForm::Colour: return Form::Colour;
        case LookForm::Whole: return Form::CountInt;
    }
    return Form::Real;
}

#define TW_AT(member) [](SceneState& s, size_t) -> void* { return &s.member; }
#define TW_LIGHT(member) [](SceneState& s, size_t index) -> void* { return &s.rig.lights[index].member; }

std::vector<Key> make_keys() {
    std::vector<Key> k;
    k.reserve(scene_scalar_key_count);
    const auto add = [&](const char* name, Form form, void* (*at)(SceneState&, size_t)) {
        k.push_back({name, form, at, 0});
    };
    // The look block's fields, in the table's order.
    const auto add_look = [&](bool floor) {
        for (const LookField& f : look_fields())
            if (f.scene_with_floor == floor) k.push_back({std::string(f.name), form_of(f.form), nullptr, 0, &f});
    };
    add("light.master", Form::Flag, TW_AT(rig.master));
    add("light.falloff", Form::Count, TW_AT(rig.falloff));
    add("light.preset", Form::Int, TW_AT(rig_preset));
    for (size_t n = 0; n < rig_light_count; ++n) {
        const auto light = [&](const char* field, Form form, void* (*at)(SceneState&, size_t)) {
            k.push_back({"light." + std::to_string(n) + "." + field, form, at, n});
        };
        light("on", Form::Flag, TW_LIGHT(on));
        light("azimuth", Form::Real, TW_LIGHT(azimuth));
        light("elevation", Form::Real, TW_LIGHT(elevation));
        light("distance", Form::Real, TW_LIGHT(distance));
        light("intensity", Form::Real, TW_LIGHT(intensity));
        light("size", Form::Real, TW_LIGHT(size));
        light("color", Form::Colour, TW_LIGHT(color));
    }
    add("light.key_color", Form::Colour, TW_AT(rig.key_color));
    add("light.shadow_samples", Form::Count, TW_AT(rig.shadow_samples));
    add("light.shadow_softness", Form::Real, TW_AT(rig.shadow_softness));
    add("light.emissive_gain", Form::Real, TW_AT(rig.emissive_gain));
    add("gobo.kind", Form::Count, TW_AT(rig.gobo_kind));
    add("gobo.image", Form::Count, TW_AT(rig.gobo_picture));
    add("gobo.scale", Form::Real, TW_AT(rig.gobo_scale));
    add("gobo.offset_u", Form::Real, TW_AT(rig.gobo_offset_u));
    add("gobo.offset_v", Form::Real, TW_AT(rig.gobo_offset_v));
    add("gobo.rotation", Form::Real, TW_AT(rig.gobo_rotation));
    add("gobo.softness", Form::Real, TW_AT(rig.gobo_softness));
    add("gobo.intensity", Form::Real, TW_AT(rig.gobo_intensity));
    add("gobo.phase", Form::Real, TW_AT(rig.gobo_phase));
    add("gobo.repeat", Form::Real, TW_AT(rig.gobo_repeat));
    add("gobo.border", Form::Real, TW_AT(rig.gobo_border));
    add("lights.rig", Form::Switch, TW_AT(rig_lights));
    add("lights.file", Form::Switch, TW_AT(file_lights));
    add("lights.glowing", Form::Switch, TW_AT(glowing_lights));
    add("lights.shadowed", Form::Count, TW_AT(shadowed_lights));
    add("lights.contact", Form::Flag, TW_AT(contact_shadows));
    add("lights.soft_moving", Form::Count, TW_AT(soft_moving));
    // The look keys; the floor's two come with the floor keys below.
    add_look(false);
    // Tone, environment and floor.
    add("tone.exposure_ev", Form::Real, TW_AT(exposure_ev));
    add("tone.gamma", Form::Real, TW_AT(gamma));
    add("tone.operator", Form::Int, TW_AT(tone_operator));
    add("tone.channel", Form::Int, TW_AT(tone_channel));
    add("env.id", Form::Int, TW_AT(env_id));
    add("env.yaw", Form::Real, TW_AT(env_yaw));
    add("floor.on", Form::Flag, TW_AT(floor_on));
    add_look(true);
    add("floor.material", Form::Count, TW_AT(floor_material));
    add("floor.user_hash", Form::Big, TW_AT(floor_user_hash));
    add("floor.scale", Form::Real, TW_AT(floor_scale));
    add("floor.offset_u", Form::Real, TW_AT(floor_offset_u));
    add("floor.offset_v", Form::Real, TW_AT(floor_offset_v));
    add("floor.rotation", Form::Real, TW_AT(floor_rotation));
    add("floor.height", Form::Real, TW_AT(floor_height));
    add("mannequin.body", Form::Colour, TW_AT(mannequin_body));
    add("mannequin.joints", Form::Colour, TW_AT(mannequin_joints));
    // Model, animation and the placement edit.
    add("scene.model", Form::Text, TW_AT(model));
    add("anim.clip", Form::Int, TW_AT(anim_clip));
    add("anim.frame", Form::Int, TW_AT(anim_frame));
    add("anim.playing", Form::Flag, TW_AT(anim_playing));
    add("anim.loop", Form::Flag, TW_AT(anim_loop));
    add("anim.in_place", Form::Flag, TW_AT(anim_in_place));
    add("anim.skeleton", Form::Flag, TW_AT(anim_skeleton));
    add("scene.variant", Form::Int, TW_AT(variant));
    add("pane.mode", Form::Count, TW_AT(pane_mode));
    add("edit.translation_x", Form::Real, TW_AT(edit_translation[0]));
    add("edit.translation_y", Form::Real, TW_AT(edit_translation[1]));
    add("edit.translation_z", Form::Real, TW_AT(edit_translation[2]));
    add("edit.rotation_x", Form::Real, TW_AT(edit_rotation[0]));
    add("edit.rotation_y", Form::Real, TW_AT(edit_rotation[1]));
    add("edit.rotation_z", Form::Real, TW_AT(edit_rotation[2]));
    add("edit.rotation_w", Form::Real, TW_AT(edit_rotation[3]));
    add("edit.scale_x", Form::Real, TW_AT(edit_scale[0]));
    add("edit.scale_y", Form::Real, TW_AT(edit_scale[1]));
    add("edit.scale_z", Form::Real, TW_AT(edit_scale[2]));
    // Camera.
    add("scene.display_mode", Form::Count, TW_AT(display_mode));
    add("cam.free", Form::Flag, TW_AT(cam_free));
    add("cam.azimuth", Form::Real, TW_AT(cam_azimuth));
    add("cam.elevation", Form::Real, TW_AT(cam_elevation));
    add("cam.zoom", Form::Real, TW_AT(cam_zoom));
    add("cam.pivot_x", Form::Real, TW_AT(cam_pivot[0]));
    add("cam.pivot_y", Form::Real, TW_AT(cam_pivot[1]));
    add("cam.pivot_z", Form::Real, TW_AT(cam_pivot[2]));
    add("cam.eye_x", Form::Real, TW_AT(cam_eye[0]));
    add("cam.eye_y", Form::Real, TW_AT(cam_eye[1]));
    add("cam.eye_z", Form::Real, TW_AT(cam_eye[2]));
    add("cam.yaw", Form::Real, TW_AT(cam_yaw));
    add("cam.pitch", Form::Real, TW_AT(cam_pitch));
    add("cam.fov", Form::Real, TW_AT(cam_fov));
    add("cam.parallel", Form::Count, TW_AT(cam_parallel));
    add("cam.near_auto", Form::Count, TW_AT(cam_near_auto));
    add("cam.near_scale", Form::Real, TW_AT(cam_near_scale));
    // Turntable, recording, capture and sprite sheets.
    add("spin.rate", Form::Real, TW_AT(spin_rate));
    add("spin.elevation", Form::Real, TW_AT(spin_elevation));
    add("spin.reverse", Form::Flag, TW_AT(spin_reverse));
    add("spin.lighting", Form::Count, TW_AT(spin_lighting));
    add("spin.frames", Form::Count, TW_AT(spin_frames));
    add("record.fps", Form::Count, TW_AT(record_fps));
    add("record.format", Form::Count, TW_AT(record_format));
    add("record.size", Form::Count, TW_AT(record_size));
    add("record.samples", Form::Count, TW_AT(record_samples));
    add("capture.scale", Form::Count, TW_AT(capture_scale));
    add("capture.transparent", Form::Flag, TW_AT(capture_transparent));
    add("capture.shadow", Form::Flag, TW_AT(capture_shadow));
    add("capture.large", Form::Flag, TW_AT(capture_large));
    add("sprite.directions", Form::Count, TW_AT(sprite_directions));
    add("sprite.frames", Form::Count, TW_AT(sprite_frames));
    add("sprite.cell", Form::Count, TW_AT(sprite_cell));
    add("sprite.poles", Form::Flag, TW_AT(sprite_poles));
    add("sprite.parallel", Form::Flag, TW_AT(sprite_parallel));
    add("sprite.transparent", Form::Flag, TW_AT(sprite_transparent));
    add("sprite.snap", Form::Flag, TW_AT(sprite_snap));
    add("sprite.maps", Form::Count, TW_AT(sprite_maps));
    add("sprite.engines", Form::Count, TW_AT(sprite_engines));
    add("sprite.lock", Form::Flag, TW_AT(sprite_lock));
    add("sprite.scene_light", Form::Flag, TW_AT(sprite_scene_light));
    add("sprite.pitch", Form::Real, TW_AT(sprite_pitch));
    add("sprite.padding", Form::Count, TW_AT(sprite_padding));
    return k;
}

#undef TW_AT
#undef TW_LIGHT

const std::vector<Key>& keys() {
    static const std::vector<Key> table = make_keys();
    return table;
}

// Key text to its place in the table.
const std::unordered_map<std::string_view, size_t>& key_index() {
    static const std::unordered_map<std::string_view, size_t> index = [] {
        std::unordered_map<std::string_view, size_t> map;
        const std::vector<Key>& table = keys();
        for (size_t i = 0; i < table.size(); ++i) map.emplace(table[i].name, i);
        return map;
    }();
    return index;
}

void* member_of(const Key& key, SceneState& state) {
    return key.look ? key.look->at(state.look) : key.at(state, key.light);
}

void read_value(const Key& key, std::string_view value, SceneState& state) {
    void* member = member_of(key, state);
    switch (key.form) {
        case Form::Flag: {
            int32_t v = 0;
            if (read_int_value(value, v)) *static_cast<bool*>(member) = v != 0;
            return;
        }
        case Form::Int: read_int_value(value, *static_cast<int32_t*>(member)); return;
        case Form::Count: read_count_value(value, *static_cast<uint32_t*>(member)); return;
        case Form::CountInt: {
            uint32_t v = 0;
            if (read_count_value(value, v)) *static_cast<int32_t*>(member) = int32_t(v);
            return;
        }
        case Form::Big: read_big_value(value, *static_cast<uint64_t*>(member)); return;
        case Form::Real: read_real_value(value, *static_cast<float*>(member)); return;
        case Form::Colour: read_colour_value(value, *static_cast<float(*)[3]>(member)); return;
        case Form::Text: static_cast<std::string*>(member)->assign(value); return;
        case Form::Switch: {
            int32_t v = 0;
            if (!read_int_value(value, v) || v < -1 || v > 1) return;
            auto& target = *static_cast<std::optional<bool>*>(member);
            if (v == -1) target.reset();
            else target = v == 1;
            return;
        }
    }
}

std::string write_value(const Key& key, const SceneState& state) {
    // The accessors take a mutable record; nothing is written through them.
    const void* member = member_of(key, const_cast<SceneState&>(state));
    switch (key.form) {
        case Form::Flag: return *static_cast<const bool*>(member) ? "1" : "0";
        case Form::Int: return std::to_string(*static_cast<const int32_t*>(member));
        case Form::Count: return std::to_string(*static_cast<const uint32_t*>(member));
        case Form::CountInt: return std::to_string(uint32_t(*static_cast<const int32_t*>(member)));
        case Form::Big: return std::to_string(*static_cast<const uint64_t*>(member));
        case Form::Real: return format_real(*static_cast<const float*>(member));
        case Form::Colour: return format_colour(*static_cast<const float(*)[3]>(member));
        case Form::Text: return *static_cast<const std::string*>(member);
        case Form::Switch: {
            const auto& v = *static_cast<const std::optional<bool>*>(member);
            return v ? (*v ? "1" : "0") : "-1";
        }
    }
    return {};
}

}  // namespace

void read_scene_keys(const SceneLines& lines, SceneState& state) {
    const std::vector<Key>& table = keys();
    const auto& index = key_index();
    // The first line of each key, found in one pass over the lines.
    std::vector<const std::string*> first(table.size(), nullptr);
    for (const SceneLine& line : lines) {
        const auto it = index.find(line.key);
        if (it != index.end() && !first[it->second]) first[it->second] = &line.value;
    }
    for (size_t i = 0; i < table.size(); ++i)
        if (first[i]) read_value(table[i], *first[i], state);
    read_shadow_cast(lines, state);
}

void read_shadow_cast(const SceneLines& lines, SceneState& state) {
    const std::string* last = nullptr;
    for (const SceneLine& line : lines) {
        if (line.key == "light.shadow_samples") return;
        if (line.key == "light.shadow_cast") last = &line.value;
    }
    int32_t v = 0;
    if (last && read_int_value(*last, v)) state.rig.shadow_samples = v != 0 ? 8 : 0;
}

void write_scene_keys(const SceneState& state, SceneLines& lines) {
    const std::vector<Key>& table = keys();
    lines.reserve(lines.size() + table.size());
    for (const Key& key : table) lines.push_back({key.name, write_value(key, state)});
}

const std::vector<std::string>& scene_scalar_keys() {
    static const std::vector<std::string> names = [] {
        std::vector<std::string> out;
        for (const Key& key : keys()) out.push_back(key.name);
        return out;
    }();
    return names;
}

}  // namespace tarnwick::dopus
