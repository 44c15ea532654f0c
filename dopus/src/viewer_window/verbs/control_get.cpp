// The READ requests: status, changed (what differs from this caller's last
// read), get over the setup and node lines, and the list kinds.
#include <algorithm>
#include <chrono>
#include <cinttypes>
#include <cmath>
#include <cstdio>
#include <span>
#include <string>
#include <string_view>
#include <unordered_map>
#include <unordered_set>
#include <vector>

#include "tarnwick/anim/timeline_cameras.h"
#include "tarnwick/anim/timeline_text.h"
#include "tarnwick/base/utf16.h"
#include "tarnwick/composition/objects/object_rows.h"
#include "tarnwick/scene/matrix.h"
#include "tarnwick/script/answer_names.h"
#include "tarnwick/script/grammar.h"
#include "tarnwick/script/script_text.h"
#include "tarnwick/viewer_records/anim/anim_records.h"
#include "tarnwick/viewer_records/lists/anim_rules.h"
#include "tarnwick/viewer_records/lists/setup_line_rules.h"
#include "tarnwick/viewer_records/lists/window_values.h"
#include "viewer_window/anim/clip_hooks.h"
#include "viewer_window/handles/camera_readouts.h"
#include "viewer_window/rig/joint_points.h"
#include "viewer_window/rig/posing.h"
#include "viewer_window/rig/scene_hooks.h"
#include "viewer_window/rig/weight_paint_window.h"
#include "viewer_window/scene_edits/pick_pose.h"
#include "viewer_window/scene_edits/scene_state_lines.h"
#include "viewer_window/state/node_key_lines.h"
#include "viewer_window/state/object_list.h"
#include "viewer_window/state/script_nodes.h"
#include "viewer_window/state/viewer_state.h"
#include "viewer_window/verbs/control_edit.h"
#include "viewer_window/verbs/control_listing.h"
#include "viewer_window/verbs/control_nodes.h"
#include "viewer_window/verbs/control_verbs.h"
#include "viewer_window/verbs/edit_light_verbs.h"
#include "viewer_window/verbs/key_reads.h"
#include "viewer_window/verbs/value_choices.h"

namespace tarnwick::dopus {
namespace {

// The animation as the control line reads it: curves without keys left out,
// zero handles written as +0 and each layer's curves in curve_order, so the
// same document always gives the same text whatever the order its curves
// were made in.
std::string animation_text(const ViewerState& s) {
    if (!anim_holds_something(s.animation)) return {};
    AnimAsset doc = anim_document_for_scene(s.animation, s.scene);
    prepare_animation_text(doc);
    return tarnwick::write_timeline(doc);
}

using script::KeyValue;
using platform::ControlAnswer;
using platform::ControlStatus;

// Answers from this size on go into memory of the session's body pool.
constexpr size_t kPooledBytes = 64 * 1024;


std::string g4(double v) {
    char b[32];
    std::snprintf(b, sizeof b, "%.4g", v);
    return b;
}

std::vector<KeyValue> setup_pairs(const ViewerState& s) {
    std::vector<KeyValue> out;
    for (const SceneLine& line : current_setup_lines(shown_setup(s))) out.push_back({line.key, line.value});
    return out;
}

CallerWaits& reader_of(ControlSession& session, uint64_t caller) {
    for (CallerWaits& w : session.caller_waits)
        if (w.caller == caller) return w;
    session.caller_waits.push_back({});
    session.caller_waits.back().caller = caller;
    return session.caller_waits.back();
}

// Every row of the session's kept node lines made to hold the node at its
// place now, the rows of unchanged nodes kept as they are. A placed object
// whose fields are what its row was last kept from needs no node made.
// `kept` is the session's node key lines.
void refresh_node_rows(const ViewerState& s, NodeKeyLines& kept) {
    const size_t count = visit_changed_control_nodes(
        s,
        [&kept](size_t row, const SceneObjectSource& o, uint32_t parent) {
            return node_row_unchanged(kept, row, o, parent);
        },
        [&kept](size_t row, const script::ControlNode& n, const SceneObjectSource* o, uint32_t parent,
                const PlacedLightSpec* light) {
            keep_node_key_lines(kept, row, n, light);
            if (o) note_node_row_source(kept, row, *o, parent);
        });
    keep_node_rows(kept, count);
}

// The baseline of a caller's changed read: its setup pairs and the node
// rows it was taken from (rows shared with the session's kept lines, so a
// baseline costs no spelling); `values` keeps the revision it was taken at
// under the key "revision".
struct Baseline {
    CallerWaits& record;
    bool held() const { return !record.values.empty(); }
    // The session's node rows must hold the nodes as they are now.
    void take(std::vector<KeyValue> setup, const NodeKeyLines& kept, uint64_t revision) {
        record.texts.clear();
        record.texts.reserve(setup.size());
        for (KeyValue& p : setup) record.texts.emplace_back(std::move(p.key), std::move(p.value));
        record.node_rows.assign(kept.rows.begin(), kept.rows.end());
        record.values.assign(1, {"revision", revision});
    }
};

std::string changed_text(const std::vector<KeyValue>& now, const std::vector<KeyValue>& before) {
    // Keys looked up by hash: a large scene has tens of thousands of them on
    // each side. The first of a repeated key is the one compared.
    std::unordered_map<std::string_view, std::string_view> was;
    was.reserve(before.size());
    for (const KeyValue& b : before) was.emplace(b.key, b.value);
    std::unordered_set<std::string_view> kept;
    kept.reserve(now.size());
    std::string out;
    for (const KeyValue& p : now) {
        kept.insert(p.key);
        const auto held = was.find(p.key);
        if (held == was.end() || held->second != p.value) append_assignment_line(out, p.key, p.value);
    }
    for (const KeyValue& b : before)
        if (!kept.contains(b.key)) out += "- " + b.key + "\n";
    return out.empty() ? "unchanged\n" : out;
}

// What changed between `before` and the setup pairs `setup` with the
// session's node rows. A node row spelled from the same node as the
// baseline's row of its id gives the same pairs on both sides, and no other
// pair has its keys (node ids are unique, and setup keys never begin with
// "obj."), so such rows are left out of the comparison; only when ids
// repeat is every row compared.
std::string changed_since(const std::vector<KeyValue>& setup, NodeKeyLines& kept, const CallerWaits& before) {
    const auto& rows = kept.rows;
    const HeldNodeRows& was_rows = before.node_rows;
    std::vector<char> now_same(rows.size(), 0), was_same(was_rows.size(), 0);
    std::unordered_map<uint32_t, size_t> was_at;
    was_at.reserve(was_rows.size());
    bool unique = true;
    for (size_t i = 0; unique && i < was_rows.size(); ++i) unique = was_at.emplace(was_rows[i]->from.id, i).second;
    std::unordered_set<uint32_t> ids;
    ids.reserve(rows.size());
    for (size_t i = 0; unique && i < rows.size(); ++i) unique = ids.insert(rows[i]->from.id).second;
    for (size_t i = 0; unique && i < rows.size(); ++i) {
        const auto at = was_at.find(rows[i]->from.id);
        if (at != was_at.end() && same_spelling(*rows[i], *was_rows[at->second])) now_same[i] = was_same[at->second] = 1;
    }
    std::vector<KeyValue> now = setup, was;
    was.reserve(before.texts.size());
    for (const auto& b : before.texts) was.push_back({b.first, b.second});
    for (size_t i = 0; i < rows.size(); ++i)
        if (!now_same[i]) append_row_pairs(kept, *rows[i], now);
    for (size_t i = 0; i < was_rows.size(); ++i)
        if (!was_same[i]) append_row_pairs(kept, *was_rows[i], was);
    return changed_text(now, was);
}

bool matches_any(const std::vector<std::string>& patterns, std::string_view key) {
    return std::any_of(patterns.begin(), patterns.end(),
                       [&](const std::string& p) { return script::wildcard_match(p, key); });
}

std::string setup_text(const ViewerState& s, const std::vector<std::string>& patterns) {
    std::string out;
    for (const KeyValue& p : setup_pairs(s))
        if (matches_any(patterns, p.key)) append_assignment_line(out, p.key, p.value);
    return out;
}

// An answer of `head` then `text` (made as `generation` of its kind): the
// body handed over last under `kept`'s tag when it holds just that and is
// back in the pool, else a body made afresh and tagged.
ControlAnswer kept_body_answer(ControlSession& session, KeptAnswerBody& kept, std::string_view head,
                               std::string_view text, uint64_t generation) {
    ControlAnswer answer;
    answer.status = uint32_t(ControlStatus::Ok);
    answer.body_pool = session.body_pool;
    std::vector<uint8_t> body = session.body_pool->take_back(kept.tag);
    const size_t size = head.size() + text.size();
    if (kept.tag != 0 && kept.made_from == generation && kept.head == head && body.size() == size) {
        answer.body = std::move(body);
        answer.body_tag = kept.tag;
        return answer;
    }
    body.clear();
    if (body.capacity() == 0) body = session.body_pool->take();
    body.reserve(size);
    body.insert(body.end(), head.begin(), head.end());
    body.insert(body.end(), text.begin(), text.end());
    kept.tag = session.next_body_tag++;
    kept.made_from = generation;
    kept.head.assign(head);
    kept.digested = false;
    answer.body = std::move(body);
    answer.body_tag = kept.tag;
    return answer;
}

// A read that wants every node line: the matching setup lines, then the
// session's kept lines of each node (spelled again only for nodes that
// changed since), written straight into the answer's body at its size.
// `session` is the window's control session.
platform::ControlAnswer full_get_answer(const ViewerState& s, ControlSession& session,
                                        const std::vector<std::string>& patterns, std::optional<uint64_t>& lines) {
    const std::string setup = setup_text(s, patterns);
    NodeKeyLines& kept = session.node_key_lines;
    refresh_node_rows(s, kept);
    size_t node_lines = 0;
    const std::string& nodes = node_rows_text(kept, node_lines);
    if (setup.empty() && nodes.empty()) return platform::make_control_answer(ControlStatus::Ok, "no key matches\n");
    lines = uint64_t(std::count(setup.begin(), setup.end(), '\n')) + node_lines;
    return kept_body_answer(session, session.full_get_body, setup, nodes, kept.text_generation);
}

std::string get_text(const ViewerState& s, const std::vector<std::string>& patterns) {
    std::string out = setup_text(s, patterns);
    if (script::patterns_reach_nodes(patterns)) {
        out.reserve(out.size() + control_node_count(s) * 100);
        script::NodeKeyBuffers buffers;
        visit_control_nodes(s, [&](const script::ControlNode& n) {
            script::visit_node_keys(
                n,
                [&](std::string_view key, std::string_view value) {
                    if (matches_any(patterns, key)) append_assignment_line(out, key, value);
                },
                buffers);
        });
    }
    return out.empty() ? "no key matches\n" : out;
}

bool same_object_line_source(const ObjectLineSource& k, const SceneObjectSource& o, uint32_t parent) {
    return k.id == uint32_t(o.id) && k.parent == parent && k.hidden == o.hidden && k.kind == node_kind_word(o) &&
           k.name == o.effective_name();
}

// The object lines, spelled into `out`.
const std::string& objects_text(const ViewerState& s, std::string& out) {
    out.clear();
    visit_control_nodes(
        s, [&out](const script::ControlNode& n) { script::append_object_line(out, n), out += '\n'; }, false);
    if (out.empty()) out = "no objects\n";
    return out;
}

// The session's kept list of objects, spelled again only when a line's
// object changed or the nodes are not the placed objects they were.
// `session` is the window's control session.
const std::string& kept_objects_text(const ViewerState& s, ControlSession& session) {
    std::vector<ObjectLineSource>& kept = session.objects_sources;
    bool same = session.objects_text_held;
    const size_t count = visit_changed_control_nodes(
        s,
        [&](size_t row, const SceneObjectSource& o, uint32_t parent) {
            // No node is made: after the first changed line, every line is
            // spelled again anyway.
            if (same && !(row < kept.size() && same_object_line_source(kept[row], o, parent))) same = false;
            return true;
        },
        [&same](size_t, const script::ControlNode&, const SceneObjectSource*, uint32_t, const PlacedLightSpec*) {
            same = false;
        });
    if (same && count == kept.size() && count > 0) return session.objects_text;
    objects_text(s, session.objects_text);
    ++session.objects_text_generation;
    session.objects_text_lines =
        size_t(std::count(session.objects_text.begin(), session.objects_text.end(), '\n'));
    // Only placed objects' lines are kept: the shown model's node comes
    // from the file's path.
    session.objects_text_held = control_node_count(s) > 0 && !s.objects.empty();
    kept.resize(session.objects_text_held ? s.objects.size() : 0);
    for (size_t i = 0; i < kept.size(); ++i) {
        const SceneObjectSource& o = s.objects[i];
        ObjectLineSource& k = kept[i];
        k.id = uint32_t(o.id);
        k.parent = o.parent >= 0 && size_t(o.parent) < s.objects.size() ? uint32_t(s.objects[size_t(o.parent)].id) : 0;
        k.hidden = o.hidden;
        k.kind = node_kind_word(o);
        k.name = o.effective_name();
    }
    return session.objects_text;
}

std::string box_line(uint32_t id, const Bounds& b) {
    return script::node_id_text(id) + " min " + g4(b.min_x) + " " + g4(b.min_y) + " " + g4(b.min_z) + " max " +
           g4(b.max_x) + " " + g4(b.max_y) + " " + g4(b.max_z) + "\n";
}

// The id of the object a camera follows (its aim node, a node of the
// composed model); without placed objects node 0 is the shown model's,
// whose node takes the next object id. 0 for none.
uint32_t followed_object_id(const ViewerState& s, int32_t node) {
    if (node < 0) return 0;
    if (s.objects.empty()) return node == 0 ? uint32_t(s.composition.next_object_id) : 0;
    const int64_t index = object_at_row(s.objects, node);
    return index >= 0 && size_t(index) < s.objects.size() ? uint32_t(s.objects[size_t(index)].id) : 0;
}

std::string quoted_name(std::string_view name) { return "\"" + script::answer_name(name) + "\""; }

// The nodes are the objects in order with unique ids, so a node's object is
// the one at its row; the search by id stays for any other case.
bool casts_shadow(const ViewerState& s, size_t row, uint32_t id) {
    if (row < s.objects.size() && uint32_t(s.objects[row].id) == id) {
        const SceneObjectSource& o = s.objects[row];
        return o.light && o.light->casts != 0;
    }
    return light_casts_shadow(s, int32_t(id));
}

std::string lights_text(const ViewerState& s) {
    const SceneState& st = s.scene_state;
    std::string out;
    out += std::string("group rig ") + (st.rig_lights.value_or(true) ? "on" : "off") + "\n";
    out += std::string("group file ") + (st.file_lights.value_or(true) ? "on" : "off") + "\n";
    out += std::string("group glowing ") + (st.glowing_lights.value_or(true) ? "on" : "off") + "\n";
    // The rig's lights, then the file's own, numbered after the first of a
    // repeated name; each with its switch and, when it casts one, its
    // shadow as the per-light overrides leave them.
    const auto member = [&](const LightRef& l) -> const LightMember* {
        for (const LightMember& m : st.light_members)
            if (m.source == l.kind && m.name == l.name && m.index == l.index) return &m;
        return nullptr;
    };
    std::vector<int32_t> scene_index;
    const std::vector<LightRef> rows = listed_lights(s, &scene_index);
    for (size_t i = 0; i < rows.size(); ++i) {
        const LightRef& l = rows[i];
        const LightMember* m = member(l);
        const bool rig = i < 3;
        const SceneLight* light = rig ? nullptr : &s.scene.lights[size_t(scene_index[i])];
        // The automatic rig (the rig's own lights not in use) lights all three.
        const bool on = rig ? !st.rig.master || st.rig.lights[i].on : !(m && m->enabled) || *m->enabled;
        const bool casts = m && m->casts ? *m->casts : light && light->enabled != 0;
        out += std::string(light_source_name(rig ? 0 : l.kind == 2 ? 2 : 1)) + " " + quoted_name(l.name);
        if (l.index > 0) out += " " + std::to_string(l.index);
        if (l.kind == 2) out += " glow";
        else out += !light ? " point" : light->type == 1 ? " sun" : light->type == 3 ? " spot" : " point";
        out += on ? " on" : " off";
        if (casts) out += " shadow";
        out += "\n";
    }
    const std::vector<script::ControlNode> nodes = control_nodes(s);
    for (size_t i = 0; i < nodes.size(); ++i) {
        const script::ControlNode& n = nodes[i];
        if (std::string_view(n.kind) != "light") continue;
        out += script::node_id_text(n.id) + " " + quoted_name(n.display_name) + " " +
               n.light.substr(0, n.light.find(' ')) +
               (i < s.objects.size() && is_hidden_on_chain(s.objects, i) ? " off" : " on") +
               (casts_shadow(s, i, n.id) ? " shadow" : "") + "\n";
    }
    return out;
}

// A text that changes with any bit of the skeleton, the skin or the reach
// values.
std::string rig_fingerprint_text(const ViewerState& s) {
    std::string out;
    char b[64];
    for (const Bone& bone : s.scene.bones) {
        out += bone.name + " " + std::to_string(bone.parent);
        for (float f : bone.inverse_bind.m) std::snprintf(b, sizeof b, " %a", double(f)), out += b;
        const float* pose = &bone.rest.translation.x;
        for (int k = 0; k < 7; ++k) std::snprintf(b, sizeof b, " %a", double(pose[k])), out += b;
        out += "\n";
    }
    uint64_t hash = 0x14650fb0739d0383ull;
    const SkinInfluence* skin = s.scene.skin.data();
    const auto* bytes = reinterpret_cast<const unsigned char*>(skin);
    for (size_t i = 0; i < s.scene.skin.size() * sizeof(SkinInfluence); ++i) hash = (hash ^ bytes[i]) * 0x100000001b3ull;
    std::snprintf(b, sizeof b, "skin %zu %016" PRIx64 " rigid %d\n", s.scene.skin.size(), hash, s.rig.bind_flags[1] ? 1 : 0);
    out += b;
    for (const BoneReach& r : s.rig.reaches)
        std::snprintf(b, sizeof b, "%a %a\n", double(r.values[0]), double(r.values[1])), out += b;
    return out;
}

std::string digests_text(const ViewerState& s) {
    std::string setup;
    for (const KeyValue& p : setup_pairs(s)) setup += p.key + "=" + p.value + "\n";
    std::string out = "scene " + script::digest_text(setup) + "\n";
    for (const script::ControlNode& n : control_nodes(s)) {
        std::string pairs;
        for (const KeyValue& p : script::node_keys(n)) pairs += p.key + "=" + p.value + "\n";
        out += script::node_id_text(n.id) + " " + script::digest_text(pairs) + "\n";
    }
    out += "keys " + script::digest_text(animation_text(s)) + "\n";
    out += "rig " + script::digest_text(rig_fingerprint_text(s)) + "\n";
    return out;
}

std::string lines_beginning(const std::string& text, std::initializer_list<std::string_view> heads) {
    std::string out;
    size_t at = 0;
    while (at < text.size()) {
        size_t end = text.find('\n', at);
        if (end == std::string::npos) end = text.size();
        const std::string_view line(text.data() + at, end - at);
        for (std::string_view head : heads)
            if (line.substr(0, head.size()) == head) {
                out += std::string(line) + "\n";
                break;
            }
        at = end + 1;
    }
    return out;
}

std::string actors_text(const ViewerState& s) {
    std::string out = s.anim.own_clocks ? "" : "one clock: the picked clip\n";
    std::string rows;
    char b[96];
    // A clock without a clip of its own (-1) times the clip its character
    // plays, as the pane draws it.
    const std::vector<::tarnwick::ClipPlayback> playing = actor_groups(s);
    const auto clip_of = [&](const ActorClock& a) -> int64_t {
        if (a.clip >= 0) return a.clip;
        for (const ::tarnwick::ClipPlayback& p : playing)
            if (p.clip < s.scene.clips.size() && int64_t(s.scene.clips[p.clip].first_bone) == a.character) return p.clip;
        return -1;
    };
    for (const ActorClock& a : s.anim.actor_clocks) {
        const int64_t index = clip_of(a);
        if (index < 0 || size_t(index) >= s.scene.clips.size()) continue;
        const AnimClip& clip = s.scene.clips[size_t(index)];
        std::snprintf(b, sizeof b, "bones %u..%u clip %d ", clip.first_bone, clip.first_bone + clip.bone_count,
                      int(index));
        rows += b + quoted_name(clip.name);
        std::snprintf(b, sizeof b, " start %.4g speed %.4g %s\n", double(a.start), double(a.speed),
                      a.loop ? "loop" : "hold");
        rows += b;
    }
    return out + (rows.empty() ? "no actors\n" : rows);
}

std::string skin_digest(const Scene& scene) {
    const auto* bytes = reinterpret_cast<const char*>(scene.skin.data());
    return script::digest_text(std::string_view(bytes, scene.skin.size() * sizeof(SkinInfluence)));
}

std::string paint_text(const ViewerState& s) {
    std::string out = std::string("painting ") + (s.weight_painting ? "on" : "off") + "\n";
    if (s.weight_painting) {
        const PaintSession& p = s.painting;
        const auto& bones = s.scene.bones;
        const int32_t bone = p.hand.bone;
        out += "bone " + (bone >= 0 && size_t(bone) < bones.size() ? script::answer_name(bones[size_t(bone)].name)
                                                                     : std::string("none")) +
               "\n";
        static constexpr const char* kModes[] = {"draw", "add", "subtract", "smooth", "fill"};
        const BrushSettings brush = pointer_brush(s);
        char b[224];
        std::snprintf(b, sizeof b, "brush %s weight %.4g strength %.4g smoothing %.4g radius %.4gpx surface %s mirror %s\n",
                      kModes[uint32_t(brush.mode) % 5], double(brush.weight), double(brush.strength),
                      double(brush.smoothing), double(brush.radius), brush.over_surface ? "on" : "off",
                      brush.mirror ? "on" : "off");
        out += b;
        std::string locked;
        for (size_t i = 0; i < bones.size() && i < p.hand.locks.size(); ++i)
            if (p.hand.locks[i]) locked += " " + script::answer_name(bones[i].name);
        out += "locked" + (locked.empty() ? std::string(" none") : locked) + "\n";
        out += "strokes " + std::to_string(p.painter.undo_depth()) +
               (p.painter.redo_depth() > 0 ? " redo yes" : " redo no") + "\nsurface ";
        const bool built = s.paint_surface.taken ||
                           (s.paint_surface.building.valid() &&
                            s.paint_surface.building.wait_for(std::chrono::seconds(0)) == std::future_status::ready);
        out += built ? "ready\n" : "building\n";
    }
    return out + "skin " + skin_digest(s.scene) + "\n";
}

std::string weights_text(const ViewerState& s, const std::vector<std::string>& words, ControlStatus& status) {
    float at[3] = {0, 0, 0};
    bool read = words.size() == 5;
    for (size_t i = 0; read && i < 3; ++i) read = std::sscanf(words[2 + i].c_str(), "%f", &at[i]) == 1;
    if (!read) {
        status = ControlStatus::BadRequest;
        return "list weights x y z";
    }
    const Scene& scene = s.scene;
    if (scene.positions.empty() || scene.skin.size() != scene.positions.size()) {
        status = ControlStatus::Refused;
        return "the model has no skin";
    }
    // The nearest vertex; the first of equally near ones wins.
    float best = 3.4028235e38f;
    size_t nearest = 0;
    for (size_t i = 0; i < scene.positions.size(); ++i) {
        const Vec3& p = scene.positions[i];
        const float dx = p.x - at[0], dy = p.y - at[1], dz = p.z - at[2];
        const float d = std::sqrt(dx * dx + dy * dy + dz * dz);
        if (d < best) {
            best = d;
            nearest = i;
        }
    }
    char b[96];
    std::snprintf(b, sizeof b, "vertex %zu at %.4g\n", nearest, double(best));
    std::string out = b;
    // An unused slot (weight 0) is no influence.
    const SkinInfluence& influence = scene.skin[nearest];
    for (int k = 0; k < 4; ++k) {
        if (influence.bones[k] >= scene.bones.size() || influence.weights[k] == 0) continue;
        std::snprintf(b, sizeof b, " %.4g\n", double(influence.weights[k]));
        out += script::answer_name(scene.bones[influence.bones[k]].name) + b;
    }
    return out;
}

}  // namespace

std::vector<KeyValue> state_snapshot(const ViewerState& s) {
    std::vector<KeyValue> pairs = setup_pairs(s);
    // The nodes' keys taken as they are visited: no node list, and no
    // list of keys for each node.
    pairs.reserve(pairs.size() + control_node_count(s) * 5);
    script::NodeKeyBuffers buffers;
    visit_control_nodes(s, [&](const script::ControlNode& n) {
        script::visit_node_keys(
            n,
            [&pairs](std::string_view key, std::string_view value) {
                pairs.push_back({std::string(key), std::string(value)});
            },
            buffers);
    });
    return pairs;
}

std::string list_answer(const ViewerState& s, HWND, const std::vector<std::string>& words,
                        ControlStatus& status) {
    status = ControlStatus::Ok;
    const std::string kind = words.size() > 1 ? words[1] : std::string();
    std::string out;
    if (kind == "objects") return objects_text(s, out);
    if (kind == "animation") return animation_text(s);
    if (kind == "boxes") {
        const std::vector<script::ControlNode> nodes = control_nodes(s);
        const std::vector<Bounds> boxes = control_node_boxes(s, nodes);
        for (size_t i = 0; i < nodes.size(); ++i)
            if (boxes[i].valid()) out += box_line(nodes[i].id, boxes[i]);
        return out.empty() ? "no objects\n" : out;
    }
    if (kind == "cameras") {
        const auto& cameras = s.animation.cameras;
        const int32_t shown = shown_camera_track(s);
        for (size_t i = 0; i < cameras.size(); ++i) {
            const AnimCamera& c = cameras[i];
            // Where the camera stands, what it looks at and its lens at the
            // playhead, as the view through it takes them: a keyed camera
            // moves, and "camera set" and "camera aim" key.
            const AnimCamera now = camera_at(cameras, s.animation.tracks, int32_t(i), float(s.anim_time));
            const Vec3 aim = camera_aim_point(s.scene, now);
            out += std::to_string(i) + " " + quoted_name(c.name) + " eye " + g4(now.eye.x) + " " + g4(now.eye.y) +
                   " " + g4(now.eye.z) + " aim " + g4(aim.x) + " " + g4(aim.y) + " " + g4(aim.z) + " lens " +
                   g4(now.lens_mm);
            if (const uint32_t followed = followed_object_id(s, c.aim_node); followed != 0)
                out += " follows " + script::node_id_text(followed);
            if (c.projection == 1) out += " parallel";
            if (int32_t(i) == shown) out += " live";
            out += "\n";
        }
        return out.empty() ? "no cameras\n" : out;
    }
    if (kind == "clips") {
        // The hand-made pose is kept as a clip of its own, which is no
        // animation of the file.
        const int32_t pose = pose_clip_index(s.scene);
        for (size_t i = 0; i < s.scene.clips.size(); ++i)
            if (int32_t(i) != pose) out += std::to_string(i) + " " + quoted_name(s.scene.clips[i].name) + "\n";
        return out.empty() ? "no clips\n" : out;
    }
    if (kind == "bones") {
        // Each joint where the pane draws it: in the pose shown, carried by
        // its node's placement.
        std::vector<Mat4> joints;
        bone_points(s, joints);
        for (size_t i = 0; i < s.scene.bones.size(); ++i) {
            const Bone& b = s.scene.bones[i];
            const Vec3 at = i < joints.size() ? joints[i].translation() : Vec3{0, 0, 0};
            out += std::to_string(i) + " " + script::answer_name(b.name) + " parent " +
                   (b.parent >= 0 ? std::to_string(b.parent) : std::string("-")) + " at " + g4(at.x) + " " +
                   g4(at.y) + " " + g4(at.z) + "\n";
        }
        return out.empty() ? "no bones\n" : out;
    }
    if (kind == "drivers") {
        out = lines_beginning(animation_text(s), {"driver", "node"});
        return out.empty() ? "no drivers\n" : out;
    }
    if (kind == "motions") {
        if (!s.motion_library.listed) {
            status = ControlStatus::Busy;
            return "the motion library is still being listed";
        }
        for (const std::wstring& entry : s.motion_library.entries) out += quoted_name(narrow(entry)) + "\n";
        return out.empty() ? "no motions\n" : out;
    }
    if (kind == "envs") {
        if (environments_still_listing(s)) {
            status = ControlStatus::Busy;
            return "the gallery is still being listed";
        }
        const script::NamedChoices envs = scene_value_choices(s, "env.id");
        for (size_t i = 0; i < envs.names.size(); ++i)
            out += envs.values[i] + " " + script::answer_name(envs.names[i]) + "\n";
        return out;
    }
    if (kind == "floors" || kind == "variants" || kind == "modes") {
        const char* key = kind == "floors"     ? "floor.material"
                          : kind == "variants" ? "scene.variant"
                                               : "scene.display_mode";
        const script::NamedChoices choices = scene_value_choices(s, key);
        for (size_t i = 0; i < choices.names.size(); ++i)
            out += choices.values[i] + " " + script::answer_name(choices.names[i]) + "\n";
        if (kind != "floors") return out;
        // The user's own floors after the materials ("none" is not repeated).
        const script::NamedChoices user = scene_value_choices(s, "floor.user_hash");
        for (size_t i = 1; i < user.names.size(); ++i)
            out += "user " + user.values[i] + " " + script::answer_name(user.names[i]) + "\n";
        return out;
    }
    if (kind == "lights") return lights_text(s);
    if (kind == "grammar") return script::script_grammar_text();
    if (kind == "digests") return digests_text(s);
    if (kind == "controls") {
        // The page name is every word after "controls", joined by one space.
        std::string page;
        for (size_t i = 2; i < words.size(); ++i) page += (i > 2 ? " " : "") + words[i];
        bool found = false;
        out = list_controls_text(control_pages(s), page, found);
        if (found) return out;
        status = ControlStatus::BadRequest;
        return "no page is called " + page + "; list controls names them";
    }
    if (kind == "layers") return layers_text(s);
    if (kind == "keys") return key_lines_text(s);
    if (kind == "actors") return actors_text(s);
    if (kind == "paint") return paint_text(s);
    if (kind == "weights") return weights_text(s, words, status);
    status = ControlStatus::BadRequest;
    return script::list_usage_text();
}

namespace {

// An answer of `text`; a large body goes into memory the session's pool
// has back from an earlier answer.
ControlAnswer pooled_answer(ControlSession& session, ControlStatus status, std::string_view text) {
    if (text.size() < kPooledBytes) return platform::make_control_answer(status, text);
    ControlAnswer answer;
    answer.status = uint32_t(status);
    answer.body_pool = session.body_pool;
    answer.body = answer.body_pool->take();
    answer.body.assign(text.begin(), text.end());
    return answer;
}

}  // namespace

ControlAnswer control_get(ViewerState& s, HWND window, const platform::ControlRequest& request,
                          std::optional<uint64_t>* lines) {
    std::vector<std::string> words;
    std::string error;
    if (!script::split_words(request.text, words, error)) return platform::make_control_answer(ControlStatus::BadRequest, error);
    if (words.empty()) return platform::make_control_answer(ControlStatus::BadRequest, "the read is empty");
    if (!s.control) return platform::make_control_answer(ControlStatus::InternalError, "this window does not serve");
    Baseline baseline{reader_of(*s.control, request.connection)};
    const std::string& form = words[0];
    std::string text;
    ControlStatus status = ControlStatus::Ok;
    NodeKeyLines& kept = s.control->node_key_lines;
    // The reads name the placed objects by their ids: those without one get
    // theirs first.
    give_script_ids(s.content_kind, s.objects, s.composition);
    if (form == "changed") {
        std::vector<KeyValue> setup = setup_pairs(s);
        refresh_node_rows(s, kept);
        text = baseline.held() ? changed_since(setup, kept, baseline.record)
                               : "baseline at revision " + std::to_string(s.scene_revision) + "\n";
        baseline.take(std::move(setup), kept, s.scene_revision);
        return platform::make_control_answer(ControlStatus::Ok, text);
    }
    const std::string* answer_text = &text;
    bool objects = false;
    if (form == "status") {
        text = control_status(s, window);
    } else if (form == "list" && words.size() > 1 && words[1] == "objects") {
        answer_text = &kept_objects_text(s, *s.control);
        objects = true;
        if (lines) *lines = s.control->objects_text_lines;
    } else if (form == "list") {
        text = list_answer(s, window, words, status);
    } else if ((form == "get" && words.size() >= 3 && words[1] == "keys") || (form == "keys" && words.size() >= 2)) {
        const std::span<const std::string> target(words.begin() + (form == "get" ? 1 : 0), words.end());
        if (!keys_text(s, target, text)) status = ControlStatus::Refused;
    } else {
        std::vector<std::string> patterns(words.begin() + (form == "get" ? 1 : 0), words.end());
        if (patterns.empty()) return platform::make_control_answer(ControlStatus::BadRequest, "get names at least one pattern");
        if (std::any_of(patterns.begin(), patterns.end(), [](const std::string& p) { return matches_every_node_key(p); })) {
            // A full get has just brought the node rows up to date.
            std::optional<uint64_t> counted;
            platform::ControlAnswer answer = full_get_answer(s, *s.control, patterns, counted);
            if (lines) *lines = counted;
            if (baseline.held()) baseline.take(setup_pairs(s), kept, s.scene_revision);
            return answer;
        }
        text = get_text(s, patterns);
    }
    // A successful read moves this caller's changed baseline.
    if (status == ControlStatus::Ok && baseline.held()) {
        refresh_node_rows(s, kept);
        baseline.take(setup_pairs(s), kept, s.scene_revision);
    }
    // A large list of objects goes out in the body it went out in last
    // while its text was not spelled again.
    if (objects && answer_text->size() >= kPooledBytes)
        return kept_body_answer(*s.control, s.control->objects_body, {}, *answer_text,
                                s.control->objects_text_generation);
    return pooled_answer(*s.control, status, *answer_text);
}

}  // namespace tarnwick::dopus
