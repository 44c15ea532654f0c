// --describe (what a stored request holds, after the reader's checks) and
// --emit-fixture done (a canned done frame for the client's tests).
#include <cmath>
#include <cstring>
#include <filesystem>
#include <limits>

#include <fmt/format.h>

#include "engine/modes/modes.h"
#include "tarnwick/base/files.h"
#include "tarnwick/wire/frames/frames.h"
#include "tarnwick/wire/manifest.h"
#include "wire/request_reader.h"

namespace tarnwick::render {

namespace {

// The joint positions of the bind pose: the translation of each inverse of
// a bone's affine inverse bind matrix (columns X, Y, Z, translation).
bool joint_bounds(const Request_View& v, float lo[3], float hi[3]) {
    for (int k = 0; k < 3; ++k) {
        lo[k] = std::numeric_limits<float>::infinity();
        hi[k] = -std::numeric_limits<float>::infinity();
    }
    for (const wire::BoneRecord& bone : v.bones) {
        const float* m = bone.inverse_bind;
        // a[r][c] = column c, row r.
        const double a00 = m[0], a10 = m[1], a20 = m[2], a01 = m[3], a11 = m[4], a21 = m[5], a02 = m[6],
                     a12 = m[7], a22 = m[8];
        const double t0 = m[9], t1 = m[10], t2 = m[11];
        const double det = a00 * (a11 * a22 - a12 * a21) - a01 * (a10 * a22 - a12 * a20) + a02 * (a10 * a21 - a11 * a20);
        double p[3] = {0, 0, 0};
        if (std::fabs(det) >= 1e-20) {
            const double i00 = (a11 * a22 - a12 * a21) / det, i01 = (a02 * a21 - a01 * a22) / det,
                         i02 = (a01 * a12 - a02 * a11) / det;
            const double i10 = (a12 * a20 - a10 * a22) / det, i11 = (a00 * a22 - a02 * a20) / det,
                         i12 = (a02 * a10 - a00 * a12) / det;
            const double i20 = (a10 * a21 - a11 * a20) / det, i21 = (a01 * a20 - a00 * a21) / det,
                         i22 = (a00 * a11 - a01 * a10) / det;
            p[0] = -(i00 * t0 + i01 * t1 + i02 * t2);
            p[1] = -(i10 * t0 + i11 * t1 + i12 * t2);
            p[2] = -(i20 * t0 + i21 * t1 + i22 * t2);
        }
        for (int k = 0; k < 3; ++k) {
            lo[k] = std::min(lo[k], float(p[k]));
            hi[k] = std::max(hi[k], float(p[k]));
        }
    }
    return !v.bones.empty();
}

}  // namespace

int describe_mode(const std::string& path, const Helper_Io& io) {
    const Result<std::vector<uint8_t>> read = read_file(std::filesystem::u8path(path));
    if (!read) {
        io.err(fmt::format("cannot read {}: {}\n", path, read.error()));
        return Exit_Failure;
    }
    const std::vector<uint8_t>& raw = *read;
    // The reader's typed slices need the bytes 16-byte aligned.
    std::vector<uint64_t> storage((raw.size() + 7) / 8 + 1);
    std::memcpy(storage.data(), raw.data(), raw.size());
    const std::span<const uint8_t> bytes(reinterpret_cast<const uint8_t*>(storage.data()), raw.size());

    Request_View v;
    Request_Scratch scratch;
    const Parse_Error e = read_request(bytes, nullptr, v, scratch);
    if (e != Parse_Error::None) {
        io.err(fmt::format("{}: refused - {}\n", path, parse_error_name(e)));
        if (e == Parse_Error::Bad_Layout && v.header.layout_digest != wire::layout_digest()) {
            io.err(fmt::format("this build's layout digest is 0x{:016X}; the request carries 0x{:016X}\n",
                               wire::layout_digest(), v.header.layout_digest));
            io.err("that is a client and a helper from different builds - rebuild both; after a layout change, "
                   "`cmake --build <build folder> --target regenerate_wire_digest` rewrites "
                   "core/include/tarnwick/wire/wire_digest.inc\n");
        }
        return Exit_Failure;
    }
    const wire::RequestHeader& h = v.header;
    const wire::CameraRecord& c = h.camera;
    io.out(fmt::format("file:      {} ({} bytes)\n", path, h.payload_bytes));
    io.out(fmt::format("protocol:  {}\n", h.protocol_version));
    io.out(fmt::format("digest:    0x{:016X} (this build: 0x{:016X})\n", h.layout_digest, wire::layout_digest()));
    io.out(fmt::format("scene_id:  0x{:016X}\n", h.scene_id));
    io.out(fmt::format("epoch:     0x{:016X}\n", wire::request_epoch(bytes.data(), bytes.size())));
    io.out(fmt::format("request:   id {}, sample budget {}\n", h.request_id, h.sample_budget));
    io.out(fmt::format("output:    {}x{}, flags 0x{:02X}\n", h.width, h.height, h.flags));
    io.out(fmt::format("geometry:  {} vertices, {} triangles, {} materials, {} textures\n", v.vertex_count,
                       v.indices.size() / 3, v.materials.size(), v.textures.size()));
    io.out(fmt::format("camera:    eye ({:g}, {:g}, {:g}) target ({:g}, {:g}, {:g}) up ({:g}, {:g}, {:g})\n", c.eye_x,
                       c.eye_y, c.eye_z, c.target_x, c.target_y, c.target_z, c.up_x, c.up_y, c.up_z));
    io.out(fmt::format("           fov {:g} rad, near {:g}, far {:g}, aspect {:g}, up axis {}\n", c.fov_y_radians,
                       c.near_z, c.far_z, c.aspect, c.up_axis));
    float lo[3], hi[3];
    if (joint_bounds(v, lo, hi))
        io.out(fmt::format("rig:       {} bones, {} clips, clip {} at {:g} s, joints [{:g} {:g} {:g}]..[{:g} {:g} {:g}]\n",
                           v.bones.size(), v.clips.size(), h.settings.anim_clip, h.settings.anim_time, lo[0], lo[1],
                           lo[2], hi[0], hi[1], hi[2]));
    for (size_t i = 0; i < v.textures.size(); ++i) {
        const wire::TextureRecord& t = v.textures[i];
        io.out(fmt::format("texture {}: {}x{} format {} (source {}x{}), {} bytes at +{}\n", i, t.width, t.height,
                           t.format, t.source_width, t.source_height, t.byte_size, t.byte_offset));
    }
    return Exit_Ok;
}

int emit_fixture_mode(const std::string& path, const Helper_Io& io) {
    auto done = wire::make_frame_head<wire::DoneFrame>(wire::DoneFrame::kMagic);
    done.status = 0;
    done.request_id = 0xDEADBEEF;
    done.samples = 256;
    done.width = 256;
    done.height = 192;
    for (uint16_t& slot : done.slots) slot = 0xFFFF;
    const ReplaceOutcome written =
        replace_file(std::filesystem::u8path(path), std::span(reinterpret_cast<const uint8_t*>(&done), sizeof done));
    if (!written.ok()) {
        io.err(fmt::format("cannot write {}: {}\n", path, replace_failure_text(written, sizeof done)));
        return Exit_Failure;
    }
    io.out(fmt::format("wrote {} ({} bytes)\n", path, sizeof done));
    return Exit_Ok;
}

}  // namespace tarnwick::render
