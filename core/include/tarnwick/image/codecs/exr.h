// Which channels of an OpenEXR file become red, green, blue and alpha, and
// which other views of the file the viewer may offer. Pure computation over
// the header's channel list; reads no pixels.
//
// View keys: "<layer>|rgb", "<layer>|spectrum", "<layer>|bands",
// "<layer>|luminance", "<layer>|first3" (the unnamed layer gives "|rgb"), and
// "ch|<full channel name>" for one channel shown as grey. The key is what a
// caller passes as the DecodeMode of the EXR decoder.
#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace tarnwick {

struct ExrChannel {
    std::string name;
    bool usable = false;  // HALF or FLOAT samples, x and y sampling 1
};

struct ChannelTerm {
    std::string source;  // full channel name
    float weight = 0;
};

struct ChannelView {
    std::string key;
    std::string group;  // layer name, empty for the unnamed layer
    std::string label;
};

struct ChannelChoice {
    std::vector<ChannelTerm> red, green, blue;  // each output is the weighted sum
    std::string alpha;        // "A" when the file has it besides other channels
    std::string key;          // key of the chosen view
    std::string description;  // one line for the user
    std::vector<ChannelView> views;
    // Non-empty when nothing can be shown: "EXR file has no channels" or
    // "none of the N channels can be read as colour (integer or subsampled
    // data)"; the other fields are then empty.
    std::string error;
};

// channels: every channel of the file in header order (sorted by name);
// mode: the requested view key, empty for the default. A mode naming no
// offered view falls back to the default.
ChannelChoice choose_channels(const std::vector<ExrChannel>& channels, std::string_view mode);

// Wavelength in nm from the last component of a channel name ("550nm",
// "612,5nm", "0,45um"), 0 when it carries none in 300..1000 nm.
float wavelength_of(std::string_view name);

// CIE 1931 2-degree colour-matching functions (multi-lobe piecewise-Gaussian
// fit of Wyman, Sloan and Shirley 2013), lambda in nm.
float cie_x_bar(float lambda_nm);
float cie_y_bar(float lambda_nm);
float cie_z_bar(float lambda_nm);

// Per-band linear sRGB weights for ascending wavelengths: trapezoid band
// widths, XYZ through the colour-matching functions, normalised so that an
// equal-energy spectrum is white. Three floats (r, g, b) per band.
std::vector<float> cie_weights(std::span<const float> wavelengths_nm);

// "%.1f" without a trailing ".0": 550 -> "550", 612.5 -> "612.5".
std::string format_wavelength(float nm);

namespace exr {

// Process-wide: the inflater of the decoder's ZIP and ZIPS scanline blocks,
// libdeflate (the default) or the library's own zlib step inside the same
// pipeline; the benchmark compares the two.
void set_exr_zip_libdeflate(bool on);

}  // namespace exr

}  // namespace tarnwick
