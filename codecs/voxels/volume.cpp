/*
 * Turns a grid of raw samples, described by an NRRD header or a "key: value" .dat text, into a
 * surface mesh. The header fills a VolumeHeader, which decode_volume checks in full before it uses
 * the sizes. The samples then come from behind the header or from a named file, are inflated if
 * need be and become floats. otsu_threshold picks the level between empty and solid, the samples
 * are rewritten as level minus value, and mesh_distance meshes that field. Spacing is applied
 * last, to the finished vertices.
 */
#include "voxels/volume.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <string>

#include "gz/gz.h"
#include "tarnwick/codecs/base/bytes.h"
#include "tarnwick/codecs/base/memory.h"
#include "tarnwick/codecs/voxels/nets.h"

namespace tarnwick::codecs {
namespace {

// At four bytes a float, this many cells take 512 MiB.
constexpr int64_t max_cells = int64_t(1) << 27;

// An unknown type name stays `unset`, which has a sample size of 0 and must be refused before
// anything divides by that size.
enum class SampleType { unset, u8, i8, u16, i16, u32, i32, f32, f64 };

// Filled by one of the two header readers. A size of 0 means absent or out of range, an empty
// data_file means that the samples follow the header, and `valid` turns false on an encoding or
// byte skip that cannot be used.
struct VolumeHeader {
    int64_t size[3] = {0, 0, 0};
    // Axes the sizes give: an NRRD of 1 or 2 dimensions gives fewer than
    // three, and the axes it lacks are one sample thick.
    int axes = 3;
    SampleType type = SampleType::unset;
    bool big_endian = false;
    bool gzip = false;
    float spacing[3] = {1, 1, 1};
    std::string data_file;
    size_t header_end = 0;
    int64_t byte_skip = 0;
    bool valid = true;
};

int sample_size(SampleType t) {
    switch (t) {
    case SampleType::u8: case SampleType::i8: return 1;
    case SampleType::u16: case SampleType::i16: return 2;
    case SampleType::u32: case SampleType::i32: case SampleType::f32: return 4;
    case SampleType::f64: return 8;
    default: return 0;
    }
}

bool is_space(char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n' || c == '\v' || c == '\f'; }

std::string_view trim(std::string_view s) {
    while (!s.empty() && is_space(s.front())) s.remove_prefix(1);
    while (!s.empty() && is_space(s.back())) s.remove_suffix(1);
    return s;
}

// Only ASCII letters change, so the result does not depend on the locale.
std::string lower(std::string_view s) {
    std::string out(s);
    for (char& c : out)
        if (c >= 'A' && c <= 'Z') c = char(c - 'A' + 'a');
    return out;
}

// Names match without regard to case or outer white space; one not in the table gives `unset`,
// which decode_volume refuses.
SampleType type_named(std::string_view value) {
    const std::string n = lower(trim(value));
    struct Name {
        const char* name;
        SampleType type;
    };
    static const Name names[] = {
        {"uchar", SampleType::u8},        {"unsigned char", SampleType::u8},  {"uint8", SampleType::u8},
        {"uint8_t", SampleType::u8},      {"unsigned byte", SampleType::u8},  {"char", SampleType::i8},
        {"signed char", SampleType::i8},  {"int8", SampleType::i8},           {"int8_t", SampleType::i8},
        {"ushort", SampleType::u16},      {"unsigned short", SampleType::u16}, {"unsigned short int", SampleType::u16},
        {"uint16", SampleType::u16},      {"uint16_t", SampleType::u16},      {"short", SampleType::i16},
        {"short int", SampleType::i16},   {"signed short", SampleType::i16},  {"int16", SampleType::i16},
        {"int16_t", SampleType::i16},     {"uint", SampleType::u32},          {"unsigned int", SampleType::u32},
        {"uint32", SampleType::u32},      {"uint32_t", SampleType::u32},      {"int", SampleType::i32},
        {"signed int", SampleType::i32},  {"int32", SampleType::i32},         {"int32_t", SampleType::i32},
        {"float", SampleType::f32},       {"float32", SampleType::f32},       {"double", SampleType::f64},
        {"float64", SampleType::f64},
    };
    for (const Name& e : names)
        if (n == e.name) return e.type;
    return SampleType::unset;
}

// Up to three numbers separated by white space; how many were read before
// the first that is not one.
int leading_numbers(std::string_view value, double out[3]) {
    const char* p = value.data();
    const char* end = value.data() + value.size();
    for (int i = 0; i < 3; ++i) {
        while (p < end && is_space(*p)) ++p;
        // std::from_chars does not accept a leading plus sign, so it is stepped over here.
        if (p < end && *p == '+') ++p;
        auto [stop, ec] = std::from_chars(p, end, out[i]);
        // Entries of `out` from this index on hold no value, so callers may read only as many as
        // the count returned: "64 64 x" gives 2.
        if (ec != std::errc()) return i;
        p = stop;
    }
    return 3;
}

// `least` numbers at the least (3 for a .dat descriptor, 1 for NRRD, whose
// 1- and 2-D files give fewer); the missing sizes are 1.
void set_sizes(VolumeHeader& h, std::string_view value, int least) {
    // With too few numbers the header is left as it was. The range is tested before the cast
    // because converting a double that does not fit an integer is undefined; NaN fails the test as
    // well and becomes 0, which is refused later. Fractions are cut off.
    double v[3];
    const int count = leading_numbers(value, v);
    if (count < least) return;
    h.axes = count;
    for (int i = 0; i < 3; ++i)
        h.size[i] = i >= count ? 1 : v[i] >= 0 && v[i] <= double(max_cells) ? int64_t(v[i]) : 0;
}

void set_spacings(VolumeHeader& h, std::string_view value, int least) {
    double v[3];
    const int count = leading_numbers(value, v);
    if (count < least) return;
    // Axes without a number keep their spacing of 1.
    for (int i = 0; i < count; ++i) h.spacing[i] = static_cast<float>(v[i]);
}

// "key: value" with the key compared trimmed and in lower case.
bool field(std::string_view line, std::string_view& key, std::string_view& value) {
    // Splits at the first colon, so a value such as a path may hold further ones. The key keeps
    // its case here; the callers lower it.
    const size_t colon = line.find(':');
    if (colon == std::string_view::npos) return false;
    key = trim(line.substr(0, colon));
    value = trim(line.substr(colon + 1));
    return true;
}

// Reads lines up to the first blank one, after which the samples begin. `text` spans the whole
// file, so stopping there keeps binary samples from being read as fields. Unknown keys and lines
// without a colon, such as the leading magic, are passed over.
void read_nrrd_header(std::string_view text, VolumeHeader& h) {
    size_t at = 0;
    // Stands if no blank line is found; decode_volume then finds no samples unless a data file is
    // named.
    h.header_end = text.size();
    while (at < text.size()) {
        size_t end = text.find('\n', at);
        const size_t next = end == std::string_view::npos ? text.size() : end + 1;
        if (end == std::string_view::npos) end = text.size();
        std::string_view line = text.substr(at, end - at);
        while (!line.empty() && line.front() == '\r') line.remove_prefix(1);
        while (!line.empty() && line.back() == '\r') line.remove_suffix(1);
        // Moved on before any `continue`, so a skipped line cannot be read again.
        at = next;
        if (line.empty()) {
            h.header_end = next;
            return;
        }
        if (line.front() == '#') continue;
        std::string_view key_text, value;
        if (!field(line, key_text, value)) continue;
        const std::string key = lower(key_text);
        if (key == "type") {
            h.type = type_named(value);
        } else if (key == "sizes") {
            set_sizes(h, value, 1);
        } else if (key == "spacings") {
            set_spacings(h, value, 1);
        } else if (key == "endian") {
            h.big_endian = value == "big";
        } else if (key == "encoding") {
            // Raw and gzip are the encodings handled; another one marks the header invalid, since
            // its bytes would otherwise be taken for plain samples.
            if (value == "gzip" || value == "gz") h.gzip = true;
            else if (value != "raw") h.valid = false;
        } else if (key == "data file" || key == "datafile") {
            h.data_file = std::string(value);
        } else if (key == "byte skip" || key == "byteskip") {
            int64_t skip = -1;
            auto [stop, ec] = std::from_chars(value.data(), value.data() + value.size(), skip);
            // The whole value must be one number of zero or more: "12 bytes" and "-1" both make
            // the header invalid.
            if (ec != std::errc() || stop != value.data() + value.size() || skip < 0) h.valid = false;
            else h.byte_skip = skip;
        }
    }
}

// The text is all header here, so header_end is its end and the samples must come from the file it
// names. There is no key for byte order or encoding: samples are read as little-endian and not
// inflated.
void read_dat_header(std::string_view text, VolumeHeader& h) {
    size_t at = 0;
    while (at < text.size()) {
        size_t end = text.find('\n', at);
        const size_t next = end == std::string_view::npos ? text.size() : end + 1;
        if (end == std::string_view::npos) end = text.size();
        std::string_view line = text.substr(at, end - at);
        if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
        at = next;
        std::string_view key_text, value;
        if (!field(line, key_text, value)) continue;
        const std::string key = lower(key_text);
        if (key == "objectfilename") h.data_file = std::string(value);
        else if (key == "resolution") set_sizes(h, value, 3);
        else if (key == "slicethickness") set_spacings(h, value, 3);
        else if (key == "format") h.type = type_named(value);
    }
    h.header_end = text.size();
}

template <class T>
T load(const uint8_t* p, bool big_endian) {
    return big_endian ? read_be<T>(p) : read_le<T>(p);
}

// One f32 per sample; false when fewer than `cells` samples remain.
bool read_samples(const uint8_t* bytes, int64_t length, const VolumeHeader& h, int64_t cells, float* out) {
    // The type must be set, as `unset` would make the next line divide by zero.
    const int size = sample_size(h.type);
    // Dividing the length avoids multiplying the cell count, and a partial sample at the end does
    // not count.
    if (length / size < cells) return false;
    const bool big_endian = h.big_endian;
    for (int64_t k = 0; k < cells; ++k) {
        const uint8_t* p = bytes + k * size;
        switch (h.type) {
        case SampleType::u8: out[k] = float(p[0]); break;
        case SampleType::i8: out[k] = float(int8_t(p[0])); break;
        case SampleType::u16: out[k] = float(load<uint16_t>(p, big_endian)); break;
        case SampleType::i16: out[k] = float(load<int16_t>(p, big_endian)); break;
        case SampleType::u32: out[k] = float(load<uint32_t>(p, big_endian)); break;
        case SampleType::i32: out[k] = float(load<int32_t>(p, big_endian)); break;
        case SampleType::f32: out[k] = load<float>(p, big_endian); break;
        case SampleType::f64: out[k] = float(load<double>(p, big_endian)); break;
        default: out[k] = 0; break;
        }
    }
    return true;
}

}  // namespace

// Otsu's method: tries each histogram bin as the border between two classes and keeps the one with
// the largest variance between them. Non-finite values are ignored; with none finite the result is
// 0, and when all are equal it is that value.
float otsu_threshold(const float* values, int64_t count) {
    float lo = std::numeric_limits<float>::infinity(), hi = -lo;
    bool any = false;
    for (int64_t i = 0; i < count; ++i) {
        if (!std::isfinite(values[i])) continue;
        any = true;
        lo = std::min(lo, values[i]);
        hi = std::max(hi, values[i]);
    }
    if (!any) return 0;
    if (!(hi > lo)) return lo;
    uint64_t histogram[256] = {};
    // Taken in double, since the difference of two large floats of opposite sign can overflow a
    // float.
    const double range = double(hi) - double(lo);
    for (int64_t i = 0; i < count; ++i) {
        if (!std::isfinite(values[i])) continue;
        const double b = (double(values[i]) - lo) * 255.0 / range;
        histogram[b < 1 ? 0 : b > 255 ? 255 : int(b)]++;
    }
    double total = 0, sum = 0;
    for (int t = 0; t < 256; ++t) {
        total += double(histogram[t]);
        sum += double(t) * double(histogram[t]);
    }
    double w0 = 0, s0 = 0, best = -1;
    int chosen = 0;
    for (int t = 0; t < 256; ++t) {
        w0 += double(histogram[t]);
        s0 += double(t) * double(histogram[t]);
        // An empty class on either side has no mean, so the division below must be skipped; once
        // the upper class is empty it stays so and the loop can end.
        if (w0 == 0) continue;
        const double w1 = total - w0;
        if (w1 == 0) break;
        const double d = s0 / w0 - (sum - s0) / w1;
        const double between = w0 * w1 * d * d;
        // The strict comparison keeps the first of equal scores. For the values 0, 0, 10, 10 each
        // split up to bin 254 scores the same, so bin 0 is chosen.
        if (between > best) {
            best = between;
            chosen = t;
        }
    }
    // Returns the middle of the chosen bin in sample units. In the example of 0 and 10 that is 0.5
    // * 10 / 255, about 0.02, which still separates the two.
    return static_cast<float>(double(lo) + (chosen + 0.5) * range / 255.0);
}

// Appends one surface to `mesh` and returns an empty text, or a text naming the failure. Anything
// that does not start with "NRRD" is read as a .dat descriptor, which must name its data file.
std::string_view decode_volume(std::span<const uint8_t> bytes, MeshOutput& mesh, VoxCancel cancel,
                               ReadFileFn read_file, void* read_user) {
    const std::string_view text(reinterpret_cast<const char*>(bytes.data()), bytes.size());
    VolumeHeader h;
    const bool nrrd = text.size() >= 4 && text.substr(0, 4) == "NRRD";
    if (nrrd) {
        if (text.size() < 8) return "volume: the header does not give sizes and a type";
        read_nrrd_header(text, h);
    } else {
        read_dat_header(text, h);
    }
    const bool sized = h.size[0] && h.size[1] && h.size[2];
    if (!h.valid || !sized || h.type == SampleType::unset || (!nrrd && h.data_file.empty()))
        return "volume: the header does not give sizes and a type";
    // A cell needs two samples along an axis, so an axis the file gives cannot have just one.
    for (int i = 0; i < h.axes; ++i)
        if (h.size[i] < 2) return "volume: sizes out of range";
    // An axis the file lacks is padded to three layers, the samples in the
    // middle one and nothing on either side, so a line or a slice still has
    // a surface around what passes the threshold.
    int64_t grid[3], offset[3];
    // A 64 x 64 slice gets the grid 64, 64, 3 and the offset 0, 0, 1; a line of 64 gets 64, 3, 3
    // and 0, 1, 1.
    for (int i = 0; i < 3; ++i) {
        grid[i] = i < h.axes ? h.size[i] : 3;
        offset[i] = i < h.axes ? 0 : 1;
    }
    // Each side is at most 2^27 here, so the products stay in 64 bits.
    if (grid[0] * grid[1] > max_cells || grid[0] * grid[1] * grid[2] > max_cells)
        return "volume: sizes out of range";
    // A zero spacing collapses the surface and a non-finite one poisons it.
    for (float s : h.spacing)
        if (s == 0 || !std::isfinite(s)) return "volume: a spacing is zero or not a finite number";
    // The samples are no more than the grid cells already limited to 2^27, so the byte count is at
    // most 2^30. The next check keeps its sum with the byte skip within 64 bits.
    const int64_t cells = h.size[0] * h.size[1] * h.size[2];
    const int64_t b = cells * sample_size(h.type);
    if (h.byte_skip > INT64_MAX - b) return "volume: the byte skip passes the end of the samples";

    const uint8_t* source = nullptr;
    int64_t source_length = 0;
    if (!h.data_file.empty()) {
        int64_t size = 0;
        // The buffer is only read here and is not freed; without a reader, a named file counts as
        // unreadable.
        source = read_file ? read_file(read_user, h.data_file.c_str(), &size) : nullptr;
        if (!source || size <= 0) return "volume: the data file named by the header could not be read";
        source_length = size;
    } else {
        if (h.header_end >= bytes.size()) return "volume: no samples after the header";
        source = bytes.data() + h.header_end;
        source_length = static_cast<int64_t>(bytes.size() - h.header_end);
    }
    ByteBuffer inflated;
    // Frees the inflated bytes on every return below. `source` may point into them, so they must
    // live until the samples have been converted.
    struct Release {
        ByteBuffer& buffer;
        ~Release() { buffer.free(); }
    } release{inflated};
    if (h.gzip) {
        // The byte skip counts inflated bytes, so it is part of the size passed here and is
        // applied only afterwards.
        if (!gz_inflate({source, size_t(source_length)}, inflated, b + h.byte_skip))
            return "volume: the gzip samples do not inflate";
        source = inflated.bytes.data;
        source_length = inflated.bytes.length;
    }
    if (cancel.asked()) return "volume: cancelled";
    // Checked before the pointer moves, so the remaining length cannot go negative.
    if (source_length < h.byte_skip) return "volume: the byte skip passes the end of the samples";
    source += h.byte_skip;
    source_length -= h.byte_skip;
    // Tested ahead of the allocation; read_samples repeats the same test, so its result needs no
    // look below.
    if (source_length / sample_size(h.type) < cells) return "volume: fewer samples than the sizes say";

    const int64_t grid_cells = grid[0] * grid[1] * grid[2];
    float* values = static_cast<float*>(std::malloc(size_t(cells) * sizeof(float)));
    if (!values) return "volume: out of memory";
    read_samples(source, source_length, h, cells, values);
    // The threshold is taken before the values are rewritten, and before any padding, so padded
    // cells do not sway it. Afterwards samples above the level are negative, which means inside,
    // and non-finite ones lie as far outside as a float allows.
    const float level = otsu_threshold(values, cells);
    for (int64_t i = 0; i < cells; ++i)
        values[i] = std::isfinite(values[i]) ? level - values[i] : std::numeric_limits<float>::max();
    float* field = values;
    if (grid_cells != cells) {
        // At most a slice: its samples go to the middle layers of the grid.
        field = static_cast<float*>(std::malloc(size_t(grid_cells) * sizeof(float)));
        if (!field) {
            std::free(values);
            return "volume: out of memory";
        }
        // Padding as far outside as the deepest sample is inside puts the
        // surface between the layers rather than on the samples.
        float outside = 1;
        for (int64_t i = 0; i < cells; ++i)
            if (values[i] < std::numeric_limits<float>::max()) outside = std::max(outside, std::fabs(values[i]));
        std::fill(field, field + grid_cells, outside);
        // With at most one slice, i % nx is x and i / nx is y. In a 4 x 3 slice sample 6 has x = 2
        // and y = 1 and goes to 2 + 4 * (1 + 3 * 1) = 18, in the middle layer.
        const int64_t nx = h.size[0];
        for (int64_t i = 0; i < cells; ++i)
            field[i % nx + offset[0] + grid[0] * (i / nx + offset[1] + grid[1] * offset[2])] = values[i];
        // From here on `field` is the one live buffer. Without padding it is `values` itself, so a
        // single free below covers both cases.
        std::free(values);
    }

    VoxelMaterial surface{};
    surface.base_colour[0] = 0.45f, surface.base_colour[1] = 0.45f, surface.base_colour[2] = 0.46f;
    surface.roughness = 0.8f;
    surface.ior = 1.5f;
    const uint32_t material = static_cast<uint32_t>(mesh.materials.length);
    if (!mesh.materials.push(surface)) {
        std::free(field);
        return "volume: out of memory";
    }
    // The mesh may already hold other surfaces; these marks confine the spacing, winding and
    // material changes to what is added here.
    const int64_t first_vertex = mesh.vertex_count();
    const int64_t first_index = mesh.indices.length;
    DenseField dense{grid[0], grid[1], grid[2], field, grid_cells, {0, 0, 0}, 1};
    MeshStatus status = MeshStatus::Done;
    const int64_t quads = mesh_distance(dense, mesh, &status);
    // Freed before the status is looked at, so none of the returns below has to do it.
    std::free(field);
    if (status == MeshStatus::Out_Of_Memory) return "volume: out of memory";
    if (status == MeshStatus::Too_Large) return "volume: the mesh is too large";
    if (quads == 0) return "volume: nothing crosses the threshold";

    // Positions are multiplied by the spacing and normals divided by it, the inverse transpose of
    // a scale, then brought back to length 1. With spacing (1, 1, 2) a normal along (0, 1, 1)
    // turns to (0, 1, 0.5). Zero spacings were refused above, so the division holds.
    const float* sp = h.spacing;
    for (int64_t v = first_vertex; v < mesh.vertex_count(); ++v) {
        float* p = mesh.positions.data + v * 3;
        float* n = mesh.normals.data + v * 3;
        float length2 = 0;
        for (int a = 0; a < 3; ++a) {
            p[a] *= sp[a];
            n[a] /= sp[a];
            length2 += n[a] * n[a];
        }
        if (length2 > 0) {
            const float length = std::sqrt(length2);
            for (int a = 0; a < 3; ++a) n[a] /= length;
        }
    }
    // An odd number of negative spacings mirrors the volume: the triangles
    // turn around so they still face outwards.
    if (((sp[0] < 0) != (sp[1] < 0)) != (sp[2] < 0))
        for (int64_t i = first_index; i + 2 < mesh.indices.length; i += 3)
            std::swap(mesh.indices.data[i + 1], mesh.indices.data[i + 2]);
    // Relies on one material entry per three indices, so first_index / 3 is the first new
    // triangle.
    for (int64_t t = first_index / 3; t < mesh.triangle_materials.length; ++t) mesh.triangle_materials.data[t] = material;
    return {};
}

}  // namespace tarnwick::codecs
