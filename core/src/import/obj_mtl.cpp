// MTL material libraries of OBJ models: colours, factors and texture maps.
#include "import/obj_mtl.h"

#include <charconv>
#include <cmath>
#include <cstring>
#include <map>
#include <set>

#include "tarnwick/base/ascii.h"
#include "tarnwick/base/log.h"
#include "tarnwick/base/model_refs.h"
#include "tarnwick/scene/mesh_budget.h"
#include "tarnwick/texture/texture_load.h"
#include "tarnwick/texture/texture_pack.h"

namespace tarnwick {
namespace {

constexpr uint64_t max_library_bytes = 8388608;

// Line ends need no mention here, since parse_library strips them before anything is split into
// tokens.
bool is_blank(char c) { return c == ' ' || c == '\t'; }

std::string_view trim(std::string_view s) {
    while (!s.empty() && is_blank(s.front())) s.remove_prefix(1);
    while (!s.empty() && is_blank(s.back())) s.remove_suffix(1);
    return s;
}

// Reads one number off the front of s and leaves the rest, so "0.5 1" yields 0.5 and then " 1". On
// failure `out` is untouched, though leading blanks and a plus sign may already be gone from s.
bool read_float(std::string_view& s, float& out) {
    while (!s.empty() && is_blank(s.front())) s.remove_prefix(1);
    // std::from_chars does not accept a leading plus. Just one is skipped, so "++1" is refused.
    if (!s.empty() && s.front() == '+') s.remove_prefix(1);
    if (s.empty() || s.front() == '+') return false;
    float v;
    auto [end, ec] = std::from_chars(s.data(), s.data() + s.size(), v);
    if (ec != std::errc()) return false;
    s.remove_prefix(static_cast<size_t>(end - s.data()));
    out = v;
    return true;
}

bool equals_ci(std::string_view a, std::string_view b) { return ascii_iequals(a, b); }

// What the libraries say about one material. Factors go straight into params; maps stay as file
// references until load_obj_materials knows which materials the model names.
struct MtlMaterial {
    Material params;
    // Set once Pr or map_Pr has been read, so that Ns or map_Ns cannot replace them, whichever
    // comes first in the file.
    bool roughness_from_pr = false, roughness_map_from_pr = false;
    std::string base, emissive, normal, roughness, metallic, opacity;
    // The channel chosen by "-imfchan", 0 to 3, or -1 when none was chosen.
    int32_t roughness_channel = -1, metallic_channel = -1, opacity_channel = -1;
};

// A texture statement: options, then the file reference (spaces kept).
std::string read_map(std::string_view rest, std::string_view prefix, float* normal_scale, int32_t* channel) {
    // Options are matched without regard to case; each takes a fixed count
    // of tokens, whatever they hold. "-o", "-s", "-t" and unknown options
    // take up to three numbers.
    static constexpr struct {
        std::string_view name;
        int count;
    } fixed[] = {{"-blendu", 1}, {"-blendv", 1}, {"-bm", 1},      {"-boost", 1}, {"-cc", 1},   {"-clamp", 1},
                 {"-imfchan", 1}, {"-mm", 2},     {"-texres", 1}, {"-type", 1}};
    // Drops leading blanks from `rest` but leaves the token itself there; the caller removes it
    // once it is accepted. This lets the loops look at a token that may turn out to be the file
    // name.
    auto next_token = [&]() {
        while (!rest.empty() && is_blank(rest.front())) rest.remove_prefix(1);
        size_t n = 0;
        while (n < rest.size() && !is_blank(rest[n])) ++n;
        return rest.substr(0, n);
    };
    // Ends at the first token without a dash, and all that follows is the file name. "-bm 0.5 -o 1
    // 2 wood floor.png" sets the scale to 0.5, gives 1 and 2 to "-o", stops at "wood" and returns
    // "wood floor.png".
    while (true) {
        std::string_view option = next_token();
        if (option.empty() || option.front() != '-') break;
        rest.remove_prefix(option.size());
        int count = 0;
        for (const auto& f : fixed)
            if (equals_ci(option, f.name)) count = f.count;
        if (count > 0) {
            // Only the first token is read, and only for "-bm" and "-imfchan".
            std::string_view value = next_token();
            rest.remove_prefix(value.size());
            // The remaining tokens of the option must be dropped as well, or the second value of
            // "-mm" would be taken for the file name.
            for (int k = 1; k < count; ++k) {
                const std::string_view more = next_token();
                rest.remove_prefix(more.size());
            }
            if (equals_ci(option, "-bm") && normal_scale) {
                std::string_view v = value;
                float f;
                if (read_float(v, f)) *normal_scale = f;
            } else if (equals_ci(option, "-imfchan") && channel) {
                *channel = value == "r" ? 0 : value == "g" ? 1 : value == "b" ? 2 : value == "m" ? 3 : -1;
            }
            continue;
        }
        for (int k = 0; k < 3; ++k) {
            std::string_view value = next_token();
            std::string_view v = value;
            float f;
            // The whole token must be a number. "2wood.png" reads as 2 with text left over, so it
            // stays in place as the start of the file name.
            if (value.empty() || !read_float(v, f) || !v.empty()) break;
            rest.remove_prefix(value.size());
        }
    }
    std::string_view file = trim(rest);
    if (!prefix.empty() && !file.empty()) return std::string(prefix) + "/" + std::string(file);
    return std::string(file);
}

// One value gives a grey, and with two the third repeats the second: "0.2 0.4" becomes (0.2, 0.4,
// 0.4). With no readable number the colour keeps its previous value.
void read_colour(std::string_view rest, float& r, float& g, float& b) {
    float x, y, z;
    if (!read_float(rest, x)) return;
    if (!read_float(rest, y)) {
        r = g = b = x;
        return;
    }
    if (!read_float(rest, z)) z = y;
    r = x, g = y, b = z;
}

// Adds to a map that all libraries of the model share. Within a material a later statement
// generally replaces an earlier one; roughness is the exception.
void parse_library(std::string_view text, std::string_view prefix, std::map<std::string, MtlMaterial>& map) {
    // Points into the std::map, whose entries stay in place when others are inserted. It is null
    // until the first "newmtl", and statements before that are skipped.
    MtlMaterial* m = nullptr;
    // Lives outside the loop body because `line` may be a view of it for the rest of an iteration.
    std::string joined;
    while (!text.empty()) {
        // Logical lines as in the model file: "\r\n" endings, a final backslash continues.
        auto physical = [&]() {
            size_t end = text.find('\n');
            std::string_view l = end == std::string_view::npos ? text : text.substr(0, end);
            text = end == std::string_view::npos ? std::string_view() : text.substr(end + 1);
            if (!l.empty() && l.back() == '\r') l.remove_suffix(1);
            return l;
        };
        std::string_view line = physical();
        if (!line.empty() && line.back() == '\\') {
            joined.assign(line.substr(0, line.size() - 1));
            while (!text.empty()) {
                std::string_view more = physical();
                bool cont = !more.empty() && more.back() == '\\';
                // The space keeps the last token of one line apart from the first of the next.
                joined += ' ';
                joined.append(cont ? more.substr(0, more.size() - 1) : more);
                if (!cont) break;
            }
            line = joined;
        }
        while (!line.empty() && is_blank(line.front())) line.remove_prefix(1);
        if (line.empty() || line.front() == '#') continue;
        size_t n = 0;
        while (n < line.size() && !is_blank(line[n])) ++n;
        std::string_view key = line.substr(0, n), rest = line.substr(n);
        if (equals_ci(key, "newmtl")) {
            // A name seen before, in this library or an earlier one, continues its old entry:
            // values already set remain until a statement replaces them.
            m = &map[std::string(trim(rest))];
            continue;
        }
        if (!m) continue;
        Material& p = m->params;
        float f;
        if (equals_ci(key, "Kd")) {
            read_colour(rest, p.base_color_r, p.base_color_g, p.base_color_b);
        } else if (equals_ci(key, "Ke") || equals_ci(key, "Pe")) {
            read_colour(rest, p.emissive_r, p.emissive_g, p.emissive_b);
        } else if (equals_ci(key, "Ns")) {
            // Maps the exponent from 0..1000 to a roughness from 1 down to 0; values outside are
            // clamped first. Ns 250 gives 1 - sqrt(0.25) = 0.5.
            if (read_float(rest, f) && !m->roughness_from_pr)
                p.roughness_factor = 1.0f - std::sqrt(std::fmin(std::fmax(f, 0.0f), 1000.0f) / 1000.0f);
        } else if (equals_ci(key, "Pr")) {
            if (read_float(rest, f)) p.roughness_factor = f, m->roughness_from_pr = true;
        } else if (equals_ci(key, "Pm")) {
            if (read_float(rest, f)) p.metallic_factor = f;
        } else if (equals_ci(key, "d") || equals_ci(key, "Tr")) {
            if (read_float(rest, f)) {
                // Tr is the opposite of d: Tr 0.25 and d 0.75 both give an alpha of 0.75.
                if (equals_ci(key, "Tr")) f = 1.0f - f;
                p.base_color_a = f;
                if (f < 1.0f) p.alpha_mode = 2;
            }
        } else if (equals_ci(key, "map_Kd")) {
            m->base = read_map(rest, prefix, nullptr, nullptr);
        } else if (equals_ci(key, "map_Ke")) {
            m->emissive = read_map(rest, prefix, nullptr, nullptr);
        } else if (equals_ci(key, "map_Bump") || equals_ci(key, "bump") || equals_ci(key, "norm") ||
                   equals_ci(key, "map_norm")) {
            // The four spellings share one slot, so the last one in the file wins. Only these
            // statements pass a scale for "-bm" to fill.
            m->normal = read_map(rest, prefix, &p.normal_scale, nullptr);
        } else if (equals_ci(key, "map_Pr")) {
            m->roughness = read_map(rest, prefix, nullptr, &m->roughness_channel);
            m->roughness_map_from_pr = true;
        } else if (equals_ci(key, "map_Ns")) {
            if (!m->roughness_map_from_pr) m->roughness = read_map(rest, prefix, nullptr, &m->roughness_channel);
        } else if (equals_ci(key, "map_Pm")) {
            m->metallic = read_map(rest, prefix, nullptr, &m->metallic_channel);
        } else if (equals_ci(key, "map_d") || equals_ci(key, "map_Tr")) {
            m->opacity = read_map(rest, prefix, nullptr, &m->opacity_channel);
        }
    }
}

// The library beside the model, else by its file name alone; nothing when
// refused, empty or over 8 MiB. Without a model folder nothing is read.
bool read_library(std::string_view folder, std::string_view name, std::vector<uint8_t>& bytes) {
    if (folder.empty()) return false;
    auto attempt = [&](std::string_view n) {
        Result<std::vector<uint8_t>> r = read_model_reference(folder, n, max_library_bytes);
        if (!r.ok() || r->empty()) return false;
        bytes = std::move(r.value());
        return true;
    };
    // The name as written goes first. For "mats\a.mtl" the second try is "a.mtl"; a name without a
    // slash, or ending in one, has no second try.
    if (attempt(name)) return true;
    size_t slash = name.find_last_of("/\\");
    return slash != std::string_view::npos && slash + 1 < name.size() && attempt(name.substr(slash + 1));
}

}  // namespace

// Reads the libraries, builds one scene material for each used name that they define, then writes
// a material index for each triangle. `slots` holds an index into `names` for each triangle, or a
// negative value for none; other values must be below names.size(). Returns an empty string on
// success, otherwise the texture loader's error text.
std::string load_obj_materials(Scene& scene, std::string_view folder, MeshBudget& budget,
                               const std::vector<std::string>& libraries, const std::vector<std::string>& names,
                               const std::vector<int32_t>& slots, CancelCheck cancel, void* user) {
    std::map<std::string, MtlMaterial> map;
    for (const std::string& library : libraries) {
        std::vector<uint8_t> bytes;
        if (!read_library(folder, library, bytes)) {
            TW_WARN("obj: material library '{}' is not beside the model; its materials render with the default",
                    library);
            // A missing library is not an error; the other libraries still count.
            continue;
        }
        // Texture references of a library in a sub-folder are relative to it.
        std::string prefix;
        size_t slash = library.find_last_of("/\\");
        if (slash != std::string::npos) prefix = library.substr(0, slash);
        // The prefix is later joined to the file name with "/", so it is brought to the same
        // separator.
        for (char& c : prefix)
            if (c == '\\') c = '/';
        parse_library(std::string_view(reinterpret_cast<const char*>(bytes.data()), bytes.size()), prefix, map);
    }
    // With no material defined at all the scene is left as it was, without even a fallback.
    if (map.empty()) return {};

    // Counts the different files named by materials in use, since the loader takes that number up
    // front. A map shared by three materials counts once.
    std::set<std::string> distinct;
    for (const std::string& name : names) {
        auto it = map.find(name);
        if (it == map.end()) continue;
        const MtlMaterial& m = it->second;
        for (const std::string* r : {&m.base, &m.emissive, &m.normal, &m.roughness, &m.metallic, &m.opacity})
            if (!r->empty()) distinct.insert(*r);
    }
    TextureLoad load(scene, budget, budget.skip_texture_maps(), std::string(folder), cancel, user, "obj",
                     static_cast<uint32_t>(distinct.size()));
    // Stays -1 for names that no library defines; their triangles get the fallback below.
    std::vector<int32_t> scene_material(names.size(), -1);
    for (size_t i = 0; i < names.size(); ++i) {
        auto it = map.find(names[i]);
        if (it == map.end()) continue;
        const MtlMaterial& m = it->second;
        Material material = m.params;
        read_base_color(load, m.base, m.opacity, material, m.opacity_channel, BesideModelReader{});
        // The flag is srgb: true for emissive maps, which hold colours, and false for normal maps,
        // which hold directions.
        material.emissive_texture = texture_from_reference(load, m.emissive, true, BesideModelReader{});
        material.normal_texture = texture_from_reference(load, m.normal, false, BesideModelReader{});
        read_metallic_roughness(load, m.roughness, m.metallic, material, m.roughness_channel, m.metallic_channel,
                                BesideModelReader{});
        // An all-zero emissive colour would blank out the map that was just loaded, so the factor
        // becomes 1.
        if (material.emissive_texture >= 0 && material.emissive_r == 0 && material.emissive_g == 0 &&
            material.emissive_b == 0)
            material.emissive_r = material.emissive_g = material.emissive_b = 1;
        // Taken before the push, so it is the index the new material is about to get.
        scene_material[i] = static_cast<int32_t>(scene.materials.size());
        scene.materials.push_back(material);
        // Stops at the first loader error, before any triangle has been assigned; the scene is
        // then only partly filled.
        if (!load.error().empty()) return load.error();
    }
    scene.triangle_materials.resize(slots.size());
    uint32_t* out = scene.triangle_materials.mutable_data();
    int32_t fallback = -1;
    // One default material serves every triangle without its own, and is added only when the first
    // of them turns up. With three materials and slots 0, -1, -1 the fallback gets index 3, and
    // both later triangles use it.
    for (size_t t = 0; t < slots.size(); ++t) {
        int32_t m = slots[t] >= 0 ? scene_material[static_cast<size_t>(slots[t])] : -1;
        if (m < 0) {
            if (fallback < 0) {
                fallback = static_cast<int32_t>(scene.materials.size());
                scene.materials.push_back(Material{});
            }
            m = fallback;
        }
        out[t] = static_cast<uint32_t>(m);
    }
    return {};
}

}  // namespace tarnwick
