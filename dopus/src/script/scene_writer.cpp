// The whole-scene twd document: the node statements, attach and placement
// lines, layers and cameras, settings and animation; whatever the language
// cannot say becomes a comment.
#include <cmath>
#include <cstring>

#include "tarnwick/script/grammar.h"
#include "tarnwick/script/scene_script.h"
#include "tarnwick/script/script_text.h"

namespace tarnwick::script {

namespace {

// Records which statement brought a node into the script. placement reads it to know which fields
// that statement already settled, and Unwritten also means that no other line may use the node's
// variable.
enum class NodeState { Unwritten, Opened, AddedAt, Added, Duplicated, Made, Grouped };

constexpr float IDENTITY[16] = {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1};

// Compares bytes, not values: 0 and -0 differ, and a NaN equals itself when its bits match. A
// field is left out only when it would come back exactly.
bool same_bits(const float* a, const float* b, size_t n) { return std::memcmp(a, b, n * sizeof(float)) == 0; }

bool all_finite(const float* v, size_t n) {
    for (size_t i = 0; i < n; ++i)
        if (!std::isfinite(v[i])) return false;
    return true;
}

using Quat = std::array<float, 4>;

// The Hamilton product with w stored last; the result turns by b first and then by a.
Quat quat_multiply(const Quat& a, const Quat& b) {
    return {a[3] * b[0] + a[0] * b[3] + a[1] * b[2] - a[2] * b[1], a[3] * b[1] - a[0] * b[2] + a[1] * b[3] + a[2] * b[0],
            a[3] * b[2] + a[0] * b[1] - a[1] * b[0] + a[2] * b[3], a[3] * b[3] - a[0] * b[0] - a[1] * b[1] - a[2] * b[2]};
}

// Turns about x first, then y, then z. quat_to_euler_degrees undoes this same order, so the two
// must change together.
Quat euler_degrees_to_quat(const std::array<float, 3>& d) {
    const float hx = d[0] * 0.017453292f * 0.5f, hy = d[1] * 0.017453292f * 0.5f, hz = d[2] * 0.017453292f * 0.5f;
    const Quat qx = {std::sin(hx), 0, 0, std::cos(hx)};
    const Quat qy = {0, std::sin(hy), 0, std::cos(hy)};
    const Quat qz = {0, 0, std::sin(hz), std::cos(hz)};
    return quat_multiply(quat_multiply(qz, qy), qx);
}

std::array<float, 3> quat_to_euler_degrees(const float (&q)[4]) {
    const float x = q[0], y = q[1], z = q[2], w = q[3];
    const float ax = std::atan2(2 * (y * z + w * x), 1 - 2 * (x * x + y * y));
    // Rounding can push the sine slightly past 1, where asin would give NaN, hence the clamp.
    const float ay = std::asin(std::fmax(-1.0f, std::fmin(1.0f, 2 * (w * y - z * x))));
    const float az = std::atan2(2 * (w * z + x * y), 1 - 2 * (y * y + z * z));
    return {ax * 57.29578f, ay * 57.29578f, az * 57.29578f};
}

// Carries what the passes of write_scene_script learn from one to the next. The vectors are all
// indexed by scene node, and scene is only a reference, so it must outlive the writer.
struct Writer {
    const SceneScript& scene;
    ScriptNames names;
    std::vector<NodeState> state;
    // added allows a node's rotation to be written as a turn line; carried means a group statement
    // already took the node in, so it needs no attach line; attached means an attach line was
    // written.
    std::vector<bool> added, carried, attached;
    std::string out;
    bool wait = false;

    std::vector<std::string> variables;  // by node index

    explicit Writer(const SceneScript& s)
        : scene(s), names(name_nodes(s)), state(s.nodes.size(), NodeState::Unwritten), added(s.nodes.size()),
          carried(s.nodes.size()), attached(s.nodes.size()) {
        // name_nodes names the nodes in order, pieces left out.
        size_t k = 0;
        // k moves on only for nodes that have an entry, which keeps variables in step with the
        // node index. A piece gets its kind as a filler, since reference names pieces by their
        // quoted name.
        for (const SceneScript::Node& n : s.nodes)
            variables.push_back(n.kind == "piece" || k >= names.entries.size() ? n.kind : names.entries[k++].name);
    }

    const SceneScript::Node& node(size_t i) const { return scene.nodes[i]; }
    const std::string& variable(size_t i) const { return variables[i]; }
    std::string label(size_t i) const { return node(i).name.empty() ? node(i).shown_name : node(i).name; }
    std::string reference(size_t i) const {
        return node(i).kind == "piece" ? quote_text(node(i).piece_name) : "$" + variable(i);
    }
    // One wait serves a whole run of model adds, because wait stays set until a statement of
    // another sort comes.
    void flush_wait() {
        if (wait) out += "wait\n";
        wait = false;
    }
    bool group_line(size_t g);
    // Gives an empty string for an id whose node has no statement yet, so a statement cannot name
    // a variable before the line that makes it.
    std::string resolve(uint32_t id) const {
        for (size_t i = 0; i < scene.nodes.size(); ++i)
            if (uint32_t(node(i).id) == id && state[i] != NodeState::Unwritten && node(i).kind != "piece")
                return "$" + variable(i);
        return {};
    }
    void node_statement(size_t i, std::vector<size_t>& deferred);
    void placement(size_t i, std::string& lines);
};

// Gathers the members already written and returns false, changing nothing, when there are none, so
// the caller can try again later. A child written after the group line is not carried and gets an
// attach line instead.
bool Writer::group_line(size_t g) {
    std::string members;
    std::vector<size_t> taken;
    for (size_t i = 0; i < scene.nodes.size(); ++i)
        if (node(i).parent == int32_t(g) && state[i] != NodeState::Unwritten && node(i).kind != "piece") {
            members += " $" + variable(i);
            taken.push_back(i);
        }
    if (taken.empty()) return false;
    for (size_t i : taken) carried[i] = true;
    flush_wait();
    out += "$" + variable(g) + " = group" + members + " as " + quote_text(node(g).shown_name) + "\n";
    state[g] = NodeState::Grouped;
    added[g] = true;
    return true;
}

void Writer::node_statement(size_t i, std::vector<size_t>& deferred) {
    const SceneScript::Node& n = node(i);
    if (n.kind == "piece") {
        state[i] = NodeState::Opened;
        added[i] = true;
        return;
    }
    const int32_t dup = n.duplicate_of;
    // The source must be a model that comes earlier and is already written, or its variable would
    // not exist yet. A model whose duplicate_of points at a later node is written as a plain add
    // instead.
    const bool duplicate = n.kind != "group" && n.kind != "light" && n.kind != "terrain" && n.kind != "scatter" &&
                           !n.opens && dup >= 0 && size_t(dup) < i && state[size_t(dup)] != NodeState::Unwritten &&
                           node(size_t(dup)).kind == "model";
    const bool plain_model = n.kind == "model" && !n.opens && !duplicate;
    // Plain adds in a row share a single wait; anything else may refer to those models and so has
    // to come after it.
    if (!plain_model) flush_wait();
    const std::string var = "$" + variable(i);
    bool retry = true;
    if (n.kind == "group") {
        if (!group_line(i)) deferred.push_back(i);
    } else if (n.kind == "light") {
        out += var + " = add light " + (n.light_kind.empty() ? std::string("point") : n.light_kind) + " as " +
               quote_text(label(i)) + "\n";
        state[i] = NodeState::Made;
    } else if (n.kind == "terrain") {
        out += var + " = add terrain as " + quote_text(label(i)) + terrain_arguments(n.terrain_key) + "\n";
        state[i] = NodeState::Made;
    } else if (n.kind == "scatter") {
        const std::string statement =
            scatter_statement(n.scatter_key, label(i), [this](uint32_t id) { return resolve(id); });
        if (statement.empty()) {
            out += "# " + comment_text(label(i)) + " scatters a model the script does not make\n";
            // Nothing new was written, so no waiting group can have gained a member.
            retry = false;
        } else {
            out += var + " = " + statement + "\n";
            state[i] = NodeState::Made;
        }
    } else if (n.opens) {
        out += var + " = open " + quote_text(n.path) + " replace\n";
        state[i] = NodeState::Opened;
        added[i] = true;
    } else if (duplicate) {
        out += var + " = duplicate $" + variable(size_t(dup));
        if (!n.name.empty()) out += " as " + quote_text(n.name);
        out += "\n";
        state[i] = NodeState::Duplicated;
        // A copy inherits its source's flag, so its rotation takes the same form as the source's
        // would.
        added[i] = added[size_t(dup)];
    } else {
        out += var + " = add model " + quote_text(n.path);
        if (!n.name.empty()) out += " as " + quote_text(n.name);
        // The at form can carry only a translation, so the other base values must be those of the
        // identity. A base moved by 2 0 5 ends the line with "at 2 0 5"; a scaled or turned base
        // is left to placement.
        const bool translation_only = same_bits(n.base, IDENTITY, 12) && n.base[15] == 1.0f && all_finite(n.base + 12, 3);
        if (translation_only) out += " at " + format_numbers(n.base + 12, 3);
        out += "\n";
        state[i] = translation_only ? NodeState::AddedAt : NodeState::Added;
        added[i] = true;
        wait = true;
    }
    if (!retry) return;
    // The node just written may be the first member of a group that was put off. With a group at
    // index 0 and its child at 1, the group fails at its own turn and is written here right after
    // the child. After an erase k stays, as the next group has moved into its place.
    for (size_t k = 0; k < deferred.size();) {
        if (deferred[k] != i && group_line(deferred[k])) deferred.erase(deferred.begin() + long(k));
        else ++k;
    }
}

// Writes only what the creating statement did not settle. It reads attached, so it must run after
// the attach lines are made.
void Writer::placement(size_t i, std::string& lines) {
    const SceneScript::Node& n = node(i);
    if (state[i] == NodeState::Unwritten) return;
    const bool piece = n.kind == "piece";
    if (piece && !n.piece_changed) return;
    if (piece && !n.piece_name_unique) {
        lines += "# " + comment_text(label(i)) + ", a piece another node shares a name with, is not written\n";
        return;
    }
    const std::string ref = reference(i);
    const NodeState st = state[i];
    // Only a fresh node is known to stand at the default placement. Lights, terrain, scatters,
    // duplicates and attached nodes get their base, s and t written even when these hold default
    // values.
    const bool fresh = !attached[i] && (st == NodeState::Opened || st == NodeState::AddedAt ||
                                        st == NodeState::Added || st == NodeState::Grouped);
    const bool base_given = fresh && st != NodeState::Added;
    // A value that is not a finite number has no written form: the field is
    // named in a comment and the document still parses.
    auto set_line = [&](const char* field, const float* v, size_t count) {
        if (all_finite(v, count)) lines += "set " + ref + "." + field + " = " + format_numbers(v, count) + "\n";
        else lines += "# the " + std::string(field) + " of " + comment_text(label(i)) + " is not a finite number and is not written\n";
    };
    if (!piece) {
        float expected[16];
        std::memcpy(expected, IDENTITY, sizeof expected);
        // An add with "at" already placed the model, so its expected base is the identity with
        // that translation, and the base line is left out.
        if (st == NodeState::AddedAt) std::memcpy(expected + 12, n.base + 12, 3 * sizeof(float));
        if (!(base_given && same_bits(n.base, expected, 16))) set_line("base", n.base, 16);
    }
    static constexpr float ONE[3] = {1, 1, 1}, ZERO[3] = {0, 0, 0}, NONE[4] = {0, 0, 0, 1};
    if (!(fresh && same_bits(n.s, ONE, 3))) set_line("s", n.s, 3);
    // An attached node, or one without the added flag, gets its quaternion outright. The others
    // get a turn line, or none for no rotation, and fall back to the quaternion when no angles
    // reproduce it exactly.
    if (attached[i] || !added[i]) set_line("r", n.r, 4);
    else if (!same_bits(n.r, NONE, 4)) {
        const std::optional<std::array<float, 3>> angles = turn_angles(n.r);
        if (angles) lines += "turn " + ref + " " + format_numbers(angles->data(), 3) + "\n";
        else set_line("r", n.r, 4);
    }
    // A node that opens a file in a composed scene gets its t written even when it is zero.
    if (!(fresh && same_bits(n.t, ZERO, 3) && !(n.opens && scene.composed))) set_line("t", n.t, 3);
    if (n.kind == "light" && !n.light_spec.empty()) lines += "set " + ref + ".light = " + quote_text(n.light_spec) + "\n";
    if (n.hidden) lines += "set " + ref + ".hidden = 1\n";
    // Adds and duplicates gave n.name in their "as" part. An open statement has none and a group
    // line quotes shown_name, so the name is set here.
    if ((n.kind == "group" || piece || n.opens) && !n.name.empty())
        lines += "set " + ref + ".name = " + quote_text(n.name) + "\n";
}

}  // namespace

std::string motion_line(std::string_view line) {
    std::string out(line);
    out += "\n";
    // The seventh character compared is the space, so a longer word that merely begins with motion
    // gets no wait.
    if (line.substr(0, 7) == "motion ") out += "wait\n";
    return out;
}

// Returns angles only if they rebuild r bit for bit, trying thousandths of a degree first for a
// short line and then the unrounded values. The quaternion 0 0 0 -1 yields angles of zero, which
// rebuild as 0 0 0 1, so it has no turn form.
std::optional<std::array<float, 3>> turn_angles(const float (&r)[4]) {
    if (!all_finite(r, 4)) return std::nullopt;
    const std::array<float, 3> e = quat_to_euler_degrees(r);
    std::array<float, 3> rounded;
    for (int k = 0; k < 3; ++k) rounded[size_t(k)] = float(std::round(double(e[size_t(k)]) * 1000.0) / 1000.0);
    for (const std::array<float, 3>& c : {rounded, e}) {
        // Multiplying by the identity is not idle: it can turn a -0 into 0, which same_bits would
        // notice.
        const Quat q = quat_multiply({0, 0, 0, 1}, euler_degrees_to_quat(c));
        // In float, as the turn statement makes its quaternion: a 90 degree
        // turn then comes back bit for bit.
        const float length = std::sqrt(q[0] * q[0] + q[1] * q[1] + q[2] * q[2] + q[3] * q[3]);
        if (!(length > 0)) continue;
        const float u[4] = {q[0] / length, q[1] / length, q[2] / length, q[3] / length};
        if (same_bits(u, r, 4)) return c;
    }
    return std::nullopt;
}

// The order of the passes matters: creating statements fix the variables, attach lines rely on
// them and fill attached, and placement reads both. Layers, settings and animation follow once the
// nodes exist.
std::string write_scene_script(const SceneScript& scene) {
    Writer w(scene);
    std::string doc = std::string(twd_header_line) + "\n";
    if (!scene.name.empty()) doc += "# " + comment_text(scene.name) + ", as Tarnwick held it\n";
    doc += "\n";
    std::vector<size_t> deferred;
    for (size_t i = 0; i < scene.nodes.size(); ++i) w.node_statement(i, deferred);
    // Models added last have no later statement to bring out their wait, and the attach lines come
    // next.
    w.flush_wait();
    for (size_t g : deferred) w.out += "# " + comment_text(w.label(g)) + " is an empty group, which a script does not make\n";
    doc += w.out;

    std::string attach;
    const int32_t count = int32_t(scene.nodes.size());
    for (size_t i = 0; i < scene.nodes.size(); ++i) {
        const SceneScript::Node& n = scene.nodes[i];
        const int32_t p = n.parent;
        // Pieces, roots, parents out of range, members a group line already took and nodes without
        // a statement get no attach line.
        if (n.kind == "piece" || p < 0 || p >= count || w.carried[i] || w.state[i] == NodeState::Unwritten) continue;
        if (scene.nodes[size_t(p)].kind == "piece" || w.state[size_t(p)] == NodeState::Unwritten) continue;
        attach += "attach $" + w.variable(i) + " to " + w.reference(size_t(p));
        if (!n.joint.empty()) attach += " joint " + quote_text(n.joint);
        attach += "\n";
        w.attached[i] = true;
    }
    if (!attach.empty()) doc += "\n" + attach;

    std::string places;
    for (size_t i = 0; i < scene.nodes.size(); ++i) w.placement(i, places);
    if (!places.empty()) doc += "\n# where each stands\n" + places;

    const std::string block = layers_and_cameras(scene, {}, scene.cameras);
    // A camera following a node names it by its variable too.
    if (!block.empty()) doc += "\n# layers and cameras\n" + substitute_node_ids(block, w.names);

    if (!scene.settings.empty()) {
        doc += "\n# settings\n";
        for (const SceneScript::Setting& s : scene.settings) doc += key_line(s.key, s.value) + "\n";
    }

    std::string animation;
    for (const SceneScript::KeyTrack& track : scene.keys) {
        if (track_is_finite(track)) animation += key_track_line(track) + "\n";
        else animation += "# a key of " + comment_text(track.target) + " on " + comment_text(track.layer) + " is not a finite number; the track is not written\n";
    }
    const SceneScript::Layer default_layer;
    for (const SceneScript::Layer& layer : scene.layers) {
        // The base takes this layer's name, so the name itself does not count as a difference from
        // the default.
        SceneScript::Layer base = default_layer;
        base.name = layer.name;
        animation += layer_change_lines(layer, base);
    }
    if (!scene.timeline_is_default) animation += scene.timeline + "\n";
    for (const std::string& m : scene.motions) animation += motion_line(m);
    for (const std::string& d : scene.drivers) animation += d + "\n";
    for (const std::string& c : scene.comments) animation += "# " + comment_text(c) + "\n";
    if (!animation.empty()) doc += "\n# animation\n" + substitute_node_ids(animation, w.names);
    return doc;
}

}  // namespace tarnwick::script
