// The exported sprite entry points: the decode into the caller's record and
// its release.
#include "tarnwick/codecs/sprites/abi.h"

#include <cstdlib>
#include <cstring>

#include "base/abi.h"
#include "sprites/aseprite.h"
#include "tarnwick/codecs/base/bytes.h"
#include "tarnwick/codecs/base/memory.h"

namespace tarnwick::codecs {
namespace {

// A copy of `n` bytes in a block of the library's heap; null for n = 0.
template <typename T>
T* heap_copy(const T* from, size_t count) {
    if (count == 0) return nullptr;
    void* block = heap_allocator().allocate(count * sizeof(T));
    // Thrown so that a failure on a later copy reaches the catch in ta_decode, which releases the
    // blocks already made.
    if (!block) throw std::bad_alloc();
    std::memcpy(block, from, count * sizeof(T));
    return static_cast<T*>(block);
}

}  // namespace
}  // namespace tarnwick::codecs

using namespace tarnwick::codecs;

extern "C" {

TA_EXPORT int32_t ta_is_aseprite(const uint8_t* data, int64_t size) {
    // The size test comes first because the read touches bytes 4 and 5, which must be E0 A5 in
    // file order. A match says nothing about the rest of the data.
    return data && size >= 128 && read_le16(data + 4) == 0xA5E0 ? 1 : 0;
}

TA_EXPORT int32_t ta_decode(const uint8_t* data, int64_t size, SpriteDecode* out) {
    if (!out) return 0;
    // Cleared before any work, so a failed decode leaves null pointers and zero counts beside the
    // error text.
    std::memset(out, 0, sizeof *out);
    return run_export(out->error, "sprite decode", [&]() -> int32_t {
        AsepriteSprite sprite;
        // A null pointer or a size of zero or less becomes an empty span; a negative size cast
        // directly would turn into a huge length.
        const std::span<const uint8_t> bytes(data, data && size > 0 ? size_t(size) : 0);
        if (const std::string error = decode_aseprite(bytes, sprite); !error.empty()) {
            copy_error_text(out->error, error);
            return 0;
        }
        std::vector<SpriteTag> tags(sprite.tags.size());
        for (size_t i = 0; i < tags.size(); ++i) {
            std::memset(&tags[i], 0, sizeof tags[i]);
            const std::string& name = sprite.tags[i].name;
            // At most one byte less than the field is copied, so the zero fill above always leaves
            // a terminator; longer names are cut.
            std::memcpy(tags[i].name, name.data(), std::min<size_t>(name.size(), sizeof tags[i].name - 1));
            tags[i].from = sprite.tags[i].from;
            tags[i].to = sprite.tags[i].to;
            tags[i].direction = sprite.tags[i].direction;
        }
        SpriteDecode filled{};
        try {
            filled.pixels = heap_copy(sprite.pixels.data(), sprite.pixels.size());
            filled.durations = heap_copy(sprite.durations.data(), sprite.durations.size());
            filled.tags = heap_copy(tags.data(), tags.size());
        } catch (...) {
            // ta_free works out block sizes from these fields, so they must be set before the
            // call, even though some pointers may still be null.
            filled.width = sprite.width, filled.height = sprite.height;
            filled.frame_count = sprite.frame_count, filled.tag_count = uint32_t(tags.size());
            ta_free(&filled);
            throw;
        }
        filled.width = sprite.width;
        filled.height = sprite.height;
        filled.frame_count = sprite.frame_count;
        filled.tag_count = uint32_t(tags.size());
        *out = filled;
        return 1;
    });
}

TA_EXPORT void ta_free(SpriteDecode* out) {
    if (!out) return;
    Allocator& heap = heap_allocator();
    // Sizes are recomputed from the record, so callers must leave its dimensions and counts
    // unchanged: 64 x 32 with 10 frames gives 81,920 bytes. The cast makes the whole product
    // size_t.
    heap.release(out->pixels, size_t(out->width) * out->height * out->frame_count * 4);
    heap.release(out->durations, size_t(out->frame_count) * sizeof(uint32_t));
    heap.release(out->tags, size_t(out->tag_count) * sizeof(SpriteTag));
    // Clearing the pointers and counts keeps a second call from releasing the same blocks again.
    std::memset(out, 0, sizeof *out);
}

}  // extern "C"
