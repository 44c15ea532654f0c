// The SOG reader: meta.json and lossless WebP images in a zip archive, the
// splat attributes quantised through the description's ranges and
// codebooks, higher SH as a palette.
#include <cmath>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "splats/cloud.h"
#include "tarnwick/codecs/base/json.h"
#include "tarnwick/codecs/vp8l/vp8l.h"
#include "tarnwick/codecs/zip/zip.h"

namespace tarnwick::codecs {

namespace {

// Decodes one SOG folder of a zip archive into a cloud. The description gives the splat count,
// ranges, codebooks and image names; five images then hold one texel per splat, all read at the
// same index. An optional sixth and seventh image give a palette of SH rows and a label per splat,
// so the SH is shared instead of being stored with each splat. Counts, names and image sizes are
// checked before the splat loop, which therefore indexes the pixels without further tests. A
// successful read ends with one flip of the cloud.
const std::string* json_file_name(const JsonValue& object, size_t i) {
    const JsonValue& files = json_member(object, "files");
    // A missing list, a short list and a non-string entry all give null, so callers need one test.
    // The pointer refers into the parsed description and lasts as long as it does.
    if (files.kind != JsonKind::Array || files.items.size() <= i || files.items[i].kind != JsonKind::String) return nullptr;
    return &files.items[i].text;
}

// The first n elements of an array, all numbers; false otherwise.
bool json_floats(const JsonValue& value, float* out, size_t n) {
    if (value.kind != JsonKind::Array || value.items.size() < n) return false;
    for (size_t i = 0; i < n; ++i) {
        if (value.items[i].kind != JsonKind::Number) return false;
        out[i] = float(value.items[i].number);
    }
    return true;
}

std::string in_folder(std::string_view prefix, std::string_view name) {
    // The prefix carries no trailing slash; an empty one must not add a slash, or the name would
    // not match an entry at the root.
    if (prefix.empty()) return std::string(name);
    return std::string(prefix) + "/" + std::string(name);
}

// Shifts of 24, 16, 8 and 0 give alpha, red, green and blue; the cast drops the higher bits.
uint8_t channel(uint32_t argb, int shift) { return uint8_t(argb >> shift); }

}  // namespace

std::string_view decode_sog_folder(std::span<const uint8_t> archive, std::string_view prefix, Cloud& c,
                                   CancelCheck cancel, int64_t max_pixels) {
    ScratchArena scratch;
    std::span<const uint8_t> meta;
    if (!zip_entry(archive, in_folder(prefix, "meta.json"), scratch, meta)) return "sog: no meta.json in the archive";
    // Bytes after the description's one value are not looked at.
    JsonValue root;
    if (read_json_value({reinterpret_cast<const char*>(meta.data()), meta.size()}, root) == std::string_view::npos)
        return "sog: meta.json does not parse";
    const JsonValue& version = json_member(root, "version");
    if (root.kind != JsonKind::Object || version.kind == JsonKind::Null) return "sog: version 1 files are not read";
    if (version.kind != JsonKind::Number || version.number != 2) return "sog: unknown version";
    const JsonValue& count = json_member(root, "count");
    // Written as !(x > 0) so that a NaN is refused too. The upper bound and the whole-number test
    // come before the cast to an integer.
    if (count.kind != JsonKind::Number || !(count.number > 0) || count.number > double(splat_count_max) ||
        count.number != std::floor(count.number))
        return "sog: count out of range";
    const int64_t n = int64_t(count.number);

    const JsonValue& means = json_member(root, "means");
    const JsonValue& scales = json_member(root, "scales");
    const JsonValue& quats = json_member(root, "quats");
    const JsonValue& sh0 = json_member(root, "sh0");
    // Codebooks have 256 entries because an 8-bit channel indexes them, so no index can fall
    // outside.
    float mins[3], maxs[3], scale_book[256], colour_book[256];
    if (!json_floats(json_member(means, "mins"), mins, 3) || !json_floats(json_member(means, "maxs"), maxs, 3))
        return "sog: the means ranges are missing";
    if (!json_floats(json_member(scales, "codebook"), scale_book, 256) ||
        !json_floats(json_member(sh0, "codebook"), colour_book, 256))
        return "sog: a codebook is missing";
    // This order fixes the image indices of the splat loop: 0 and 1 are the low and high position
    // bytes, 2 the scales, 3 the rotations, 4 colour and opacity.
    const std::string* names[5] = {json_file_name(means, 0), json_file_name(means, 1), json_file_name(scales, 0),
                                   json_file_name(quats, 0), json_file_name(sh0, 0)};
    for (const std::string* name : names)
        if (!name) return "sog: an image name is missing";

    // Each plane must hold a texel a splat; planes far larger than the
    // count are refused before they are decoded.
    const int64_t plane_limit = std::min<int64_t>(max_pixels, std::max<int64_t>(n, 1) * 4 + 65536);
    LosslessImage images[5];
    for (int i = 0; i < 5; ++i) {
        std::string_view error = read_archive_webp(archive, in_folder(prefix, *names[i]), scratch, plane_limit, images[i]);
        if (!error.empty()) return error;
        if (images[i].width * images[i].height < n) return "sog: an image holds fewer texels than splats";
        if (cancel.fired()) return "sog: cancelled";
    }

    int64_t degree = 0, entries = 0;
    const JsonValue& shn = json_member(root, "shN");
    float sh_book[256];
    LosslessImage centroids, labels;
    // Labels are 16 bits, so at most 1,024 rows of 64 entries of 15 texels.
    const int64_t centroid_limit = std::min<int64_t>(max_pixels, 64 * 15 * 1024);
    // An incomplete shN description is not an error: the degree stays 0 and the splats load
    // without higher SH. Once it is complete, an image that fails to decode does end the read.
    if (shn.kind == JsonKind::Object && json_file_name(shn, 0) && json_file_name(shn, 1) &&
        json_floats(json_member(shn, "codebook"), sh_book, 256)) {
        if (!read_archive_webp(archive, in_folder(prefix, *json_file_name(shn, 0)), scratch, centroid_limit, centroids).empty() ||
            !read_archive_webp(archive, in_folder(prefix, *json_file_name(shn, 1)), scratch, plane_limit, labels).empty())
            return "sog: the SH palette does not decode";
        // The palette image is 64 entries wide with k texels each, so widths of 192, 512 and 960
        // give degrees 1, 2 and 3.
        const int64_t k = centroids.width / 64;
        degree = k == 3 ? 1 : k == 8 ? 2 : k == 15 ? 3 : 0;
        if (!degree) return "sog: unknown SH palette width";
        if (labels.width * labels.height < n) return "sog: fewer SH labels than splats";
        entries = 64 * centroids.height;
        // push_reserved relies on this room: k texels of 3 channels for each entry.
        if (!c.palette.reserve(entries * 3 * k)) return "sog: no memory for the SH palette";
        for (int64_t j = 0; j < entries; ++j) {
            // Entry 70 at k = 15 lies in pixel row 1, starting at texel 6 * 15 = 90.
            const uint32_t* row = centroids.pixels + (j / 64) * centroids.width + (j % 64) * k;
            for (int64_t q = 0; q < k; ++q)
                for (int ch = 0; ch < 3; ++ch) c.palette.push_reserved(sh_book[channel(row[q], 16 - 8 * ch)]);
        }
        if (!c.labels.reserve(n)) return "sog: no memory for the SH labels";
    }
    if (!cloud_reserve(c, n, degree)) return "sog: out of memory";

    for (int64_t i = 0; i < n; ++i) {
        if (i % 65536 == 0 && cancel.fired()) return "sog: cancelled";
        const uint32_t low = images[0].pixels[i], high = images[1].pixels[i], sc = images[2].pixels[i],
                       qt = images[3].pixels[i], col = images[4].pixels[i];
        float position[3], scale[3], colour[3];
        for (int a = 0; a < 3; ++a) {
            const int shift = 16 - 8 * a;
            // Two 8-bit images together give 16 bits per axis: high 128 and low 0 make 32768, or
            // about 0.5.
            const float t = float(channel(high, shift) * 256 + channel(low, shift)) / 65535.f;
            const float l = t * maxs[a] + (1 - t) * mins[a];
            // Undoes a signed logarithm: l = 0.6931 gives 1 and l = -0.6931 gives -1, so small
            // coordinates keep finer steps than large ones.
            position[a] = l == 0 ? 0.f : std::copysign(std::exp(std::fabs(l)) - 1.f, l);
            scale[a] = std::exp(scale_book[channel(sc, shift)]);
            colour[a] = 0.5f + 0.2820948f * colour_book[channel(col, shift)];
        }
        const int alpha = channel(qt, 24);
        // Alpha 252 to 255 names the omitted quaternion component as w, x, y or z. One splat with
        // another value fails the whole read.
        if (alpha < 252) return "sog: a rotation's mode is out of range";
        const float abc[3] = {(channel(qt, 16) / 255.f - 0.5f) * 2.f / 1.4142135f,
                              (channel(qt, 8) / 255.f - 0.5f) * 2.f / 1.4142135f,
                              (channel(qt, 0) / 255.f - 0.5f) * 2.f / 1.4142135f};
        // The clamp keeps the root from becoming NaN when the three stored parts exceed unit
        // length.
        const float m = std::sqrt(std::max(0.f, 1.f - abc[0] * abc[0] - abc[1] * abc[1] - abc[2] * abc[2]));
        float wxyz[4];
        // `next` advances only when a stored part is used. For alpha 254 the result is abc[0],
        // abc[1], m, abc[2].
        for (int a = 0, next = 0; a < 4; ++a) wxyz[a] = a == alpha - 252 ? m : abc[next++];
        const float rotation[4] = {wxyz[1], wxyz[2], wxyz[3], wxyz[0]};
        if (degree) {
            const uint32_t l = labels.pixels[i];
            // Red is the low byte and green the high one, so red 5 and green 2 mean label 517.
            const int64_t label = channel(l, 16) + 256 * channel(l, 8);
            if (label >= entries) return "sog: an SH label is out of range";
            // One label per splat, within the room reserved above, keeps the label count equal to
            // the splat count, as palette_mode requires.
            c.labels.push_reserved(uint16_t(label));
        }
        // The SH span is empty because the labels and the palette carry it. Opacity is stored
        // directly, without a sigmoid.
        if (!add_splat(c, position, rotation, scale, channel(col, 24) / 255.f, colour, {}))
            return "sog: out of memory";
    }
    // Comes after the loop so that the turn covers all splats exactly once.
    cloud_flip(c);
    return {};
}

}  // namespace tarnwick::codecs
