// OpenEXR pictures: single-part, flat, scanline or tiled (level 0 of mip and
// rip files), and luminance-chroma scanline files. The library does all the
// parsing and decompression, on the calling thread (no worker threads).
#include <algorithm>
#include <cstring>
#include <exception>
#include <new>
#include <string>
#include <string_view>
#include <utility>

#include <fmt/format.h>

#include <Iex.h>
#include <ImfChannelList.h>
#include <ImfInputFile.h>
#include <ImfPartType.h>
#include <ImfTestFile.h>
#include <ImfTiledInputFile.h>
#include <ImfVersion.h>

#include "base/saturating.h"
#include "image/codecs/codec_exr_chunks.h"
#include "image/codecs/codec_exr_internal.h"
#include "image/codecs/codec_exr_zip.h"
#include "tarnwick/base/ascii.h"
#include "tarnwick/base/log.h"
#include "tarnwick/codecs/base/bytes.h"
#include "tarnwick/image/codecs/decoders.h"

namespace tarnwick::exr {

namespace {

using codecs::read_le32;

// Turns the bytes of an OpenEXR file into an image of four floats per pixel. inspect_exr_header
// comes first: it scans the raw header, lets the library parse it, picks the channels and collects
// sizes in ExrFacts. decode_full takes those facts and reads block by block along one of four
// paths: luminance-chroma, tiled, the ZIP reader or the library's scanline reader. Outside the
// luminance-chroma path, ChannelMixer supplies the frame buffer before a read and finishes the
// pixels after it. ExrDecoder wraps this and turns library exceptions into failure results.
struct RawHeaderScan {
    int compression = -1;  // the raw compression byte, -1 when not found
    bool oversized = false;  // an attribute claims more bytes than the file has
    uint64_t end = 0;        // the first byte after the header, 0 when it has no end
};

// Walks the header's attributes before the library reads them. The library
// maps every compression id it does not know to one "unknown" value, which
// would lose the name of a newer compression, and it allocates an
// attribute's declared size before finding out that the file is shorter.
RawHeaderScan scan_raw_header(ByteView bytes) {
    RawHeaderScan scan;
    // The attributes start after the four magic bytes and the four version bytes, so the caller
    // must have checked that there are at least 8 bytes.
    size_t pos = 8;
    const size_t n = bytes.size();
    // Reads a zero-terminated name and moves pos past the terminator. It returns false, with pos
    // unchanged, when no zero byte is left, which also covers pos standing at the end of the data.
    auto read_name = [&](std::string_view& out) {
        const void* nul = std::memchr(bytes.data() + pos, 0, n - pos);
        if (!nul) return false;
        size_t len = static_cast<const uint8_t*>(nul) - (bytes.data() + pos);
        out = std::string_view(reinterpret_cast<const char*>(bytes.data() + pos), len);
        pos += len + 1;
        return true;
    };
    while (pos < n) {
        std::string_view name, type;
        if (!read_name(name)) break;
        // An empty name, a single zero byte, ends the attribute list. If the header is one
        // compression attribute, the two names take bytes 8 to 31, the size 32 to 35 and the value
        // byte 36, so the zero at 37 gives an end of 38.
        if (name.empty()) {
            scan.end = pos;
            break;
        }
        if (!read_name(type) || n - pos < 4) break;
        uint32_t size = read_le32(bytes.data() + pos);
        pos += 4;
        // Comparing with the bytes left, rather than adding size to pos, cannot overflow. A size
        // equal to the rest passes, and the loop then stops with end still 0.
        if (size > n - pos) {
            scan.oversized = true;
            break;
        }
        if (name == "compression" && type == "compression" && size >= 1) scan.compression = bytes[pos];
        pos += size;
    }
    return scan;
}

// True when each output is one channel at weight 1, so that samples can be read straight into the
// output pixels without a weighted sum.
bool is_direct(const ChannelChoice& c) {
    auto one = [](const std::vector<ChannelTerm>& t) { return t.size() == 1 && t[0].weight == 1.0f; };
    return one(c.red) && one(c.green) && one(c.blue);
}

// Counts the different channels behind the three outputs: 3 for separate R, G and B, but 1 for a
// grey view that names the same channel three times.
size_t distinct_sources(const ChannelChoice& c) {
    std::vector<std::string> seen;
    for (const auto* terms : {&c.red, &c.green, &c.blue})
        for (const ChannelTerm& t : *terms)
            if (std::find(seen.begin(), seen.end(), t.source) == seen.end()) seen.push_back(t.source);
    return seen.size();
}

// The stored frame buffer origin of a block: pointer arithmetic on integers,
// so that a data window far from 0 cannot overflow a pointer.
Imf::Rgba* rgba_base(Imf::Rgba* first, int min_x, int y, uint32_t width) {
    // The library finds pixel (x, y) at base + x + y * width, counted in Rgba elements, so the
    // base is moved back until (min_x, y) lands on first. With min_x 10, y 20 and width 100, that
    // is 2010 elements, or 16080 bytes at 8 bytes each.
    intptr_t base = reinterpret_cast<intptr_t>(first);
    int64_t off = (int64_t(y) * int64_t(width) + int64_t(min_x)) * int64_t(sizeof(Imf::Rgba));
    return reinterpret_cast<Imf::Rgba*>(base - intptr_t(off));
}

// A FLOAT slice whose first element is the pixel at `origin`.
Imf::Slice make_slice(float* first, const Imath::V2i& origin, uint32_t w, uint32_t h, size_t x_stride,
                      size_t y_stride, double fill) {
    // Both strides are in bytes. The fill value goes to pixels of a channel that the file does not
    // have, and the two false flags keep coordinates absolute instead of relative to a tile.
    return Imf::Slice::Make(Imf::FLOAT, first, origin, int64_t(w), int64_t(h), x_stride, y_stride, 1,
                            1, fill, false, false);
}

}  // namespace

bool has_magic(ByteView bytes) { return bytes.size() > 3 && read_le32(bytes.data()) == 0x01312F76; }

// The stream keeps a pointer into the caller's bytes and no copy, so those bytes must outlive it.
// The start position is not checked here; check() does that at the first read.
SpanIStream::SpanIStream(ByteView bytes, uint64_t position)
    : Imf::IStream("<memory>"), size(bytes.size()), data_(bytes.data()), position_(position) {}

void SpanIStream::check(int n) const {
    if (n < 0) throw Iex::InputExc("negative read length in EXR stream");
    // Testing the position first keeps the unsigned subtraction from wrapping around when the
    // position lies beyond the end.
    if (position_ > size || size - position_ < uint64_t(n))
        throw Iex::InputExc("read past end of EXR data");
}

bool SpanIStream::read(char c[], int n) {
    check(n);
    // A read of no bytes skips memcpy, whose pointers must be valid even for a zero length, while
    // an empty view may hold a null pointer.
    if (n > 0) std::memcpy(c, data_ + position_, size_t(n));
    position_ += uint64_t(n);
    // False means that this read took the last byte, as the library's stream interface expects; a
    // read that goes too far throws in check() instead.
    return position_ < size;
}

// Hands out a pointer into the caller's bytes instead of copying them, after the same range check
// as read(), so the pointer is valid only as long as those bytes are.
char* SpanIStream::readMemoryMapped(int n) {
    check(n);
    // The library only reads through this pointer.
    char* p = const_cast<char*>(reinterpret_cast<const char*>(data_ + position_));
    position_ += uint64_t(n);
    return p;
}

void SpanIStream::seekg(uint64_t position) {
    // Seeking exactly to the end is allowed; a later read of one byte or more then fails in
    // check().
    if (position > size) throw Iex::InputExc("seek past end of EXR data");
    position_ = position;
}

int lines_in_buffer(int compression) {
    // none, rle, zips, zip, piz, pxr24, b44, b44a, dwaa, dwab
    static constexpr int kLines[] = {1, 1, 1, 16, 32, 16, 32, 32, 32, 256};
    // Ids outside the table count as one line per block, so callers get a usable number for a
    // compression that has no entry here.
    if (compression < 0 || compression >= int(std::size(kLines))) return 1;
    return kLines[compression];
}

// The index is the raw compression byte from the file. This table is longer than the one in
// lines_in_buffer, so that ids 10 and 11 can be named in the refusal; 12 gives "unknown(12)".
std::string compression_label(int compression) {
    static constexpr const char* kNames[] = {"none", "rle",  "zips", "zip",  "piz",      "pxr24",
                                             "b44",  "b44a", "dwaa", "dwab", "htj2k256", "htj2k32"};
    if (compression < 0 || compression >= int(std::size(kNames)))
        return fmt::format("unknown({})", compression);
    return kNames[compression];
}

// Gives the rows to decode at a time: the compression's own block height, cut so that rows of 16
// bytes per pixel (four floats) fit in kRowBudget. A row too wide for the budget still gives 1, so
// the decoding loops always advance.
uint32_t rows_per_block(int compression, uint64_t width) {
    uint64_t n = uint64_t(std::max(1, lines_in_buffer(compression)));
    uint64_t cap = width == 0 ? n : kRowBudget / saturating_mul(width, 16);
    if (cap == 0) cap = 1;
    return uint32_t(std::max<uint64_t>(1, std::min(n, cap)));
}

// Refusals come back in two ways: as a failure result for what is tested here, and as an exception
// for an unsupported compression, an oversized attribute or a fault the library finds. Callers
// have to deal with both.
Result<ExrFacts> inspect_exr_header(ByteView bytes, DecodeMode mode) {
    using R = Result<ExrFacts>;
    if (bytes.size() < 8) return R::failure("not a valid EXR file (truncated header)");
    if (!Imf::isImfMagic(reinterpret_cast<const char*>(bytes.data())))
        return R::failure("not a valid EXR file (bad magic)");
    const uint32_t version = read_le32(bytes.data() + 4);
    // The flags are tested before the version number so that multi-part and deep files get a
    // refusal that names their kind.
    if (version & 0x1000) return R::failure("multi-part EXR files are not supported (single-part only)");
    if (version & 0x800) return R::failure("deep EXR images are not supported");
    if ((version & 0xFF) != 2)
        return R::failure(fmt::format("unsupported EXR file format version {}", version & 0xFF));
    // The mask holds the version byte and flag bits 9 to 12. Bits 11 and 12 were refused above, so
    // a file that passes can carry only the tiled flag 0x200 and the long-names flag 0x400.
    if (version & ~uint32_t(0x1EFF)) return R::failure("EXR version flags contain unrecognised bits");

    // This library has no HTJ2K codec; name the compression instead of the
    // library's generic refusal of an unknown one.
    const RawHeaderScan scan = scan_raw_header(bytes);
    // The scan stops at an oversized attribute, so the compression is known here only if it came
    // earlier in the header. When both faults apply, the compression is the one reported.
    if (scan.compression >= 10)
        throw Iex::ArgExc(fmt::format("the file's {} compression is not supported",
                                      compression_label(scan.compression)));
    // What the stream would say once the library had allocated the size.
    if (scan.oversized) throw Iex::InputExc("read past end of EXR data");

    ExrFacts f;
    f.version = version;
    f.header_end = scan.end;
    f.tiled = (version & 0x200) != 0;
    {
        // The stream starts after the magic and version, which readFrom does not read itself. The
        // version is passed as a modifiable int, hence the copy.
        SpanIStream stream(bytes, 8);
        int v = int(version);
        f.header.readFrom(stream, v);
        // A single-part file without the deep flag holds flat pixels
        // whatever its "type" attribute says, as the library reads it; some
        // writers name a deep type there, under which the header's own
        // check would refuse the file's compression.
        if (f.header.hasType() && Imf::isDeepData(f.header.type()))
            f.header.setType(f.tiled ? Imf::TILEDIMAGE : Imf::SCANLINEIMAGE);
        f.header.sanityCheck(f.tiled, false);
    }
    const Imf::ChannelList& list = f.header.channels();
    const bool has_y = list.findChannel("Y") != nullptr;
    const bool has_ry = list.findChannel("RY") != nullptr;
    const bool has_by = list.findChannel("BY") != nullptr;
    // Chroma can be used only with all of Y, RY and BY present. A lone Y is no error: it goes
    // through the normal channel choice below like any other channel.
    if ((has_ry || has_by) && !(has_y && has_ry && has_by))
        return R::failure("EXR carries chroma (RY/BY) with no Y channel to reconstruct it against");
    f.luminance_chroma = has_y && has_ry && has_by;
    if (f.luminance_chroma && f.tiled)
        return R::failure("tiled luminance-chroma (Y/RY/BY) EXR is not supported");

    std::vector<ExrChannel> channels;
    bool wide = false;
    for (auto it = list.begin(); it != list.end(); ++it) {
        const Imf::Channel& c = it.channel();
        // Integer and subsampled channels stay in the list but are marked unusable, so that
        // choose_channels can tell a file without channels from one whose channels cannot be
        // shown.
        bool usable = (c.type == Imf::HALF || c.type == Imf::FLOAT) && c.xSampling == 1 &&
                      c.ySampling == 1;
        // One 32-bit channel makes the size estimate below count 4 bytes for every channel, usable
        // or not, because a block stores all of the file's channels together.
        if (c.type == Imf::UINT || c.type == Imf::FLOAT) wide = true;
        channels.push_back({it.name(), usable});
    }
    if (!f.luminance_chroma) {
        f.choice = choose_channels(channels, mode);
        if (!f.choice.error.empty())
            return R::failure(f.choice.error);  // channel names are the file's bytes: not in the text
    }

    const Imath::Box2i& dw = f.header.dataWindow();
    // The window's corners are inclusive, and their difference can exceed an int, so it is taken
    // in 64 bits. Corners of -2147483648 and 2147483647 give 4294967296, one more than uint32_t
    // holds, and are refused below.
    const int64_t ew = int64_t(dw.max.x) - dw.min.x + 1;
    const int64_t eh = int64_t(dw.max.y) - dw.min.y + 1;
    if (ew < 1 || eh < 1 || ew - 1 > 4'294'967'294 || eh - 1 > 4'294'967'294)
        return R::failure("implausible dimensions in EXR data window");
    f.width = uint32_t(ew);
    f.height = uint32_t(eh);

    const bool direct = f.luminance_chroma || is_direct(f.choice);
    // Counts what the chosen view reads, not what the file holds: a file with R, G, B, A and Z
    // shown as RGB gives 4. Luminance-chroma files have an empty choice, so their count is fixed
    // at 3.
    f.channels = f.luminance_chroma
                     ? 3
                     : uint32_t(distinct_sources(f.choice) + (f.choice.alpha.empty() ? 0 : 1));
    f.file_channels = uint32_t(channels.size());
    f.sample_bytes = wide ? 4 : 2;
    const int compression = int(f.header.compression());
    if (f.tiled) {
        const Imf::TileDescription& td = f.header.tileDescription();
        // The unit that has to be unpacked whole is one tile here, and one group of full-width
        // lines for scanline files.
        f.block_width = td.xSize;
        f.block_rows = td.ySize;
    } else {
        f.block_width = f.width;
        f.block_rows = uint32_t(std::max(1, lines_in_buffer(compression)));
    }
    // The unpacked size of one block. A ZIP file 1920 pixels wide with four half channels gives 2
    // * 16 * 4 * 1920 = 245760 bytes. The products saturate, so huge dimensions meet the limit
    // below instead of wrapping to a small number.
    f.block_bytes = saturating_mul(saturating_mul(saturating_mul(f.sample_bytes, f.block_rows), f.file_channels),
                            f.block_width);
    // A direct view needs four output floats per pixel and no scratch; a weighted one adds a float
    // for each channel it reads.
    const uint64_t mixed = direct ? 0 : f.channels;
    f.working_bytes = saturating_mul(saturating_mul(saturating_mul(rows_per_block(compression, f.width), f.width),
                                      mixed + 4),
                              4);
    if (f.block_bytes > kMaxBlockBytes)
        return R::failure(fmt::format(
            "EXR file obliges {} MB per {} ({} rows x {} px x {} channels x {} B), limit 256 MB",
            f.block_bytes / 1'048'576, f.tiled ? "tile" : "scanline block", f.block_rows,
            f.block_width, f.file_channels, f.sample_bytes));
    return f;
}

// rows is the largest block that will be passed to frame_buffer() and mix(), because the scratch
// memory is sized for it here and does not grow later.
ChannelMixer::ChannelMixer(const ChannelChoice& choice, uint32_t width, uint32_t rows)
    : choice_(choice), width_(width) {
    const std::vector<ChannelTerm>* outputs[3] = {&choice.red, &choice.green, &choice.blue};
    for (const auto* terms : outputs)
        for (const ChannelTerm& t : *terms)
            if (std::find(sources.begin(), sources.end(), t.source) == sources.end())
                sources.push_back(t.source);
    direct = is_direct(choice);
    single = direct && choice.red[0].source == choice.green[0].source &&
             choice.red[0].source == choice.blue[0].source;
    // A frame buffer holds one slice per channel name. When A itself is shown as grey, a second
    // slice for A would replace the colour one, so alpha is not read and mix() writes 1 instead.
    read_alpha = !(single && sources.size() == 1 && sources[0] == "A");
    if (direct) {
        for (int j = 0; j < 3; ++j) {
            // Each lane records the first lane with the same channel. The sources R, G, G give 0,
            // 1, 1: the third lane is not read but copied from the second in mix().
            lane_source_[j] = j;
            for (int k = 0; k < j; ++k)
                if ((*outputs[k])[0].source == (*outputs[j])[0].source) {
                    lane_source_[j] = lane_source_[k];
                    break;
                }
        }
    } else {
        // Scratch holds the samples of a pixel side by side, one float per source. Weights hold
        // three rows, one per output, with a column for each source.
        scratch_.assign(size_t(sources.size()) * width * std::max<uint32_t>(rows, 1), 0.0f);
        weights_.assign(3 * sources.size(), 0.0f);
        for (int j = 0; j < 3; ++j)
            for (const ChannelTerm& t : *outputs[j]) {
                size_t i = size_t(std::find(sources.begin(), sources.end(), t.source) - sources.begin());
                // Adding, rather than assigning, keeps both weights when one output lists the same
                // channel twice.
                weights_[size_t(j) * sources.size() + i] += t.weight;
            }
    }
}

// out must point at the pixel (min_x, y0). The slices hold raw pointers into out and the scratch,
// so both must stay in place until the read is done, and mix() must follow with the same out and
// n.
Imf::FrameBuffer ChannelMixer::frame_buffer(float* out, int min_x, int y0, uint32_t n) {
    Imf::FrameBuffer fb;
    const Imath::V2i origin(min_x, y0);
    const size_t row = size_t(width_) * 16;
    if (direct) {
        const std::vector<ChannelTerm>* outputs[3] = {&choice_.red, &choice_.green, &choice_.blue};
        // Each channel is read once, into the first lane that uses it. The search for the lane
        // ends because every source was collected from one of these three outputs.
        for (const std::string& s : sources) {
            int lane = 0;
            while ((*outputs[lane])[0].source != s) ++lane;
            fb.insert(s, make_slice(out + lane, origin, width_, n, 16, row, 0.0));
        }
    } else {
        // A pixel takes k floats in scratch, so with five sources the samples of one channel lie
        // 20 bytes apart. Every block starts again at the beginning of scratch.
        const size_t k = sources.size();
        for (size_t i = 0; i < k; ++i)
            fb.insert(sources[i], make_slice(scratch_.data() + i, origin, width_, n, k * 4,
                                                 k * width_ * 4, 0.0));
    }
    if (read_alpha) {
        // With no alpha in the choice, A is still asked for: the fill of 1.0 then makes the pixels
        // opaque when the file has no such channel.
        const std::string name = choice_.alpha.empty() ? std::string("A") : choice_.alpha;
        fb.insert(name, make_slice(out + 3, origin, width_, n, 16, row, 1.0));
    }
    return fb;
}

// Completes the n rows that were just read through frame_buffer(). Unless alpha was left unread,
// the fourth float is already in place and is not touched.
void ChannelMixer::mix(float* out, uint32_t n) const {
    const size_t count = size_t(n) * width_;
    if (single) {
        for (size_t p = 0; p < count; ++p, out += 4) {
            out[1] = out[2] = out[0];
            if (!read_alpha) out[3] = 1.0f;
        }
        return;
    }
    if (direct) {
        // Three different channels were read straight into their lanes, so nothing is left to do.
        if (lane_source_[1] == 1 && lane_source_[2] == 2) return;
        for (size_t p = 0; p < count; ++p, out += 4)
            for (int j = 1; j < 3; ++j)
                if (lane_source_[j] != j) out[j] = out[lane_source_[j]];
        return;
    }
    const size_t k = sources.size();
    const float* src = scratch_.data();
    for (size_t p = 0; p < count; ++p, out += 4, src += k) {
        // Weights from the CIE curves can be negative, so a sum can fall below zero and is cut to
        // 0. Direct views skip this step and keep negative samples as stored.
        for (size_t j = 0; j < 3; ++j) {
            const float* w = weights_.data() + j * k;
            float sum = 0.0f;
            for (size_t i = 0; i < k; ++i) sum += w[i] * src[i];
            out[j] = sum < 0.0f ? 0.0f : sum;  // NaN stays NaN
        }
    }
}

// The buffer holds half-float Rgba pixels for the largest block that read() will be asked for. The
// reader works on the caller's file object, which has to outlive it.
LumaChromaReader::LumaChromaReader(Imf::RgbaInputFile& file, uint32_t width, uint32_t rows)
    : file_(file), width_(width), buffer_(size_t(width) * std::max<uint32_t>(rows, 1)) {}

void LumaChromaReader::read(float* out, int min_x, int y, uint32_t n) {
    // The strides count Rgba elements, not bytes. The buffer is set again for each block because
    // its base depends on y, and readPixels takes an inclusive last row, hence the minus one.
    file_.setFrameBuffer(rgba_base(buffer_.data(), min_x, y, width_), 1, width_);
    file_.readPixels(y, y + int(n) - 1);
    const size_t count = size_t(n) * width_;
    for (size_t p = 0; p < count; ++p, out += 4) {
        const Imf::Rgba& px = buffer_[p];
        out[0] = float(px.r);
        out[1] = float(px.g);
        out[2] = float(px.b);
        out[3] = float(px.a);
    }
}

// Expects facts from inspect_exr_header for the same bytes. Library errors leave as exceptions,
// while an image with too many pixels comes back as an error result.
Result<Image> decode_full(ByteView bytes, const ExrFacts& f) {
    const uint64_t W = f.width, H = f.height;
    // Two 32-bit factors cannot overflow 64 bits, and the test has to come before the allocation,
    // which is four floats per pixel.
    if (W * H > kMaxPixels) return make_image_error("image too large");
    Image image;
    image.width = f.width;
    image.height = f.height;
    image.pixels.assign(W * H * 4, 0.0f);
    float* out = image.pixels.data();
    const Imath::Box2i& dw = f.header.dataWindow();
    const int compression = int(f.header.compression());
    SpanIStream stream(bytes, 0);
    if (f.luminance_chroma) {
        // The chunk check runs before the library opens the file. The tiled branch below has to
        // open the file first, because its check takes the file object.
        check_scanline_chunks(bytes, f.header_end, f.header);
        Imf::RgbaInputFile file(stream, 0);
        const uint32_t r = rows_per_block(compression, W);
        LumaChromaReader reader(file, f.width, uint32_t(std::min<uint64_t>(r, H)));
        // The last block is shorter when r does not divide the height: 40 rows in blocks of 16 are
        // read as 16, 16 and 8.
        for (uint64_t t = 0; t < H; t += r) {
            const uint32_t n = uint32_t(std::min<uint64_t>(r, H - t));
            reader.read(out + t * W * 4, dw.min.x, dw.min.y + int(t), n);
        }
    } else if (f.tiled) {
        Imf::TiledInputFile file(stream, 0);
        check_tile_chunks(bytes, f.header_end, file, 0, 0);
        const uint32_t tile_rows = std::max(1u, file.tileYSize());
        ChannelMixer mixer(f.choice, f.width, uint32_t(std::min<uint64_t>(tile_rows, H)));
        // A direct view needs no scratch, so one frame buffer covers the whole image and all tiles
        // of level 0 are read in one call.
        if (mixer.direct) {
            file.setFrameBuffer(mixer.frame_buffer(out, dw.min.x, dw.min.y, f.height));
            file.readTiles(0, file.numXTiles(0) - 1, 0, file.numYTiles(0) - 1, 0, 0);
            mixer.mix(out, f.height);
        } else {
            // A weighted view goes one row of tiles at a time, so that scratch holds only that
            // many lines. The tile's window is clipped to the image: 100 lines in tiles of 64 give
            // 64 and then 36.
            for (int i = 0; i < file.numYTiles(0); ++i) {
                const Imath::Box2i tile = file.dataWindowForTile(0, i, 0, 0);
                const int y0 = tile.min.y, y1 = tile.max.y;
                const uint32_t n = uint32_t(y1 - y0 + 1);
                float* block = out + uint64_t(y0 - dw.min.y) * W * 4;
                file.setFrameBuffer(mixer.frame_buffer(block, dw.min.x, y0, n));
                file.readTiles(0, file.numXTiles(0) - 1, i, i, 0, 0);
                mixer.mix(block, n);
            }
        }
    } else if (const uint32_t r = rows_per_block(compression, W);
               exr_zip_core_applies(compression, r, false, false) &&
               exr_zip_core_covers(f.header.channels(),
                                   ChannelMixer(f.choice, f.width, 1).frame_buffer(out, dw.min.x, dw.min.y, 1))) {
        // Reached only when the ZIP reader accepts the compression and block height and also
        // covers the channels; the condition tests the latter with a one-row mixer built for that
        // purpose. This reader takes the raw bytes, not the stream, and a row count instead of a
        // last row.
        ZipScanlineReader reader(bytes, dw.min.x);
        ChannelMixer mixer(f.choice, f.width, uint32_t(std::min<uint64_t>(r, H)));
        for (uint64_t t = 0; t < H; t += r) {
            const uint32_t n = uint32_t(std::min<uint64_t>(r, H - t));
            const int y0 = dw.min.y + int(t);
            float* block = out + t * W * 4;
            reader.read(mixer.frame_buffer(block, dw.min.x, y0, n), y0, n);
            mixer.mix(block, n);
        }
    } else {
        check_scanline_chunks(bytes, f.header_end, f.header);
        Imf::InputFile file(stream, 0);
        ChannelMixer mixer(f.choice, f.width, uint32_t(std::min<uint64_t>(r, H)));
        for (uint64_t t = 0; t < H; t += r) {
            const uint32_t n = uint32_t(std::min<uint64_t>(r, H - t));
            const int y0 = dw.min.y + int(t);
            float* block = out + t * W * 4;
            // Output pointer and first row both move with the block, so the frame buffer is built
            // again before each read.
            file.setFrameBuffer(mixer.frame_buffer(block, dw.min.x, y0, n));
            file.readPixels(y0, y0 + int(n) - 1);
            mixer.mix(block, n);
        }
    }
    TW_DEBUG("exr: decoded {}x{}", W, H);
    return make_image_value(std::move(image));
}

namespace {

// The library's messages name the stream they read ("Error reading pixel
// data from image file \"<memory>\". ..."); the file is read from memory
// here, and that name means nothing to the reader of the message. The
// library's leads before its reason read as a sentence of ours.
std::string without_stream_name(std::string text) {
    static constexpr std::pair<std::string_view, std::string_view> leads[] = {
        {"Error reading pixel data from image file \"<memory>\". ", "the pixels could not be read: "},
        {"Cannot open image file \"<memory>\". ", "the file could not be opened: "},
        {"Cannot read image file \"<memory>\". ", "the file could not be read: "},
    };
    // The full sentences are replaced first, because they contain the shorter names handled next
    // and would no longer match. Those names go from longest to shortest for the same reason.
    for (const auto& [lead, plain] : leads) replace_every(text, lead, plain);
    for (std::string_view name : {"image file \"<memory>\"", "\"<memory>\"", "<memory>"})
        replace_every(text, name, "the file");
    // The header faults a damaged name meets, which quote that name as it
    // stands: said plainly, the name escaped.
    static constexpr struct {
        std::string_view lead, tail, before, after;
    } quoting[] = {
        {"Unexpected type for image attribute \"", "\".", "the header's attribute ", " has the wrong type"},
        {"Pixel type of \"", "\" image channel is invalid.", "the channel ", " has a pixel type of no known kind"},
    };
    for (const auto& q : quoting) {
        const size_t at = text.find(q.lead);
        if (at == std::string::npos) continue;
        const size_t name = at + q.lead.size();
        const size_t end = text.find(q.tail, name);
        if (end == std::string::npos) continue;
        // The excerpt is made into its own string before the text changes, since the view it is
        // taken from points into that text. The replacement then covers the lead, the name and the
        // tail.
        const std::string quoted = printable_excerpt(std::string_view(text).substr(name, end - name), 64);
        text.replace(at, end + q.tail.size() - at, std::string(q.before) + quoted + std::string(q.after));
    }
    return text;
}

// Runs a step of the decoder, its library exceptions passed on with the
// stream's name taken out of their messages.
template <class Step>
auto plainly(Step&& step) {
    try {
        return step();
    } catch (const std::bad_alloc&) {
        throw;
    } catch (const std::exception& e) {
        throw Iex::BaseExc(without_stream_name(e.what()));
    }
}

// A step whose library refusals read "exr: <reason>", in the full decode,
// a thumbnail's and a probe of the header alike: the name of the operation
// that met them means nothing to whoever reads it.
template <class T, class Step>
Result<T> refused_plainly(Step&& step) {
    try {
        return plainly(step);
    } catch (const std::bad_alloc&) {
        return Result<T>::failure("exr: out of memory");
    } catch (...) {
        return Result<T>::failure(caught_exception_text("exr: "));
    }
}

class ExrDecoder final : public ImageDecoder {
public:
    std::string_view name() const override { return "exr"; }

    std::span<const std::string_view> extensions() const override {
        // Static storage, because the returned span only points at the list.
        static constexpr std::string_view kExt[] = {".exr"};
        return kExt;
    }

protected:
    bool sniff_head(ByteView head) const override { return has_magic(head); }

    Result<Image> decode_image(ByteView bytes, const DecodeOptions& options) const override {
        if (!sniff(bytes)) return make_image_error("not an EXR file");
        return refused_plainly<Image>([&] {
            Result<ExrFacts> facts = inspect_exr_header(bytes, options.mode);
            if (!facts.ok()) return make_image_error(std::string(facts.error()));
            return decode_full(bytes, facts.value());
        });
    }

    // Notes are extra information, so a header that fails its checks yields empty notes and no
    // error. Luminance-chroma files list their channel names but no modes, since no choice was
    // made for them.
    ImageNotes read_notes(ByteView bytes) const override {
        ImageNotes notes;
        if (bytes.size() <= 3 || !has_magic(bytes)) return notes;
        Result<ExrFacts> facts = inspect_exr_header(bytes, {});
        if (!facts.ok()) return notes;
        const Imf::ChannelList& list = facts->header.channels();
        for (auto it = list.begin(); it != list.end(); ++it) notes.channel_names.push_back(it.name());
        if (facts->luminance_chroma) return notes;
        for (const ChannelView& v : facts->choice.views) notes.modes.push_back({v.key, v.group, v.label});
        notes.mode = facts->choice.key;
        notes.explanation = facts->choice.description;
        return notes;
    }

    Result<Image> decode_image_scaled(ByteView bytes, uint32_t w, uint32_t h,
                                      const DecodeOptions& options) const override {
        return refused_plainly<Image>(
            [&] { return exr::decode_scaled(bytes, w, h, options.mode, options.cancel, options.user); });
    }

    // Runs the same header inspection as the decode, with the default mode, so a header refused
    // there is refused here with the same reason, before any pixels are read.
    Result<ImageInfo> probe_header(ByteView bytes) const override {
        if (bytes.size() < 4 || !has_magic(bytes)) return make_probe_error("not an EXR file");
        Result<ExrFacts> facts = refused_plainly<ExrFacts>([&] { return inspect_exr_header(bytes, {}); });
        if (!facts.ok()) return make_probe_error(std::string(facts.error()));
        ImageInfo info;
        info.width = facts->width;
        info.height = facts->height;
        info.channels = facts->channels;
        info.high_precision = 1;
        return info;
    }

    uint64_t estimate_cost(const ImageInfo&, ByteView bytes) const override {
        constexpr uint64_t kUnknown = 134'217'728;
        if (bytes.empty()) return kUnknown;
        // A header the library cannot read costs the same as one that fails
        // its checks; the decode then reports what is wrong with it.
        try {
            Result<ExrFacts> facts = inspect_exr_header(bytes, {});
            if (!facts.ok()) return kUnknown;
            // Adds 16 MiB to the block and working memory. For 1920-pixel-wide ZIP with four half
            // channels as RGBA, and no cut by the row budget, that is 245760 + 491520 + 16777216 =
            // 17514496 bytes.
            return saturating_add(saturating_add(facts->block_bytes, facts->working_bytes), 16'777'216);
        } catch (...) {
            return kUnknown;
        }
    }
};

}  // namespace

}  // namespace tarnwick::exr

namespace tarnwick {

std::unique_ptr<ImageDecoder> make_exr_decoder() { return std::make_unique<exr::ExrDecoder>(); }

}  // namespace tarnwick
