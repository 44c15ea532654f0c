// "key" and "unkey" lines: the keys read from the line, and written onto or
// taken off their channel in the layer the line names.
#include "viewer_window/verbs/edit_key_verbs.h"

#include <cstdio>

#include "tarnwick/anim/anim_document.h"
#include "tarnwick/anim/timeline_objects.h"
#include "tarnwick/scene/matrix.h"
#include "tarnwick/scene/scene_ops.h"
#include "tarnwick/script/grammar.h"
#include "tarnwick/script/script_text.h"
#include "tarnwick/viewer_records/lists/anim_rules.h"
#include "viewer_window/anim/anim_document.h"
#include "viewer_window/anim/clip_time.h"
#include "viewer_window/anim/edited_clip_bake.h"
#include "viewer_window/state/viewer_state.h"
#include "viewer_window/verbs/control_edit.h"

namespace tarnwick::dopus {
namespace {

template <size_t N>
int32_t word_in(const std::string_view (&table)[N], std::string_view word) {
    for (size_t i = 0; i < N; ++i)
        if (table[i] == word) return int32_t(i);
    return -1;
}

constexpr std::string_view kShapes[] = {"step", "linear", "bezier", "bounce", "elastic"};
constexpr std::string_view kKinds[] = {"key", "breakdown", "hold", "extreme"};
constexpr std::string_view kEases[] = {"in", "out", "inout"};
constexpr std::string_view kTangents[] = {"auto", "plateau", "clamped", "flat", "linear", "free"};

bool number_at(const std::vector<std::string>& w, size_t at, float& out) { return take_numbers(w, at, 1, &out); }

// One piece "<seconds> <value> [options]" into a key; false when a word of
// it does not read.
bool read_piece(const std::vector<std::string>& w, uint8_t shape, CurveKey& k) {
    if (w.size() < 2 || !number_at(w, 0, k.time) || !number_at(w, 1, k.value) || k.time < 0) return false;
    k.interpolation = shape;
    k.tangent_mode = kTangentSmooth;
    k.ease_mode = kEaseOut;
    k.link = 0;
    for (size_t i = 2; i < w.size(); ++i) {
        if (const int32_t s = word_in(kShapes, w[i]); s >= 0) {
            k.interpolation = uint8_t(s);
        } else if (const int32_t kind = word_in(kKinds, w[i]); kind >= 0) {
            k.link = uint8_t(kind);
        } else if (w[i] == "ease" && i + 1 < w.size() && word_in(kEases, w[i + 1]) >= 0) {
            k.ease_mode = uint8_t(word_in(kEases, w[++i]));
        } else if (w[i] == "tangent" && i + 1 < w.size() && word_in(kTangents, w[i + 1]) >= 0) {
            k.tangent_mode = uint8_t(word_in(kTangents, w[++i]));
        } else if ((w[i] == "in" || w[i] == "out") && i + 2 < w.size()) {
            float dt = 0, dv = 0;
            if (!number_at(w, i + 1, dt) || !number_at(w, i + 2, dv)) return false;
            (w[i] == "in" ? k.in_dt : k.out_dt) = dt;
            (w[i] == "in" ? k.in_dv : k.out_dv) = dv;
            i += 2;
        } else {
            return false;
        }
    }
    return true;
}

// The layer named `name` (the last of several), appended when missing and
// `create` is set.
Track* layer_named(::tarnwick::Timeline& timeline, const KeyTarget& t, bool create) {
    for (auto it = timeline.rbegin(); it != timeline.rend(); ++it)
        if (it->name == t.group) return &*it;
    if (!create) return nullptr;
    timeline.push_back(make_track(t.group, t.additive ? kTrackAdditive : kTrackNormal));
    return &timeline.back();
}

// The channel the target names in its layer; null when there is none and
// `create` is not set.
Curve* find_property_curve(::tarnwick::Timeline& layers, const KeyTarget& t, bool create) {
    Track* layer = layer_named(layers, t, create);
    if (!layer) return nullptr;
    if (!create) {
        for (Curve& c : track_curves(*layer))
            if (c.target_kind == t.kind && curve_index(c) == t.target && c.channel == t.property) return &c;
        return nullptr;
    }
    return &track_curve(*layer, t.kind, t.target, t.property);
}

void ensure_keyable_node(Scene& scene) {
    if (scene.nodes.empty() && !scene.positions.empty()) ensure_default_node(scene);
}

// Every node's own transform at `time` as the timeline poses it.
std::vector<Mat4> object_matrices_at(const ViewerState& s, float time) {
    std::vector<SceneNode> nodes = rest_nodes(s);
    pose_objects(s.animation.tracks, nodes, time);
    std::vector<Mat4> out;
    out.reserve(nodes.size());
    for (const SceneNode& n : nodes) out.push_back(n.local_transform);
    return out;
}

// The channels a carried part gives up with an unkeyed transform channel:
// the translation for a translation, translation and rotation for a
// rotation, all nine for a scale.
uint8_t last_channel_carried(uint8_t property) { return property <= kPropTz ? kPropTz : property <= kPropRz ? kPropRz : kPropSz; }

// The parts that move with a keyed object follow its keys: its visibility
// keys as they are; for a transform key, at each key's time, the keyed
// part's change (its new matrix times the inverse of its old one) laid over
// each part's own matrix; an unkey takes their keys at the same times.
// The window's animation is the one record this changes; the parts'
// matrices at a key's time are read from it as it is keyed.
void key_carried_parts(ViewerState& s, const VerbPlan& plan, bool key, const std::vector<std::vector<Mat4>>& before,
                       const std::vector<float>& times) {
    AnimAsset& animation = s.animation;
    const KeyTarget& t = plan.key_target;
    const auto part_curve = [&](int32_t part, uint8_t property, bool create) {
        KeyTarget other = t;
        other.target = part;
        other.property = property;
        other.nodes.clear();
        return find_property_curve(animation.tracks, other, create);
    };
    if (t.property == kPropVis || !key) {
        const uint8_t first = t.property == kPropVis ? kPropVis : kPropTx;
        const uint8_t last = t.property == kPropVis ? uint8_t(kPropVis) : last_channel_carried(t.property);
        for (const int32_t part : t.nodes) {
            for (uint8_t property = first; property <= last; ++property) {
                Curve* c = part_curve(part, property, key);
                if (!c) continue;
                if (key) {
                    for (const CurveKey& k : plan.keys) c->set_key(k);
                } else {
                    for (const float time : times) c->remove_key_at(time);
                }
                update_auto_tangents(*c);
                drop_curve_if_empty(animation, c);
            }
        }
        return;
    }
    const uint32_t parts = t.property <= kPropTz   ? kPartTranslation
                           : t.property <= kPropRz ? kPartTranslation | kPartRotation
                                                   : kPartTranslation | kPartRotation | kPartScale;
    const std::vector<SceneNode> rest = rest_nodes(s);
    for (size_t i = 0; i < plan.keys.size() && i < before.size(); ++i) {
        const std::vector<Mat4>& old = before[i];
        if (t.target < 0 || size_t(t.target) >= old.size()) break;
        const float time = plan.keys[i].time;
        const std::vector<Mat4> now = object_matrices_at(s, time);
        const Mat4 change = mat4_mul(now[size_t(t.target)], mat4_inverse(old[size_t(t.target)]));
        for (const int32_t part : t.nodes) {
            if (part < 0 || size_t(part) >= old.size()) continue;
            const size_t layers = animation.tracks.size();
            key_object(animation.tracks, rest, part, time, mat4_mul(change, old[size_t(part)]), parts);
            // A part keyed for the first time had a layer of its own made:
            // its keys go in the keyed channel's layer instead.
            if (animation.tracks.size() <= layers) continue;
            Track made = std::move(animation.tracks.back());
            animation.tracks.pop_back();
            for (const Curve& c : track_curves(static_cast<const Track&>(made)))
                if (Curve* into = part_curve(part, c.channel, true)) {
                    into->keys = c.keys;
                    drop_curve_if_empty(animation, into);
                }
        }
    }
}

}  // namespace

bool parse_keys(const std::vector<std::string>& words, size_t first, uint8_t default_shape,
                std::vector<CurveKey>& keys, std::string& refusal) {
    std::string joined;
    for (size_t i = first; i < words.size(); ++i) {
        if (!joined.empty()) joined += ' ';
        // A word's own ";" cuts it; any other character stays in the word.
        std::string_view w = words[i];
        while (!w.empty()) {
            const size_t cut = w.find(';');
            joined += script::quote_word(w.substr(0, cut));
            if (cut == std::string_view::npos) break;
            joined += " ; ";
            w.remove_prefix(cut + 1);
        }
    }
    size_t at = 0;
    while (at <= joined.size()) {
        size_t end = joined.find(" ; ", at);
        if (end == std::string::npos) end = joined.size();
        std::vector<std::string> piece;
        std::string error;
        if (!script::split_words(std::string_view(joined).substr(at, end - at), piece, error)) {
            refusal = std::string(kKeyForm);
            return false;
        }
        // A word quoted empty stands for a ";" cut off nothing.
        std::erase_if(piece, [](const std::string& p) { return p.empty() || p == ";"; });
        if (!piece.empty()) {
            CurveKey k;
            if (!read_piece(piece, default_shape, k)) {
                refusal = std::string(kKeyForm);
                return false;
            }
            keys.push_back(k);
        }
        at = end + 3;
    }
    if (keys.empty()) {
        refusal = "key names at least one <seconds> <value>";
        return false;
    }
    return true;
}

std::string plan_key_line(const ViewerState& s, const std::vector<std::string>& w, VerbPlan& plan) {
    if (w.size() < 2) return w[0] + " <property> ...";
    int32_t used = 0;
    std::string why;
    if (!parse_key_target(s, w, used, plan.key_target, why)) return why;
    size_t at = size_t(used);
    if (at + 1 < w.size() && w[at] == "on") {
        plan.key_target.group = w[at + 1];
        at += 2;
    }
    if (script::is_verb_word(w[0], script::EditVerb::key)) {
        if (!parse_keys(w, at, plan.key_target.interpolation, plan.keys, why)) return why;
        return {};
    }
    if (at == w.size()) {
        plan.all_keys = true;
        return {};
    }
    CurveKey k;
    if (at + 1 != w.size() || !number_at(w, at, k.time)) return "unkey <property> [<seconds>]";
    k.value = 0;
    k.interpolation = kInterpStep;
    k.tangent_mode = kTangentSmooth;
    k.ease_mode = kEaseOut;
    plan.keys = {k};
    return {};
}

void apply_key_line(ViewerState& s, HWND window, const script::EditLine& line, const VerbPlan& plan,
                    std::string& body) {
    const auto note = [&](const std::string& text) { body += "line " + std::to_string(line.line) + ": " + text + "\n"; };
    const bool key = script::is_verb_word(line.words[0], script::EditVerb::key);
    // A model read without nodes gets its one default node, or its keys
    // would move nothing.
    if (key && plan.key_target.kind == kTargetObject) ensure_keyable_node(s.scene);
    const bool carries = plan.key_target.kind == kTargetObject && !plan.key_target.nodes.empty();
    std::vector<std::vector<Mat4>> before;
    if (carries && key)
        for (const CurveKey& k : plan.keys) before.push_back(object_matrices_at(s, k.time));
    Curve* channel = find_property_curve(s.animation.tracks, plan.key_target, key);
    if (!channel) return note("that property has no keys");
    std::vector<float> times;
    if (carries && !key)
        for (const CurveKey& k : plan.all_keys ? channel->keys : plan.keys) times.push_back(k.time);
    if (key) {
        for (const CurveKey& k : plan.keys) channel->set_key(k);
    } else if (plan.all_keys) {
        channel->keys.clear();
    } else {
        for (const CurveKey& k : plan.keys) {
            if (channel->remove_key_at(k.time)) continue;
            char text[96];
            std::snprintf(text, sizeof text, "no key stands at %.6f s", double(k.time));
            note(text);
        }
    }
    update_auto_tangents(*channel);
    // A channel left without keys leaves its layer, so its row goes too;
    // each carried part's channel goes the same way as it is emptied.
    drop_curve_if_empty(s.animation, channel);
    if (carries) key_carried_parts(s, plan, key, before, times);
    save_animation(s);
    // The keyed nodes and cameras take their values at the playhead.
    set_anim_time(s, s.anim_time);
    s.display_panel.set_keyed_tracks(timeline_holds_keys(s.animation.tracks));
    // Keys laid over the model's clip play only through the edited clip.
    if (timeline_keyed(s)) bake_edited_clip(s, window);
}

}  // namespace tarnwick::dopus
