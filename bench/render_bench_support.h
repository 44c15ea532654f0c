// What the benchmarks that draw through the render helper's library share:
// the options record with the build's shader folder, a request's bytes kept
// aligned and read, and the camera nudge that restarts accumulation.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <vector>

#include "base/helper_options.h"
#include "wire/request_reader.h"

namespace render_bench {

// The helper's options as the environment sets them, with the build's
// shader folder when none is named.
inline tarnwick::render::Helper_Options bench_options() {
    tarnwick::render::Helper_Options options = tarnwick::render::read_helper_options();
#ifdef TW_SHADER_DIR
    if (!options.shader_dir) options.shader_dir = TW_SHADER_DIR;
#endif
    return options;
}

struct Request {
    std::vector<uint64_t> storage;
    size_t size = 0;
    tarnwick::render::Request_View view;
    tarnwick::render::Request_Scratch scratch;
};

// Keeps the bytes 8-byte aligned, as the helper reads them, and reads them.
inline bool read_bench_request(Request& r, const std::vector<uint8_t>& bytes) {
    if (bytes.empty()) return false;
    r.size = bytes.size();
    r.storage.assign((bytes.size() + 7) / 8, 0);
    std::memcpy(r.storage.data(), bytes.data(), bytes.size());
    return tarnwick::render::read_request({reinterpret_cast<const uint8_t*>(r.storage.data()), r.size}, nullptr,
                                          r.view, r.scratch) == tarnwick::render::Parse_Error::None;
}

// Moves the eye in both the header copy and the raw bytes the frame key is
// made from, so the next frame starts a new accumulation.
inline void nudge_camera(Request& r, float eye_x) {
    r.view.header.camera.eye_x = eye_x;
    std::memcpy(reinterpret_cast<uint8_t*>(r.storage.data()) + offsetof(tarnwick::wire::RequestHeader, camera),
                &eye_x, 4);
}

}  // namespace render_bench
