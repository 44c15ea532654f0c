// The .glb container and the glTF JSON text into a GltfDocument.
#include <cmath>
#include <cstring>
#include <initializer_list>
#include <limits>
#include <utility>

#include <fmt/format.h>

#include "tarnwick/base/json.h"
#include "tarnwick/codecs/base/bytes.h"
#include "tarnwick/import/gltf/gltf_reader.h"

namespace tarnwick {

namespace {

// These constants are compared with read_le32, so the first character of the tag sits in the
// lowest byte: 0x67 is 'g' and 0x46 is 'F'.
constexpr uint32_t glb_magic = 0x46546C67;       // "glTF"
constexpr uint32_t glb_chunk_json = 0x4E4F534A;  // "JSON"
constexpr uint32_t glb_chunk_bin = 0x004E4942;   // "BIN\0"
// Integers above 2^53 do not survive the JSON reader's doubles.
constexpr double max_exact_integer = 9007199254740992.0;

using codecs::read_le32;

// A JSON number as a float; one past the float range becomes an infinity
// rather than an undefined conversion.
float to_float(double v) {
    // Values inside the range are rounded to the nearest float: 1e39 becomes infinity, 1e-60
    // becomes 0.
    if (v > double(std::numeric_limits<float>::max())) return std::numeric_limits<float>::infinity();
    if (v < -double(std::numeric_limits<float>::max())) return -std::numeric_limits<float>::infinity();
    return float(v);
}

// Accepts 3 and 3.0 alike, since the JSON reader keeps numbers as doubles. The finite test is
// needed because floor(infinity) equals infinity and would pass as whole.
bool is_integer(const JsonValue& v) {
    return v.kind == JsonKind::Number && std::isfinite(v.number) && v.number == std::floor(v.number);
}

// Walks the parsed JSON tree once and fills the GltfDocument, checking kinds and index ranges on
// the way. The section methods return false to stop the parse and leave the cause in `reason_`,
// which run() turns into the status. The small readers (index, count, string and so on) treat an
// absent member as success and leave `out` at its default, so a required member has to be tested
// with member() first.
class Reader {
public:
    // Holds references to the tree and the document and a view of the text, so all three must
    // outlive the Reader. `raw` must be the text that `root` was parsed from, because source()
    // looks the values up in it.
    Reader(const JsonValue& root, std::string_view raw, GltfDocument& doc) : root_(root), raw_(raw), doc_(doc) {}

    GltfStatus run();

private:
    // Returns false so that a caller can write `return fail(...)`. The first reason is kept, so a
    // later failure does not hide the one that came before it.
    bool fail(std::string reason) {
        if (reason_.empty()) reason_ = std::move(reason);
        return false;
    }

    // Member access with the file's types checked; a member of the wrong
    // kind fails the parse, an absent one keeps the default.
    const JsonValue* member(const JsonValue& object, std::string_view key) { return json_find_member(object, key); }

    // Reads an optional index into a list of `limit` records. When the key is absent `out` keeps
    // the value it had, for instance the -1 that marks no parent or no material in the callers
    // here.
    bool index(const JsonValue& object, std::string_view key, size_t limit, int32_t& out, std::string_view what) {
        const JsonValue* v = member(object, key);
        if (!v) return true;
        return index_value(*v, limit, out, what, key);
    }

    // Checks one JSON number as an index. `key` serves the error text only, so callers with bare
    // list items pass a stand-alone word such as "child" or "joint".
    bool index_value(const JsonValue& v, size_t limit, int32_t& out, std::string_view what, std::string_view key) {
        if (!is_integer(v) || v.number < 0)
            return fail(std::string(what) + ": " + std::string(key) + " is not an index (a whole number from 0)");
        // Compared as doubles, before the conversion, because a number such as 1e300 does not fit
        // an int32_t. A limit of 0 refuses whatever index is given. For bufferView 9 in accessor 4
        // the text reads "accessor 4 names buffer view 9, which the file does not have".
        if (v.number >= double(limit)) {
            // The index as the file wrote it: a whole number, perhaps huge.
            const std::string n = v.number < 1e15 ? std::to_string(uint64_t(v.number)) : fmt::format("{:.0f}", v.number);
            return fail(std::string(what) + " names " + std::string(target_of(key)) + " " + n +
                        (limit == 0 ? ", and the file has none" : ", which the file does not have"));
        }
        out = int32_t(v.number);
        return true;
    }

    // The list an index member points into, named the way a reader of the
    // file would.
    static std::string_view target_of(std::string_view key) {
        // Maps the key to the noun in the error text. A key that is not listed is used as it
        // stands, so a new index member needs an entry only when its key does not name its target.
        static constexpr std::pair<std::string_view, std::string_view> kTargets[] = {
            {"buffer", "buffer"},       {"bufferView", "buffer view"},   {"source", "image"},
            {"sampler", "sampler"},     {"index", "texture"},            {"indices", "accessor"},
            {"material", "material"},   {"attribute", "accessor"},       {"variant", "material variant"},
            {"mesh", "mesh"},           {"skin", "skin"},                {"camera", "camera"},
            {"child", "node"},          {"light", "light"},              {"skeleton", "node"},
            {"inverseBindMatrices", "accessor"}, {"joint", "node"},      {"input", "accessor"},
            {"output", "accessor"},     {"node", "node"},                {"scene", "scene"}};
        for (const auto& [k, target] : kTargets)
            if (k == key) return target;
        return key;
    }

    // Reads a 64-bit byte count, offset or element count. Numbers above 2^53 are refused since the
    // double may no longer be the integer that was written.
    bool count(const JsonValue& object, std::string_view key, uint64_t& out, std::string_view what) {
        const JsonValue* v = member(object, key);
        if (!v) return true;
        if (!is_integer(*v) || v->number < 0 || v->number > max_exact_integer)
            return fail(std::string(what) + ": " + std::string(key) + " is not a whole number");
        out = uint64_t(v->number);
        return true;
    }

    // As count(), but bounded by the largest int32_t, 2147483647, so the cast is defined. Negative
    // numbers are refused too, which lets callers test only an upper limit.
    bool small_int(const JsonValue& object, std::string_view key, int32_t& out, std::string_view what) {
        const JsonValue* v = member(object, key);
        if (!v) return true;
        if (!is_integer(*v) || v->number < 0 || v->number > 2147483647.0)
            return fail(std::string(what) + ": " + std::string(key) + " is not a whole number");
        out = int32_t(v->number);
        return true;
    }

    // Takes fractions and negative numbers. No range is checked here, and a number past the float
    // range arrives as an infinity.
    bool number(const JsonValue& object, std::string_view key, float& out, std::string_view what) {
        const JsonValue* v = member(object, key);
        if (!v) return true;
        if (v->kind != JsonKind::Number) return fail(std::string(what) + ": " + std::string(key) + " is not a number");
        out = to_float(v->number);
        return true;
    }

    bool boolean(const JsonValue& object, std::string_view key, bool& out, std::string_view what) {
        const JsonValue* v = member(object, key);
        if (!v) return true;
        if (v->kind != JsonKind::Bool) return fail(std::string(what) + ": " + std::string(key) + " is not true or false");
        out = v->boolean;
        return true;
    }

    bool string(const JsonValue& object, std::string_view key, std::string& out, std::string_view what) {
        const JsonValue* v = member(object, key);
        if (!v) return true;
        if (v->kind != JsonKind::String) return fail(std::string(what) + ": " + std::string(key) + " is not a text");
        out = v->text;
        return true;
    }

    // Needs exactly `n` numbers: a colour of 4 entries where 3 are asked for fails the parse.
    // `out` must have room for `n` floats, and it may be partly written when an entry is not a
    // number.
    bool numbers(const JsonValue& object, std::string_view key, float* out, size_t n, std::string_view what) {
        const JsonValue* v = member(object, key);
        if (!v) return true;
        if (v->kind != JsonKind::Array || v->items.size() != n)
            return fail(std::string(what) + ": " + std::string(key) + " is not " + std::to_string(n) + " numbers");
        for (size_t i = 0; i < n; ++i) {
            if (v->items[i].kind != JsonKind::Number)
                return fail(std::string(what) + ": " + std::string(key) + " is not " + std::to_string(n) + " numbers");
            out[i] = to_float(v->items[i].number);
        }
        return true;
    }

    // An array member (absent gives an empty list); each item must be an
    // object.
    const std::vector<JsonValue>* object_array(const JsonValue& object, std::string_view key, std::string_view what) {
        // An absent list comes back as this shared empty vector, so callers loop without a special
        // case and a null pointer always means failure.
        static const std::vector<JsonValue> none;
        const JsonValue* v = member(object, key);
        if (!v) return &none;
        if (v->kind != JsonKind::Array) {
            fail(std::string(what) + " " + std::string(key) + " is not a list");
            return nullptr;
        }
        for (const JsonValue& item : v->items) {
            if (item.kind != JsonKind::Object) {
                fail(std::string(what) + " " + std::string(key) + " holds an entry that is not an object");
                return nullptr;
            }
        }
        // Record positions are stored as int32_t in the document, as in a node's parent, so a list
        // may not be longer than that type can count.
        if (v->items.size() > size_t(std::numeric_limits<int32_t>::max())) {
            fail(std::string(what) + " " + std::string(key) + " holds too many entries");
            return nullptr;
        }
        return &v->items;
    }

    // Null has two meanings here: the member is absent, or it has the wrong kind. The second also
    // sets `ok` to false. `ok` is never set to true, so a caller can make several calls and test
    // it once afterwards.
    const JsonValue* object_member(const JsonValue& object, std::string_view key, std::string_view what, bool& ok) {
        const JsonValue* v = member(object, key);
        if (v && v->kind != JsonKind::Object) {
            ok = fail(std::string(what) + ": " + std::string(key) + " is not an object");
            return nullptr;
        }
        return v;
    }

    // The text the file spells a value with.
    std::string_view source(const JsonValue& value) const { return json_source(value, raw_); }

    // The object's "extensions" whose names are not in `known`, with their
    // raw text.
    bool keep_extensions(const JsonValue& object, std::initializer_list<std::string_view> known,
                         std::vector<GltfExtension>& out, std::string_view what) {
        const JsonValue* ext = member(object, "extensions");
        if (!ext) return true;
        if (ext->kind != JsonKind::Object) return fail(std::string(what) + " has extensions that are not an object");
        for (const JsonMember& m : ext->members) {
            bool is_known = false;
            for (std::string_view k : known) is_known = is_known || m.key == k;
            if (is_known) continue;
            GltfExtension e;
            e.name = m.key;
            // Copies the text into the document, which goes on existing after the JSON tree is
            // gone.
            e.raw = std::string(source(m.value));
            out.push_back(std::move(e));
        }
        return true;
    }

    // Finds one extension object by name, with the same meaning of null and `ok` as
    // object_member(). When "extensions" itself is not an object this returns null without
    // failing. Records that also pass through keep_extensions() are refused there.
    const JsonValue* extension(const JsonValue& object, std::string_view name, std::string_view what, bool& ok) {
        const JsonValue* ext = member(object, "extensions");
        if (!ext || ext->kind != JsonKind::Object) return nullptr;
        const JsonValue* v = member(*ext, name);
        if (v && v->kind != JsonKind::Object) {
            ok = fail(std::string(what) + ": " + std::string(name) + " is not an object");
            return nullptr;
        }
        return v;
    }

    bool asset();
    bool name_lists();
    bool document_extensions();
    bool buffers();
    bool buffer_views();
    bool accessors();
    bool images_samplers_textures();
    bool texture_view(const JsonValue& owner, std::string_view key, GltfTextureView& out, std::string_view scale_key,
                      std::string_view what);
    bool materials();
    bool meshes();
    bool primitive(const JsonValue& p, GltfPrimitive& out, std::string_view what);
    bool nodes();
    bool skins();
    bool animations();
    bool scenes();

    const JsonValue& root_;
    std::string_view raw_;
    GltfDocument& doc_;
    std::string reason_;
    // Record counts, known before any index is checked.
    size_t n_buffers_ = 0, n_views_ = 0, n_accessors_ = 0, n_meshes_ = 0, n_materials_ = 0, n_images_ = 0,
           n_samplers_ = 0, n_textures_ = 0, n_nodes_ = 0, n_skins_ = 0, n_cameras_ = 0;
};

// Gives 0 for a member that is absent or not a list. The wrong kind is reported later, when
// object_array() reads the same key. Cameras are only counted, so that a node's camera index can
// be checked.
size_t array_size(const JsonValue& root, std::string_view key) {
    const JsonValue* v = json_find_member(root, key);
    return v && v->kind == JsonKind::Array ? v->items.size() : 0;
}

// The counts come first because records may point forward: a node can name a child, mesh or skin
// further on in the document.
GltfStatus Reader::run() {
    n_buffers_ = array_size(root_, "buffers");
    n_views_ = array_size(root_, "bufferViews");
    n_accessors_ = array_size(root_, "accessors");
    n_meshes_ = array_size(root_, "meshes");
    n_materials_ = array_size(root_, "materials");
    n_images_ = array_size(root_, "images");
    n_samplers_ = array_size(root_, "samplers");
    n_textures_ = array_size(root_, "textures");
    n_nodes_ = array_size(root_, "nodes");
    n_skins_ = array_size(root_, "skins");
    n_cameras_ = array_size(root_, "cameras");
    // The order matters, and && stops at the first failure. Variants and lights are read before
    // the meshes and nodes that index them, buffer views before the accessors that take their
    // stride, and nodes, with their parent links, before the scenes that test them.
    const bool ok = asset() && name_lists() && document_extensions() && buffers() && buffer_views() && accessors() &&
                    images_samplers_textures() && materials() && meshes() && nodes() && skins() && animations() &&
                    scenes();
    if (ok) return {};
    return {GltfResult::invalid_gltf, reason_.empty() ? std::string("the document is malformed") : reason_};
}

// Requires an asset object with a version that is not empty. parse_text() reads the first
// character of that version without a test of its own and depends on this.
bool Reader::asset() {
    bool ok = true;
    const JsonValue* a = object_member(root_, "asset", "the document", ok);
    if (!ok) return false;
    if (!a) return fail("the document has no asset record");
    if (!string(*a, "version", doc_.version, "the asset") || !string(*a, "minVersion", doc_.min_version, "the asset"))
        return false;
    if (doc_.version.empty()) return fail("the asset record names no version");
    return true;
}

// Both lists are copied as they are, with order and duplicates kept. Whether a required extension
// is supported is not decided here.
bool Reader::name_lists() {
    for (auto [key, list] : {std::pair{std::string_view("extensionsUsed"), &doc_.extensions_used},
                             std::pair{std::string_view("extensionsRequired"), &doc_.extensions_required}}) {
        const JsonValue* v = member(root_, key);
        if (!v) continue;
        if (v->kind != JsonKind::Array) return fail("the document's " + std::string(key) + " is not a list");
        for (const JsonValue& item : v->items) {
            if (item.kind != JsonKind::String)
                return fail("the document's " + std::string(key) + " holds an entry that is not a text");
            list->push_back(item.text);
        }
    }
    return true;
}

// Reads the document-wide light and variant lists. Their sizes become the limits for the light
// index of a node and the variant index of a primitive, so entries must keep their position even
// when they have no name.
bool Reader::document_extensions() {
    bool ok = true;
    if (const JsonValue* lights = extension(root_, "KHR_lights_punctual", "the document", ok)) {
        const std::vector<JsonValue>* list = object_array(*lights, "lights", "KHR_lights_punctual");
        if (!list) return false;
        for (const JsonValue& l : *list) {
            GltfLight light;
            std::string type;
            if (!string(l, "name", light.name, "a light") || !string(l, "type", type, "a light") ||
                !numbers(l, "color", light.color, 3, "a light") || !number(l, "intensity", light.intensity, "a light") ||
                !number(l, "range", light.range, "a light"))
                return false;
            // The type is matched by its exact word. Any other word, or none, leaves the type at
            // the default of GltfLight and does not fail the parse.
            if (type == "directional") light.type = GltfLightType::directional;
            if (type == "point") light.type = GltfLightType::point;
            if (type == "spot") light.type = GltfLightType::spot;
            if (const JsonValue* spot = object_member(l, "spot", "a light", ok)) {
                if (!number(*spot, "innerConeAngle", light.spot_inner_cone_angle, "a spot light") ||
                    !number(*spot, "outerConeAngle", light.spot_outer_cone_angle, "a spot light"))
                    return false;
            }
            // object_member() gives null for a `spot` of the wrong kind as well as for an absent
            // one, and this test tells the two apart before the light is stored.
            if (!ok) return false;
            doc_.lights.push_back(std::move(light));
        }
    }
    if (!ok) return false;
    if (const JsonValue* variants = extension(root_, "KHR_materials_variants", "the document", ok)) {
        const std::vector<JsonValue>* list = object_array(*variants, "variants", "KHR_materials_variants");
        if (!list) return false;
        for (const JsonValue& v : *list) {
            std::string name;
            if (!string(v, "name", name, "a material variant")) return false;
            doc_.variant_names.push_back(std::move(name));
        }
    }
    if (!ok) return false;
    return keep_extensions(root_, {"KHR_lights_punctual", "KHR_materials_variants"}, doc_.extensions,
                           "the document");
}

// Only describes the buffers. No bytes are loaded here, and `byte_length` is the length the JSON
// declares.
bool Reader::buffers() {
    const std::vector<JsonValue>* list = object_array(root_, "buffers", "the document's");
    if (!list) return false;
    doc_.buffers.resize(list->size());
    for (size_t i = 0; i < list->size(); ++i) {
        const JsonValue& b = (*list)[i];
        GltfBuffer& out = doc_.buffers[i];
        const std::string what = "buffer " + std::to_string(i);
        if (!string(b, "name", out.name, what) || !count(b, "byteLength", out.byte_length, what)) return false;
        // Read by hand rather than through string(), because `has_uri` must tell an empty uri from
        // an absent one.
        if (const JsonValue* uri = member(b, "uri")) {
            if (uri->kind != JsonKind::String) return fail(what + " has a uri that is not a text");
            out.has_uri = true;
            out.uri = uri->text;
        }
        bool ok = true;
        if (const JsonValue* mo = extension(b, "EXT_meshopt_compression", what, ok))
            if (!boolean(*mo, "fallback", out.meshopt_fallback, what)) return false;
        if (!ok) return false;
        if (!keep_extensions(b, {"EXT_meshopt_compression"}, out.extensions, what)) return false;
    }
    return true;
}

// Reads the views and their EXT_meshopt_compression records. Offsets and lengths are not compared
// with the buffer's size here; for compressed views decode_meshopt_view does that against the
// loaded bytes.
bool Reader::buffer_views() {
    const std::vector<JsonValue>* list = object_array(root_, "bufferViews", "the document's");
    if (!list) return false;
    doc_.buffer_views.resize(list->size());
    for (size_t i = 0; i < list->size(); ++i) {
        const JsonValue& v = (*list)[i];
        GltfBufferView& out = doc_.buffer_views[i];
        const std::string what = "buffer view " + std::to_string(i);
        int32_t target = 0;
        if (!member(v, "buffer")) return fail(what + " names no buffer");
        if (!string(v, "name", out.name, what) || !index(v, "buffer", n_buffers_, out.buffer, what) ||
            !count(v, "byteOffset", out.byte_offset, what) || !count(v, "byteLength", out.byte_length, what) ||
            !count(v, "byteStride", out.byte_stride, what) || !small_int(v, "target", target, what))
            return false;
        out.target = uint32_t(target);
        bool ok = true;
        if (const JsonValue* mo = extension(v, "EXT_meshopt_compression", what, ok)) {
            GltfMeshoptCompression& m = out.meshopt;
            // The two defaults act differently: without a mode the record is refused by the chain
            // below, while without a filter it counts as "NONE".
            std::string mode, filter = "NONE";
            if (!member(*mo, "buffer")) return fail(what + " has a meshopt record that names no buffer");
            if (!index(*mo, "buffer", n_buffers_, m.buffer, what) || !count(*mo, "byteOffset", m.byte_offset, what) ||
                !count(*mo, "byteLength", m.byte_length, what) || !count(*mo, "byteStride", m.byte_stride, what) ||
                !count(*mo, "count", m.count, what) || !string(*mo, "mode", mode, what) ||
                !string(*mo, "filter", filter, what))
                return false;
            if (mode == "ATTRIBUTES") m.mode = GltfMeshoptMode::attributes;
            else if (mode == "TRIANGLES") m.mode = GltfMeshoptMode::triangles;
            else if (mode == "INDICES") m.mode = GltfMeshoptMode::indices;
            else return fail(what + " has a meshopt record of no known mode");
            // "NONE" matches none of the assignments and leaves the default filter in place. An
            // unknown word is an error here, unlike in read_khr_meshopt, which reads it as no
            // filter.
            if (filter == "OCTAHEDRAL") m.filter = GltfMeshoptFilter::octahedral;
            else if (filter == "QUATERNION") m.filter = GltfMeshoptFilter::quaternion;
            else if (filter == "EXPONENTIAL") m.filter = GltfMeshoptFilter::exponential;
            else if (filter != "NONE") return fail(what + " has a meshopt record of no known filter");
            // Set after the whole record has been checked. meshopt_compression_of uses this flag
            // to choose the parsed record over the raw KHR text.
            out.has_meshopt = true;
        }
        if (!ok) return false;
        // Names only the EXT record, so a KHR_meshopt_compression record stays in
        // `out.extensions`, where read_khr_meshopt looks for it.
        if (!keep_extensions(v, {"EXT_meshopt_compression"}, out.extensions, what)) return false;
    }
    return true;
}

// Turns the componentType number of glTF into the enum. 5124 has no case, as glTF 2.0 does not use
// it, and comes out invalid like other unknown numbers.
GltfComponent component_of(double n) {
    // A number from the file: outside int's range it names no type, and
    // converting it would be undefined.
    if (!(n >= 0 && n <= 65535)) return GltfComponent::invalid;
    switch (int(n)) {
        case 5120: return GltfComponent::i8;
        case 5121: return GltfComponent::u8;
        case 5122: return GltfComponent::i16;
        case 5123: return GltfComponent::u16;
        case 5125: return GltfComponent::u32;
        case 5126: return GltfComponent::f32;
        default: return GltfComponent::invalid;
    }
}

// Matches the exact, upper-case words of glTF. A missing type arrives here as an empty text and
// becomes invalid too, so accessors() needs no separate test for it.
GltfType type_of(std::string_view t) {
    if (t == "SCALAR") return GltfType::scalar;
    if (t == "VEC2") return GltfType::vec2;
    if (t == "VEC3") return GltfType::vec3;
    if (t == "VEC4") return GltfType::vec4;
    if (t == "MAT2") return GltfType::mat2;
    if (t == "MAT3") return GltfType::mat3;
    if (t == "MAT4") return GltfType::mat4;
    return GltfType::invalid;
}

bool Reader::accessors() {
    const std::vector<JsonValue>* list = object_array(root_, "accessors", "the document's");
    if (!list) return false;
    doc_.accessors.resize(list->size());
    for (size_t i = 0; i < list->size(); ++i) {
        const JsonValue& a = (*list)[i];
        GltfAccessor& out = doc_.accessors[i];
        const std::string what = "accessor " + std::to_string(i);
        std::string type;
        const JsonValue* component = member(a, "componentType");
        // The component type has no default, so an absent one fails as well. The number is tested
        // to be whole first, since component_of() would cut 5126.5 down to 5126.
        if (!component || !is_integer(*component) || component_of(component->number) == GltfComponent::invalid)
            return fail(what + " has no valid component type");
        out.component = component_of(component->number);
        if (!member(a, "count")) return fail(what + " has no count");
        if (!string(a, "name", out.name, what) || !index(a, "bufferView", n_views_, out.buffer_view, what) ||
            !count(a, "byteOffset", out.byte_offset, what) || !count(a, "count", out.count, what) ||
            !string(a, "type", type, what) || !boolean(a, "normalized", out.normalized, what))
            return false;
        out.type = type_of(type);
        if (out.type == GltfType::invalid) return fail(what + " has no valid element type");
        // The bounds must have one number per component, so the element type has to be known
        // before they are read: 3 for a VEC3, 16 for a MAT4.
        const size_t n = gltf_num_components(out.type);
        // One loop body handles both bounds. Each tuple holds the key, the array to fill and the
        // flag that records that the bound was given.
        for (auto [key, values, has] : {std::tuple{std::string_view("min"), out.min, &out.has_min},
                                        std::tuple{std::string_view("max"), out.max, &out.has_max}}) {
            const JsonValue* v = member(a, key);
            if (!v) continue;
            if (v->kind != JsonKind::Array || v->items.size() != n)
                return fail(what + ": " + std::string(key) + " does not match its element type");
            for (size_t k = 0; k < n; ++k) {
                if (v->items[k].kind != JsonKind::Number)
                    return fail(what + ": " + std::string(key) + " does not match its element type");
                values[k] = to_float(v->items[k].number);
            }
            *has = true;
        }
        bool ok = true;
        if (const JsonValue* sparse = object_member(a, "sparse", what, ok)) {
            GltfSparse& s = out.sparse;
            const JsonValue* indices = object_member(*sparse, "indices", what, ok);
            const JsonValue* values = object_member(*sparse, "values", what, ok);
            if (!ok) return false;
            // The five required parts of a sparse record are tested together. Without this,
            // count() and index() below would take a missing one as success and leave its default.
            if (!indices || !values || !member(*sparse, "count") || !member(*indices, "bufferView") ||
                !member(*values, "bufferView"))
                return fail(what + " has an incomplete sparse record");
            const JsonValue* ic = member(*indices, "componentType");
            if (!ic || !is_integer(*ic)) return fail(what + " has sparse indices of no valid type");
            s.indices_component = component_of(ic->number);
            if (!count(*sparse, "count", s.count, what) ||
                !index(*indices, "bufferView", n_views_, s.indices_view, what) ||
                !count(*indices, "byteOffset", s.indices_offset, what) ||
                !index(*values, "bufferView", n_views_, s.values_view, what) ||
                !count(*values, "byteOffset", s.values_offset, what))
                return false;
            out.is_sparse = true;
        }
        if (!ok) return false;
        if (!keep_extensions(a, {}, out.extensions, what)) return false;
        const uint64_t element = gltf_element_size(out.type, out.component);
        // Elements follow each other tightly unless the view declares a stride. A VEC3 of floats
        // has 12 bytes, so without a view stride the step is 12, and in a view with byteStride 32
        // it is 32.
        out.stride = element;
        if (out.buffer_view >= 0 && doc_.buffer_views[size_t(out.buffer_view)].byte_stride != 0)
            out.stride = doc_.buffer_views[size_t(out.buffer_view)].byte_stride;
    }
    return true;
}

// Images and samplers are independent of each other; textures point to both, through counts taken
// in run().
bool Reader::images_samplers_textures() {
    const std::vector<JsonValue>* images = object_array(root_, "images", "the document's");
    if (!images) return false;
    doc_.images.resize(images->size());
    for (size_t i = 0; i < images->size(); ++i) {
        const JsonValue& im = (*images)[i];
        GltfImage& out = doc_.images[i];
        const std::string what = "image " + std::to_string(i);
        // The uri and the buffer view are both recorded when an image has both, and an image with
        // neither is accepted. Choosing the source is left to the code that loads it.
        if (const JsonValue* uri = member(im, "uri")) {
            if (uri->kind != JsonKind::String) return fail(what + " has a uri that is not a text");
            out.has_uri = true;
            out.uri = uri->text;
        }
        if (!string(im, "name", out.name, what) || !index(im, "bufferView", n_views_, out.buffer_view, what) ||
            !string(im, "mimeType", out.mime_type, what) ||
            !keep_extensions(im, {}, out.extensions, what))
            return false;
    }
    const std::vector<JsonValue>* samplers = object_array(root_, "samplers", "the document's");
    if (!samplers) return false;
    doc_.samplers.resize(samplers->size());
    for (size_t i = 0; i < samplers->size(); ++i) {
        const JsonValue& s = (*samplers)[i];
        GltfSampler& out = doc_.samplers[i];
        const std::string what = "sampler " + std::to_string(i);
        if (!string(s, "name", out.name, what) || !small_int(s, "magFilter", out.mag_filter, what) ||
            !small_int(s, "minFilter", out.min_filter, what) || !small_int(s, "wrapS", out.wrap_s, what) ||
            !small_int(s, "wrapT", out.wrap_t, what))
            return false;
    }
    const std::vector<JsonValue>* textures = object_array(root_, "textures", "the document's");
    if (!textures) return false;
    doc_.textures.resize(textures->size());
    for (size_t i = 0; i < textures->size(); ++i) {
        const JsonValue& t = (*textures)[i];
        GltfTexture& out = doc_.textures[i];
        const std::string what = "texture " + std::to_string(i);
        if (!string(t, "name", out.name, what) || !index(t, "source", n_images_, out.image, what) ||
            !index(t, "sampler", n_samplers_, out.sampler, what))
            return false;
        bool ok = true;
        // The WebP and Basis images are stored beside the plain `source` rather than in its place,
        // so the loader still has the fallback the file offers. The three indices share the image
        // list and its limit.
        if (const JsonValue* webp = extension(t, "EXT_texture_webp", what, ok))
            if (!index(*webp, "source", n_images_, out.webp_image, what)) return false;
        if (const JsonValue* basisu = extension(t, "KHR_texture_basisu", what, ok))
            if (!index(*basisu, "source", n_images_, out.basisu_image, what)) return false;
        if (!ok) return false;
        if (!keep_extensions(t, {"EXT_texture_webp", "KHR_texture_basisu"}, out.extensions, what)) return false;
    }
    return true;
}

// Reads one texture reference of a material. An absent one is a success and leaves `out` at its
// default. `scale_key` names the extra factor, "scale" for normal maps and "strength" for
// occlusion, and both land in `out.scale`; an empty key reads none.
bool Reader::texture_view(const JsonValue& owner, std::string_view key, GltfTextureView& out,
                          std::string_view scale_key, std::string_view what) {
    bool ok = true;
    const JsonValue* v = object_member(owner, key, what, ok);
    if (!ok) return false;
    if (!v) return true;
    const std::string where = std::string(what) + " " + std::string(key);
    if (!index(*v, "index", n_textures_, out.texture, where) || !small_int(*v, "texCoord", out.texcoord, where))
        return false;
    if (!scale_key.empty() && !number(*v, scale_key, out.scale, where)) return false;
    if (const JsonValue* tt = extension(*v, "KHR_texture_transform", where, ok)) {
        GltfTextureTransform& t = out.transform;
        if (!numbers(*tt, "offset", t.offset, 2, where) || !number(*tt, "rotation", t.rotation, where) ||
            !numbers(*tt, "scale", t.scale, 2, where))
            return false;
        // The transform may name a texture coordinate set of its own. It is kept apart from
        // `out.texcoord`, with a flag, because set 0 is a valid choice and could not stand for
        // "not given".
        if (member(*tt, "texCoord")) {
            if (!small_int(*tt, "texCoord", t.texcoord, where)) return false;
            t.has_texcoord = true;
        }
        out.has_transform = true;
    }
    // `ok` is false here when the transform record is not an object, which the block above skipped
    // as if it were absent.
    return ok;
}

// Fills one GltfMaterial per record. Each extension that is present sets its has_ flag, even as an
// empty object, and its members that are absent keep the defaults of the struct. So the flag says
// that the extension is there, not that a value was given.
bool Reader::materials() {
    const std::vector<JsonValue>* list = object_array(root_, "materials", "the document's");
    if (!list) return false;
    doc_.materials.resize(list->size());
    for (size_t i = 0; i < list->size(); ++i) {
        const JsonValue& m = (*list)[i];
        GltfMaterial& out = doc_.materials[i];
        const std::string what = "material " + std::to_string(i);
        bool ok = true;
        // Starting from "OPAQUE" makes an absent alphaMode the same as an opaque one. Words other
        // than MASK and BLEND also leave the mode at its default.
        std::string alpha = "OPAQUE";
        if (!string(m, "name", out.name, what) || !texture_view(m, "normalTexture", out.normal_texture, "scale", what) ||
            !texture_view(m, "occlusionTexture", out.occlusion_texture, "strength", what) ||
            !texture_view(m, "emissiveTexture", out.emissive_texture, {}, what) ||
            !numbers(m, "emissiveFactor", out.emissive_factor, 3, what) || !string(m, "alphaMode", alpha, what) ||
            !number(m, "alphaCutoff", out.alpha_cutoff, what) || !boolean(m, "doubleSided", out.double_sided, what))
            return false;
        if (alpha == "MASK") out.alpha_mode = GltfAlphaMode::mask;
        else if (alpha == "BLEND") out.alpha_mode = GltfAlphaMode::blend;
        if (const JsonValue* pbr = object_member(m, "pbrMetallicRoughness", what, ok)) {
            out.has_pbr_metallic_roughness = true;
            GltfPbrMetallicRoughness& p = out.pbr;
            if (!numbers(*pbr, "baseColorFactor", p.base_color_factor, 4, what) ||
                !texture_view(*pbr, "baseColorTexture", p.base_color_texture, {}, what) ||
                !number(*pbr, "metallicFactor", p.metallic_factor, what) ||
                !number(*pbr, "roughnessFactor", p.roughness_factor, what) ||
                !texture_view(*pbr, "metallicRoughnessTexture", p.metallic_roughness_texture, {}, what))
                return false;
        }
        // Stops at a pbrMetallicRoughness of the wrong kind before the extensions are read, so
        // `ok` can then gather the failures of the extension calls alone.
        if (!ok) return false;
        // From here down each block follows one pattern: a missing extension is skipped, a wrong
        // kind clears `ok`, and a wrong member ends the parse at once. A new extension needs a
        // block here and its name in the list at the end of the loop, or its text would be kept as
        // unknown too.
        if (const JsonValue* e = extension(m, "KHR_materials_emissive_strength", what, ok)) {
            out.has_emissive_strength = true;
            if (!number(*e, "emissiveStrength", out.emissive_strength, what)) return false;
        }
        if (const JsonValue* e = extension(m, "KHR_materials_ior", what, ok)) {
            out.has_ior = true;
            if (!number(*e, "ior", out.ior, what)) return false;
        }
        if (const JsonValue* e = extension(m, "KHR_materials_transmission", what, ok)) {
            out.has_transmission = true;
            if (!number(*e, "transmissionFactor", out.transmission_factor, what) ||
                !texture_view(*e, "transmissionTexture", out.transmission_texture, {}, what))
                return false;
        }
        if (const JsonValue* e = extension(m, "KHR_materials_volume", what, ok)) {
            out.has_volume = true;
            GltfVolume& v = out.volume;
            if (!number(*e, "thicknessFactor", v.thickness_factor, what) ||
                !texture_view(*e, "thicknessTexture", v.thickness_texture, {}, what) ||
                !number(*e, "attenuationDistance", v.attenuation_distance, what) ||
                !numbers(*e, "attenuationColor", v.attenuation_color, 3, what))
                return false;
        }
        if (const JsonValue* e = extension(m, "KHR_materials_diffuse_transmission", what, ok)) {
            out.has_diffuse_transmission = true;
            GltfDiffuseTransmission& d = out.diffuse_transmission;
            if (!number(*e, "diffuseTransmissionFactor", d.factor, what) ||
                !texture_view(*e, "diffuseTransmissionTexture", d.texture, {}, what) ||
                !numbers(*e, "diffuseTransmissionColorFactor", d.color_factor, 3, what) ||
                !texture_view(*e, "diffuseTransmissionColorTexture", d.color_texture, {}, what))
                return false;
        }
        if (const JsonValue* e = extension(m, "KHR_materials_sheen", what, ok)) {
            out.has_sheen = true;
            GltfSheen& s = out.sheen;
            if (!numbers(*e, "sheenColorFactor", s.color_factor, 3, what) ||
                !texture_view(*e, "sheenColorTexture", s.color_texture, {}, what) ||
                !number(*e, "sheenRoughnessFactor", s.roughness_factor, what) ||
                !texture_view(*e, "sheenRoughnessTexture", s.roughness_texture, {}, what))
                return false;
        }
        if (const JsonValue* e = extension(m, "KHR_materials_specular", what, ok)) {
            out.has_specular = true;
            GltfSpecular& s = out.specular;
            if (!number(*e, "specularFactor", s.factor, what) ||
                !texture_view(*e, "specularTexture", s.texture, {}, what) ||
                !numbers(*e, "specularColorFactor", s.color_factor, 3, what) ||
                !texture_view(*e, "specularColorTexture", s.color_texture, {}, what))
                return false;
        }
        if (const JsonValue* e = extension(m, "KHR_materials_clearcoat", what, ok)) {
            out.has_clearcoat = true;
            GltfClearcoat& c = out.clearcoat;
            if (!number(*e, "clearcoatFactor", c.factor, what) ||
                !texture_view(*e, "clearcoatTexture", c.texture, {}, what) ||
                !number(*e, "clearcoatRoughnessFactor", c.roughness_factor, what) ||
                !texture_view(*e, "clearcoatRoughnessTexture", c.roughness_texture, {}, what) ||
                !texture_view(*e, "clearcoatNormalTexture", c.normal_texture, "scale", what))
                return false;
        }
        if (const JsonValue* e = extension(m, "KHR_materials_iridescence", what, ok)) {
            out.has_iridescence = true;
            GltfIridescence& r = out.iridescence;
            if (!number(*e, "iridescenceFactor", r.factor, what) ||
                !texture_view(*e, "iridescenceTexture", r.texture, {}, what) ||
                !number(*e, "iridescenceIor", r.ior, what) ||
                !number(*e, "iridescenceThicknessMinimum", r.thickness_min, what) ||
                !number(*e, "iridescenceThicknessMaximum", r.thickness_max, what) ||
                !texture_view(*e, "iridescenceThicknessTexture", r.thickness_texture, {}, what))
                return false;
        }
        if (const JsonValue* e = extension(m, "KHR_materials_anisotropy", what, ok)) {
            out.has_anisotropy = true;
            GltfAnisotropy& a = out.anisotropy;
            if (!number(*e, "anisotropyStrength", a.strength, what) ||
                !number(*e, "anisotropyRotation", a.rotation, what) ||
                !texture_view(*e, "anisotropyTexture", a.texture, {}, what))
                return false;
        }
        if (const JsonValue* e = extension(m, "KHR_materials_dispersion", what, ok)) {
            out.has_dispersion = true;
            if (!number(*e, "dispersion", out.dispersion, what)) return false;
        }
        // One test covers all the extension() calls above. A record of the wrong kind does not
        // stop the blocks after it, but fail() has kept the first reason.
        if (!ok) return false;
        // The extras are free-form, so their JSON text is kept as written and not interpreted.
        if (const JsonValue* extras = member(m, "extras")) out.extras = std::string(source(*extras));
        if (!keep_extensions(m, {"KHR_materials_emissive_strength", "KHR_materials_ior", "KHR_materials_transmission",
                              "KHR_materials_volume", "KHR_materials_diffuse_transmission", "KHR_materials_sheen",
                              "KHR_materials_specular", "KHR_materials_clearcoat", "KHR_materials_iridescence",
                              "KHR_materials_anisotropy", "KHR_materials_dispersion"},
                             out.extensions, what))
            return false;
    }
    return true;
}

// Splits an attribute name into its kind and set number: "TEXCOORD_1" gives texcoord and 1,
// "COLOR" gives color and 0. An unknown name gives invalid, which is no parse error: primitive()
// still stores the attribute under its name.
GltfAttributeKind attribute_kind(std::string_view name, int32_t& set) {
    set = 0;
    if (name == "POSITION") return GltfAttributeKind::position;
    if (name == "NORMAL") return GltfAttributeKind::normal;
    if (name == "TANGENT") return GltfAttributeKind::tangent;
    // Must come before the split at '_': a name such as "_HEAT" would otherwise have an empty stem
    // and be invalid.
    if (!name.empty() && name[0] == '_') return GltfAttributeKind::custom;
    const size_t bar = name.find('_');
    const std::string_view stem = name.substr(0, bar);
    GltfAttributeKind kind = GltfAttributeKind::invalid;
    if (stem == "TEXCOORD") kind = GltfAttributeKind::texcoord;
    if (stem == "COLOR") kind = GltfAttributeKind::color;
    if (stem == "JOINTS") kind = GltfAttributeKind::joints;
    if (stem == "WEIGHTS") kind = GltfAttributeKind::weights;
    // When there is no '_' the set stays 0. "POSITION_1" ends here as invalid, since its stem is
    // not among the four that take a set number.
    if (kind == GltfAttributeKind::invalid || bar == std::string_view::npos) return kind;
    int64_t n = 0;
    const std::string_view digits = name.substr(bar + 1);
    // At most nine digits are taken, so the largest set is 999999999, which fits an int32_t.
    // "TEXCOORD_" with nothing after the bar is invalid.
    if (digits.empty() || digits.size() > 9) return GltfAttributeKind::invalid;
    for (char c : digits) {
        if (c < '0' || c > '9') return GltfAttributeKind::invalid;
        n = n * 10 + (c - '0');
    }
    set = int32_t(n);
    return kind;
}

// Reads one primitive of a mesh. It needs the variant names, which document_extensions() has read
// by then, as the limit for the variant indices.
bool Reader::primitive(const JsonValue& p, GltfPrimitive& out, std::string_view what) {
    // 4 is the glTF default, triangles. small_int() has already refused negative numbers, so the
    // test for more than 6 completes the range, and the cast needs the enumerators to be numbered
    // 0 to 6 as in glTF.
    int32_t mode = 4;
    if (!small_int(p, "mode", mode, what)) return false;
    if (mode > 6) return fail(std::string(what) + " has no known mode");
    out.mode = GltfPrimitiveMode(mode);
    if (!index(p, "indices", n_accessors_, out.indices, what) || !index(p, "material", n_materials_, out.material, what))
        return false;
    bool ok = true;
    if (const JsonValue* attributes = object_member(p, "attributes", what, ok)) {
        for (const JsonMember& m : attributes->members) {
            GltfAttribute a;
            a.name = m.key;
            // The set is written into the attribute by reference, in the same call that returns
            // the kind. The name is kept as well, so custom and unknown attributes can still be
            // told apart.
            a.kind = attribute_kind(m.key, a.set);
            if (!index_value(m.value, n_accessors_, a.accessor, what, "attribute")) return false;
            out.attributes.push_back(std::move(a));
        }
    }
    if (!ok) return false;
    if (const JsonValue* targets = member(p, "targets")) {
        if (targets->kind != JsonKind::Array) return fail(std::string(what) + " has targets that are not a list");
        // Only the number of morph targets is kept. Their attributes are not read here.
        out.target_count = uint32_t(std::min<size_t>(targets->items.size(), 0xFFFFFFFFu));
    }
    if (const JsonValue* draco = extension(p, "KHR_draco_mesh_compression", what, ok)) {
        if (!member(*draco, "bufferView")) return fail(std::string(what) + " has a Draco record that names no buffer view");
        if (!index(*draco, "bufferView", n_views_, out.draco.buffer_view, what)) return false;
        if (const JsonValue* map = object_member(*draco, "attributes", what, ok)) {
            for (const JsonMember& m : map->members) {
                GltfDracoAttribute a;
                a.name = m.key;
                // A Draco attribute id refers to data inside the compressed stream, not to a list
                // of the document, so there is no count to check it against and only the int32_t
                // range is tested.
                if (!is_integer(m.value) || m.value.number < 0 || m.value.number > 2147483647.0)
                    return fail(std::string(what) + " has a Draco attribute id that is not a whole number");
                a.id = int32_t(m.value.number);
                out.draco.attributes.push_back(std::move(a));
            }
        }
        if (!ok) return false;
        // Set once the record is complete, after the test that its attribute map was an object.
        out.has_draco = true;
    }
    if (!ok) return false;
    if (const JsonValue* variants = extension(p, "KHR_materials_variants", what, ok)) {
        const std::vector<JsonValue>* mappings = object_array(*variants, "mappings", what);
        if (!mappings) return false;
        // Flattens the mappings to one entry per variant. A mapping with material 5 and variants
        // [0, 2] becomes the pairs (5, 0) and (5, 2). An empty variant list adds nothing.
        for (const JsonValue& m : *mappings) {
            int32_t material = -1;
            if (!member(m, "material")) return fail(std::string(what) + " has a variant mapping that names no material");
            if (!index(m, "material", n_materials_, material, what)) return false;
            const JsonValue* list = member(m, "variants");
            if (!list || list->kind != JsonKind::Array)
                return fail(std::string(what) + " has a variant mapping without a variant list");
            for (const JsonValue& v : list->items) {
                GltfVariantMapping mapping;
                mapping.material = material;
                if (!index_value(v, doc_.variant_names.size(), mapping.variant, what, "variant")) return false;
                out.variant_mappings.push_back(mapping);
            }
        }
    }
    if (!ok) return false;
    return keep_extensions(p, {"KHR_draco_mesh_compression", "KHR_materials_variants"}, out.extensions, what);
}

// Reads the meshes and their primitives. The error prefix is built for each primitive, so a
// message reads like "mesh 2 primitive 0 names material 7, which the file does not have".
bool Reader::meshes() {
    const std::vector<JsonValue>* list = object_array(root_, "meshes", "the document's");
    if (!list) return false;
    doc_.meshes.resize(list->size());
    for (size_t i = 0; i < list->size(); ++i) {
        const JsonValue& m = (*list)[i];
        GltfMesh& out = doc_.meshes[i];
        const std::string what = "mesh " + std::to_string(i);
        if (!string(m, "name", out.name, what)) return false;
        const std::vector<JsonValue>* prims = object_array(m, "primitives", what);
        if (!prims) return false;
        out.primitives.resize(prims->size());
        for (size_t k = 0; k < prims->size(); ++k) {
            const std::string pwhat = what + " primitive " + std::to_string(k);
            if (!primitive((*prims)[k], out.primitives[k], pwhat)) return false;
        }
        if (!keep_extensions(m, {}, out.extensions, what)) return false;
    }
    return true;
}

// Works in two passes: the first reads the records and child lists, the second derives the parent
// links, which the JSON does not hold. The second pass needs all child indices checked, because it
// uses them directly to address doc_.nodes.
bool Reader::nodes() {
    const std::vector<JsonValue>* list = object_array(root_, "nodes", "the document's");
    if (!list) return false;
    doc_.nodes.resize(list->size());
    for (size_t i = 0; i < list->size(); ++i) {
        const JsonValue& n = (*list)[i];
        GltfNode& out = doc_.nodes[i];
        const std::string what = "node " + std::to_string(i);
        if (!string(n, "name", out.name, what) || !index(n, "mesh", n_meshes_, out.mesh, what) ||
            !index(n, "skin", n_skins_, out.skin, what) || !index(n, "camera", n_cameras_, out.camera, what))
            return false;
        // A matrix and separate translation, rotation and scale are both stored when a node has
        // both. The flags leave the choice to the reader of the document.
        if (member(n, "matrix")) {
            if (!numbers(n, "matrix", out.matrix, 16, what)) return false;
            out.has_matrix = true;
        }
        // The flags come from the presence of the key, because numbers() reports success for an
        // absent member too. A member that is present but wrong still fails the parse just below.
        out.has_translation = member(n, "translation") != nullptr;
        out.has_rotation = member(n, "rotation") != nullptr;
        out.has_scale = member(n, "scale") != nullptr;
        if (!numbers(n, "translation", out.translation, 3, what) || !numbers(n, "rotation", out.rotation, 4, what) ||
            !numbers(n, "scale", out.scale, 3, what))
            return false;
        if (const JsonValue* children = member(n, "children")) {
            if (children->kind != JsonKind::Array) return fail(what + " has children that are not a list");
            for (const JsonValue& c : children->items) {
                int32_t child = -1;
                if (!index_value(c, n_nodes_, child, what, "child")) return false;
                out.children.push_back(child);
            }
        }
        bool ok = true;
        if (const JsonValue* light = extension(n, "KHR_lights_punctual", what, ok)) {
            if (!member(*light, "light")) return fail(what + " has a light record that names no light");
            // The limit is the number of lights already stored, so a document without
            // KHR_lights_punctual at its root refuses a light index on a node.
            if (!index(*light, "light", doc_.lights.size(), out.light, what)) return false;
        }
        if (!ok) return false;
        if (!keep_extensions(n, {"KHR_lights_punctual"}, out.extensions, what)) return false;
    }
    // Parent links: a node listed as the child of two nodes (or twice, or of
    // itself) makes the graph no tree.
    for (size_t i = 0; i < doc_.nodes.size(); ++i) {
        for (int32_t child : doc_.nodes[i].children) {
            GltfNode& c = doc_.nodes[size_t(child)];
            if (size_t(child) == i) return fail("node " + std::to_string(i) + " is its own child");
            // The parent is still -1 when a child is first met. With node 0 listing [3, 3], the
            // first 3 sets the parent to 0 and the second fails.
            if (c.parent != -1) return fail("node " + std::to_string(child) + " has two parents");
            c.parent = int32_t(i);
        }
    }
    return true;
}

// Each skin must have a joint list, though it may be empty. The order of the joints is kept,
// because the joint numbers in the vertex data count along this list.
bool Reader::skins() {
    const std::vector<JsonValue>* list = object_array(root_, "skins", "the document's");
    if (!list) return false;
    doc_.skins.resize(list->size());
    for (size_t i = 0; i < list->size(); ++i) {
        const JsonValue& s = (*list)[i];
        GltfSkin& out = doc_.skins[i];
        const std::string what = "skin " + std::to_string(i);
        if (!string(s, "name", out.name, what) || !index(s, "skeleton", n_nodes_, out.skeleton, what) ||
            !index(s, "inverseBindMatrices", n_accessors_, out.inverse_bind_matrices, what))
            return false;
        const JsonValue* joints = member(s, "joints");
        if (!joints || joints->kind != JsonKind::Array) return fail(what + " has no joint list");
        for (const JsonValue& j : joints->items) {
            int32_t node = -1;
            if (!index_value(j, n_nodes_, node, what, "joint")) return false;
            out.joints.push_back(node);
        }
    }
    return true;
}

// Reads the samplers of an animation before its channels, since a channel names its sampler by its
// place in that same animation and not in the document.
bool Reader::animations() {
    const std::vector<JsonValue>* list = object_array(root_, "animations", "the document's");
    if (!list) return false;
    doc_.animations.resize(list->size());
    for (size_t i = 0; i < list->size(); ++i) {
        const JsonValue& a = (*list)[i];
        GltfAnimation& out = doc_.animations[i];
        const std::string what = "animation " + std::to_string(i);
        if (!string(a, "name", out.name, what)) return false;
        const std::vector<JsonValue>* samplers = object_array(a, "samplers", what);
        if (!samplers) return false;
        for (const JsonValue& s : *samplers) {
            GltfAnimationSampler sampler;
            // An absent interpolation is linear. STEP and CUBICSPLINE replace it, and other words
            // leave the sampler at its default as well.
            std::string interpolation = "LINEAR";
            if (!member(s, "input") || !member(s, "output")) return fail(what + " has a sampler without input or output");
            if (!index(s, "input", n_accessors_, sampler.input, what) ||
                !index(s, "output", n_accessors_, sampler.output, what) ||
                !string(s, "interpolation", interpolation, what))
                return false;
            if (interpolation == "STEP") sampler.interpolation = GltfInterpolation::step;
            if (interpolation == "CUBICSPLINE") sampler.interpolation = GltfInterpolation::cubic_spline;
            out.samplers.push_back(sampler);
        }
        const std::vector<JsonValue>* channels = object_array(a, "channels", what);
        if (!channels) return false;
        for (const JsonValue& c : *channels) {
            GltfAnimationChannel channel;
            bool ok = true;
            if (!member(c, "sampler")) return fail(what + " has a channel without a sampler");
            // Uses the samplers read just above as the limit, so with two samplers the valid
            // numbers are 0 and 1.
            if (!index(c, "sampler", out.samplers.size(), channel.sampler, what)) return false;
            const JsonValue* target = object_member(c, "target", what, ok);
            if (!ok) return false;
            if (!target) return fail(what + " has a channel without a target");
            std::string path;
            // The target node may be absent, in which case the index keeps its default. An unknown
            // path likewise leaves `channel.path` as it was, so the channel is stored in either
            // case and the user of the clips has to test both.
            if (!index(*target, "node", n_nodes_, channel.target_node, what) || !string(*target, "path", path, what))
                return false;
            if (path == "translation") channel.path = GltfAnimationPath::translation;
            if (path == "rotation") channel.path = GltfAnimationPath::rotation;
            if (path == "scale") channel.path = GltfAnimationPath::scale;
            if (path == "weights") channel.path = GltfAnimationPath::weights;
            out.channels.push_back(channel);
        }
    }
    return true;
}

// Runs last, because it tests the parent links that nodes() sets at its end.
bool Reader::scenes() {
    const std::vector<JsonValue>* list = object_array(root_, "scenes", "the document's");
    if (!list) return false;
    doc_.scenes.resize(list->size());
    for (size_t i = 0; i < list->size(); ++i) {
        const JsonValue& s = (*list)[i];
        GltfSceneRecord& out = doc_.scenes[i];
        const std::string what = "scene " + std::to_string(i);
        if (!string(s, "name", out.name, what)) return false;
        if (const JsonValue* nodes = member(s, "nodes")) {
            if (nodes->kind != JsonKind::Array) return fail(what + " has nodes that are not a list");
            for (const JsonValue& n : nodes->items) {
                int32_t node = -1;
                if (!index_value(n, n_nodes_, node, what, "node")) return false;
                // A scene lists the roots of its trees only.
                if (doc_.nodes[size_t(node)].parent != -1)
                    return fail(what + " lists node " + std::to_string(node) + ", which has a parent");
                out.nodes.push_back(node);
            }
        }
    }
    // The default scene is optional. Its limit is the list read above, so an index into a document
    // without scenes fails with "and the file has none".
    return index(root_, "scene", doc_.scenes.size(), doc_.scene, "the document");
}

// An upper bound of the memory the JSON reader's tree takes for the text:
// every value begins after one of these bytes or at the start.
uint64_t json_tree_bound(std::string_view text) {
    // Counting starts at 1 for the root. "[1,2]" has one '[' and one ',' and so gives 3: the list
    // and its two numbers. The same characters inside a text are counted as well, which only
    // raises the bound.
    uint64_t values = 1;
    for (char c : text) values += c == ',' || c == ':' || c == '[' || c == '{';
    return values * (sizeof(JsonValue) + sizeof(JsonMember));
}

// A glTF 1.x document: its asset names a version 1.x (or 0.x), or, without
// an asset version, its records are keyed by id in objects where glTF 2.0
// keeps them in arrays.
bool is_legacy_document(const JsonValue& root) {
    const JsonValue* asset = json_find_member(root, "asset");
    const JsonValue* version = asset && asset->kind == JsonKind::Object ? json_find_member(*asset, "version") : nullptr;
    // A version given as text decides alone, without a look at the records. "1" and "1.0" are
    // legacy, while "10" is not, because its second character is no dot.
    if (version && version->kind == JsonKind::String)
        return !version->text.empty() && (version->text[0] == '0' || version->text[0] == '1') &&
               (version->text.size() == 1 || version->text[1] == '.');
    if (version && version->kind == JsonKind::Number) return version->number < 2;
    // Reached only when the version is absent or neither a text nor a number. One of these records
    // being an object is enough.
    for (std::string_view key : {"meshes", "accessors", "bufferViews", "buffers", "nodes"}) {
        const JsonValue* records = json_find_member(root, key);
        if (records && records->kind == JsonKind::Object) return true;
    }
    return false;
}

// Common to both containers: bounds the memory, parses the JSON, sorts out glTF 1.x, lets the
// Reader fill `doc` and checks the major version. After a failure `doc` may be partly filled, so
// only an ok status makes it usable.
GltfStatus parse_text(std::string_view text, GltfDocument& doc, uint64_t memory_limit) {
    // Estimated from the text alone, before the tree is built, so that an oversized document is
    // refused instead of running out of memory halfway. The shift by 20 turns bytes into MB for
    // the message.
    const uint64_t needed = json_tree_bound(text);
    if (needed > memory_limit)
        return {GltfResult::out_of_memory, "the JSON text needs up to " + std::to_string(needed >> 20) +
                                               " MB to read, more than the " + std::to_string(memory_limit >> 20) +
                                               " MB this model may use"};
    std::optional<JsonValue> root = parse_json(text);
    if (!root) return {GltfResult::invalid_json, "the JSON text is malformed"};
    if (root->kind != JsonKind::Object) return {GltfResult::invalid_gltf, "the JSON text is not an object"};
    if (is_legacy_document(*root)) return {GltfResult::legacy_gltf, "the document is glTF 1.x"};
    Reader reader(*root, text, doc);
    GltfStatus status = reader.run();
    if (!status.ok()) return status;
    // Major version 2 only; "1.0" files are the legacy format.
    const std::string& v = doc.version;
    // The version has at least one character here, as asset() fails on an empty one. "2", "2.0"
    // and "2.1" pass, "20" does not.
    if (v[0] == '2' && (v.size() == 1 || v[1] == '.')) return {};
    if (v[0] == '1' && (v.size() == 1 || v[1] == '.')) return {GltfResult::legacy_gltf, "the asset version is 1.x"};
    return {GltfResult::invalid_gltf, "the asset version is not 2.x"};
}

}  // namespace

// With the largest 64-bit limit the memory test in parse_text() can never refuse a document.
GltfStatus parse_gltf(std::span<const uint8_t> bytes, GltfDocument& doc) {
    return parse_gltf(bytes, doc, UINT64_MAX);
}

// Tells the two containers apart by the first four bytes and hands the JSON text to parse_text().
// Input that does not begin with the magic number, however short, is taken as JSON.
GltfStatus parse_gltf(std::span<const uint8_t> bytes, GltfDocument& doc, uint64_t memory_limit) {
    // Clears what an earlier parse left, so a failed call does not leave a mix of two documents.
    doc = GltfDocument();
    if (bytes.empty()) return {GltfResult::data_too_short, "the file is empty"};
    if (bytes.size() >= 4 && read_le32(bytes.data()) == glb_magic) {
        doc.binary = true;
        // 12-byte header (magic, version, total length), then chunks of
        // (length, type, data), each length a byte count.
        if (bytes.size() < 12) return {GltfResult::data_too_short, "the container header is cut short"};
        const uint32_t version = read_le32(bytes.data() + 4);
        if (version < 2) return {GltfResult::legacy_gltf, "the container is of version 1"};
        if (version != 2) return {GltfResult::unknown_format, "the container is of an unknown version"};
        // Held in 64 bits, like the lengths below, so that sums such as 20 + json_length cannot
        // wrap. Later checks use this total and not the size of the input, so bytes after the
        // container are ignored.
        const uint64_t total = read_le32(bytes.data() + 8);
        if (total > bytes.size()) return {GltfResult::data_too_short, "the container is shorter than its header says"};
        // 20 is the 12-byte header plus the 8 bytes of length and type that open the JSON chunk.
        // The reads at offsets 12 and 16 depend on this test.
        if (total < 20) return {GltfResult::data_too_short, "the container holds no JSON chunk"};
        const uint64_t json_length = read_le32(bytes.data() + 12);
        if (read_le32(bytes.data() + 16) != glb_chunk_json)
            return {GltfResult::unknown_format, "the container's first chunk is not JSON"};
        if (20 + json_length > total) return {GltfResult::data_too_short, "the JSON chunk runs past the container"};
        const std::string_view text(reinterpret_cast<const char*>(bytes.data() + 20), size_t(json_length));
        uint64_t bin_at = 20 + json_length;
        // Chunks start on 4-byte boundaries; writers pad the JSON with spaces.
        bin_at = (bin_at + 3) & ~uint64_t(3);
        // The binary chunk is optional. When fewer than 8 bytes remain there is no room for its
        // length and type, and the document goes on without one.
        if (bin_at + 8 <= total) {
            const uint64_t bin_length = read_le32(bytes.data() + bin_at);
            if (read_le32(bytes.data() + bin_at + 4) != glb_chunk_bin)
                return {GltfResult::unknown_format, "the container's second chunk is not binary data"};
            if (bin_at + 8 + bin_length > total)
                return {GltfResult::data_too_short, "the binary chunk runs past the container"};
            doc.binary_chunk = bytes.subspan(size_t(bin_at + 8), size_t(bin_length));
        }
        GltfStatus status = parse_text(text, doc, memory_limit);
        doc.binary = true;
        return status;
    }
    // A plain .gltf is JSON from its first byte to its last, so the whole input is the text.
    const std::string_view text(reinterpret_cast<const char*>(bytes.data()), bytes.size());
    return parse_text(text, doc, memory_limit);
}

}  // namespace tarnwick
