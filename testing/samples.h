// Real sample files from Debian source packages, fetched into
// ~/.cache/tarnwick/src by the scripts in tools/ (fetch-image-samples.sh,
// fetch-model-samples.sh, make-basis-samples.sh). Tests that need them skip
// with a message when they are not at hand (no network, say); the Windows
// tests under wine are handed the folder by the test command
// (TW_SAMPLE_CACHE).
#pragma once

#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

namespace tw_test {

// $TW_SAMPLE_CACHE when set, else $XDG_CACHE_HOME/tarnwick/src, else
// $HOME/.cache/tarnwick/src; empty when none of them is set.
std::filesystem::path sample_cache();

// Runs tools/<script> of this checkout (found beside TW_TESTDATA) with bash,
// its output discarded, and waits for it; false when it could not be run or
// failed. The scripts are idempotent.
bool run_sample_script(const std::string& script);

// sample_cache() / name when that is a folder. When it is not, runs the
// fetch script once and looks again. Empty when the samples are not at hand.
std::filesystem::path sample_folder(const std::string& name, const std::string& fetch_script);

// A sample's bytes; empty when it cannot be read.
std::vector<uint8_t> read_sample(const std::filesystem::path& path);

// One pixel of one of tiled's example maps as its own rasteriser draws the
// map at full size (testdata/images/tiled_reference_pixels.txt).
struct TiledReferencePixel {
    std::string map;  // the map's file name in the examples folder
    uint32_t x = 0, y = 0;
    int rgb[3] = {};
};
// The table's rows in file order; empty when it cannot be read.
std::vector<TiledReferencePixel> tiled_reference_pixels();
// Levels a tile map's shown colour may differ from its rasteriser's by.
inline constexpr int kTiledReferenceTolerance = 3;

}  // namespace tw_test
