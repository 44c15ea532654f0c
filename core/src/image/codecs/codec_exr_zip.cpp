// ZIP and ZIPS scanline files through OpenEXR's core decode pipeline, with
// libdeflate doing the inflate in place of zlib. Only the pipeline's
// decompress step is replaced (per chunk); reading the chunk, unpacking the
// channels and converting half to float stay the library's, so the pixels
// are the library's own, bit for bit. Every other compression, tiled files
// and luminance-chroma files keep the C++ interface.
#include "image/codecs/codec_exr_zip.h"

#include <atomic>
#include <cstring>
#include <memory>
#include <new>
#include <string>
#include <vector>

#include <Iex.h>
#include <ImfChannelList.h>
#include <half.h>
#include <libdeflate.h>
#include <openexr.h>

namespace tarnwick::exr {
namespace {

std::atomic<bool> g_libdeflate{true};

struct DeflateFree {
    void operator()(libdeflate_decompressor* d) const { libdeflate_free_decompressor(d); }
};

// One decompressor and one scratch buffer per thread; decodes run on many.
struct Inflater {
    std::unique_ptr<libdeflate_decompressor, DeflateFree> d{libdeflate_alloc_decompressor()};
    std::vector<uint8_t> scratch;
};

// EXR's ZIP: a zlib stream of the bytes split into even and odd halves and
// delta-coded; undone after the inflate exactly as the library does.
exr_result_t inflate_chunk(exr_decode_pipeline_t* decode) noexcept {
    const uint64_t packed = decode->chunk.packed_size, size = decode->chunk.unpacked_size;
    if (packed == size) return EXR_ERR_SUCCESS;  // stored as it is: the buffers are one
    try {
        thread_local Inflater inflater;
        if (!inflater.d) return EXR_ERR_OUT_OF_MEMORY;
        if (inflater.scratch.size() < size) inflater.scratch.resize(size);
        uint8_t* t = inflater.scratch.data();
        size_t actual = 0;
        if (libdeflate_zlib_decompress(inflater.d.get(), decode->packed_buffer, packed, t, size, &actual) !=
                LIBDEFLATE_SUCCESS ||
            actual != size)
            return EXR_ERR_CORRUPT_CHUNK;
        for (uint64_t i = 1; i < size; ++i) t[i] = uint8_t(int(t[i - 1]) + int(t[i]) - 128);
        uint8_t* out = static_cast<uint8_t*>(decode->unpacked_buffer);
        const uint8_t* even = t;
        const uint8_t* odd = t + (size + 1) / 2;
        for (uint64_t i = 0; i < size; ++i) out[i] = (i & 1) ? *odd++ : *even++;
        return EXR_ERR_SUCCESS;
    } catch (...) {
        return EXR_ERR_OUT_OF_MEMORY;
    }
}

// The pipeline's routine for four half channels written to float lanes in
// the reverse of their stored order (an RGBA file stores A, B, G, R) puts
// them in stored order instead. This one writes each channel where its
// pointer says, as the pipeline's general routine does.
exr_result_t unpack_four_halves(exr_decode_pipeline_t* decode) noexcept {
    const int width = decode->channels[0].width, rows = decode->chunk.height;
    const uint8_t* in = static_cast<const uint8_t*>(decode->unpacked_buffer);
    for (int y = 0; y < rows; ++y)
        for (int c = 0; c < 4; ++c) {
            const exr_coding_channel_info_t& ch = decode->channels[c];
            uint8_t* out = ch.decode_to_ptr + ptrdiff_t(y) * ch.user_line_stride;
            for (int x = 0; x < width; ++x, in += 2, out += ch.user_pixel_stride) {
                uint16_t bits;
                std::memcpy(&bits, in, 2);  // little-endian in the file and here
                half h;
                h.setBits(bits);
                const float value = h;
                std::memcpy(out, &value, 4);
            }
        }
    return EXR_ERR_SUCCESS;
}

// Whether the pipeline would take its reversed four-half routine: four
// half channels, all decoded to float lanes of one 16-byte pixel, each
// channel's lane before the previous one's.
bool reversed_four_halves(const exr_decode_pipeline_t& decode) {
    if (decode.channel_count != 4) return false;
    for (int c = 0; c < 4; ++c) {
        const exr_coding_channel_info_t& ch = decode.channels[c];
        if (!ch.decode_to_ptr || ch.data_type != EXR_PIXEL_HALF || ch.user_data_type != EXR_PIXEL_FLOAT ||
            ch.user_pixel_stride != 16 || ch.decode_to_ptr != decode.channels[0].decode_to_ptr - 4 * c)
            return false;
    }
    return true;
}

int64_t read_bytes(exr_const_context_t, void* user, void* buffer, uint64_t size, uint64_t offset,
                   exr_stream_error_func_ptr_t) {
    const ByteView& bytes = *static_cast<const ByteView*>(user);
    if (offset >= bytes.size()) return 0;
    const uint64_t n = std::min<uint64_t>(size, bytes.size() - offset);
    std::memcpy(buffer, bytes.data() + offset, n);
    return int64_t(n);
}

int64_t size_of(exr_const_context_t, void* user) { return int64_t(static_cast<const ByteView*>(user)->size()); }

void quiet(exr_const_context_t, exr_result_t, const char*) {}

// The reading library's faults in plain words; its own texts name its
// internals. The decoder puts "exr: " before them.
[[noreturn]] void fail(exr_result_t rv) {
    switch (rv) {
        case EXR_ERR_OUT_OF_MEMORY: throw Iex::InputExc("out of memory");
        case EXR_ERR_READ_IO: throw Iex::InputExc("the file ends inside its image data");
        case EXR_ERR_FILE_BAD_HEADER: case EXR_ERR_MISSING_REQ_ATTR: case EXR_ERR_INVALID_ATTR:
        case EXR_ERR_ATTR_TYPE_MISMATCH: case EXR_ERR_ATTR_SIZE_MISMATCH:
            throw Iex::InputExc("the header is damaged");
        case EXR_ERR_BAD_CHUNK_LEADER: case EXR_ERR_CORRUPT_CHUNK: case EXR_ERR_INCORRECT_CHUNK:
        case EXR_ERR_INVALID_SAMPLE_DATA:
            throw Iex::InputExc("a block of its image data is damaged");
        default: throw Iex::InputExc(exr_get_default_error_message(rv));
    }
}

}  // namespace

void set_exr_zip_libdeflate(bool on) { g_libdeflate = on; }

bool exr_zip_core_applies(int compression, uint32_t rows, bool tiled, bool luminance_chroma) {
    if (tiled || luminance_chroma) return false;
    if (compression != EXR_COMPRESSION_ZIP && compression != EXR_COMPRESSION_ZIPS) return false;
    return int(rows) == (compression == EXR_COMPRESSION_ZIP ? 16 : 1);
}

bool exr_zip_core_covers(const Imf::ChannelList& channels, const Imf::FrameBuffer& frame) {
    for (auto it = channels.begin(); it != channels.end(); ++it) {
        const Imf::Slice* slice = frame.findSlice(it.name());
        if (!slice || slice->type != Imf::FLOAT || it.channel().xSampling != 1 || it.channel().ySampling != 1)
            return false;
    }
    for (auto it = frame.begin(); it != frame.end(); ++it)
        if (it.slice().type != Imf::FLOAT) return false;
    return true;
}

ZipScanlineReader::ZipScanlineReader(ByteView bytes, int min_x) : bytes_(bytes), min_x_(min_x) {
    exr_context_initializer_t init = EXR_DEFAULT_CONTEXT_INITIALIZER;
    init.user_data = &bytes_;
    init.read_fn = read_bytes;
    init.size_fn = size_of;
    init.error_handler_fn = quiet;
    decode_ = new exr_decode_pipeline_t(EXR_DECODE_PIPELINE_INITIALIZER);
    exr_context_t ctx = nullptr;
    const exr_result_t rv = exr_start_read(&ctx, "memory", &init);
    if (rv != EXR_ERR_SUCCESS) {
        delete static_cast<exr_decode_pipeline_t*>(decode_);
        fail(rv);
    }
    context_ = ctx;
}

ZipScanlineReader::~ZipScanlineReader() {
    auto* decode = static_cast<exr_decode_pipeline_t*>(decode_);
    auto ctx = static_cast<exr_context_t>(context_);
    if (started_) exr_decoding_destroy(ctx, decode);
    delete decode;
    exr_finish(&ctx);
}

void ZipScanlineReader::read(const Imf::FrameBuffer& frame, int y, uint32_t n) {
    auto* decode = static_cast<exr_decode_pipeline_t*>(decode_);
    auto ctx = static_cast<exr_context_t>(context_);
    for (int cy = y; cy < y + int(n);) {
        exr_chunk_info_t chunk;
        exr_result_t rv = exr_read_scanline_chunk_info(ctx, 0, cy, &chunk);
        if (rv != EXR_ERR_SUCCESS) fail(rv);
        rv = started_ ? exr_decoding_update(ctx, 0, &chunk, decode) : exr_decoding_initialize(ctx, 0, &chunk, decode);
        if (rv != EXR_ERR_SUCCESS) fail(rv);
        started_ = true;
        for (int16_t c = 0; c < decode->channel_count; ++c) {
            exr_coding_channel_info_t& ch = decode->channels[c];
            const Imf::Slice* slice = frame.findSlice(ch.channel_name);
            if (!slice || slice->type != Imf::FLOAT || ch.x_samples != 1 || ch.y_samples != 1) {
                ch.decode_to_ptr = nullptr;
                continue;
            }
            ch.decode_to_ptr = reinterpret_cast<uint8_t*>(slice->base + ptrdiff_t(min_x_) * ptrdiff_t(slice->xStride) +
                                                          ptrdiff_t(chunk.start_y) * ptrdiff_t(slice->yStride));
            ch.user_pixel_stride = int32_t(slice->xStride);
            ch.user_line_stride = int32_t(slice->yStride);
            ch.user_bytes_per_element = 4;
            ch.user_data_type = EXR_PIXEL_FLOAT;
        }
        rv = exr_decoding_choose_default_routines(ctx, 0, decode);
        if (rv != EXR_ERR_SUCCESS) fail(rv);
        if (g_libdeflate && decode->decompress_fn) decode->decompress_fn = inflate_chunk;
        if (reversed_four_halves(*decode)) decode->unpack_and_convert_fn = unpack_four_halves;
        rv = exr_decoding_run(ctx, 0, decode);
        if (rv != EXR_ERR_SUCCESS) fail(rv);
        // Slices the file has no channel for get their fill value, as the
        // C++ reader gives them.
        for (auto it = frame.begin(); it != frame.end(); ++it) {
            bool in_file = false;
            for (int16_t c = 0; c < decode->channel_count && !in_file; ++c)
                in_file = std::strcmp(decode->channels[c].channel_name, it.name()) == 0;
            if (in_file) continue;
            const Imf::Slice& s = it.slice();
            const float fill = float(s.fillValue);
            for (int row = chunk.start_y; row < chunk.start_y + chunk.height; ++row)
                for (int x = 0; x < chunk.width; ++x)
                    std::memcpy(s.base + ptrdiff_t(min_x_ + x) * ptrdiff_t(s.xStride) + ptrdiff_t(row) * ptrdiff_t(s.yStride),
                                &fill, sizeof fill);
        }
        cy = chunk.start_y + chunk.height;
    }
}

}  // namespace tarnwick::exr
