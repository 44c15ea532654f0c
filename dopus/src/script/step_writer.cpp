// The twd lines that take a replayed scene from one state to the next, for
// the journal: removals, new nodes and groups, hangings, placements, and the
// layers, cameras, settings, keys and animation lines that changed.
#include <algorithm>
#include <cmath>
#include <cstring>

#include "tarnwick/script/scene_script.h"
#include "tarnwick/script/script_text.h"

namespace tarnwick::script {

namespace {

using Node = SceneScript::Node;

// Compares bits, not values: an unchanged NaN counts as the same and is not reported again, while
// 0 and -0 count as different.
bool same_bits(const float* a, const float* b, size_t n) { return std::memcmp(a, b, n * sizeof(float)) == 0; }
bool all_finite(const float* v, size_t n) {
    for (size_t i = 0; i < n; ++i)
        if (!std::isfinite(v[i])) return false;
    return true;
}
bool contains(const std::vector<int32_t>& list, int32_t id) { return std::find(list.begin(), list.end(), id) != list.end(); }

// Ids are what ties a node in one scene to the same node in the other; positions may differ
// between them. The pointer is valid only as long as the node list is not changed.
const Node* find_node(const SceneScript& scene, int32_t id) {
    for (const Node& n : scene.nodes)
        if (n.id == id) return &n;
    return nullptr;
}
// Parents are positions within their own scene, so they are turned into ids before two scenes are
// compared. A position out of range gives 0, which the callers read as no node.
int32_t node_id_at(const SceneScript& scene, int32_t index) {
    return index >= 0 && size_t(index) < scene.nodes.size() ? scene.nodes[size_t(index)].id : 0;
}
std::string label_of(const Node& n) { return n.name.empty() ? n.shown_name : n.name; }

// Collects the node lines of one step. The methods must run in the order declared: each adds to
// `text` and relies on the names and lists left by those before it. write_step_script fills the
// fields by position, so their order matters too.
struct StepWriter {
    const SceneScript& before;
    const SceneScript& after;
    ScriptNames& names;
    // Ids, not positions. `added` holds nodes this step creates; `handled` is the part of them
    // made by duplicating a whole group, which new_nodes and new_groups must skip.
    std::vector<int32_t> removed, added, handled;
    std::string text;
    // True while "add model" lines have been written with no "wait" after them yet.
    bool wait = false;

    void flush_wait() {
        if (wait) text += "wait\n";
        wait = false;
    }
    // A node with a variable is written as $name, otherwise as # and its id. A piece is quoted by
    // the name it had before the step, because its rename is written after its other lines.
    std::string reference(const Node& n) const {
        if (n.kind != "piece") {
            const std::optional<std::string> name = names.name_of(n.id);
            return name ? "$" + *name : "#" + std::to_string(n.id);
        }
        const Node* old = find_node(before, n.id);
        return quote_text(old && !old->name.empty() ? old->name : n.piece_name);
    }
    // Empty text tells scatter_statement that the model or terrain cannot be referred to.
    std::string resolve(uint32_t id) const {
        for (const Node& n : after.nodes)
            if (uint32_t(n.id) == id && n.kind != "piece" && names.knows(n.id)) return reference(n);
        return {};
    }
    bool has_child(const SceneScript& scene, const Node& parent) const {
        // node_id_at gives 0 for a node without a parent, so the test of n.parent keeps such nodes
        // from matching a parent whose id is 0.
        for (const Node& n : scene.nodes)
            if (n.kind != "piece" && node_id_at(scene, n.parent) == parent.id && n.parent >= 0) return true;
        return false;
    }
    // Registers the name at once, so lines written later can already refer to the node by it.
    std::string variable_for(const Node& n) {
        std::string name = make_variable_name(n, names.used);
        names.add(n.id, name);
        return name;
    }
    void set_line(const std::string& ref, const char* field, const float* v, size_t count, const Node& n) {
        // One value that is not finite drops the whole field, since a line cannot hold part of it.
        if (all_finite(v, count)) text += "set " + ref + "." + field + " = " + format_numbers(v, count) + "\n";
        else text += "# the " + std::string(field) + " of " + comment_text(label_of(n)) + " is not a finite number and is not written\n";
    }

    void removals();
    void group_duplicates();
    void new_nodes();
    void new_groups();
    void per_node_lines();
};

// Works in two passes: the first finds which nodes are gone and which lost groups must be
// dissolved, the second writes a removal for the topmost lost nodes only.
void StepWriter::removals() {
    std::string removes, ungroups;
    std::vector<int32_t> ungrouped;
    for (const Node& n : before.nodes) {
        if (n.kind == "piece" || find_node(after, n.id)) continue;
        removed.push_back(n.id);
        if (n.kind == "group") {
            // A lost group with a surviving direct child is ungrouped; removing it would take the
            // child along.
            bool keeps_child = false;
            for (const Node& c : before.nodes)
                if (node_id_at(before, c.parent) == n.id && c.parent >= 0 && find_node(after, c.id)) keeps_child = true;
            if (keeps_child) {
                ungroups += "ungroup " + reference(n) + "\n";
                ungrouped.push_back(n.id);
            }
        }
    }
    for (const Node& n : before.nodes) {
        if (n.kind == "piece" || !contains(removed, n.id) || contains(ungrouped, n.id)) continue;
        const int32_t parent = node_id_at(before, n.parent);
        // The parent's removal covers this node, unless the parent is only ungrouped. If group 5
        // and its model 6 are both gone, only 5 gets a line; if 5 is ungrouped because model 7
        // survives, 6 gets its own.
        if (n.parent >= 0 && parent != 0 && contains(removed, parent) && !contains(ungrouped, parent)) continue;
        removes += "remove " + reference(n) + "\n";
    }
    text += removes + ungroups;
    // Names are forgotten only after the lines are built, because reference() needs them to write
    // the variables.
    names.remove(removed);
    names.remove_group_members(removed);
}

// Finds new groups that copy a group from before the step and writes one duplicate line for the
// whole tree. Must run before new_nodes, which would otherwise add the copied members one by one.
void StepWriter::group_duplicates() {
    for (size_t gi = 0; gi < after.nodes.size(); ++gi) {
        const Node& g = after.nodes[gi];
        if (g.kind != "group" || find_node(before, g.id)) continue;
        const int32_t gp = node_id_at(after, g.parent);
        // A group under a new parent is passed over here: if that parent is a copy, its own
        // duplicate line brings this group along.
        if (g.parent >= 0 && !find_node(before, gp)) continue;
        const std::vector<int32_t> members = group_descendants(after, g.id);
        if (members.empty()) continue;
        // If a single member existed before the step, the group is not a pure copy and is left to
        // new_groups.
        bool fresh = true;
        for (int32_t m : members) fresh = fresh && !find_node(before, after.nodes[size_t(m)].id);
        if (!fresh) continue;
        for (size_t hi = 0; hi < after.nodes.size(); ++hi) {
            const Node& h = after.nodes[hi];
            // The group copied from must exist before the step and have a variable, or the line
            // could not refer to it.
            if (hi == gi || h.kind != "group" || !find_node(before, h.id) || !names.name_of(h.id)) continue;
            const std::vector<int32_t> theirs = group_descendants(after, h.id);
            if (theirs.size() != members.size()) continue;
            bool match = true;
            // Gives the parent's place in the member list, or -1 when the parent is the group
            // itself. Equal places on both sides mean both trees hang together the same way,
            // though their ids differ.
            auto position = [&](const std::vector<int32_t>& list, int32_t parent_index) -> int32_t {
                const int32_t id = node_id_at(after, parent_index);
                for (size_t k = 0; k < list.size(); ++k)
                    if (after.nodes[size_t(list[k])].id == id) return int32_t(k);
                return -1;
            };
            // Members are compared pairwise in scene order, so a copy whose nodes are stored in
            // another order does not match. `duplicate_of` is a position in after.nodes, the same
            // kind of value as theirs[k].
            for (size_t k = 0; k < members.size() && match; ++k) {
                const Node& a = after.nodes[size_t(members[k])];
                const Node& b = after.nodes[size_t(theirs[k])];
                if (a.kind != b.kind) match = false;
                else if (a.kind == "model" && a.duplicate_of != theirs[k]) match = false;
                else if (position(members, a.parent) != position(theirs, b.parent)) match = false;
            }
            if (!match) continue;
            flush_wait();
            const std::string var = variable_for(g);
            text += "$" + var + " = duplicate " + reference(h) + " as " + quote_text(label_of(g)) + "\n";
            added.push_back(g.id);
            handled.push_back(g.id);
            // Members get no variable of their own. Listing them in group_members lets
            // per_node_lines still write their values, referring to them as # and id.
            for (int32_t m : members) {
                const int32_t id = after.nodes[size_t(m)].id;
                added.push_back(id);
                handled.push_back(id);
                names.group_members.push_back(id);
            }
            break;
        }
    }
}

// Writes a creating line for each new node that is neither a piece, a group nor already handled.
// Groups come later because their line names members that must exist first.
void StepWriter::new_nodes() {
    for (const Node& n : after.nodes) {
        if (n.kind == "piece" || find_node(before, n.id) || contains(handled, n.id) || n.kind == "group") continue;
        const int32_t d = n.duplicate_of;
        const Node* source = d >= 0 && size_t(d) < after.nodes.size() ? &after.nodes[size_t(d)] : nullptr;
        // A duplicate line needs a source model that has a variable, was not itself created in
        // this step and has no children in the new state. Otherwise the node is added from its
        // path.
        const bool duplicate = n.kind != "light" && n.kind != "terrain" && n.kind != "scatter" && source &&
                               source->kind == "model" && names.name_of(source->id) && !contains(added, source->id) &&
                               !has_child(after, *source);
        std::string statement;
        if (n.kind == "scatter") {
            statement = scatter_statement(n.scatter_key, label_of(n), [this](uint32_t id) { return resolve(id); });
            if (statement.empty()) {
                flush_wait();
                // The node is left out of `added` and gets no registered variable.
                make_variable_name(n, names.used);  // the name stays used
                text += "# " + comment_text(label_of(n)) + " scatters a model the script does not make\n";
                continue;
            }
        }
        const bool plain_model = n.kind != "light" && n.kind != "terrain" && n.kind != "scatter" && !duplicate;
        // Models added one after another share a single wait; it is written once a line of another
        // kind is due. Two models and then a light give add, add, wait, add light.
        if (!(n.kind == "model" && !duplicate)) flush_wait();
        const std::string var = "$" + variable_for(n);
        added.push_back(n.id);
        if (duplicate) {
            text += var + " = duplicate " + reference(*source);
            // A duplicate or a model without a name of its own is written without "as"; lights,
            // terrains and scatters fall back to the shown name.
            if (!n.name.empty()) text += " as " + quote_text(n.name);
            text += "\n";
        } else if (n.kind == "light") {
            text += var + " = add light " + (n.light_kind.empty() ? std::string("point") : n.light_kind) + " as " +
                    quote_text(label_of(n)) + "\n";
        } else if (n.kind == "terrain") {
            text += var + " = add terrain as " + quote_text(label_of(n)) + terrain_arguments(n.terrain_key) + "\n";
        } else if (n.kind == "scatter") {
            text += var + " = " + statement + "\n";
        } else if (plain_model) {
            text += var + " = add model " + quote_text(n.path);
            if (!n.name.empty()) text += " as " + quote_text(n.name);
            text += "\n";
            wait = true;
        }
    }
    // The last models must be waited for before the group and set lines that refer to them.
    flush_wait();
}

// Builds new groups from the inside out, since a group line can name an inner group only once that
// has a variable. With group 8 inside group 9, the first round writes 8 and the second writes 9
// with 8 among its members.
void StepWriter::new_groups() {
    std::vector<const Node*> pending;
    for (const Node& n : after.nodes)
        if (n.kind == "group" && !find_node(before, n.id) && !contains(handled, n.id)) pending.push_back(&n);
    while (!pending.empty()) {
        std::vector<const Node*> taken;
        for (const Node* g : pending) {
            // Holds a group back while another pending group is its direct child.
            bool under = false;
            for (const Node* other : pending)
                if (other != g && node_id_at(after, other->parent) == g->id && other->parent >= 0) under = true;
            if (!under) taken.push_back(g);
        }
        // If every pending group has a pending child, their parents form a cycle; leaving the loop
        // here keeps it from running forever.
        if (taken.empty()) break;
        for (const Node* g : taken) {
            std::string members;
            // Only members with a variable are listed, so a group holding nothing but empty groups
            // counts as empty too.
            for (const Node& m : after.nodes)
                if (m.kind != "piece" && m.parent >= 0 && node_id_at(after, m.parent) == g->id && names.name_of(m.id))
                    members += " " + reference(m);
            if (members.empty()) {
                text += "# " + comment_text(label_of(*g)) + " is an empty group, which a script does not make\n";
            } else {
                const std::string var = variable_for(*g);
                text += "$" + var + " = group" + members + " as " + quote_text(label_of(*g)) + "\n";
                added.push_back(g->id);
            }
            std::erase(pending, g);
        }
    }
}

// Writes what still differs once the nodes exist: parent, transforms, light, visibility and, last,
// name. New nodes get their full values, existing ones only the fields that changed.
void StepWriter::per_node_lines() {
    for (const Node& n : after.nodes) {
        const bool piece = n.kind == "piece";
        const Node* old = find_node(before, n.id);
        // Pieces are referred to by name, so one whose name is shared cannot be addressed; one
        // that was not there before has nothing to compare with.
        if (piece && (!n.piece_name_unique || !old)) continue;
        // Without a variable or a place in group_members the script has no way to refer to the
        // node.
        if (!piece && !names.name_of(n.id) && !contains(names.group_members, n.id)) continue;
        const bool is_new = contains(added, n.id);
        const std::string ref = reference(n);
        if (!piece) {
            const int32_t new_parent = n.parent >= 0 ? node_id_at(after, n.parent) : 0;
            const int32_t old_parent = old && old->parent >= 0 ? node_id_at(before, old->parent) : 0;
            const Node* new_parent_node = new_parent ? find_node(after, new_parent) : nullptr;
            // The group or duplicate line has already placed the node under its new group, so an
            // attach line would only repeat it.
            const bool into_new_group =
                new_parent_node && new_parent_node->kind == "group" && contains(added, new_parent);
            // An ungroup line is taken to leave the children under the group's own parent. A node
            // found there needs no line: if group 5 under 2 is dissolved and its child is now
            // under 2, nothing is written.
            bool ungroup_moved = false;
            if (old_parent && contains(removed, old_parent)) {
                const Node* op = find_node(before, old_parent);
                ungroup_moved = op && (op->parent >= 0 ? node_id_at(before, op->parent) : 0) == new_parent;
            }
            if (!into_new_group && !ungroup_moved) {
                // The same parent with another joint still needs an attach line. For a new node
                // the joint is not compared, and having a parent at all is the difference.
                const bool same = new_parent == old_parent && (is_new || !old || old->joint == n.joint);
                if (!same) {
                    if (new_parent) {
                        text += "attach " + ref + " to " + (new_parent_node ? reference(*new_parent_node) : "#" + std::to_string(new_parent));
                        if (!n.joint.empty()) text += " joint " + quote_text(n.joint);
                        text += "\n";
                    } else if (old && !is_new) {
                        text += "detach " + ref + "\n";
                    }
                }
            }
        }
        const bool all = is_new || !old;
        if (!piece && (all || !same_bits(n.base, old->base, 16))) set_line(ref, "base", n.base, 16, n);
        // From here on, lines apply to pieces too; `base` above is for other nodes only.
        if (all || !same_bits(n.s, old->s, 3)) set_line(ref, "s", n.s, 3, n);
        if (all || !same_bits(n.r, old->r, 4)) set_line(ref, "r", n.r, 4, n);
        if (all || !same_bits(n.t, old->t, 3)) set_line(ref, "t", n.t, 3, n);
        if (n.kind == "light" && (is_new || !old || old->light_spec != n.light_spec))
            text += "set " + ref + ".light = " + quote_text(n.light_spec) + "\n";
        // Existing nodes get a line when the flag changes either way. New ones get one only when
        // hidden, as the next test shows.
        if (!is_new && old && old->hidden != n.hidden) text += "set " + ref + ".hidden = " + (n.hidden ? "1" : "0") + "\n";
        if ((is_new || !old) && n.hidden) text += "set " + ref + ".hidden = 1\n";
        // Comes after the node's other lines because a piece is addressed by its old name until
        // then. A cleared name is written as the piece name or the shown name, never as an empty
        // string.
        if (!is_new && old && old->name != n.name)
            text += "set " + ref + ".name = " +
                    quote_text(!n.name.empty() ? n.name : piece ? n.piece_name : n.shown_name) + "\n";
    }
}

}  // namespace

// Returns the drop lines first and then everything that creates or changes. `names` is updated in
// place and carried to the next step, so steps must be written in order, each starting from the
// state where the last one ended.
std::string write_step_script(const SceneScript& before, const SceneScript& after, ScriptNames& names) {
    std::string drop;
    // A track with any difference is dropped whole here and written again whole further down.
    // Moving one of five keys gives an unkey line and later a key line with all five.
    for (const SceneScript::KeyTrack& track : before.keys) {
        bool same = false;
        for (const SceneScript::KeyTrack& t : after.keys)
            if (t.target == track.target && t.layer == track.layer && key_list_text(t) == key_list_text(track)) same = true;
        if (!same) drop += "unkey " + track.target + " on " + quote_text(track.layer) + "\n";
    }
    auto has_camera = [](const SceneScript& s, const std::string& name) {
        for (const SceneScript::Camera& c : s.cameras)
            if (c.name == name) return &c;
        // The cast gives both returns the same type, which the lambda needs to deduce its result.
        return static_cast<const SceneScript::Camera*>(nullptr);
    };
    auto has_layer = [](const SceneScript& s, const std::string& name) {
        for (const SceneScript::Layer& l : s.layers)
            if (l.name == name) return &l;
        return static_cast<const SceneScript::Layer*>(nullptr);
    };
    for (const SceneScript::Camera& c : before.cameras)
        if (!has_camera(after, c.name)) drop += "camera drop " + quote_text(c.name) + "\n";
    for (const SceneScript::Layer& l : before.layers)
        if (!has_layer(after, l.name)) drop += "layer " + quote_text(l.name) + " remove\n";
    // Must happen before w.removals(), which forgets the names of removed nodes; the lines
    // collected so far may still refer to them.
    drop = substitute_node_ids(drop, names);

    StepWriter w{before, after, names, {}, {}, {}, {}, false};
    w.removals();
    w.group_duplicates();
    w.new_nodes();
    w.new_groups();
    // Keeps ids the same on replay. With highest_id at 9, a new node with id 4 gets a line setting
    // it to 4, while one with id 12 only raises the mark to 12. Group members without a variable
    // raise the mark but get no line.
    for (int32_t id : w.added) {
        if (names.highest_id >= uint32_t(id) && names.name_of(id))
            w.text += "set $" + *names.name_of(id) + ".id = " + std::to_string(id) + "\n";
        names.highest_id = std::max(names.highest_id, uint32_t(id));
    }
    w.per_node_lines();
    // Only cameras that are new by name are passed on. As this is a separate list,
    // layers_and_cameras writes no look line, and the lines below do it.
    std::vector<SceneScript::Camera> new_cameras;
    for (const SceneScript::Camera& c : after.cameras)
        if (!has_camera(before, c.name)) new_cameras.push_back(c);
    w.text += layers_and_cameras(after, before.layers, new_cameras);
    if (before.looking && !after.looking) w.text += "camera look off\n";
    else if (after.looking && (!before.looking || before.look_camera != after.look_camera))
        w.text += after.look_camera.empty() ? "camera look on\n" : "camera look " + quote_text(after.look_camera) + "\n";
    for (const SceneScript::Camera& c : after.cameras) {
        const SceneScript::Camera* old = has_camera(before, c.name);
        if (old && old->text != c.text) w.text += "# " + comment_text(c.name) + "'s own pose changed, which no line sets unkeyed\n";
    }
    // The fuller list is used when it has entries, chosen for each scene by itself.
    const auto& settings_after = after.all_settings.empty() ? after.settings : after.all_settings;
    const auto& settings_before = before.all_settings.empty() ? before.settings : before.all_settings;
    for (const SceneScript::Setting& s : settings_after) {
        bool same = false;
        for (const SceneScript::Setting& b : settings_before) same = same || (b.key == s.key && b.value == s.value);
        if (!same) w.text += key_line(s.key, s.value) + "\n";
    }
    // Uses the same comparison as the unkey loop at the top, so a changed track that was dropped
    // there is written again here.
    for (const SceneScript::KeyTrack& track : after.keys) {
        bool same = false;
        for (const SceneScript::KeyTrack& t : before.keys)
            same = same || (t.target == track.target && t.layer == track.layer && key_list_text(t) == key_list_text(track));
        if (same) continue;
        // A track with one bad key is replaced by a comment as a whole, so its other keys are not
        // written either.
        if (track_is_finite(track)) w.text += key_track_line(track) + "\n";
        else w.text += "# a key of " + comment_text(track.target) + " on " + comment_text(track.layer) + " is not a finite number; the track is not written\n";
    }
    for (const SceneScript::Layer& layer : after.layers) {
        const SceneScript::Layer* old = has_layer(before, layer.name);
        // A new layer is compared with a default-made one, because its "layer add" line carries
        // only the name and the additive flag. Weight and on/off lines then appear only where they
        // differ from the defaults.
        SceneScript::Layer base;
        base.name = layer.name;
        w.text += layer_change_lines(layer, old ? *old : base);
    }
    if (after.timeline != before.timeline) w.text += after.timeline + "\n";
    // Motions, drivers and comments are compared as whole lines, so any change in the text counts
    // as a new entry.
    auto holds = [](const std::vector<std::string>& list, const std::string& line) {
        return std::find(list.begin(), list.end(), line) != list.end();
    };
    for (const std::string& m : after.motions)
        if (!holds(before.motions, m)) w.text += motion_line(m);
    for (const std::string& d : after.drivers)
        if (!holds(before.drivers, d)) w.text += d + "\n";
    for (const std::string& d : before.drivers) {
        // The part before " by " says what is driven. If a new driver line starts with the same
        // part, it takes the old one's place and no "off" line is needed; otherwise the old driver
        // is switched off.
        const size_t by = d.find(" by ");
        const std::string head = d.substr(0, by);
        bool kept = false;
        for (const std::string& a : after.drivers) kept = kept || a.rfind(head + " by ", 0) == 0;
        if (!kept) w.text += head + " off\n";
    }
    for (const std::string& m : before.motions)
        if (m.rfind("motion ", 0) == 0 && !holds(after.motions, m))
            w.text += "# a motion was taken off, which no line does: " + comment_text(m) + "\n";
    for (const std::string& c : after.comments)
        if (!holds(before.comments, c)) w.text += "# " + comment_text(c) + "\n";
    // Substituted only now, when `names` holds the variables of this step's new nodes. The drop
    // part has already been through it with the earlier names.
    return drop + substitute_node_ids(w.text, names);
}

}  // namespace tarnwick::script
