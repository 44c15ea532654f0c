// --describe (what a stored request holds, after the reader's checks) and
// --emit-fixture done (a canned done frame for the client's tests).
#include <cstring>
#include <filesystem>

#include <fmt/format.h>

#include "engine/frame/done_frame.h"
#include "engine/modes/modes.h"
#include "frame_data/pose.h"
#include "tarnwick/base/files.h"
#include "tarnwick/wire/frames/frames.h"
#include "tarnwick/wire/manifest.h"
#include "wire/request_reader.h"

namespace tarnwick::render {

// Reads the whole file into memory, runs the same checks on it as the render mode does, then
// prints one summary line per topic. The request text goes to `io.out` and each failure to
// `io.err`, so a refused file leaves standard output empty. An unreadable file and a refused one
// both return Exit_Failure.
int describe_mode(const std::string& path, const Helper_Io& io) {
    const Result<std::vector<uint8_t>> read = read_file(std::filesystem::u8path(path));
    if (!read) {
        io.err(fmt::format("cannot read {}: {}\n", path, read.error()));
        return Exit_Failure;
    }
    const std::vector<uint8_t>& raw = *read;
    // The reader's typed slices need the bytes 16-byte aligned.
    std::vector<uint64_t> storage((raw.size() + 7) / 8 + 1);
    // The word count rounds up and adds one spare: 20 bytes give (20 + 7) / 8 + 1 = 4 words, or 32
    // bytes. An empty file still gets one word, so `storage.data()` points at real memory.
    std::memcpy(storage.data(), raw.data(), raw.size());
    // The span has the file's exact length, which keeps the zero padding out of what the reader
    // checks. It points into `storage`, so that vector has to stay alive and unresized while `v`
    // is in use.
    const std::span<const uint8_t> bytes(reinterpret_cast<const uint8_t*>(storage.data()), raw.size());

    Request_View v;
    Request_Scratch scratch;
    const Parse_Error e = read_request(bytes, nullptr, v, scratch);
    if (e != Parse_Error::None) {
        io.err(fmt::format("{}: refused - {}\n", path, parse_error_name(e)));
        // The header is read here after a failed parse, so this relies on read_request filling it
        // in before it reports Bad_Layout. When the two digests agree, the refusal line above is
        // the only output.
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
    // The byte count printed is the header's own field, not the length of the file that was read.
    io.out(fmt::format("file:      {} ({} bytes)\n", path, h.payload_bytes));
    io.out(fmt::format("protocol:  {}\n", h.protocol_version));
    io.out(fmt::format("digest:    0x{:016X} (this build: 0x{:016X})\n", h.layout_digest, wire::layout_digest()));
    io.out(fmt::format("scene_id:  0x{:016X}\n", h.scene_id));
    // The epoch is computed from the request's bytes; the scene id above it is a stored header
    // field.
    io.out(fmt::format("epoch:     0x{:016X}\n", wire::request_epoch(bytes.data(), bytes.size())));
    io.out(fmt::format("request:   id {}, sample budget {}\n", h.request_id, h.sample_budget));
    io.out(fmt::format("output:    {}x{}, flags 0x{:02X}\n", h.width, h.height, h.flags));
    // Three indices make a triangle, so 36 indices are shown as 12.
    io.out(fmt::format("geometry:  {} vertices, {} triangles, {} materials, {} textures\n", v.vertex_count,
                       v.indices.size() / 3, v.materials.size(), v.textures.size()));
    io.out(fmt::format("camera:    eye ({:g}, {:g}, {:g}) target ({:g}, {:g}, {:g}) up ({:g}, {:g}, {:g})\n", c.eye_x,
                       c.eye_y, c.eye_z, c.target_x, c.target_y, c.target_z, c.up_x, c.up_y, c.up_z));
    io.out(fmt::format("           fov {:g} rad, near {:g}, far {:g}, aspect {:g}, up axis {}\n", c.fov_y_radians,
                       c.near_z, c.far_z, c.aspect, c.up_axis));
    // The rig line appears only for requests with bones. The box holds the low corner in entries 0
    // to 2 and the high corner in 3 to 5.
    if (!v.bones.empty()) {
        const Joint_Box box = skeleton_bounds_of_request(v);
        io.out(fmt::format("rig:       {} bones, {} clips, clip {} at {:g} s, joints [{:g} {:g} {:g}]..[{:g} {:g} {:g}]\n",
                           v.bones.size(), v.clips.size(), h.settings.anim_clip, h.settings.anim_time, box[0], box[1],
                           box[2], box[3], box[4], box[5]));
    }
    // Sizes and offsets are printed as the texture records state them; no pixel data is read here.
    for (size_t i = 0; i < v.textures.size(); ++i) {
        const wire::TextureRecord& t = v.textures[i];
        io.out(fmt::format("texture {}: {}x{} format {} (source {}x{}), {} bytes at +{}\n", i, t.width, t.height,
                           t.format, t.source_width, t.source_height, t.byte_size, t.byte_offset));
    }
    return Exit_Ok;
}

// The field values are fixed, so a run does not depend on a device or a request.
int emit_fixture_mode(const std::string& path, const Helper_Io& io) {
    // The same done writer the serve loop answers with.
    const wire::Bytes done = write_done(
        {.status = wire::RenderDoneCode::Ok, .request_id = 0xDEADBEEF, .samples = 256, .width = 256, .height = 192});
    // The outcome is kept whole, because the failure text is built from it together with the size
    // that was to be written.
    const ReplaceOutcome written = replace_file(std::filesystem::u8path(path), done);
    if (!written.ok()) {
        io.err(fmt::format("cannot write {}: {}\n", path, replace_failure_text(written, done.size())));
        return Exit_Failure;
    }
    io.out(fmt::format("wrote {} ({} bytes)\n", path, done.size()));
    return Exit_Ok;
}

}  // namespace tarnwick::render
