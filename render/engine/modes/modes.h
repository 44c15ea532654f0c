// The modes that `run_main` dispatches to besides the GPU report.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "engine/modes/cli.h"

namespace tarnwick::render {

struct Render_Options {
    std::string input, output;
    uint32_t samples = 0;               // 0: the mode's default
    uint64_t interaction = ~uint64_t(0);  // all ones: not given
};

struct Tonemap_Config {
    float ev = 0.0f;
    float gamma = 1.0f;
    int32_t op = 0;
    int32_t channel = 0;
    uint8_t premultiplied = 0;
    uint8_t pad[3] = {};
};
static_assert(sizeof(Tonemap_Config) == 20);

struct Tonemap_Options {
    std::string input, output, configs;
    Tonemap_Config config;
};

int describe_mode(const std::string& path, const Helper_Io& io);
int emit_fixture_mode(const std::string& path, const Helper_Io& io);
// The modes that bring a device up do so with the overrides and the
// program's options record (`helper`).
int smoke_mode(const std::string& png_path, const Capability_Overrides& overrides, const Helper_Options& helper,
               const Helper_Io& io);
int render_mode(const Render_Options& options, const Capability_Overrides& overrides, const Helper_Options& helper,
                const Helper_Io& io);
int tonemap_mode(const Tonemap_Options& options, const Capability_Overrides& overrides, const Helper_Options& helper,
                 const Helper_Io& io);

}  // namespace tarnwick::render
