// Decoded pictures and the interface every image format's decoder implements.
//
// An `Image` holds scene-linear RGBA floats; decoders of display-encoded
// samples linearise them first and record how in `transfer`. Decoders are
// stateless: one instance serves any number of threads at once, and no
// operation throws for bad input (failures are the error text of a Result).
#pragma once

#include <array>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <vector>
#include "tarnwick/base/cancel.h"

#include "tarnwick/base/result.h"

namespace tarnwick {

using ByteView = std::span<const uint8_t>;

struct Image {
    uint32_t width = 0;
    uint32_t height = 0;
    std::vector<float> pixels;  // R, G, B, A per pixel, rows from the top
    // How the source samples were encoded before linearising: 0 linear,
    // 1 gamma 2.2, 2 sRGB. Consumers that go back to 8 bits use the same curve.
    uint32_t transfer = 0;
    // Two-channel (normal-map style) data: 0 none, 1 two unsigned channels,
    // 2 two signed channels already mapped by x * 0.5 + 0.5.
    uint8_t two_channel = 0;
    // What the decoder could not read of a picture it still shows, in plain
    // words ("3 of 16 strips could not be read"); empty when it read all.
    std::string note;

    // Non-zero sides and exactly width x height x 4 floats.
    bool valid() const;
};

// What a probe learns from the header alone.
struct ImageInfo {
    uint32_t width = 0;
    uint32_t height = 0;
    uint32_t channels = 0;       // channels in the source; 0 when unknown
    uint8_t high_precision = 0;  // 1 for float data or more than 8 bits a sample
};

struct DisplayMode {
    std::string key;    // passed back as the DecodeMode
    std::string group;  // heading the mode is listed under (may be empty)
    std::string label;  // the mode's display name
};

// What a decoder can say about a file beyond its pixels. All empty means the
// decoder offers nothing.
struct ImageNotes {
    std::vector<std::string> channel_names;  // the file's own names, file order
    std::vector<DisplayMode> modes;
    std::string mode;         // key of the mode a plain decode produces
    std::string explanation;  // one line describing that mode

    bool empty() const {
        return channel_names.empty() && modes.empty() && mode.empty() && explanation.empty();
    }
};

// The key of one of a decoder's display modes (not owned); empty = default.
using DecodeMode = std::string_view;


// A window onto a file for the windowed probe.
struct ImageProbe {
    ByteView head;      // the first bytes of the file
    ByteView tail;      // the last bytes of the file
    uint64_t size = 0;  // total size of the file
    ByteView whole;     // the whole file; may be empty
};

// head = first min(size, head_cap) bytes, tail = last min(size, tail_cap)
// bytes, whole = the bytes. The viewer uses 262,144 for both caps.
ImageProbe make_image_probe(ByteView bytes, size_t head_cap, size_t tail_cap);

// Entry i = (i / 255)^2.2 as float, built once per process (thread-safe) and
// never freed. Decoders of 8-bit display-encoded colour use it (alpha is
// i / 255) and then set `transfer` to 1. Every 8-bit gamma 2.2 conversion of
// the system shares this one table.
const std::array<float, 256>& gamma22_table();
// The same table, as the TIFF decoder names it.
const float* gamma22_to_linear_table();
// A picture of packed 8-bit RGBA pixels (red in the low byte): colour
// through gamma22_table(), alpha / 255, `transfer` 1. Each pixel is or-ed
// with `or_mask` first (0xFF000000 makes every pixel opaque).
Image packed_rgba8_to_image(uint32_t width, uint32_t height, std::span<const uint32_t> pixels,
                            uint32_t or_mask = 0);

// An Image from RGBA8 bytes (red first): colour through gamma22_table(),
// alpha / 255, `transfer` 1. An empty image when a side is 0 or the bytes
// are fewer than width x height x 4.
Image image_from_rgba8(uint32_t width, uint32_t height, std::span<const uint8_t> texels);

Result<Image> make_image_value(Image image);
Result<Image> make_image_error(std::string text);
// Inside a catch handler: `prefix` followed by the exception's message, or by
// "unknown error" when it has none or is not a standard exception.
std::string caught_exception_text(std::string_view prefix);
Result<ImageInfo> make_probe_error(std::string text);

// Box-average shrink into w x h keeping the aspect ratio; an image that fits
// already (or a zero box or image side) comes back as a copy. `transfer`,
// `two_channel` and `note` are kept.
Image downscale_to_fit(const Image& image, uint32_t w, uint32_t h);

// Told by a decode that reads its bytes front to back how far it has got: it
// reads no byte before `offset` again unless it gives up and decodes whole (a
// damaged file); pages let go behind it must stay readable (a mapped file's).
// Offsets never go down and never pass the end of the bytes.
struct BytesDone {
    void (*call)(void* user, uint64_t offset) = nullptr;  // may be null
    void* user = nullptr;
    void operator()(uint64_t offset) const {
        if (call) call(user, offset);
    }
};

// What a decode is asked for besides the bytes.
struct DecodeOptions {
    DecodeMode mode;               // one of the decoder's mode keys; empty: its default
    CancelCheck cancel = nullptr;  // may be null (never cancel)
    void* user = nullptr;          // handed to `cancel`
    // Bytes the registry's admission granted this decode (its estimated
    // peak); 0 outside the registry, where a decoder sizes its own limits.
    uint64_t budget = 0;
    BytesDone bytes_done;  // reported by the decoders that read forward
};

// One image format.
//
// Callers use the public operations; each runs the matching protected hook
// under one guard, so no decoder needs its own: every error text begins with
// the decoder's name, a colon and a blank ("stb: not a PNG/JPEG/TGA file");
// a text that already starts with the name and a colon or blank ("exr
// decode: ...") is kept as it is; an exception escaping a hook becomes
// "<name> <operation>: <message>" ("... unknown error" without one). No
// public operation throws. A new format overrides the hooks only.
class ImageDecoder {
public:
    virtual ~ImageDecoder();
    // Short lower-case name used first in messages ("exr", "radiance", ...).
    virtual std::string_view name() const = 0;
    // Claimed extensions, lower case with the leading dot.
    virtual std::span<const std::string_view> extensions() const = 0;

    // True when the head (at most 64 bytes) looks like this format; cheap.
    // False when the hook throws.
    bool sniff(ByteView head) const;
    // The whole image at full size (in `options.mode`).
    Result<Image> decode(ByteView bytes, const DecodeOptions& options = {}) const;
    Result<Image> decode_with_mode(ByteView bytes, DecodeMode mode) const;
    // An image within width x height, aspect kept. The base hook: cancel
    // check once ("decode_scaled: cancelled"), then "decode_scaled: target
    // size must be non-zero", then the full decode and downscale_to_fit.
    Result<Image> decode_scaled(ByteView bytes, uint32_t width, uint32_t height,
                                const DecodeOptions& options) const;
    Result<Image> decode_scaled(ByteView bytes, uint32_t width, uint32_t height, CancelCheck cancel,
                                void* user) const;
    Result<Image> decode_scaled_with_mode(ByteView bytes, uint32_t width, uint32_t height,
                                          DecodeMode mode, CancelCheck cancel, void* user) const;
    // Channel names and display modes; decodes no pixels. Empty when the
    // format has none or the hook throws.
    ImageNotes notes(ByteView bytes) const;
    // ImageInfo from the header; decodes no pixels.
    Result<ImageInfo> probe(ByteView bytes) const;
    // For formats whose facts may lie beyond the head. Base: probe(head).
    Result<ImageInfo> probe_window(const ImageProbe& window) const;
    // Peak bytes a full decode needs. Base: (c x 2 + 8) x width x height +
    // 32 MiB with c = channels (4 when 0), sticking at UINT64_MAX. An error
    // only when the hook throws.
    Result<uint64_t> decode_cost(const ImageInfo& info, ByteView bytes) const;

protected:
    virtual bool sniff_head(ByteView head) const = 0;
    virtual Result<Image> decode_image(ByteView bytes, const DecodeOptions& options) const = 0;
    virtual Result<Image> decode_image_scaled(ByteView bytes, uint32_t width, uint32_t height,
                                              const DecodeOptions& options) const;
    virtual ImageNotes read_notes(ByteView bytes) const;
    virtual Result<ImageInfo> probe_header(ByteView bytes) const = 0;
    virtual Result<ImageInfo> probe_header_window(const ImageProbe& window) const;
    virtual uint64_t estimate_cost(const ImageInfo& info, ByteView bytes) const;
};

}  // namespace tarnwick
