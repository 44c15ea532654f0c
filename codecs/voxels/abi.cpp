// The exported voxel entry points: the per-call set-up, the choice of reader
// by format code and the hand-over of the working record to the caller.
#include "tarnwick/codecs/voxels/abi.h"

#include <cstdlib>
#include <cstring>
#include <span>
#include <string_view>

#include "tarnwick/codecs/voxels/builder.h"
#include "voxels/binvox.h"
#include "voxels/nanovdb.h"
#include "voxels/octomap.h"
#include "voxels/qb.h"
#include "voxels/sdf.h"
#include "voxels/vdb.h"
#include "voxels/volume.h"
#include "voxels/vox.h"

namespace tarnwick::codecs {
namespace {

void set_error(VoxelMesh* out, std::string_view text) { copy_name(out->error, sizeof out->error, text); }


// Moves the finished arrays out of the working record into the caller's, which owns them until
// tv_mesh_free. Lengths are read before release() gives their arrays away.
void hand_over(MeshOutput& m, VoxelMesh* out) {
    const int64_t vertices = m.vertex_count();
    out->positions = m.positions.release();
    out->normals = m.normals.release();
    out->vertex_count = static_cast<int32_t>(vertices);
    // Tags go out only when they cover the whole vertex list. mesh_voxels pads untagged vertices
    // with 0 only ahead of a later tagged grid, so an untagged grid added last leaves the list
    // short and it is dropped.
    if (m.frame_tags.length == vertices && vertices >= 1) out->frame_tags = m.frame_tags.release();
    else m.frame_tags.free();
    out->index_count = static_cast<int32_t>(m.indices.length);
    out->indices = m.indices.release();
    out->triangle_materials = m.triangle_materials.release();
    out->material_count = static_cast<int32_t>(m.materials.length);
    out->materials = m.materials.release();
    out->frame_part_count = static_cast<int32_t>(m.frame_parts.length);
    out->frame_parts = m.frame_parts.release();
    out->frame_keys = m.frame_keys.release();
    out->sample_count = static_cast<int32_t>(m.sample_count);
    copy_name(out->clip_name, sizeof out->clip_name, m.clip_name);
    out->z_up = m.z_up ? 1 : 0;
    // Without density the grid size, transform and colour stay zero, as tv_decode left them.
    const bool has_density = m.density.length >= 1;
    if (has_density) {
        // Kept because the heat check below needs the length after density has been released.
        const int64_t cells = m.density.length;
        out->density = m.density.release();
        std::memcpy(out->grid_size, m.grid_size, sizeof out->grid_size);
        std::memcpy(out->grid_transform, m.grid_transform, sizeof out->grid_transform);
        std::memcpy(out->volume_colour, m.volume_colour, sizeof out->volume_colour);
        // Heat goes out only with one value per density cell; a list of another length stays
        // behind for free_all.
        if (m.heat.length == cells) {
            out->heat = m.heat.release();
            out->heat_scale = m.heat_scale;
        }
    }
    m.free_all();  // whatever did not move: density, heat, temperature, flame
}

}  // namespace
}  // namespace tarnwick::codecs

using namespace tarnwick::codecs;

extern "C" TV_EXPORT int32_t tv_decode(uint32_t format, const uint8_t* data, int64_t size, CancelFn cancel,
                                       void* cancel_user, ReadFileFn read_file, void* read_user, VoxelMesh* out) {
    if (!out) return 0;
    // Zeroed ahead of the checks, so a failed call leaves null pointers and zero counts, and
    // tv_mesh_free accepts the record then too.
    std::memset(out, 0, sizeof *out);
    // A null pointer with size 0 passes: empty input is left to the reader, and binvox, for one,
    // answers it with its own message.
    if (size < 0 || (!data && size != 0)) {
        set_error(out, "voxel decode: no bytes were given");
        return 0;
    }
    MeshOutput mesh;
    // An empty text means success. The view is copied into the record only after the switch, so a
    // reader has to return text that outlives its own call, such as a literal.
    std::string_view failure;
    switch (format) {
    case Tv_Format_Vox:
        failure = decode_vox(std::span<const uint8_t>(data, static_cast<size_t>(size)), mesh,
                             VoxCancel{cancel, cancel_user});
        break;
    case Tv_Format_Qb:
        failure = decode_qb(std::span<const uint8_t>(data, static_cast<size_t>(size)), mesh,
                            VoxCancel{cancel, cancel_user});
        break;
    case Tv_Format_Qmo:
        failure = decode_qmo(std::span<const uint8_t>(data, static_cast<size_t>(size)), mesh,
                             VoxCancel{cancel, cancel_user});
        break;
    case Tv_Format_Binvox:
        failure = decode_binvox(std::span<const uint8_t>(data, static_cast<size_t>(size)), mesh,
                                VoxCancel{cancel, cancel_user});
        break;
    case Tv_Format_Volume:
        // Only this reader is handed the caller's file callback; the others work from the given
        // bytes alone.
        failure = decode_volume(std::span<const uint8_t>(data, static_cast<size_t>(size)), mesh,
                                VoxCancel{cancel, cancel_user}, read_file, read_user);
        break;
    case Tv_Format_Octomap:
        failure = decode_octomap(std::span<const uint8_t>(data, static_cast<size_t>(size)), mesh,
                                 VoxCancel{cancel, cancel_user});
        break;
    case Tv_Format_Sdf:
        failure = decode_sdf(std::span<const uint8_t>(data, static_cast<size_t>(size)), mesh,
                             VoxCancel{cancel, cancel_user});
        break;
    case Tv_Format_Vdb:
        failure = decode_vdb(std::span<const uint8_t>(data, static_cast<size_t>(size)), mesh,
                             VoxCancel{cancel, cancel_user});
        break;
    case Tv_Format_Nvdb:
        failure = decode_nvdb(std::span<const uint8_t>(data, static_cast<size_t>(size)), mesh,
                              VoxCancel{cancel, cancel_user});
        break;
    default: failure = "unknown voxel format"; break;
    }
    if (!failure.empty()) {
        // A reader may fail after appending some of its output, so that is freed here and the
        // caller gets a message without a partial mesh.
        mesh.free_all();
        set_error(out, failure);
        return 0;
    }
    hand_over(mesh, out);
    return 1;
}

// Releases the arrays with std::free, so whatever hand_over passes on must come from the malloc
// family. The record itself stays the caller's.
extern "C" TV_EXPORT void tv_mesh_free(VoxelMesh* mesh) {
    if (!mesh) return;
    std::free(mesh->positions);
    std::free(mesh->normals);
    std::free(mesh->frame_tags);
    std::free(mesh->indices);
    std::free(mesh->triangle_materials);
    std::free(mesh->materials);
    std::free(mesh->frame_parts);
    std::free(mesh->frame_keys);
    std::free(mesh->density);
    std::free(mesh->heat);
    // With the pointers cleared, a second call frees nothing more. tv_decode zeroes a record
    // without freeing it, so a filled one must come through here before it is reused.
    std::memset(mesh, 0, sizeof *mesh);
}
