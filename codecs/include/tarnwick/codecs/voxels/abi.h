/* The voxel family of the codec library's C interface: one call turns the
 * bytes of a voxel, volume or molecule file into a triangle mesh with
 * materials (and, for some formats, an animation of rigid frame parts or a
 * dense volume grid); one call releases what it returned.
 *
 * Plain C: no C++ type crosses these functions and no exception leaves them.
 * Records are laid out by the platform's C structure rules. */
#ifndef TARNWICK_CODECS_VOXELS_ABI_H
#define TARNWICK_CODECS_VOXELS_ABI_H

#include <stdint.h>

/* The exports stay visible in every program that links the library, so that
 * a host can find them by name. */
#if defined(_WIN32)
#define TV_EXPORT __declspec(dllexport)
#else
#define TV_EXPORT __attribute__((visibility("default")))
#endif

#ifdef __cplusplus
extern "C" {
#endif

/* Format codes: the caller says which reader to run; the bytes are not
 * sniffed. */
typedef enum VoxelFormat {
    Tv_Format_Vox = 1,     /* MagicaVoxel .vox */
    Tv_Format_Qb = 2,      /* Qubicle binary */
    Tv_Format_Binvox = 3,
    Tv_Format_Sdf = 4,     /* SDF and MOL molecules, text distance grids */
    Tv_Format_Volume = 5,  /* NRRD, .nhdr, .dat */
    Tv_Format_Vdb = 6,     /* OpenVDB */
    Tv_Format_Nvdb = 7,    /* NanoVDB */
    Tv_Format_Octomap = 8,
    Tv_Format_Qmo = 9      /* Qubicle model */
} VoxelFormat;

/* Non-zero asks a running decode to stop. */
typedef int32_t (*CancelFn)(void* user);
/* Supplies a companion file named inside the file being decoded: sets *size
 * and returns the bytes (valid until tv_decode returns), or null. */
typedef const uint8_t* (*ReadFileFn)(void* user, const char* name, int64_t* size);

typedef struct VoxelMaterial {
    float base_colour[3]; /* linear */
    float metallic;
    float roughness;
    float transmission;
    float ior;
    float emission[3];
    float emission_strength;
} VoxelMaterial;

typedef struct VoxelFramePart {
    char name[32];
    float pivot[3];
    float scale[3];
    float inverse_matrix[16]; /* column-major */
} VoxelFramePart;

typedef struct VoxelFrameKey {
    float translation[3];
    float scale[3];
} VoxelFrameKey;

typedef struct VoxelMesh {
    float* positions;           /* 3 per vertex */
    float* normals;             /* 3 per vertex */
    uint16_t* frame_tags;       /* one per vertex, or null */
    int32_t vertex_count;
    uint32_t* indices;          /* 3 per triangle */
    int32_t index_count;
    uint32_t* triangle_materials; /* index_count / 3 entries */
    VoxelMaterial* materials;
    int32_t material_count;
    VoxelFramePart* frame_parts;
    int32_t frame_part_count;
    VoxelFrameKey* frame_keys;  /* sample_count x frame_part_count */
    int32_t sample_count;       /* played at 30 per second */
    char clip_name[32];
    int32_t z_up;
    float* density;             /* grid cells, x fastest, or null */
    float* heat;                /* as many values as density, or null */
    int32_t grid_size[3];
    float grid_transform[16];   /* unit cube of the grid to model space */
    float volume_colour[3];
    float heat_scale;
    char error[128];            /* empty on success */
} VoxelMesh;

/* Decodes `size` bytes of the given format into *out, which is zero-filled
 * first. Returns 1 on success; 0 on failure, with only out->error set (at
 * most 127 bytes and a NUL), for example "unknown voxel format",
 * "vox: not a MagicaVoxel file", "vox: out of memory", "vox: cancelled".
 * cancel and read_file may be null. */
TV_EXPORT int32_t tv_decode(uint32_t format, const uint8_t* data, int64_t size, CancelFn cancel,
                            void* cancel_user, ReadFileFn read_file, void* read_user, VoxelMesh* out);

/* Releases the arrays of a record filled by tv_decode and zero-fills it. A
 * zeroed, failed or already freed record is accepted. */
TV_EXPORT void tv_mesh_free(VoxelMesh* mesh);

#ifdef __cplusplus
}
#endif

#endif
