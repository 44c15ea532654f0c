// OBJ models: positions, texture coordinates, normals and polygon faces
// become one indexed triangle mesh. A position used with different texture
// coordinates or normals is split into extra vertices; objects (or, without
// them, groups) become nodes.
#include <charconv>
#include <cstring>
#include <map>
#include <string>
#include <string_view>
#include <tuple>
#include <vector>

#include "import/obj_mtl.h"
#include "tarnwick/base/log.h"
#include "tarnwick/base/utf16.h"
#include "tarnwick/import/mesh_importers.h"
#include "tarnwick/scene/mesh_budget.h"
#include "tarnwick/scene/scene_ops.h"

namespace tarnwick {
namespace {

// Counted in bytes of text, not lines: decode_obj polls the cancel callback each time this much
// more input has been read.
constexpr uint64_t cancel_step = 131072;
constexpr size_t max_libraries = 8;
// A fan over this many corners makes two fewer triangles, 0x5555555, whose indices number
// 0xFFFFFFF and still fit 32 bits.
constexpr size_t max_face_vertices = 0x5555557;
// Top bit of a stored index. While parsing it says the low 31 bits number an entry of
// split_positions rather than of positions, so both lists must stay below 2^31 entries for the
// mark to be unambiguous.
constexpr uint32_t split_mark = 0x80000000u;

bool is_blank(char c) { return c == ' ' || c == '\t'; }

std::string_view trim(std::string_view s) {
    while (!s.empty() && is_blank(s.front())) s.remove_prefix(1);
    while (!s.empty() && is_blank(s.back())) s.remove_suffix(1);
    return s;
}

std::string_view strip_bom(std::string_view s) {
    if (s.size() >= 3 && std::memcmp(s.data(), "\xEF\xBB\xBF", 3) == 0) s.remove_prefix(3);
    return s;
}

// A file of UTF-16 text (little or big endian, led by its byte-order mark)
// as UTF-8, which the parser reads; false for any other file. Some Windows
// editors save text that way.
bool utf16_as_utf8(std::span<const uint8_t> bytes, std::string& out) {
    if (bytes.size() < 2) return false;
    const bool little = bytes[0] == 0xFF && bytes[1] == 0xFE, big = bytes[0] == 0xFE && bytes[1] == 0xFF;
    if (!little && !big) return false;
    // An odd byte at the end is dropped by the division, so the loop never reads past the input. A
    // file of nothing but the mark gives an empty string and still counts as UTF-16.
    std::u16string units((bytes.size() - 2) / 2, u'\0');
    for (size_t i = 0; i < units.size(); ++i) {
        const uint8_t a = bytes[2 + 2 * i], b = bytes[3 + 2 * i];
        // The bytes 76 00 in little endian and 00 76 in big endian both give 0x0076, the letter v.
        units[i] = char16_t(little ? a | b << 8 : a << 8 | b);
    }
    out = utf16_to_utf8(units);
    return true;
}

// Logical lines: "\n" ends a line, one "\r" before it is dropped, a final
// backslash joins the next line with one space.
struct LineReader {
    std::string_view rest;
    // Counts physical lines, so after a joined statement it names the last line of that statement,
    // and error messages do the same.
    uint64_t line = 0;
    std::string joined;

    // Takes one line off rest without looking at backslashes. A last line with no "\n" is returned
    // whole and leaves rest empty, which is what ends the callers' loops.
    std::string_view physical() {
        size_t end = rest.find('\n');
        std::string_view l = end == std::string_view::npos ? rest : rest.substr(0, end);
        rest = end == std::string_view::npos ? std::string_view() : rest.substr(end + 1);
        if (!l.empty() && l.back() == '\r') l.remove_suffix(1);
        ++line;
        return l;
    }
    // The view points into the input, or into joined when lines were glued together, and the next
    // joined statement overwrites that buffer. Callers must finish with one line before asking for
    // another.
    std::string_view next() {
        std::string_view l = physical();
        if (l.empty() || l.back() != '\\') return l;
        joined.assign(l.substr(0, l.size() - 1));
        while (true) {
            // A backslash on the very last line has nothing to join, so it is simply dropped.
            if (rest.empty()) break;
            std::string_view more = physical();
            bool cont = !more.empty() && more.back() == '\\';
            joined += ' ';
            joined.append(cont ? more.substr(0, more.size() - 1) : more);
            if (!cont) break;
        }
        return joined;
    }
};

// Reads one number off the front of s and leaves the remainder, so repeated calls walk along a
// line. What follows the number is not checked: "1.5abc" reads 1.5 and leaves "abc".
bool read_float(std::string_view& s, float& out) {
    while (!s.empty() && is_blank(s.front())) s.remove_prefix(1);
    // std::from_chars does not accept a leading plus, so one is removed here; a second one is
    // refused below.
    if (!s.empty() && s.front() == '+') s.remove_prefix(1);
    if (s.empty() || s.front() == '+') return false;
    auto [end, ec] = std::from_chars(s.data(), s.data() + s.size(), out);
    // A number too large or too small for a float does not make the line malformed.
    // std::from_chars still reports where its text ends, so the next read starts in the right
    // place.
    if (ec != std::errc() && ec != std::errc::result_out_of_range) return false;
    s.remove_prefix(static_cast<size_t>(end - s.data()));
    return true;
}

// Stops at the first character that is not a digit, so "12/3" yields 12 and leaves "/3" for the
// caller to take apart.
bool read_int(std::string_view& s, int64_t& out) {
    while (!s.empty() && is_blank(s.front())) s.remove_prefix(1);
    if (!s.empty() && s.front() == '+') s.remove_prefix(1);
    bool negative = !s.empty() && s.front() == '-';
    if (negative) s.remove_prefix(1);
    size_t n = 0;
    int64_t v = 0;
    while (n < s.size() && s[n] >= '0' && s[n] <= '9') {
        v = v * 10 + (s[n] - '0');
        // Checked at every digit, so v cannot overflow however long the number is. This limit lets
        // -2147483648 through; the check after the loop turns away the same digits without a
        // minus.
        if (v > 2147483648LL) return false;
        ++n;
    }
    if (n == 0 || (!negative && v > 2147483647LL)) return false;
    s.remove_prefix(n);
    out = negative ? -v : v;
    return true;
}

// k >= 1 is k-1, k <= 0 is count+k; -1 when outside 0..count-1.
int64_t resolve(int64_t k, uint64_t count) {
    // With 5 entries, 1 gives 0, 5 gives 4 and -1 gives 4. Zero gives 5, which is outside the
    // list, so it is refused like any other bad index. The count is the one at the time of the
    // face line, so negative indices refer back from there.
    int64_t i = k >= 1 ? k - 1 : static_cast<int64_t>(count) + k;
    return i >= 0 && static_cast<uint64_t>(i) < count ? i : -1;
}

// The word must be followed by a blank, which keeps "v" from matching "vt" or "vn". A bare word at
// the end of a line does not match either, and the statement is then ignored.
bool keyword(std::string_view line, std::string_view word, std::string_view& rest) {
    if (line.size() <= word.size() || line.substr(0, word.size()) != word || !is_blank(line[word.size()]))
        return false;
    rest = line.substr(word.size() + 1);
    return true;
}

// A named run of triangles. Only its start is stored; it ends where the next range in the same
// list starts, or at the last triangle.
struct Range {
    std::string name;
    uint32_t first = 0;
};

Result<Scene> fail_at(std::string_view what, uint64_t line) {
    return Result<Scene>::failure("obj: " + std::string(what) + " at line " + std::to_string(line));
}

Result<Scene> decode_obj(std::span<const uint8_t> bytes, std::string_view folder, MeshBudget& budget,
                         CancelCheck cancel, void* user) {
    if (cancel && cancel(user)) return Result<Scene>::failure("obj: cancelled");
    Scene scene;
    // Holds the UTF-8 text that bytes, text and the reader view after a conversion, so it must
    // live as long as the parsing does.
    std::string converted;
    if (utf16_as_utf8(bytes, converted))
        bytes = std::span(reinterpret_cast<const uint8_t*>(converted.data()), converted.size());
    std::string_view text = strip_bom(std::string_view(reinterpret_cast<const char*>(bytes.data()), bytes.size()));
    const size_t text_size = text.size();
    LineReader reader;
    reader.rest = text;

    std::vector<Vec3> positions;
    std::vector<Vec2> texcoords;
    std::vector<Vec3> normals;
    // The texture coordinate and normal used with a position, as zero-based indices; -1 means
    // none.
    struct Pair {
        int64_t t = -1, n = -1;
        bool operator==(const Pair&) const = default;
    };
    // slot and bound run parallel to positions: the first pair a face used with each position, and
    // whether there has been one. Every push to positions must push to these two as well.
    std::vector<Pair> slot;
    std::vector<uint8_t> bound;
    std::vector<Vec3> split_positions;
    std::vector<Pair> split_pairs;
    // Finds the extra vertex already made for a position, texture coordinate and normal, so that
    // equal corners share one.
    std::map<std::tuple<int64_t, int64_t, int64_t>, uint32_t> split_map;
    std::vector<uint32_t> indices;
    // One material number per triangle, -1 for none, in step with each group of three in indices.
    std::vector<int32_t> slots;
    std::vector<std::string> libraries;
    std::vector<std::string> material_names;
    std::map<std::string, int32_t, std::less<>> material_slot;
    std::vector<Range> objects, groups;
    bool some_uv = false, some_normal = false, every_normal = true;
    bool points_or_lines = false;
    int32_t current = -1;
    std::vector<uint32_t> face;
    uint64_t threshold = cancel_step;
    bool ended_early = false;

    // Split vertices count against the budget too, since they end up in the same position array.
    auto check = [&]() {
        return budget.check_geometry(positions.size() + split_positions.size(), indices.size() / 3);
    };

    while (!reader.rest.empty()) {
        const uint64_t consumed = text_size - reader.rest.size();
        if (consumed >= threshold) {
            // Counted from the current position, because one long line can carry the reader past
            // several steps at once.
            threshold = consumed + cancel_step;
            if (cancel && cancel(user)) return Result<Scene>::failure("obj: cancelled");
        }
        std::string_view line = reader.next();
        // A last line without its line end that does not read was cut
        // short: the statements before it stand, and the notes say so.
        const bool unterminated = reader.rest.empty() && text.back() != '\n';
        while (!line.empty() && is_blank(line.front())) line.remove_prefix(1);
        std::string_view rest;
        if (keyword(line, "v", rest)) {
            Vec3 p;
            // Numbers after the third are left unread, so a line with extra values is still a
            // vertex.
            if (!read_float(rest, p.x) || !read_float(rest, p.y) || !read_float(rest, p.z)) {
                if (!unterminated) return fail_at("malformed vertex", reader.line);
                ended_early = true;
                break;
            }
            positions.push_back(p);
            slot.push_back({});
            bound.push_back(0);
            if (std::string r = check(); !r.empty()) return Result<Scene>::failure("obj: " + r);
        } else if (keyword(line, "vt", rest)) {
            Vec2 t{0, 0};
            if (!read_float(rest, t.x)) {
                if (!unterminated) return fail_at("malformed texture coordinate", reader.line);
                ended_early = true;
                break;
            }
            // The second coordinate is optional; a lone "vt 0.5" becomes 0.5, 0.
            if (!read_float(rest, t.y)) t.y = 0;
            texcoords.push_back(t);
        } else if (keyword(line, "vn", rest)) {
            Vec3 n;
            if (!read_float(rest, n.x) || !read_float(rest, n.y) || !read_float(rest, n.z)) {
                if (!unterminated) return fail_at("malformed vertex normal", reader.line);
                ended_early = true;
                break;
            }
            normals.push_back(n);
        } else if (keyword(line, "mtllib", rest)) {
            std::string_view name = trim(rest);
            // The rest of the line is one name, blanks inside it included. Names beyond the limit
            // are passed over without an error.
            if (!name.empty() && libraries.size() < max_libraries) libraries.emplace_back(name);
        } else if (keyword(line, "usemtl", rest)) {
            std::string_view name = trim(rest);
            if (name.empty()) {
                current = -1;
            } else if (auto it = material_slot.find(name); it != material_slot.end()) {
                current = it->second;
            } else {
                // Numbers follow the first appearance of each name, so material_names[current] is
                // the name and a later usemtl with the same name gets the same number.
                current = static_cast<int32_t>(material_names.size());
                material_names.emplace_back(name);
                material_slot.emplace(std::string(name), current);
            }
        } else if (keyword(line, "o", rest) || keyword(line, "g", rest)) {
            const bool object = line[0] == 'o';
            std::vector<Range>& list = object ? objects : groups;
            const uint32_t first = static_cast<uint32_t>(indices.size() / 3);
            // A range that gained no triangles is replaced by the one that follows it at the same
            // place: "o A" directly followed by "o B" keeps only B. It is removed before a default
            // name is made, so the numbering does not count it.
            if (!list.empty() && list.back().first == first) list.pop_back();
            std::string name(trim(rest));
            if (name.empty()) name = (object ? "Object " : "Group ") + std::to_string(list.size() + 1);
            list.push_back({std::move(name), first});
        } else if (keyword(line, "p", rest) || keyword(line, "l", rest)) {
            // Not drawn; remembered only to give a clearer error if no faces turn up.
            points_or_lines = true;
        } else if (keyword(line, "f", rest)) {
            face.clear();
            while (true) {
                while (!rest.empty() && is_blank(rest.front())) rest.remove_prefix(1);
                if (rest.empty()) break;
                int64_t v = 0, t = -1, n = -1;
                if (!read_int(rest, v)) {
                    if (!unterminated) return fail_at("malformed face token", reader.line);
                    ended_early = true;
                    break;
                }
                // Reads one "/index" part and returns whether the slash was there. In "7//3" the
                // first call takes a slash, finds no number and leaves t at -1, and the second
                // takes the other slash and reads 3. An index outside the list also ends up as -1,
                // so a bad texture coordinate or normal is treated as absent, whereas a bad
                // position stops the import.
                auto optional = [&](int64_t& out, uint64_t count) {
                    if (rest.empty() || rest.front() != '/') return false;
                    rest.remove_prefix(1);
                    if (!rest.empty() && ((rest.front() >= '0' && rest.front() <= '9') || rest.front() == '+' ||
                                          rest.front() == '-')) {
                        int64_t k;
                        if (read_int(rest, k)) out = resolve(k, count);
                    }
                    return true;
                };
                if (optional(t, texcoords.size())) optional(n, normals.size());
                while (!rest.empty() && !is_blank(rest.front())) rest.remove_prefix(1);
                if (t != -1) some_uv = true;
                if (n != -1) some_normal = true;
                else every_normal = false;
                const int64_t p = resolve(v, positions.size());
                if (p < 0) {
                    if (!unterminated) return fail_at("face index out of range", reader.line);
                    ended_early = true;
                    break;
                }
                uint32_t index = static_cast<uint32_t>(p);
                // Before the first vt or vn line both halves of the pair can only be -1, so there
                // is nothing to tell corners apart by.
                if (!texcoords.empty() || !normals.empty()) {
                    const Pair pair{t, n};
                    // The first pair seen stays with the position itself, and only a different
                    // pair costs an extra vertex. Say "4/1/1" comes first: position 3 is bound to
                    // pair 0, 0. "4/2/1" then makes split vertex 0 and is stored as 0x80000000,
                    // and each later "4/2/1" finds that entry in the map.
                    if (!bound[p]) {
                        bound[p] = 1;
                        slot[p] = pair;
                    } else if (!(slot[p] == pair)) {
                        auto key = std::make_tuple(p, t, n);
                        auto it = split_map.find(key);
                        if (it == split_map.end()) {
                            const uint32_t split = static_cast<uint32_t>(split_positions.size());
                            split_positions.push_back(positions[p]);
                            split_pairs.push_back(pair);
                            it = split_map.emplace(key, split).first;
                        }
                        // The final number is not known yet, because later v lines may still
                        // lengthen positions; the mark is resolved after parsing.
                        index = it->second | split_mark;
                    }
                }
                face.push_back(index);
                if (face.size() > max_face_vertices)
                    return fail_at("face has more vertices than the triangle ceiling allows", reader.line);
            }
            // The breaks above leave only the token loop. This one ends parsing before the
            // unfinished face can be stored.
            if (ended_early) break;
            if (face.size() < 3) {
                if (!unterminated) return fail_at("face with fewer than 3 vertices", reader.line);
                ended_early = true;
                break;
            }
            // Admit the fan before it is stored.
            const uint64_t vertices = positions.size() + split_positions.size();
            const uint64_t triangles = indices.size() / 3 + (face.size() - 2);
            if (std::string r = budget.check_geometry(vertices, triangles); !r.empty())
                return Result<Scene>::failure("obj: " + r);
            // Corners a b c d e become abc, acd and ade, each with the material in force at this
            // line.
            for (size_t j = 1; j + 1 < face.size(); ++j) {
                indices.insert(indices.end(), {face[0], face[j], face[j + 1]});
                slots.push_back(current);
            }
        }
    }

    // The order of these checks picks the most telling message: a file cut off before its first
    // face is reported as such, not as a point cloud.
    if (indices.empty() && points_or_lines)
        return Result<Scene>::failure("obj: the file holds only points and lines, which are not drawn");
    if (indices.empty() && ended_early)
        return Result<Scene>::failure("obj: the file ends early, inside line " + std::to_string(reader.line) +
                                      ", before its first whole face");
    if (indices.empty() && !positions.empty())
        return Result<Scene>::failure("obj: the file is a point cloud (" + std::to_string(positions.size()) +
                                      " vertices and no faces), which is not drawn");
    if (indices.empty()) return Result<Scene>::failure("obj: the file holds no vertices and no faces");
    if (ended_early) {
        scene.notes.push_back("obj: the file ends early, inside line " + std::to_string(reader.line) +
                              "; the model shows what came before it");
        TW_WARN("{}", scene.notes.back());
    }

    // Must be taken before the split vertices are appended, as it is where they begin. With 100
    // file vertices, the stored index 0x80000002 becomes 102.
    const uint32_t file_vertices = static_cast<uint32_t>(positions.size());
    positions.insert(positions.end(), split_positions.begin(), split_positions.end());
    for (uint32_t& i : indices)
        if (i & split_mark) i = file_vertices + (i & ~split_mark);
    const size_t vertex_count = positions.size();
    // Gives the pair for a final vertex number. The flag is false for a file vertex that no face
    // bound to a pair; split vertices always have one.
    auto pair_of = [&](size_t v) -> std::pair<bool, Pair> {
        if (v < file_vertices) return {bound[v] != 0, slot[v]};
        return {true, split_pairs[v - file_vertices]};
    };
    if (some_uv) {
        scene.uvs.resize(vertex_count);
        Vec2* uv = scene.uvs.mutable_data();
        for (size_t v = 0; v < vertex_count; ++v) {
            auto [has, pair] = pair_of(v);
            // The vertical coordinate is flipped, so 0.25 in the file becomes 0.75 in the scene.
            uv[v] = has && pair.t >= 0 ? Vec2{texcoords[pair.t].x, 1.0f - texcoords[pair.t].y} : Vec2{0, 0};
        }
    }
    // One face corner without a normal drops the normals of the whole mesh, and has_normals is
    // then not set here.
    if (some_normal && every_normal) {
        scene.normals.resize(vertex_count);
        Vec3* out = scene.normals.mutable_data();
        for (size_t v = 0; v < vertex_count; ++v) {
            auto [has, pair] = pair_of(v);
            // With a normal at every corner, only vertices that no face uses get this upward
            // filler.
            out[v] = has && pair.n >= 0 ? normals[pair.n] : Vec3{0, 1, 0};
        }
        scene.has_normals = 1;
    }
    scene.positions.resize(vertex_count);
    if (vertex_count) std::memcpy(scene.positions.mutable_data(), positions.data(), vertex_count * sizeof(Vec3));
    scene.indices.resize(indices.size());
    if (!indices.empty()) std::memcpy(scene.indices.mutable_data(), indices.data(), indices.size() * sizeof(uint32_t));

    if (!material_names.empty()) {
        // Runs only if some usemtl gave a name, so a library that is merely listed is not loaded.
        // An error here fails the whole import.
        std::string error = load_obj_materials(scene, folder, budget, libraries, material_names, slots, cancel, user);
        if (!error.empty()) return Result<Scene>::failure(std::move(error));
    }

    // Groups are ignored as soon as the file names one object. With neither, no node is added
    // here.
    const std::vector<Range>& ranges = objects.empty() ? groups : objects;
    const uint32_t triangle_count = static_cast<uint32_t>(indices.size() / 3);
    for (size_t i = 0; i < ranges.size(); ++i) {
        // Starts of 0 and 12 in a mesh of 20 triangles give runs of 12 and 8.
        const uint32_t end = i + 1 < ranges.size() ? ranges[i + 1].first : triangle_count;
        add_node(scene, ranges[i].name, ranges[i].first, end - ranges[i].first, Mat4());
    }
    return Result<Scene>(std::move(scene));
}

// Statements a file may begin with.
constexpr std::string_view sniff_prefixes[] = {"v ", "v\t", "vn ", "vt ", "f ", "f\t", "o ", "g ", "s ", "mtllib ",
                                               "usemtl "};

// Holds no state, so each decode call works only on its arguments and the locals of decode_obj.
class ObjDecoder final : public MeshDecoder {
public:
    std::string_view name() const override { return "obj"; }
    std::span<const std::string_view> extensions() const override {
        // Static, because the returned span only points at the list and must outlast the call.
        static constexpr std::string_view list[] = {".obj"};
        return list;
    }
    // Judges by the first line that is neither blank nor a comment, and goes no further if that
    // line does not match. A head with no such line is not claimed.
    bool sniff(const MeshProbe& probe) const override {
        std::string converted;
        std::string_view head(reinterpret_cast<const char*>(probe.head.data()), probe.head.size());
        if (utf16_as_utf8(probe.head, converted)) head = converted;
        LineReader reader;
        reader.rest = strip_bom(head);
        while (!reader.rest.empty()) {
            // Joining lines is not needed here, as only the start of a line is compared.
            std::string_view line = reader.physical();
            while (!line.empty() && is_blank(line.front())) line.remove_prefix(1);
            if (line.empty() || line.front() == '#') continue;
            for (std::string_view p : sniff_prefixes)
                if (line.substr(0, p.size()) == p) return true;
            return false;
        }
        return false;
    }
    Result<Scene> decode(std::span<const uint8_t> bytes, std::string_view folder, MeshBudget& budget,
                         CancelCheck cancel, void* user) const override {
        return decode_obj(bytes, folder, budget, cancel, user);
    }
};

}  // namespace

// The class is local to this source, so other code gets the decoder through this function and the
// MeshDecoder interface.
std::unique_ptr<MeshDecoder> make_obj_decoder() { return std::make_unique<ObjDecoder>(); }

}  // namespace tarnwick
