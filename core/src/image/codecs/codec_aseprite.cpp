// Aseprite sprites (.aseprite, .ase): the codec library's sprite decoder
// composes every frame; the still picture is the first, the animation player
// gets them all with their delays and tags.
#include <algorithm>
#include <cstring>
#include <memory>
#include <string>

#include "tarnwick/base/ascii.h"
#include "tarnwick/base/log.h"
#include "tarnwick/codecs/base/bytes.h"
#include "tarnwick/codecs/sprites/abi.h"
#include "tarnwick/image/codecs/aseprite_frames.h"
#include "tarnwick/image/codecs/decoders.h"

namespace tarnwick {

namespace {

// ta_free on every path out.
struct SpriteRecord {
    // Starts zeroed because the destructor hands it to ta_free even if decode() failed or was
    // never called. Do not copy a SpriteRecord: both destructors would release the same contents.
    SpriteDecode record{};
    ~SpriteRecord() { ta_free(&record); }
    bool decode(ByteView bytes) { return ta_decode(bytes.data(), int64_t(bytes.size()), &record) != 0; }
    // Builds its own string, so the message outlives the record it was read from.
    std::string error() const { return "aseprite: " + std::string(record.error); }
};

// The 16-bit magic sits at bytes 4 and 5, which is why 6 bytes are enough.
bool is_sprite_head(ByteView b) { return b.size() >= 6 && codecs::read_le16(b.data() + 4) == 0xA5E0; }

class AsepriteDecoder final : public ImageDecoder {
public:
    std::string_view name() const override { return "aseprite"; }
    std::span<const std::string_view> extensions() const override {
        static constexpr std::string_view kExt[] = {".aseprite", ".ase"};
        return kExt;
    }

protected:
    bool sniff_head(ByteView head) const override { return is_sprite_head(head); }

    Result<Image> decode_image(ByteView bytes, const DecodeOptions&) const override {
        SpriteRecord sprite;
        if (!sprite.decode(bytes)) return make_image_error(sprite.error());
        const SpriteDecode& s = sprite.record;
        // The first width * height * 4 bytes are the first frame, since frames lie end to end. The
        // span points into the record's buffer, so it must be used before sprite goes out of
        // scope.
        return make_image_value(image_from_rgba8(s.width, s.height, {s.pixels, size_t(s.width) * s.height * 4}));
    }

    Result<ImageInfo> probe_header(ByteView bytes) const override {
        if (bytes.size() < 128 || !is_sprite_head(bytes)) return make_probe_error("aseprite: not an Aseprite file");
        ImageInfo info;
        info.width = codecs::read_le16(bytes.data() + 8);
        info.height = codecs::read_le16(bytes.data() + 10);
        if (info.width == 0 || info.height == 0) return make_probe_error("aseprite: implausible dimensions");
        info.channels = 4;
        return info;
    }

    // Every frame is composed before the first is taken, twice over (the
    // codec's canvases and its output), plus the still's floats.
    uint64_t estimate_cost(const ImageInfo& info, ByteView bytes) const override {
        // Header bytes 6 and 7 hold the frame count; a count of 0, or a file too short to have
        // one, is costed as one frame.
        const uint64_t frames = bytes.size() >= 8 ? std::max<uint32_t>(1, codecs::read_le16(bytes.data() + 6)) : 1;
        const uint64_t pixels = uint64_t(info.width) * info.height;
        // Two 4-byte copies of every frame, 20 bytes per pixel for the still and a flat 32 MiB.
        // Ten frames of 100 x 100 come to 800000 + 200000 + 33554432.
        return pixels * frames * 8 + pixels * 20 + 33554432;
    }
};

// Lists a tag's frames in playing order. Frames 2 to 5 give 2 3 4 5 4 3 for direction 2 and 5 4 3
// 2 3 4 for direction 3; the end frames are not repeated, so a loop shows them once. A range past
// the last frame is cut, possibly to nothing.
std::vector<uint32_t> tag_frames(const SpriteTag& t, uint32_t frame_count) {
    std::vector<uint32_t> list;
    for (int64_t i = t.from; i <= t.to && i < int64_t(frame_count); ++i) list.push_back(uint32_t(i));
    if (t.direction == 1 || t.direction == 3) std::reverse(list.begin(), list.end());
    if ((t.direction == 2 || t.direction == 3) && list.size() >= 3) {
        // The start index is taken once, before the list grows. The size test above matters: with
        // fewer than two entries, size() - 2 would wrap.
        for (size_t i = list.size() - 2; i >= 1; --i) list.push_back(list[i]);
    }
    return list;
}

}  // namespace

std::vector<ImageFrame> decode_aseprite_frames(ByteView bytes, uint32_t& width, uint32_t& height,
                                               std::vector<SpriteAnimationTag>& tags) {
    if (!ta_is_aseprite(bytes.data(), int64_t(bytes.size()))) return {};
    // The list's caps from the header, before anything is composed.
    const uint32_t declared = codecs::read_le16(bytes.data() + 6);
    // A single frame is no animation and yields an empty list, as every failure here does.
    if (declared < 2 || declared > frame_list_frame_limit ||
        !frame_list_fits(declared, codecs::read_le16(bytes.data() + 8), codecs::read_le16(bytes.data() + 10)))
        return {};
    try {
        SpriteRecord sprite;
        if (!sprite.decode(bytes)) {
            TW_WARN("{}", sprite.error());
            return {};
        }
        const SpriteDecode& s = sprite.record;
        // The limits again, now on the decoded values that size the copies below.
        if (s.frame_count < 2 || s.frame_count > frame_list_frame_limit || !frame_list_fits(s.frame_count, s.width, s.height))
            return {};
        const size_t frame_bytes = size_t(s.width) * s.height * 4;
        std::vector<ImageFrame> frames(s.frame_count);
        for (uint32_t i = 0; i < s.frame_count; ++i) {
            frames[i].rgba.assign(s.pixels + i * frame_bytes, s.pixels + (i + 1) * frame_bytes);
            frames[i].delay_ms = frame_delay_ms(s.durations[i]);
        }
        std::vector<SpriteAnimationTag> found;
        for (uint32_t i = 0; i < s.tag_count; ++i) {
            SpriteAnimationTag tag;
            // The length is bounded by the array, so a name that fills it without a terminator is
            // still read correctly.
            tag.name.assign(s.tags[i].name, strnlen(s.tags[i].name, sizeof s.tags[i].name));
            tag.frames = tag_frames(s.tags[i], s.frame_count);
            if (!tag.frames.empty()) found.push_back(std::move(tag));
        }
        // The outputs are written only once nothing can fail any more, so a caller that gets an
        // empty list finds its width, height and tags unchanged.
        width = s.width;
        height = s.height;
        tags = std::move(found);
        return frames;
    } catch (const std::exception& e) {
        // Running out of memory while copying frames lands here too; sprite has already been
        // released by the unwinding.
        TW_WARN("aseprite frames: {}", e.what());
        return {};
    }
}

std::unique_ptr<ImageDecoder> make_aseprite_decoder() { return std::make_unique<AsepriteDecoder>(); }

}  // namespace tarnwick
