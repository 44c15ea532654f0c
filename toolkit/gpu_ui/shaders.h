// The panel's two shader programs, written in shader model 5.0 assembly and
// assembled into DXBC containers by our own assembler (dxbc/). The vertex
// shader makes one quad per op (the op's box cut by its clip) from the
// vertex and instance ids alone; the pixel shader evaluates the op's shape
// with the canvas's distance and coverage rules.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "tarnwick/base/result.h"

namespace tarnwick::gpu_ui {

// The assembly texts.
std::string panel_vertex_assembly();
std::string panel_pixel_assembly();

// The containers (assembled once per process; an assembler error is
// returned as its text).
const Result<std::vector<uint8_t>>& panel_vertex_shader();
const Result<std::vector<uint8_t>>& panel_pixel_shader();

}  // namespace tarnwick::gpu_ui
