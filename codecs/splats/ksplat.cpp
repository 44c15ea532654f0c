// The KSPLAT reader: a 4,096-byte header, section headers of 1,024 bytes,
// then each section's buckets and splat records (levels 0 to 2).
#include <algorithm>
#include <cmath>
#include <cstring>

#include "splats/cloud.h"
#include "tarnwick/codecs/base/bytes.h"
#include "tarnwick/codecs/base/half.h"

namespace tarnwick::codecs {

namespace {

// Component i of width 4 (f32) or 2 (half) at `offset`.
float read_component(const uint8_t* record, int64_t offset, int i, int width) {
    // Components are packed without gaps, so component 2 of a half triple at offset 6 is read at
    // byte 10.
    return width == 4 ? read_le_f32(record + offset + 4 * i) : half_to_float(read_le16(record + offset + 2 * i));
}

// Clamping 32-bit counts to 2^29 keeps the products and sums of the section layout far below
// 64-bit overflow, so the comparisons with the file size hold.
constexpr uint64_t count_clamp = uint64_t(1) << 29;

}  // namespace

// Works in two passes over the section headers: the first settles one SH degree for the whole
// cloud, the second checks each section's extent and appends its splats. A failure midway leaves
// the splats read so far in the cloud, not yet flipped.
std::string_view read_ksplat(std::span<const uint8_t> bytes, Cloud& c, CancelCheck cancel) {
    const uint8_t* d = bytes.data();
    const uint64_t size = bytes.size();
    if (size < 4096) return "ksplat: shorter than its header";
    if (d[0] != 0 || d[1] == 0) return "ksplat: unknown version";
    const uint32_t level = read_le16(d + 20);
    if (level > 2) return "ksplat: unknown compression level";
    const uint64_t sections = read_le32(d + 4), total = read_le32(d + 16);
    if (sections < 1 || sections > 65536 || total > uint64_t(splat_count_max)) return "ksplat: counts out of range";
    if (size < 4096 + 1024 * sections) return "ksplat: section headers run past the file";
    float sh_min = read_le_f32(d + 36), sh_max = read_le_f32(d + 40);
    // Two zeros mean that no range was stored, so byte SH falls back to -1.5 to 1.5.
    if (sh_min == 0 && sh_max == 0) sh_min = -1.5f, sh_max = 1.5f;

    int64_t degree = -1;
    for (uint64_t s = 0; s < sections; ++s) {
        const uint8_t* h = d + 4096 + 1024 * s;
        // The cloud takes the lowest degree among the sections that hold splats, since one cloud
        // has one degree; -1 marks that none was seen yet. Sections of degree 2 and 1 together
        // give 1, and the higher coefficients are skipped.
        if (read_le32(h) != 0) degree = degree < 0 ? read_le16(h + 40) : std::min<int64_t>(degree, read_le16(h + 40));
    }
    if (degree < 0) degree = 0;
    // The `sh` buffer below holds 24 floats, 3 channels of 8 coefficients, which is degree 2.
    degree = std::min<int64_t>(degree, 2);
    // The declared total is reserved only as far as the file can hold
    // records: a short file never makes the cloud reserve gigabytes.
    const uint64_t smallest_record = level == 0 ? 44 : 24;
    // The header check above guarantees that this subtraction does not wrap.
    const uint64_t holdable = (size - 4096 - 1024 * sections) / smallest_record;
    if (!cloud_reserve(c, int64_t(std::min(total, holdable)), degree)) return "ksplat: out of memory";
    const int width = level == 0 ? 4 : 2;
    const int64_t colour_at = level == 0 ? 40 : 20, sh_at = level == 0 ? 44 : 24;
    const int64_t sh_width = level == 0 ? 4 : level == 1 ? 2 : 1;
    // k() depends on the degree that cloud_reserve has just set, so this must follow it.
    const int64_t k = c.k();
    float sh[24];

    uint64_t base = 4096 + 1024 * sections;
    for (uint64_t s = 0; s < sections; ++s) {
        const uint8_t* h = d + 4096 + 1024 * s;
        const uint64_t count = std::min<uint64_t>(read_le32(h), count_clamp),
                       room = std::min<uint64_t>(read_le32(h + 4), count_clamp);
        const uint64_t bucket_size = read_le32(h + 8), buckets = std::min<uint64_t>(read_le32(h + 12), count_clamp);
        const float block = read_le_f32(h + 16);
        const uint64_t bucket_bytes = read_le16(h + 20);
        uint32_t range = read_le32(h + 24);
        if (range == 0) range = 32767;
        const uint64_t full = read_le32(h + 32), partial = std::min<uint64_t>(read_le32(h + 36), count_clamp);
        const int64_t section_degree = read_le16(h + 40);
        if (section_degree > 2) return "ksplat: SH degree out of range";
        if (room < count) return "ksplat: a section runs past the file";
        const int64_t section_k = (section_degree + 1) * (section_degree + 1) - 1;
        // The record length follows the section's own degree, not the cloud's. At level 1 with
        // degree 2 it is 24 + 3 * 8 * 2 = 72 bytes.
        const uint64_t record = uint64_t(sh_at + 3 * section_k * sh_width);
        const uint64_t splats_at = base + 4 * partial + bucket_bytes * buckets;
        // The extent covers `room` records, of which only the first `count` are read.
        const uint64_t end = splats_at + room * record;
        if (splats_at > size || end > size || end < splats_at) return "ksplat: a section runs past the file";
        if (level > 0 && (bucket_bytes != 12 || bucket_size == 0)) return "ksplat: unknown bucket layout";
        const uint8_t* partial_lengths = d + base;
        const uint8_t* centres = d + base + 4 * partial;

        uint64_t bucket = 0, bucket_end = 0, next_partial = 0;
        if (level > 0) {
            // Full buckets come first and share one size; the partial ones after them list their
            // lengths. With a size of 256, two full buckets and one partial length of 10, splats
            // 256 to 511 use bucket 1, 512 to 521 use bucket 2, and splat 522 is an error.
            if (full != 0) bucket_end = bucket_size;
            else if (partial > 0) bucket_end = read_le32(partial_lengths), next_partial = 1;
        }
        // Stored positions are centred on `range`: with a block of 5 and a range of 32767, the
        // value 0 gives -2.5 from the bucket centre, 32767 gives 0 and 65534 gives 2.5.
        const float step = level > 0 ? block * 0.5f / float(range) : 0.f;
        for (uint64_t i = 0; i < count; ++i) {
            if (i % 65536 == 0 && cancel.fired()) return "ksplat: cancelled";
            const uint8_t* r = d + splats_at + i * record;
            float position[3];
            if (level == 0) {
                for (int a = 0; a < 3; ++a) position[a] = read_le_f32(r + 4 * a);
            } else {
                // A loop rather than a single step, because a partial bucket may have length 0.
                while (i >= bucket_end) {
                    ++bucket;
                    uint64_t length;
                    if (bucket < full) {
                        length = bucket_size;
                    } else {
                        if (next_partial >= partial) return "ksplat: more splats than buckets";
                        length = read_le32(partial_lengths + 4 * next_partial++);
                    }
                    bucket_end += length;
                }
                if (bucket >= buckets) return "ksplat: bucket index out of range";
                const uint8_t* centre = centres + 12 * bucket;
                for (int a = 0; a < 3; ++a)
                    position[a] = (float(read_le16(r + 2 * a)) - float(range)) * step + read_le_f32(centre + 4 * a);
            }
            float scale[3], stored[4];
            for (int a = 0; a < 3; ++a) scale[a] = read_component(r, level == 0 ? 12 : 6, a, width);
            for (int a = 0; a < 4; ++a) stored[a] = read_component(r, level == 0 ? 24 : 12, a, width);
            // The record stores w first, while the cloud wants x y z w.
            const float rotation[4] = {stored[1], stored[2], stored[3], stored[0]};
            const uint8_t* rgba = r + colour_at;
            const float colour[3] = {rgba[0] / 255.f, rgba[1] / 255.f, rgba[2] / 255.f};
            for (int64_t j = 0; j < k; ++j) {
                for (int ch = 0; ch < 3; ++ch) {
                    // Degree 1 is stored as three values per channel, then degree 2 as five per
                    // channel, so a lower degree is a prefix of a higher one. Coefficient 3 of
                    // green is value 3 + 6 + 5 = 14.
                    const int64_t at = j < 3 ? j + 3 * ch : j + 6 + 5 * ch;
                    const uint8_t* v = r + sh_at + at * sh_width;
                    sh[3 * j + ch] = sh_width == 4 ? read_le_f32(v)
                                     : sh_width == 2 ? half_to_float(read_le16(v))
                                                     : v[0] / 255.f * (sh_max - sh_min) + sh_min;
                }
            }
            if (!add_splat(c, position, rotation, scale, rgba[3] / 255.f, colour, {sh, size_t(3 * k)}))
                return "ksplat: out of memory";
        }
        // The next section starts after the whole reserved room, unused records included.
        base = end;
    }
    cloud_flip(c);
    return {};
}

}  // namespace tarnwick::codecs
