/* The sprite family of the codec library's C interface: Aseprite files
 * (.aseprite, .ase) decoded into every frame composed over the canvas, with
 * the frames' durations and the file's animation tags.
 *
 * Plain C: no C++ type crosses these functions and no exception leaves them.
 * Records are laid out by the platform's C structure rules. */
#ifndef TARNWICK_CODECS_SPRITES_ABI_H
#define TARNWICK_CODECS_SPRITES_ABI_H

#include <stdint.h>

#if defined(_WIN32)
#define TA_EXPORT __declspec(dllexport)
#else
#define TA_EXPORT __attribute__((visibility("default")))
#endif

#ifdef __cplusplus
extern "C" {
#endif

typedef struct SpriteTag {
    char name[64];     /* cut to 63 bytes, NUL-terminated, zero-filled behind */
    int32_t from;      /* first frame */
    int32_t to;        /* last frame */
    int32_t direction; /* 0 forward, 1 reverse, 2 ping-pong, 3 ping-pong reverse */
} SpriteTag;

/* Filled by ta_decode; width, height, frame_count and tag_count size the
 * buffers for ta_free, so the caller leaves them as they are. */
typedef struct SpriteDecode {
    uint32_t width;
    uint32_t height;
    uint32_t frame_count;
    uint32_t tag_count;
    uint8_t* pixels;     /* width x height x 4 x frame_count: R, G, B, A, rows top first, frame after frame */
    uint32_t* durations; /* milliseconds, one a frame */
    SpriteTag* tags;
    char error[128];     /* the reason on failure; all zero on success */
} SpriteDecode;

/* 1 when size >= 128 and the u16 at offset 4 is 0xA5E0. */
TA_EXPORT int32_t ta_is_aseprite(const uint8_t* data, int64_t size);

/* Zeroes *out, then decodes. 1 on success; 0 with the reason in out->error
 * ("not an Aseprite file", "canvas size out of range", "unknown colour
 * depth", "too many frames for their size", "a frame header is damaged", "a
 * chunk runs past the file", "a frame runs past the file", "a cel is too
 * large", "a cel's pixels do not inflate", "a tilemap cel is not 32-bit", "a
 * tilemap's tiles do not inflate", "a cel is cut short", "the file holds no
 * frames"; "sprite decode: out of memory" when memory ran out). Inflated
 * cels and tilesets take at most 1 GiB together. Call
 * ta_free afterwards either way. */
TA_EXPORT int32_t ta_decode(const uint8_t* data, int64_t size, SpriteDecode* out);

/* Frees the buffers and zeroes the record; null, zeroed and already freed
 * records are fine. */
TA_EXPORT void ta_free(SpriteDecode* out);

#ifdef __cplusplus
}
#endif

#endif
