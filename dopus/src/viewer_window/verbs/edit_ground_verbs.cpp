// "add terrain" and "scatter": the checks of their option words and the
// terrain or scatter object each adds.
#include "viewer_window/verbs/edit_ground_verbs.h"

#include <cstdint>
#include <filesystem>
#include <limits>

#include "tarnwick/base/utf16.h"
#include "tarnwick/scene/terrain.h"
#include "tarnwick/script/grammar.h"
#include "viewer_window/scene_edits/add_objects.h"
#include "viewer_window/scene_edits/clipboard_objects.h"
#include "viewer_window/state/script_nodes.h"
#include "viewer_window/state/viewer_state.h"
#include "viewer_window/verbs/control_edit.h"
#include "viewer_window/verbs/edit_add_verbs.h"

namespace tarnwick::dopus {
namespace {

using Node = script::ControlNode;

constexpr const char* kTerrainForm =
    "add terrain [as <name>] [at x y z] [size w d] [height h] [seed n] [rough 0-1] [cells n] [shape "
    "fbm|ridged|billow] [octaves n] [lacunarity f] [warp f] [features f] [erode n] [inertia f] [capacity f] "
    "[dissolve f] [settle f] [dry f] [weather n] [talus deg] [slide f] [colour r g b] [bare | surface "
    "<floor|#rrggbb> [heights lo hi] [slopes lo hi] [soft h s] [breakup b] [tile m] [strength s] [flow f] "
    "[deposit d] ...] [image <path>]";
constexpr const char* kScatterForm =
    "scatter <node> [count n] [over <terrain> | size w d] [seed n] [turn a b] [scale a b] [as <name>] [at x y z]";

// The composed scene's vertices; the copies of a scatter must fit in it.
constexpr uint64_t kScatterVertexBudget = 33554432;

constexpr float kUnbounded = std::numeric_limits<float>::max();

// The options of one float value each, kept within [lo, hi].
struct FloatOption {
    const char* word;
    float lo, hi;
    float TerrainSpec::*field;
};
constexpr FloatOption kFloatOptions[] = {
    {"height", 0, kUnbounded, &TerrainSpec::height},   {"rough", 0, 1, &TerrainSpec::rough},
    {"lacunarity", 1, 4, &TerrainSpec::lacunarity},     {"warp", 0, 4, &TerrainSpec::warp},
    {"features", 0.1f, 256, &TerrainSpec::features},    {"inertia", 0, 1, &TerrainSpec::inertia},
    {"capacity", 0, 64, &TerrainSpec::capacity},        {"dissolve", 0, 1, &TerrainSpec::dissolve},
    {"settle", 0, 1, &TerrainSpec::settle},             {"dry", 0, 1, &TerrainSpec::dry},
    {"talus", 0, 89, &TerrainSpec::talus},              {"slide", 0, 1, &TerrainSpec::slide},
};

// The options of one count each: within [lo, hi], then truncated, or (for
// `whole`) a whole number only.
struct CountOption {
    const char* word;
    float lo, hi;
    bool whole;
    uint32_t TerrainSpec::*field;
};
constexpr CountOption kCountOptions[] = {
    {"cells", 8, 512, false, &TerrainSpec::cells},
    {"octaves", 1, 12, true, &TerrainSpec::octaves},
    {"erode", 0, 2000, false, &TerrainSpec::erode},
    {"weather", 0, 2000, false, &TerrainSpec::weather},
};

// The options of the surface added last that take one value in [lo, hi]
// (`above` for a value that must be above lo).
struct SurfaceOption {
    const char* word;
    float lo, hi;
    bool above;
    float TerrainSurface::*field;
};
constexpr SurfaceOption kSurfaceOptions[] = {
    {"breakup", 0, 1, false, &TerrainSurface::breakup}, {"tile", 0, kUnbounded, true, &TerrainSurface::tile},
    {"strength", 0, 1, false, &TerrainSurface::strength}, {"flow", 0, 1, false, &TerrainSurface::flow},
    {"deposit", 0, 1, false, &TerrainSurface::deposit},
};

bool within(float v, float lo, float hi) { return v >= lo && v <= hi; }

// A word of decimal digits only whose value fits 64 bits unsigned.
bool read_seed(const std::string& word, uint64_t& out) {
    if (word.empty()) return false;
    uint64_t n = 0;
    for (char c : word) {
        if (c < '0' || c > '9') return false;
        const uint64_t digit = uint64_t(c - '0');
        if (n > (std::numeric_limits<uint64_t>::max() - digit) / 10) return false;
        n = n * 10 + digit;
    }
    out = n;
    return true;
}

// One surface option at word i (advanced past its values); false when the
// word is none or its values do not fit.
bool read_surface_option(const std::vector<std::string>& w, size_t& i, TerrainSurface& surface) {
    const std::string& word = w[i];
    float v[2];
    for (const SurfaceOption& o : kSurfaceOptions) {
        if (word != o.word) continue;
        if (!take_numbers(w, i + 1, 1, v)) return false;
        if (o.above ? !(v[0] > o.lo) : !within(v[0], o.lo, o.hi)) return false;
        surface.*o.field = v[0];
        i += 1;
        return true;
    }
    float* pair = word == "heights" ? surface.heights : word == "slopes" ? surface.slopes : word == "soft" ? surface.soft : nullptr;
    if (!pair || !take_numbers(w, i + 1, 2, v)) return false;
    if (word == "heights" && !(v[0] <= v[1])) return false;
    if (word == "slopes" && !(0 <= v[0] && v[0] <= v[1] && v[1] <= 90)) return false;
    if (word == "soft" && !(v[0] >= 0 && v[1] >= 0)) return false;
    pair[0] = v[0];
    pair[1] = v[1];
    i += 2;
    return true;
}

// One terrain option at word i (advanced past its values); false when no
// rule takes the word or its values do not fit.
bool read_terrain_option(const std::vector<std::string>& w, size_t& i, TerrainSpec& t, std::string& image) {
    const std::string& word = w[i];
    const bool has_next = i + 1 < w.size();
    float v[3];
    for (const FloatOption& o : kFloatOptions) {
        if (word != o.word) continue;
        if (!take_numbers(w, i + 1, 1, v) || !within(v[0], o.lo, o.hi)) return false;
        t.*o.field = v[0];
        i += 1;
        return true;
    }
    for (const CountOption& o : kCountOptions) {
        if (word != o.word) continue;
        if (!take_numbers(w, i + 1, 1, v) || !within(v[0], o.lo, o.hi)) return false;
        if (o.whole && v[0] != float(uint32_t(v[0]))) return false;
        t.*o.field = uint32_t(v[0]);
        i += 1;
        return true;
    }
    if (word == "size") {
        if (!take_numbers(w, i + 1, 2, v) || !(v[0] > 0 && v[1] > 0)) return false;
        t.width = v[0];
        t.depth = v[1];
        i += 2;
        return true;
    }
    if (word == "seed") {
        if (!has_next || !read_seed(w[i + 1], t.seed)) return false;
        i += 1;
        return true;
    }
    if (word == "shape") {
        if (!has_next) return false;
        const std::string& shape = w[i + 1];
        if (shape == "fbm") t.shape = 1;
        else if (shape == "ridged") t.shape = 2;
        else if (shape == "billow") t.shape = 3;
        else return false;
        i += 1;
        return true;
    }
    if (word == "colour" || word == "color") {
        if (!take_numbers(w, i + 1, 3, v)) return false;
        for (int k = 0; k < 3; ++k) t.colour[k] = v[k];
        i += 3;
        return true;
    }
    if (word == "image") {
        if (!has_next) return false;
        image = w[i + 1];
        i += 1;
        return true;
    }
    if (word == "surface") {
        TerrainSurface surface;
        if (!has_next || t.surfaces.size() >= terrain_surface_limit || !read_surface_material(w[i + 1], surface))
            return false;
        t.surfaces.push_back(surface);
        i += 1;
        return true;
    }
    // The options of a surface follow it.
    return !t.surfaces.empty() && read_surface_option(w, i, t.surfaces.back());
}

// The height image where the terrain's builder looks for it: relative to
// the shown file's folder (the builder refuses what lies outside it).
std::string stored_image_path(const ViewerState& s, const std::string& written) {
    const std::filesystem::path resolved(resolved_path(s, written, false));
    std::filesystem::path kept = resolved;
    if (!s.file_path.empty() && resolved.is_absolute()) {
        const std::filesystem::path relative =
            resolved.lexically_relative(std::filesystem::path(s.file_path).parent_path());
        if (!relative.empty()) kept = relative;
    }
    std::string text = narrow(kept.wstring());
    for (char& c : text)
        if (c == '\\') c = '/';
    return text;
}

const Node* node_with(std::span<const Node> nodes, uint32_t id) {
    for (const Node& n : nodes)
        if (n.id == id) return &n;
    return nullptr;
}

int32_t object_index(const ViewerState& s, uint32_t id) {
    for (size_t i = 0; i < s.objects.size(); ++i)
        if (uint32_t(s.objects[i].id) == id) return int32_t(i);
    return -1;
}

// The vertices a copy of the node's model adds: its own model's, or the
// shown model's when the node stands for no scene object yet.
uint64_t source_vertices(const ViewerState& s, uint32_t id) {
    const int32_t at = object_index(s, id);
    if (at < 0) return s.scene.positions.size();
    return s.objects[size_t(at)].effective_model().positions.size();
}

// The centre of the shown model's box at its lowest level along the up
// axis; `fallback` when the box is empty.
Vec3 bottom_centre(const ViewerState& s, const std::array<float, 3>& fallback) {
    const Bounds& b = s.scene.bounds;
    if (!b.valid()) return {fallback[0], fallback[1], fallback[2]};
    Vec3 p{0.5f * (b.min_x + b.max_x), 0.5f * (b.min_y + b.max_y), 0.5f * (b.min_z + b.max_z)};
    if (s.scene.z_up != 0) p.z = b.min_z;
    else p.y = b.min_y;
    return p;
}

bool is_terrain_line(const script::EditLine& line) {
    return line.words.size() >= 2 && script::is_verb_word(line.words[0], script::EditVerb::add) &&
           line.words[1] == "terrain";
}

}  // namespace

std::string plan_terrain_line(const ViewerState& s, const std::vector<std::string>& w, VerbPlan& plan) {
    plan.is_terrain = true;
    TerrainSpec& t = plan.terrain;
    t = TerrainSpec{};
    bool bare = false;
    std::string image;
    for (size_t i = 2; i < w.size(); ++i) {
        if (w[i] == "as" && i + 1 < w.size()) {
            plan.name = w[++i];
        } else if (w[i] == "at" && take_numbers(w, i + 1, 3, plan.point.data())) {
            plan.has_point = true;
            i += 3;
        } else if (w[i] == "bare") {
            bare = true;
        } else if (!read_terrain_option(w, i, t, image)) {
            return kTerrainForm;
        }
    }
    if (bare && !t.surfaces.empty()) return "a terrain is either bare or has surfaces";
    if (!image.empty() && !t.surfaces.empty()) return "a terrain from an image takes no surfaces";
    if (!image.empty()) {
        t.image = stored_image_path(s, image);
        // The builder reads the image only from inside the shown file's
        // folder; one outside it is refused here, in the answer, rather
        // than leaving flat ground with the reason in the log.
        const std::filesystem::path kept(widen(t.image));
        const bool climbs = !kept.empty() && *kept.begin() == "..";
        if (kept.has_root_name() || kept.has_root_directory() || climbs)
            return "the height image " + image + " lies outside the shown file's folder";
    } else if (!bare && t.surfaces.empty()) t.surfaces = default_terrain_surfaces(t);
    t.z_up = s.scene.z_up != 0 ? 1 : 0;
    return {};
}

std::string plan_scatter_line(const ViewerState& s, const std::vector<std::string>& w, std::span<const Node> nodes,
                              VerbPlan& plan) {
    if (w.size() < 2) return kScatterForm;
    std::string why;
    uint32_t source = 0;
    if (!word_as_node(nodes, w[1], source, why)) return why;
    const Node* node = node_with(nodes, source);
    const std::string kind = node ? node->kind : "";
    if (kind != "model") return "scatter copies a model, and " + w[1] + " is a " + kind;
    if (!scene_editing_available(s)) return "this viewer cannot add objects to its scene";
    plan.scatter_source = source;
    plan.scatter_z_up = s.scene.z_up != 0;
    bool sized = false;
    for (size_t i = 2; i < w.size(); ++i) {
        const std::string& word = w[i];
        float v[2];
        if (word == "count" && take_numbers(w, i + 1, 1, v) && within(v[0], 1, 20000)) {
            plan.scatter_count = uint32_t(v[0]);
            i += 1;
        } else if (word == "over" && i + 1 < w.size()) {
            uint32_t terrain = 0;
            if (!word_as_node(nodes, w[i + 1], terrain, why)) return why;
            const Node* over = node_with(nodes, terrain);
            if (!over || std::string_view(over->kind) != "terrain") return w[i + 1] + " is not a terrain";
            plan.scatter_terrain = terrain;
            i += 1;
        } else if (word == "size" && take_numbers(w, i + 1, 2, v) && v[0] > 0 && v[1] > 0) {
            plan.scatter_size = {v[0], v[1]};
            sized = true;
            i += 2;
        } else if (word == "seed" && i + 1 < w.size() && read_seed(w[i + 1], plan.scatter_seed)) {
            i += 1;
        } else if (word == "turn" && take_numbers(w, i + 1, 2, v) && v[0] <= v[1]) {
            plan.scatter_turn = {v[0], v[1]};
            i += 2;
        } else if (word == "scale" && take_numbers(w, i + 1, 2, v) && v[0] > 0 && v[0] <= v[1]) {
            plan.scatter_scale = {v[0], v[1]};
            i += 2;
        } else if (word == "as" && i + 1 < w.size() && !w[i + 1].empty()) {
            plan.name = w[++i];
        } else if (word == "at" && take_numbers(w, i + 1, 3, plan.point.data())) {
            plan.has_point = true;
            i += 3;
        } else {
            return kScatterForm;
        }
    }
    if (plan.scatter_terrain != 0 && (sized || plan.has_point))
        return "a scatter over a terrain takes neither size nor at";
    const uint64_t vertices = source_vertices(s, source);
    if (vertices > 0 && vertices * plan.scatter_count > kScatterVertexBudget)
        return "at most " + std::to_string(kScatterVertexBudget / vertices) + " copies of " + w[1] +
               ", whose model has " + std::to_string(vertices) + " vertices";
    plan.nodes = {source};
    if (plan.scatter_terrain != 0) plan.nodes.push_back(plan.scatter_terrain);
    return {};
}

bool apply_ground_line(ViewerState& s, HWND window, const script::EditLine& line, const VerbPlan& plan,
                       std::string& body) {
    const bool terrain = is_terrain_line(line);
    if (!terrain && (line.words.empty() || !script::is_verb_word(line.words[0], script::EditVerb::scatter)))
        return false;
    const auto note = [&](std::string_view text) {
        body += "line " + std::to_string(line.line) + ": " + std::string(text) + "\n";
    };
    int32_t made = -1;
    if (terrain) {
        const Vec3 at = plan.has_point ? Vec3{plan.point[0], plan.point[1], plan.point[2]} : bottom_centre(s, plan.point);
        made = add_terrain_object(s, window, plan.terrain, at, plan.name, nullptr);
        if (made < 0) {
            note("the terrain could not be added");
            return true;
        }
    } else {
        SceneObjectSource copies;
        ScatterSpec& spec = copies.scatter.emplace();
        spec.source_id = plan.scatter_source;
        spec.terrain_id = plan.scatter_terrain;
        spec.width = plan.scatter_size[0];
        spec.depth = plan.scatter_size[1];
        spec.count = plan.scatter_count;
        spec.seed = plan.scatter_seed;
        spec.turn_min = plan.scatter_turn[0];
        spec.turn_max = plan.scatter_turn[1];
        spec.scale_min = plan.scatter_scale[0];
        spec.scale_max = plan.scatter_scale[1];
        spec.z_up = plan.scatter_z_up ? 1 : 0;
        copies.name = plan.name.empty() ? std::string("Scatter") : plan.name;
        const int32_t over = plan.scatter_terrain != 0 ? object_index(s, plan.scatter_terrain) : -1;
        if (over >= 0) {
            // The copies stand in the terrain's frame; the pivot stays at
            // the frame's origin so that the placement is the terrain's.
            copies.has_origin = true;
            if (!copies.set_local_matrix(object_world_matrix(s.objects, size_t(over)))) {
                note("the copies could not be added");
                return true;
            }
        } else {
            copies.t = plan.has_point ? Vec3{plan.point[0], plan.point[1], plan.point[2]} : bottom_centre(s, plan.point);
        }
        made = add_made_node(s, window, std::move(copies), nullptr);
        if (made < 0) {
            note("the copies could not be added");
            return true;
        }
    }
    assign_object_ids(s.objects, s.composition.next_object_id);
    write_made_line(s, made, body);
    return true;
}

}  // namespace tarnwick::dopus
