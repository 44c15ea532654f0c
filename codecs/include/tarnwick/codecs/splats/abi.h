/* The splat family of the codec library's C interface: one call turns the
 * bytes of a Gaussian-splat file into one record of parallel float arrays;
 * one call releases it.
 *
 * Plain C: no C++ type crosses these functions and no exception leaves them.
 * Records are laid out by the platform's C structure rules. */
#ifndef TARNWICK_CODECS_SPLATS_ABI_H
#define TARNWICK_CODECS_SPLATS_ABI_H

#include <stdint.h>

#if defined(_WIN32)
#define TS_EXPORT __declspec(dllexport)
#else
#define TS_EXPORT __attribute__((visibility("default")))
#endif

#ifdef __cplusplus
extern "C" {
#endif

/* Format numbers: the caller says which reader to run. */
typedef enum SplatFormat {
    Ts_Format_Ply = 1,    /* binary little-endian PLY, plain or chunk-compressed */
    Ts_Format_Splat = 2,  /* .splat, 32 bytes a splat */
    Ts_Format_Ksplat = 3,
    Ts_Format_Spz = 4,    /* gzip-wrapped versions 2 and 3, or version 4 with zstd streams */
    Ts_Format_Sog = 5     /* zip of meta.json and lossless WebP images */
} SplatFormat;

/* Non-zero asks a running decode to stop. */
typedef int32_t (*CancelFn)(void* user);

/* One decoded cloud, in a right-handed Y-up frame. Spherical harmonics: K =
 * (sh_degree + 1)^2 - 1 coefficients a channel, stored as K triples (red,
 * green, blue) a splat, coefficient-major. */
typedef struct SplatCloud {
    uint32_t count;
    uint32_t sh_degree;      /* 0..3 */
    float* positions;        /* 3 a splat */
    float* rotations;        /* 4 a splat: unit quaternion x, y, z, w */
    float* scales;           /* 3 a splat, linear, not negative */
    float* opacities;        /* 1 a splat, 0..1 */
    float* colours;          /* 3 a splat: base colour */
    float* sh;               /* 3K a splat, or null (degree 0, or a palette) */
    uint32_t antialiased;
    uint32_t source_count;   /* splats before thinning; 0 when none was dropped */
    float* palette;          /* palette_count rows of 3K, or null */
    uint16_t* labels;        /* count palette indices, or null */
    uint32_t palette_count;
    char error[128];         /* the reason of a failed decode, NUL-terminated */
} SplatCloud;

/* Decodes `len` bytes of a file of the given format into *out (zeroed
 * first). 1 on success; 0 with out->error set on failure, every pointer
 * null. Texts begin with the format ("splat: ", "ksplat: ", "spz: ", ...),
 * or are "unknown splat format", "the file holds no splats", "splats: a
 * splat has a non-finite or implausibly large value". */
TS_EXPORT uint32_t ts_decode(int32_t format, const uint8_t* data, int64_t len, CancelFn cancel, void* user,
                             SplatCloud* out);

/* As ts_decode, then thins the cloud to fit `budget` bytes (0: no limit);
 * source_count then tells how many splats the file held. */
TS_EXPORT uint32_t ts_decode_within(int32_t format, const uint8_t* data, int64_t len, uint64_t budget,
                                    CancelFn cancel, void* user, SplatCloud* out);

/* 1 when the first min(len, 16384) bytes hold "property float f_dc_0" or
 * "element chunk": a splat PLY rather than a mesh PLY. */
TS_EXPORT uint32_t ts_is_splat_ply(const uint8_t* data, int64_t len);

/* 1 when the bytes begin an SPZ file: the magic with a version above 3, or a
 * gzip member whose first inflated bytes hold the magic and version 2 or 3. */
TS_EXPORT uint32_t ts_sniff_spz(const uint8_t* data, int64_t len);

/* Decodes one level of a streamed splat archive (a zip of SOG folders and
 * "lod-meta.json") into *out (zeroed first): the finest level whose splats
 * fit `budget` bytes at 56 bytes a splat, the last level when none does (so
 * a budget of 0 gives the coarsest); higher harmonics are dropped a degree at
 * a time until the cloud fits. include_environment non-zero adds the
 * archive's environment set. 1 on success; 0 with out->error set. */
TS_EXPORT uint32_t ts_decode_ssog(const uint8_t* data, int64_t len, uint64_t budget, int32_t include_environment,
                                  CancelFn cancel, void* user, SplatCloud* out);

/* A standing place in a decoded cloud: writes the eye position and a point
 * to look at (3 floats each) and returns 1; 0 with both zeroed when the
 * scene has no floor to walk on (nothing written for an empty cloud). */
TS_EXPORT uint32_t ts_splat_spawn(const SplatCloud* cloud, float* eye, float* target);

/* Releases the arrays of a record filled by ts_decode or ts_decode_within
 * and zeroes it; a zeroed or failed record is accepted. */
TS_EXPORT void ts_cloud_free(SplatCloud* cloud);

/* The collision ground of a splat capture with a first-person walker on it
 * (metres, y up). Built once, then started, ticked and freed from one thread
 * at a time. */
typedef struct SplatWalk SplatWalk;

/* The host's input for one frame: the camera's horizontal right and forward
 * directions (unit length), the amounts along them (-1..1), and the sprint
 * and crouch controls (non-zero when held). */
typedef struct WalkInput {
    float right_x, right_z;
    float forward_x, forward_z;
    float forward;
    float right;
    int32_t sprint;
    int32_t crouch;
} WalkInput;

/* The walker as the host may show it. */
typedef struct WalkState {
    float position[3];  /* the feet */
    float velocity[3];  /* metres a second */
    float grounded;     /* 1 or 0 */
    float crouched;     /* 1 or 0 */
    float cell;         /* the ground's cell edge */
    float bricks;       /* the ground's occupied bricks */
} WalkState;

/* Builds a ground from `count` splats (positions 3 floats, rotations 4 x y z
 * w, scales 3 linear, opacities 1); the arrays are only read during the
 * call. Null when the splats have no extent. */
TS_EXPORT SplatWalk* ts_walk_build_splats(const float* positions, const float* rotations, const float* scales,
                                          const float* opacities, int64_t count);

/* Decodes a SOG archive and builds its ground; null when the decode fails or
 * `cancel` (may be null) asks to stop. */
TS_EXPORT SplatWalk* ts_walk_build_sog(const uint8_t* data, int64_t len, CancelFn cancel, void* user);

/* The same for a streamed splat archive, decoded within 168,000,000 bytes
 * without its environment. */
TS_EXPORT SplatWalk* ts_walk_build_ssog(const uint8_t* data, int64_t len, CancelFn cancel, void* user);

/* Places the walker on the ground near the camera's eye (3 floats); without
 * ground below, at standing eye height under it. */
TS_EXPORT void ts_walk_start(SplatWalk* walk, const float* eye);

/* Advances the walker by `dt` seconds (clamped to 0..0.25) in steps of 1/120
 * s and writes the eye position (3 floats). 1 while anything still moves or
 * is pending, 0 at rest. */
TS_EXPORT int32_t ts_walk_tick(SplatWalk* walk, float dt, const WalkInput* input, float* eye);

/* Asks for a jump within the next 0.13 s. */
TS_EXPORT void ts_walk_jump(SplatWalk* walk);

TS_EXPORT void ts_walk_state(const SplatWalk* walk, WalkState* out);

/* Frees a walk; null is ignored. */
TS_EXPORT void ts_walk_free(SplatWalk* walk);

#ifdef __cplusplus
}
#endif

#endif
