/*
 * Locates the folders of floor pictures and turns one picture file into a square, tightly packed
 * byte map with the requested channel count. Loading is a chain of checks on the file, its header
 * and the decoded image, and the first that does not hold ends it with an error naming the path.
 * Only after that are the decoder's float RGBA texels converted to bytes, through a small table of
 * source channels.
 */
#include "env/floor_pictures.h"

#include <filesystem>
#include <memory>

#include <fmt/format.h>

#include "env/env.h"
#include "gpu/platform.h"
#include "tarnwick/base/files.h"
#include "tarnwick/base/sys.h"
#include "tarnwick/image/codecs/decoders.h"
#include "tarnwick/image/image.h"
#include "tarnwick/image/limits.h"
#include "tarnwick/image/unorm8.h"

namespace tarnwick::render {

namespace {

constexpr uint64_t floor_file_limit = 512ull * 1024 * 1024;

}  // namespace

std::string floors_dir() {
    const std::string exe = exe_dir();
    return exe.empty() ? std::string() : exe + "/floors";
}

std::string floor_user_dir(const Helper_Options& options) {
    if (!options.app_data || options.app_data->empty()) return {};
    return *options.app_data + "/Tarnwick/floors/prepared";
}

Result<Floor_Picture> floor_load_png(const std::string& path, uint32_t channels) {
    static const std::unique_ptr<ImageDecoder> decoder = make_stb_decoder();
    const auto fail = [&](const char* why) {
        return Result<Floor_Picture>::failure(fmt::format("floor: {} {}", path, why));
    };
    const Result<std::vector<uint8_t>> bytes = read_file(std::filesystem::u8path(path), floor_file_limit);
    if (!bytes || bytes->empty()) return fail("cannot be read");
    const ByteView view(bytes->data(), bytes->size());
    // The size and channel count from the header, before any pixel.
    if (!decoder->sniff(view)) return fail("is not a picture");
    const Result<ImageInfo> info = decoder->probe(view);
    if (!info) return fail("is not a picture");
    const uint32_t w = info->width, h = info->height;
    if (w == 0 || h == 0 || w != h) return fail("is not square");
    if (w > env_max_side || uint64_t(w) * uint64_t(h) > picture_pixel_limit)
        return fail("is larger than 16384 a side or 64 megapixels");
    const Result<Image> image = decoder->decode(view);
    // The loop below indexes by the header's `w` and `h`, so a decoded image that disagrees with
    // the header is refused here.
    if (!image || image->width != w || image->height != h || image->pixels.size() != uint64_t(w) * h * 4)
        return fail("could not be decoded");
    // The decoder gives RGBA: a grey-and-alpha normal map comes back as grey
    // in R, G and B with its second channel in A.
    const uint32_t second = channels == 2 && info->channels == 2 ? 3 : 1;
    // Output channel k comes from RGBA channel sources[k], so `channels` must not exceed 4. For a
    // two-channel normal map the table is {0, 3, 2, 3}: texel 1 fills out.pixels[2] from pixels[4]
    // and out.pixels[3] from pixels[7].
    const uint32_t sources[4] = {0, second, 2, 3};
    Floor_Picture out;
    out.side = w;
    out.channels = channels;
    const uint64_t texels = uint64_t(w) * uint64_t(h);
    out.pixels.resize(size_t(texels * channels));
    for (uint64_t i = 0; i < texels; ++i)
        for (uint32_t k = 0; k < channels; ++k) {
            const uint32_t from = sources[k];
            const float v = image->pixels[size_t(i * 4 + from)];
            // Channel 3 is converted with transfer 0 instead of the image's own, as alpha carries
            // no display encoding to restore.
            out.pixels[size_t(i * channels + k)] = float_to_unorm8(v, false, from == 3 ? 0 : image->transfer);
        }
    return out;
}

}  // namespace tarnwick::render
