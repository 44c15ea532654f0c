/*
 * Flattens a binary request into named text values and prints such a dump as JSON. dump_request
 * validates the buffer, then copies fixed-size records out of its sections and stores their scalar
 * fields under keys such as texture[0].width. Counts, whether stored in a section or worked out
 * from its byte length, go under the counts prefix. dump_to_json needs only the finished dump, not
 * the request.
 */
#include "tarnwick/wire/dump.h"

#include <cstring>
#include <string_view>
#include <type_traits>

#include "tarnwick/codecs/base/bytes.h"
#include "tarnwick/wire/request.h"
#include "tarnwick/wire/text.h"
#include "tarnwick/wire/validate.h"

namespace tarnwick::wire {
namespace {

template <typename V>
std::string value_text(const V& v) {
    if constexpr (std::is_same_v<V, float>)
        return float_text(v);
    else
        return std::to_string(v);
}

// Scalars only: arrays, nested records and the pads have no keys.
template <typename V>
void put(LayoutDump& d, const std::string& prefix, std::string_view name, const V& v) {
    if constexpr (std::is_arithmetic_v<V>) d.emplace(prefix + std::string(name), value_text(v));
}

// Copies the bytes instead of casting the pointer, because a record inside a byte buffer need not
// be aligned for T.
template <typename T>
T record_at(const unsigned char* p) {
    T t;
    std::memcpy(static_cast<void*>(&t), p, sizeof t);
    return t;
}

using codecs::read_le32;

}  // namespace

// An invalid request gives an empty dump. Validation must come first, as the offsets and counts
// read below are followed with no bounds checks of their own.
LayoutDump dump_request(const void* bytes, std::size_t length) {
    LayoutDump d;
    if (validate_request(bytes, length) != CheckResult::None) return d;
    const auto* p = static_cast<const unsigned char*>(bytes);
    const auto h = record_at<RequestHeader>(p);

// The field list calls the macro once per field and #f turns the field's name into the key, so a
// scalar field added to the list appears in the dump without a change here.
#define TW_DUMP_HEADER(f, o, s) put(d, "header.", #f, h.f);
    TARNWICK_WIRE_HEADER_FIELDS(TW_DUMP_HEADER)
#undef TW_DUMP_HEADER
#define TW_DUMP_CAMERA(f, o, s) put(d, "camera.", #f, h.camera.f);
    TARNWICK_WIRE_CAMERA_FIELDS(TW_DUMP_CAMERA)
#undef TW_DUMP_CAMERA
#define TW_DUMP_SETTINGS(f, o, s) \
    if (std::string_view(#f) != "reserved") put(d, "settings.", #f, h.settings.f);
    TARNWICK_WIRE_SETTINGS_FIELDS(TW_DUMP_SETTINGS)
#undef TW_DUMP_SETTINGS

    auto section = [&](SectionId id) { return p + h.slot(id).offset; };
    auto section_bytes = [&](SectionId id) { return h.slot(id).bytes; };

    // The section holds 16 bytes of counts, then 640-byte materials, then 48-byte textures. With 2
    // materials the textures start at 16 + 1280 = 1296. The ull factors keep these offsets in 64
    // bits.
    const unsigned char* m = section(SectionId::materials);
    const uint32_t materials = read_le32(m), textures = read_le32(m + 4);
    for (uint32_t i = 0; i < materials; ++i) {
        const auto r = record_at<MaterialRecord>(m + 16 + 640ull * i);
        const std::string prefix = "material[" + std::to_string(i) + "].";
#define TW_DUMP_MATERIAL(f, o, s) put(d, prefix, #f, r.f);
        TARNWICK_WIRE_MATERIAL_FIELDS(TW_DUMP_MATERIAL)
#undef TW_DUMP_MATERIAL
    }
    const unsigned char* tex = m + 16 + 640ull * materials;
    for (uint32_t i = 0; i < textures; ++i) {
        const auto t = record_at<TextureRecord>(tex + 48ull * i);
        const std::string prefix = "texture[" + std::to_string(i) + "].";
        // Texture fields are listed by hand, so a new one needs its own line here.
        put(d, prefix, "width", t.width);
        put(d, prefix, "height", t.height);
        put(d, prefix, "format", t.format);
        put(d, prefix, "byte_offset", t.byte_offset);
        put(d, prefix, "byte_size", t.byte_size);
        put(d, prefix, "source_width", t.source_width);
        put(d, prefix, "source_height", t.source_height);
        put(d, prefix, "flags", t.flags);
        put(d, prefix, "key_lo", t.key_lo);
        put(d, prefix, "key_hi", t.key_hi);
        put(d, prefix, "pad0", t.pad0);
        put(d, prefix, "pad1", t.pad1);
    }

    auto count = [&](const char* name, uint32_t v) { d.emplace(std::string("counts.") + name, std::to_string(v)); };
    // Vertices and indices are derived from section lengths: 36 bytes of positions make 3 vertices
    // of 12 bytes each.
    count("vertices", section_bytes(SectionId::positions) / 12);
    count("indices", section_bytes(SectionId::indices) / 4);
    count("materials", materials);
    count("textures", textures);
    count("triangle_material", read_le32(m + 8));
    count("skin_vertices", section_bytes(SectionId::skin) / 12);

    const unsigned char* sk = section(SectionId::skeleton);
    // A section under 16 bytes has no full set of counts, so all four are reported as 0 and the
    // clip loop does not run.
    const bool has_skeleton = section_bytes(SectionId::skeleton) >= 16;
    const uint32_t bones = has_skeleton ? read_le32(sk) : 0;
    const uint32_t clips = has_skeleton ? read_le32(sk + 4) : 0;
    count("bones", bones);
    count("clips", clips);
    count("pose_bytes", has_skeleton ? read_le32(sk + 8) : 0);
    count("rest_key_byte", has_skeleton ? read_le32(sk + 12) : 0);
    for (uint32_t i = 0; i < clips; ++i) {
        // Clips follow the 64-byte bones: with 3 bones, clip 1 is at 16 + 192 + 32 = 240.
        const auto c = record_at<ClipRecord>(sk + 16 + 64ull * bones + 32ull * i);
        const std::string prefix = "clip[" + std::to_string(i) + "].";
        put(d, prefix, "first_bone", c.first_bone);
        put(d, prefix, "bone_count", c.bone_count);
        put(d, prefix, "frame_count", c.frame_count);
        put(d, prefix, "first_key_byte", c.first_key_byte);
    }

    const unsigned char* ob = section(SectionId::objects);
    // As with the skeleton, a section too short for its header means no objects.
    const uint32_t objects = section_bytes(SectionId::objects) >= 16 ? read_le32(ob) : 0;
    count("objects", objects);
    for (uint32_t i = 0; i < objects; ++i) {
        const auto o = record_at<ObjectRecord>(ob + 16 + 32ull * i);
        const std::string prefix = "object[" + std::to_string(i) + "].";
#define TW_DUMP_OBJECT(f, off, s) put(d, prefix, #f, o.f);
        TARNWICK_WIRE_OBJECT_FIELDS(TW_DUMP_OBJECT)
#undef TW_DUMP_OBJECT
    }

    const unsigned char* li = section(SectionId::lights);
    const uint32_t lights = read_le32(li);
    count("lights", lights);
    count("lights_dropped", read_le32(li + 4));
    for (uint32_t i = 0; i < lights; ++i) {
        const auto l = record_at<LightRecord>(li + 16 + 128ull * i);
        const std::string prefix = "light[" + std::to_string(i) + "].";
        put(d, prefix, "type", l.type);
        put(d, prefix, "source", l.source);
        put(d, prefix, "flags", l.flags);
        put(d, prefix, "object", l.object);
        put(d, prefix, "range", l.range);
        put(d, prefix, "radius", l.radius);
        put(d, prefix, "intensity", l.intensity);
        put(d, prefix, "cone_inner", l.cone_inner);
        put(d, prefix, "cone_outer", l.cone_outer);
        put(d, prefix, "falloff", l.falloff);
        put(d, prefix, "stable_key", l.stable_key);
        put(d, prefix, "pattern", l.pattern);
        // put ignores arrays, so vectors are written one element at a time under keys such as
        // position[0].
        auto vector = [&](const char* name, const float (&v)[3]) {
            for (int k = 0; k < 3; ++k)
                put(d, prefix, std::string(name) + "[" + std::to_string(k) + "]", v[k]);
        };
        vector("position", l.position);
        vector("direction", l.direction);
        vector("color", l.color);
        vector("half_edge_u", l.half_edge_u);
        vector("half_edge_v", l.half_edge_v);
        vector("half_edge_w", l.half_edge_w);
        put(d, prefix, "reserved[0]", l.reserved[0]);
        put(d, prefix, "reserved[1]", l.reserved[1]);
    }

    d.emplace("epoch", std::to_string(request_epoch(bytes, length)));
    return d;
}

// Values are written as JSON strings, numbers included. Nothing is escaped, so keys and values
// must not contain quotes, backslashes or control characters. An empty dump still gives a valid
// empty object.
std::string dump_to_json(const LayoutDump& dump) {
    std::string text = "{\n";
    std::size_t i = 0;
    for (const auto& [key, value] : dump) {
        text += "  \"";
        text += key;
        text += "\": \"";
        text += value;
        // The counter is raised before the test, so only the last entry goes without a comma.
        text += ++i < dump.size() ? "\",\n" : "\"\n";
    }
    text += "}\n";
    return text;
}

}  // namespace tarnwick::wire
