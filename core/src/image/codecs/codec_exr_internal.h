// Pieces the OpenEXR decoder's units share: the in-memory stream, the header
// inspection, the channel mixer and the luminance-chroma reader.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include <ImfFrameBuffer.h>
#include <ImfHeader.h>
#include <ImfIO.h>
#include <ImfRgba.h>
#include <ImfRgbaFile.h>

#include "tarnwick/image/codecs/exr.h"
#include "tarnwick/image/image.h"
#include "tarnwick/image/limits.h"

namespace tarnwick::exr {

constexpr uint64_t kMaxPixels = picture_pixel_limit;
constexpr uint64_t kMaxBlockBytes = 268'435'456;   // 256 MiB per stored block
constexpr uint64_t kRowBudget = 134'217'728;       // 128 MiB of RGBA float rows

bool has_magic(ByteView bytes);

// Reads straight out of the caller's bytes, which must outlive it. The
// library asks for pointers (memory-mapped reads), so compressed data is
// never copied. Errors are thrown as Iex::InputExc, as the library expects.
class SpanIStream final : public Imf::IStream {
public:
    SpanIStream(ByteView bytes, uint64_t position);
    bool isMemoryMapped() const override { return true; }
    bool read(char c[], int n) override;
    char* readMemoryMapped(int n) override;
    uint64_t tellg() override { return position_; }
    void seekg(uint64_t position) override;

    // The library of this build has no size() on its streams, so the size is
    // a plain member.
    uint64_t size = 0;

private:
    void check(int n) const;
    const uint8_t* data_;
    uint64_t position_;
};

// Lines per stored scanline block by compression id (the library exports
// its own function but does not install the header that declares it);
// unknown ids give 1.
int lines_in_buffer(int compression);
// The compression's name ("zip", "piz", ...) or "unknown(<id>)".
std::string compression_label(int compression);

struct ExrFacts {
    Imf::Header header;
    uint32_t version = 0;
    uint64_t header_end = 0;     // where the chunk table starts (0: unknown)
    uint32_t width = 0, height = 0;
    uint32_t channels = 0;       // output channels (3 for luminance-chroma)
    uint32_t file_channels = 0;
    uint32_t sample_bytes = 2;   // 4 when any channel has 32-bit samples
    uint32_t block_rows = 1;
    uint32_t block_width = 0;
    uint64_t block_bytes = 0;    // saturating products: a hostile header
    uint64_t working_bytes = 0;  // cannot wrap below the limits
    bool tiled = false;
    bool luminance_chroma = false;
    ChannelChoice choice;
};

// Checks and reads the header; returns the decoder's refusal texts. The
// library may throw on a damaged header; callers catch.
Result<ExrFacts> inspect_exr_header(ByteView bytes, DecodeMode mode);

// Rows of one block read at a time: the compression's lines per block, at
// most what fits 128 MiB of RGBA float, at least 1.
uint32_t rows_per_block(int compression, uint64_t width);

// Turns the source channels of one block of rows into RGBA floats.
class ChannelMixer {
public:
    ChannelMixer(const ChannelChoice& choice, uint32_t width, uint32_t rows);

    // Slices writing n rows of the block whose first output pixel is at
    // `out` (width RGBA floats a row); min_x and y0 are the file coordinates
    // of that pixel.
    Imf::FrameBuffer frame_buffer(float* out, int min_x, int y0, uint32_t n);
    // The mixing step over n rows of `out`.
    void mix(float* out, uint32_t n) const;

    bool direct = false;
    bool single = false;
    bool read_alpha = true;
    std::vector<std::string> sources;

private:
    const ChannelChoice& choice_;
    uint32_t width_;
    std::vector<float> scratch_;  // sources x width x rows, only when mixing
    std::vector<float> weights_;  // 3 x sources
    int lane_source_[3] = {0, 1, 2};  // direct: output j copies lane_source_[j]
};

// Luminance-chroma files through the library's RGBA interface.
class LumaChromaReader {
public:
    LumaChromaReader(Imf::RgbaInputFile& file, uint32_t width, uint32_t rows);
    // Reads n rows from file row y (absolute) into n rows of RGBA floats.
    void read(float* out, int min_x, int y, uint32_t n);

private:
    Imf::RgbaInputFile& file_;
    uint32_t width_;
    std::vector<Imf::Rgba> buffer_;
};

// The full decode without its exception wrapper.
Result<Image> decode_full(ByteView bytes, const ExrFacts& facts);

// The scaled decode, exceptions included in its text.
Result<Image> decode_scaled(ByteView bytes, uint32_t width, uint32_t height, DecodeMode mode,
                            CancelCheck cancel, void* user);

// Empty when a source of `pixels` may be streamed to the target.
std::string check_stream_limits(uint64_t pixels, uint32_t width, uint32_t height);

}  // namespace tarnwick::exr
