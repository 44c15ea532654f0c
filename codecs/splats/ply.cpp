// The PLY splat reader: binary little-endian files, plain (one vertex
// element of trained parameters) or chunk-compressed (per-256-splat ranges
// and packed words).
#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstring>
#include <string>
#include <vector>

#include "splats/cloud.h"
#include "tarnwick/codecs/base/bytes.h"

namespace tarnwick::codecs {

namespace {

// Reads a binary little-endian PLY into a cloud in two stages. parse_ply turns the header into a
// list of elements, each with its record layout and a pointer to its data in the input bytes, and
// checks that every element fits the file. decode_ply then picks the layout by the name of the
// first element: "chunk" leads to read_compressed, anything else to read_plain on the first vertex
// element. Both resolve their properties once, then decode record by record through add_splat, and
// a successful read ends with one flip of the whole cloud. Names and data pointers refer to the
// input, which must outlive the elements.
enum class Type { I8, U8, I16, U16, I32, U32, F32, F64 };

struct Property {
    std::string_view name;
    Type type;
    // Byte offset within one record, the sum of the sizes of the properties declared before it.
    int64_t offset;
};

struct Element {
    std::string_view name;
    int64_t count = 0;
    int64_t record = 0;
    std::vector<Property> properties;
    // Set by parse_ply only after the whole header is read, because an element's start depends on
    // the lengths of those before it.
    const uint8_t* data = nullptr;

    // A linear search by name, so the readers call it before their splat loop and keep the
    // pointers. These point into `properties` and would dangle if that vector grew.
    const Property* find(std::string_view n) const {
        for (const Property& p : properties)
            if (p.name == n) return &p;
        return nullptr;
    }
};

bool type_of(std::string_view s, Type& t, int64_t& size) {
    struct Entry {
        std::string_view a, b;
        Type t;
        int64_t size;
    };
    static constexpr Entry table[] = {{"char", "int8", Type::I8, 1},     {"uchar", "uint8", Type::U8, 1},
                                      {"short", "int16", Type::I16, 2},  {"ushort", "uint16", Type::U16, 2},
                                      {"int", "int32", Type::I32, 4},    {"uint", "uint32", Type::U32, 4},
                                      {"float", "float32", Type::F32, 4}, {"double", "float64", Type::F64, 8}};
    for (const Entry& e : table)
        if (s == e.a || s == e.b) {
            t = e.t;
            size = e.size;
            return true;
        }
    return false;
}

// Everything becomes a float, so integers beyond 2^24 and doubles are rounded. The default case is
// F64.
float value_at(const uint8_t* p, Type t) {
    switch (t) {
    case Type::I8: return float(int8_t(p[0]));
    case Type::U8: return float(p[0]);
    case Type::I16: return float(read_le<int16_t>(p));
    case Type::U16: return float(read_le<uint16_t>(p));
    case Type::I32: return float(read_le<int32_t>(p));
    case Type::U32: return float(read_le<uint32_t>(p));
    case Type::F32: return read_le<float>(p);
    default: return float(read_le<double>(p));
    }
}

// A carriage return counts as a separator, so headers with CRLF line ends give the same fields.
// Runs of separators give no empty fields, and a blank line gives an empty list.
std::vector<std::string_view> fields_of(std::string_view line) {
    std::vector<std::string_view> out;
    size_t i = 0;
    while (i < line.size()) {
        while (i < line.size() && (line[i] == ' ' || line[i] == '\t' || line[i] == '\r')) ++i;
        size_t j = i;
        while (j < line.size() && line[j] != ' ' && line[j] != '\t' && line[j] != '\r') ++j;
        if (j > i) out.push_back(line.substr(i, j - i));
        i = j;
    }
    return out;
}

std::string_view parse_ply(std::span<const uint8_t> bytes, std::vector<Element>& elements) {
    const std::string_view all(reinterpret_cast<const char*>(bytes.data()), bytes.size());
    if (bytes.size() < 16 || all.substr(0, 3) != "ply") return "ply: no ply header";
    // The search stops after 64 KiB, so a large file without a header end is refused without being
    // scanned in full.
    const size_t end = all.substr(0, std::min<size_t>(all.size(), 65536)).find("end_header");
    if (end == std::string_view::npos) return "ply: the header does not end";
    // The data begins after the line feed that ends the end_header line. Without one the data is
    // empty, and an element that needs bytes fails the extent check.
    const size_t feed = all.find('\n', end);
    const size_t data = feed == std::string_view::npos ? all.size() : feed + 1;
    const std::string_view header = all.substr(0, end);
    bool format = false;
    for (size_t at = 0; at < header.size();) {
        size_t stop = header.find('\n', at);
        if (stop == std::string_view::npos) stop = header.size();
        const std::vector<std::string_view> f = fields_of(header.substr(at, stop - at));
        at = stop + 1;
        if (f.empty()) continue;
        if (f[0] == "format") {
            if (f.size() < 2) return "ply: bad format line";
            if (f[1] != "binary_little_endian") return "ply: splats are read from binary little-endian files";
            format = true;
        } else if (f[0] == "element") {
            if (f.size() < 3) return "ply: bad element line";
            int64_t count = -1;
            auto [p, ec] = std::from_chars(f[2].data(), f[2].data() + f[2].size(), count);
            // The whole field must be a number, so "12x" is refused as well as a negative or too
            // large count.
            if (ec != std::errc() || p != f[2].data() + f[2].size() || count < 0 || count > splat_count_max)
                return "ply: element count out of range";
            elements.push_back({f[1], count, 0, {}, nullptr});
        } else if (f[0] == "property") {
            // A property belongs to the element declared last, so one must exist already.
            if (elements.empty() || f.size() < 3) return "ply: property outside an element";
            // A list has a varying length, which would break the fixed record size used for
            // addressing.
            if (f[1] == "list") return "ply: a list property is a mesh, not splats";
            Type t;
            int64_t size;
            if (!type_of(f[1], t, size)) return "ply: unknown property type";
            Element& e = elements.back();
            // The record length so far is the new property's offset, since records carry no
            // padding: after three floats a uchar sits at 12 and the record grows to 13.
            e.properties.push_back({f[2], t, e.record});
            e.record += size;
        }
    }
    if (!format) return "ply: no format line";
    uint64_t at = data;
    for (Element& e : elements) {
        const uint64_t length = uint64_t(e.count) * uint64_t(e.record);
        // Taking the minimum first keeps the unsigned subtraction from wrapping. The product
        // cannot overflow either: the count is at most 2^25 and the record is bounded by what a 64
        // KiB header can declare.
        if (length > bytes.size() - std::min<uint64_t>(at, bytes.size()) || at > bytes.size())
            return "ply: the file ends inside an element";
        e.data = bytes.data() + at;
        at += length;
    }
    return {};
}

// The number of consecutive properties f_rest_0, f_rest_1, ...
int64_t rest_count(const Element& e) {
    // Counting stops at the first gap, so f_rest_0 to f_rest_8 followed by f_rest_10 count as 9.
    int64_t n = 0;
    while (e.find("f_rest_" + std::to_string(n))) ++n;
    return n;
}

int64_t degree_of(int64_t coefficients) {
    // The counts are 3 channels times 3, 8 or 15 coefficients. Any other count gives degree 0, so
    // the splats load without higher SH.
    return coefficients == 45 ? 3 : coefficients == 24 ? 2 : coefficients == 9 ? 1 : 0;
}

std::string_view read_plain(const Element& v, Cloud& c, CancelCheck cancel) {
    static constexpr const char* names[14] = {"x",       "y",       "z",       "f_dc_0", "f_dc_1",
                                              "f_dc_2",  "opacity", "scale_0", "scale_1", "scale_2",
                                              "rot_0",   "rot_1",   "rot_2",   "rot_3"};
    // The order of `names` fixes the meaning of f[0] to f[13] in the loop below; a change to one
    // needs the same change to the other.
    const Property* p[14];
    for (int i = 0; i < 14; ++i)
        if (!(p[i] = v.find(names[i]))) return "ply: a splat property is missing";
    const int64_t degree = degree_of(rest_count(v));
    const int64_t k = (degree + 1) * (degree + 1) - 1;
    std::vector<const Property*> rest;
    // No lookup here returns null, because rest_count has already found at least 3 * k consecutive
    // names.
    for (int64_t i = 0; i < 3 * k; ++i) rest.push_back(v.find("f_rest_" + std::to_string(i)));
    if (!cloud_reserve(c, v.count, degree)) return "ply: out of memory";
    float sh[45];
    for (int64_t j = 0; j < v.count; ++j) {
        if (j % 65536 == 0 && cancel.fired()) return "ply: cancelled";
        const uint8_t* r = v.data + j * v.record;
        float f[14];
        for (int i = 0; i < 14; ++i) f[i] = value_at(r + p[i]->offset, p[i]->type);
        const float position[3] = {f[0], f[1], f[2]};
        // The stored value is the constant SH coefficient; 0.2820948 is the value of that basis
        // function. A coefficient of 0 gives mid grey, 0.5.
        const float colour[3] = {0.5f + 0.2820948f * f[3], 0.5f + 0.2820948f * f[4], 0.5f + 0.2820948f * f[5]};
        // Opacity is stored before the sigmoid, so 0 becomes 0.5, and scales are stored as
        // logarithms, so 0 becomes 1.
        const float opacity = 1.f / (1.f + std::exp(-f[6]));
        const float scale[3] = {std::exp(f[7]), std::exp(f[8]), std::exp(f[9])};
        // rot_0 is w, which moves from first to last place.
        const float rotation[4] = {f[11], f[12], f[13], f[10]};
        for (int64_t q = 0; q < k; ++q)
            for (int ch = 0; ch < 3; ++ch) {
                // The file groups coefficients by channel and the cloud by coefficient. At degree
                // 3, green of coefficient 2 is f_rest_17 and goes to sh[7].
                const Property* s = rest[size_t(q + ch * k)];
                sh[3 * q + ch] = value_at(r + s->offset, s->type);
            }
        if (!add_splat(c, position, rotation, scale, opacity, colour, {sh, size_t(3 * k)}))
            return "ply: out of memory";
    }
    return {};
}

float lerp(float a, float b, float t) { return (1 - t) * a + t * b; }

// Each run of 256 vertices shares one chunk record of minima and maxima, and the packed words hold
// fractions between them. Elements are found by name, the first match winning, apart from the
// chunk, which the caller has checked is first.
std::string_view read_compressed(const std::vector<Element>& elements, Cloud& c, CancelCheck cancel) {
    const Element& chunk = elements[0];
    const Element* v = nullptr;
    const Element* sh_element = nullptr;
    for (const Element& e : elements) {
        if (!v && e.name == "vertex") v = &e;
        if (!sh_element && e.name == "sh") sh_element = &e;
    }
    if (!v) return "ply: compressed file without vertices";
    static constexpr const char* range_names[12] = {"min_x",       "min_y",       "min_z",       "max_x",
                                                    "max_y",       "max_z",       "min_scale_x", "min_scale_y",
                                                    "min_scale_z", "max_scale_x", "max_scale_y", "max_scale_z"};
    static constexpr const char* colour_names[6] = {"min_r", "min_g", "min_b", "max_r", "max_g", "max_b"};
    const Property* ranges[18];
    for (int i = 0; i < 12; ++i)
        if (!(ranges[i] = chunk.find(range_names[i]))) return "ply: a chunk range is missing";
    bool colour_ranges = true;
    // The &= has no short circuit, so all six slots are filled, with null for a missing name. One
    // missing range turns colour ranges off altogether, and the loop then leaves those slots
    // unread.
    for (int i = 0; i < 6; ++i) colour_ranges &= (ranges[12 + i] = chunk.find(colour_names[i])) != nullptr;
    const Property* packed[4] = {v->find("packed_position"), v->find("packed_rotation"), v->find("packed_scale"),
                                 v->find("packed_color")};
    for (const Property* p : packed)
        if (!p) return "ply: a packed property is missing";
    // Rounds up, so 257 vertices need 2 chunks; this keeps the index j / 256 inside the chunk
    // data.
    if (chunk.count < (v->count + 255) / 256) return "ply: fewer chunks than the vertices need";
    int64_t degree = 0;
    // SH is used only when there is one record per vertex. The degree comes from the number of
    // properties, whose order rather than names decides the coefficient.
    if (sh_element && sh_element->count == v->count) degree = degree_of(int64_t(sh_element->properties.size()));
    const int64_t k = (degree + 1) * (degree + 1) - 1;
    if (!cloud_reserve(c, v->count, degree)) return "ply: out of memory";
    float sh[45];
    for (int64_t j = 0; j < v->count; ++j) {
        if (j % 65536 == 0 && cancel.fired()) return "ply: cancelled";
        const uint8_t* cr = chunk.data + (j / 256) * chunk.record;
        float range[18] = {};
        for (int i = 0; i < (colour_ranges ? 18 : 12); ++i) range[i] = value_at(cr + ranges[i]->offset, ranges[i]->type);
        const uint8_t* r = v->data + j * v->record;
        const uint32_t pw = read_le32(r + packed[0]->offset), rw = read_le32(r + packed[1]->offset),
                       sw = read_le32(r + packed[2]->offset), cw = read_le32(r + packed[3]->offset);
        // The word holds 11, 10 and 11 bits from the top down, each scaled to 0 to 1, so both ends
        // of a range are reached exactly.
        auto split = [](uint32_t w, float t[3]) {
            t[0] = float(w >> 21) / 2047.f;
            t[1] = float((w >> 11) & 1023) / 1023.f;
            t[2] = float(w & 2047) / 2047.f;
        };
        float tp[3], ts[3], position[3], scale[3];
        split(pw, tp);
        split(sw, ts);
        for (int a = 0; a < 3; ++a) {
            position[a] = lerp(range[a], range[3 + a], tp[a]);
            // The chunk's scale ranges are logarithms, so the blend comes before the exponential.
            scale[a] = std::exp(lerp(range[6 + a], range[9 + a], ts[a]));
        }
        // The three smaller components of a unit quaternion cannot exceed 1 / sqrt(2) in size, so
        // 10 bits cover -0.7071 to 0.7071.
        const float qa = (float((rw >> 20) & 1023) / 1023.f - 0.5f) * 1.4142135f;
        const float qb = (float((rw >> 10) & 1023) / 1023.f - 0.5f) * 1.4142135f;
        const float qc = (float(rw & 1023) / 1023.f - 0.5f) * 1.4142135f;
        // The omitted component follows from unit length. Three fields at their extremes sum to
        // 1.5, and without the clamp the root would be NaN.
        const float m = std::sqrt(std::max(0.f, 1.f - qa * qa - qb * qb - qc * qc));
        float rotation[4];
        // The top two bits name the omitted component in the order w, x, y, z, and the other three
        // follow in that same order. In case 2, y is rebuilt while qa, qb and qc are w, x and z.
        switch (rw >> 30) {
        case 0: rotation[0] = qa, rotation[1] = qb, rotation[2] = qc, rotation[3] = m; break;
        case 1: rotation[0] = m, rotation[1] = qb, rotation[2] = qc, rotation[3] = qa; break;
        case 2: rotation[0] = qb, rotation[1] = m, rotation[2] = qc, rotation[3] = qa; break;
        default: rotation[0] = qb, rotation[1] = qc, rotation[2] = m, rotation[3] = qa; break;
        }
        float colour[3];
        for (int ch = 0; ch < 3; ++ch) {
            // Red is in the top byte and opacity in the lowest. Both are final values here, with
            // no SH constant or sigmoid to apply.
            const float t = float((cw >> (24 - 8 * ch)) & 255) / 255.f;
            colour[ch] = colour_ranges ? lerp(range[12 + ch], range[15 + ch], t) : t;
        }
        const float opacity = float(cw & 255) / 255.f;
        if (degree >= 1) {
            const uint8_t* sr = sh_element->data + j * sh_element->record;
            for (int64_t q = 0; q < k; ++q)
                for (int ch = 0; ch < 3; ++ch) {
                    const Property& p = sh_element->properties[size_t(q + ch * k)];
                    // Maps 0 to -4 and 255 to 4.
                    sh[3 * q + ch] = value_at(sr + p.offset, p.type) * 8.f / 255.f - 4.f;
                }
        }
        if (!add_splat(c, position, rotation, scale, opacity, colour, {sh, size_t(degree >= 1 ? 3 * k : 0)}))
            return "ply: out of memory";
    }
    return {};
}

}  // namespace

std::string_view decode_ply(std::span<const uint8_t> bytes, Cloud& c, CancelCheck cancel) {
    std::vector<Element> elements;
    std::string_view error = parse_ply(bytes, elements);
    if (!error.empty()) return error;
    // An empty element list must be ruled out before the first name is read.
    if (!elements.empty() && elements[0].name == "chunk") {
        error = read_compressed(elements, c, cancel);
    } else {
        const Element* v = nullptr;
        for (const Element& e : elements)
            if (e.name == "vertex") {
                v = &e;
                break;
            }
        if (!v || v->count == 0) return "ply: no vertices";
        error = read_plain(*v, c, cancel);
    }
    if (!error.empty()) return error;
    // Reached only after a full read, so a failed one leaves its partial cloud unflipped.
    cloud_flip(c);
    return {};
}

}  // namespace tarnwick::codecs
