// ZIP and ZIPS scanline blocks of an EXR file through OpenEXR's core decode
// pipeline with libdeflate as the inflater (see codec_exr_zip.cpp).
#pragma once

#include <cstdint>

#include <ImfFrameBuffer.h>

#include "tarnwick/image/codecs/exr.h"
#include "tarnwick/image/image.h"

namespace tarnwick::exr {

// True when the core reader serves this file and block height: ZIP (16
// lines a chunk) or ZIPS (1) scanline files read a whole chunk at a time.
bool exr_zip_core_applies(int compression, uint32_t rows, bool tiled, bool luminance_chroma);

// True when every channel of the file has a FLOAT slice of full resolution
// in `frame` (the core reader decodes all of a chunk's channels); otherwise
// the C++ reader serves the file.
bool exr_zip_core_covers(const Imf::ChannelList& channels, const Imf::FrameBuffer& frame);

class ZipScanlineReader {
public:
    // min_x: the data window's left edge. Throws Iex::InputExc when the
    // library refuses the file, as the C++ interface would.
    ZipScanlineReader(ByteView bytes, int min_x);
    ~ZipScanlineReader();
    ZipScanlineReader(const ZipScanlineReader&) = delete;
    ZipScanlineReader& operator=(const ZipScanlineReader&) = delete;

    // Rows y .. y + n - 1 (file coordinates, whole chunks) into the FLOAT
    // slices of `frame` (those the channel mixer sets up); channels without
    // a slice are skipped. Throws Iex::InputExc on a damaged chunk.
    void read(const Imf::FrameBuffer& frame, int y, uint32_t n);

private:
    ByteView bytes_;
    int min_x_;
    void* context_ = nullptr;  // exr_context_t
    void* decode_ = nullptr;   // exr_decode_pipeline_t
    bool started_ = false;
};

}  // namespace tarnwick::exr
