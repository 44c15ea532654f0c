// The wire conformance set: one fixed request whose every input is chosen
// here (nearly every field a value of its own, distinct from its neighbours
// and from the defaults), written with its described fields, one frame of
// each handshake direction, one done frame and the committed layout digest
// (the writer's copy and the render helper's).
// The render helper's tests read the set back, so the writer and the reader
// are held to one layout.
#pragma once

#include <string>
#include <vector>

#include "tarnwick/scene/camera.h"
#include "tarnwick/scene/scene.h"
#include "tarnwick/wire/request.h"
#include "tarnwick/wire/settings.h"

namespace tarnwick::probe {

// A textured, skinned quad: 4 positions, 2 triangles, 2 materials, 2
// textures (2 x 2 PFM pictures), 3 bones, 4 skin entries and 2 clips of 4
// and 9 poses; empty (no positions) when validate_mesh refuses it.
Scene conformance_scene();

// Eye (1.5, 2.5, 3.5) looking at (0.25, 0.5, 0.75), 40 degrees, near 0.125,
// far 128; every other member 0.
Camera conformance_camera();

// Every one of the block's bytes chosen (none taken from the defaults).
wire::RenderSettings conformance_settings();

// Five lights: three points, a spot and an area light.
std::vector<wire::LightRecord> conformance_lights();

// The values the request is written with besides the four above.
inline constexpr uint64_t conformance_request_id = 0x0123456789ABCDEFull;
inline constexpr uint32_t conformance_sample_budget = 16;
inline constexpr uint32_t conformance_lights_dropped = 2;

// --dump-wire --conformance ROOT: writes, in this order,
//   ROOT/core/include/tarnwick/wire/wire_digest.inc
//   ROOT/render/wire/wire_digest.h
//   ROOT/testdata/wire/conformance.twire, conformance.expected.json,
//   hello.bin, hello_ack.bin, done.bin
// each replaced atomically, stopping at the first that fails. Returns the
// exit code: 0 all written, 1 otherwise (with one line on standard error).
int write_conformance_files(const std::string& root);

}  // namespace tarnwick::probe
