/*
 * Turns a JPEG held in memory into header facts or RGBA rows by driving libjpeg from two C-style
 * functions, header_c and decode_c, which the public functions wrap. Both arm setjmp before
 * creating the decompressor; a fatal error or a scan overrun writes its text into the shared
 * JpegErrors and jumps back there, where the decompressor is destroyed and the text copied out.
 * Types with destructors appear only once plain data has come back. A premature end is not fatal:
 * the warning callback sets a flag that travels through RawJpeg to the result's truncated field.
 */
#include "image/codecs/jpeg_reader.h"

#include <climits>
#include <csetjmp>
#include <cstdio>
#include <cstring>

#include <jerror.h>
#include <jpeglib.h>

namespace tarnwick {
namespace {

// More scans than any encoder writes; a file with thousands of tiny
// progressive scans is a known way to make a decoder spin.
constexpr int kMaxScans = 1000;
// Room for "JPEG: " and the longest message libjpeg formats.
constexpr size_t kTextSize = JMSG_LENGTH_MAX + 8;

// Everything the libjpeg callbacks and the longjmp target share. Trivially
// destructible, like every local of the functions below that call libjpeg.
struct JpegErrors {
    // Must stay the first member: libjpeg hands the callbacks a pointer to this part, and they
    // cast it back to the whole JpegErrors.
    jpeg_error_mgr pub;
    std::jmp_buf jump;
    char text[kTextSize];
    bool eof;          // the data ended early (libjpeg's premature-end warning)
    bool too_many_scans;
};

void put_text(JpegErrors* e, const char* text) { std::snprintf(e->text, kTextSize, "%s", text); }

// libjpeg's fatal errors, in plain words. Messages that would print bytes of
// the file (markers in hex) are cut before them.
void describe(j_common_ptr cinfo, JpegErrors* e) {
    const int code = cinfo->err->msg_code;
    switch (code) {
    case JERR_NO_SOI:
        put_text(e, "JPEG: not a JPEG file");
        return;
    case JERR_BAD_HUFF_TABLE:
        put_text(e, "JPEG: a Huffman table is malformed");
        return;
    case JERR_BAD_PRECISION:
        std::snprintf(e->text, kTextSize, "JPEG: %d-bit samples are not supported", cinfo->err->msg_parm.i[0]);
        return;
    // Arrays that would pass max_memory_to_use need a backing store, so a libjpeg built without
    // one reports the cap through the first code rather than the second.
    case JERR_NO_BACKING_STORE:
    case JERR_OUT_OF_MEMORY:
        put_text(e, "JPEG: the picture needs more working memory than its budget");
        return;
    default:
        break;
    }
    // The faults damaged files meet most, which the library words for its
    // own developers.
    static constexpr struct {
        int code;
        const char* text;
    } plain[] = {
        {JERR_NO_IMAGE, "JPEG: the file holds no picture, only the markers around one"},
        {JERR_BAD_LENGTH, "JPEG: a marker's length is damaged"},
        {JERR_DQT_INDEX, "JPEG: a quantisation table's number is damaged"},
        {JERR_DHT_INDEX, "JPEG: a Huffman table's number is damaged"},
        {JERR_DAC_INDEX, "JPEG: an arithmetic coding table is damaged"},
        {JERR_DAC_VALUE, "JPEG: an arithmetic coding table is damaged"},
        {JERR_BAD_SAMPLING, "JPEG: the colour sampling factors are damaged"},
        {JERR_BAD_J_COLORSPACE, "JPEG: the file's colour space is damaged"},
        {JERR_EMPTY_IMAGE, "JPEG: the picture's height is given after its data, which is not supported"},
        {JERR_SOF_DUPLICATE, "JPEG: the file is damaged: it has two frame headers"},
        {JERR_SOF_NO_SOS, "JPEG: the file is damaged: its frame header is followed by no scan"},
        {JERR_SOI_DUPLICATE, "JPEG: the file is damaged: it starts twice"},
        {JERR_SOS_NO_SOF, "JPEG: the file is damaged: a scan comes before the frame header"},
        {JERR_UNKNOWN_MARKER, "JPEG: the file is damaged: it holds a marker of no known kind"},
        {JERR_BAD_COMPONENT_ID, "JPEG: the file is damaged: a scan names a colour component the picture does not have"},
        {JERR_COMPONENT_COUNT, "JPEG: the file is damaged: it counts more colour components than a picture has"},
    };
    // Codes missing from the table fall through to the library's own wording below.
    for (const auto& p : plain)
        if (p.code == code) {
            put_text(e, p.text);
            return;
        }
    char message[JMSG_LENGTH_MAX];
    (*cinfo->err->format_message)(cinfo, message);
    // "Unsupported JPEG process: SOF type 0x.." becomes "Unsupported JPEG process: SOF type"; the
    // loop then drops the separators left dangling, and its n > 0 test covers a message that was
    // nothing but the number.
    if (char* hex = std::strstr(message, "0x")) {
        *hex = '\0';
        size_t n = std::strlen(message);
        while (n > 0 && (message[n - 1] == ' ' || message[n - 1] == ':' || message[n - 1] == '=')) message[--n] = '\0';
    }
    std::snprintf(e->text, kTextSize, "JPEG: %s", message);
}

// libjpeg requires that error_exit does not return. The text has to be written before the jump,
// because the setjmp branch copies it out at once.
void on_fatal(j_common_ptr cinfo) {
    JpegErrors* e = reinterpret_cast<JpegErrors*>(cinfo->err);
    describe(cinfo, e);
    std::longjmp(e->jump, 1);
}

// Warnings and traces stay quiet; a premature end is remembered.
void on_message(j_common_ptr cinfo, int level) {
    // Negative levels are warnings, the rest traces. This replaces the library's own handler, so
    // the warning count it would have kept is kept here.
    if (level >= 0) return;
    JpegErrors* e = reinterpret_cast<JpegErrors*>(cinfo->err);
    ++cinfo->err->num_warnings;
    if (cinfo->err->msg_code == JWRN_JPEG_EOF) e->eof = true;
}

// Uses the same cast as JpegErrors, so pub comes first. The progress object is separate from the
// error object and needs its own pointer to the jump target.
struct ScanGuard {
    jpeg_progress_mgr pub;
    JpegErrors* errors;
};

// Runs whenever libjpeg reports progress. A progressive file is read whole inside
// jpeg_start_decompress, before any row comes out, so a check in the row loop would come too late.
// Scan 1000 still passes; scan 1001 jumps.
void on_progress(j_common_ptr cinfo) {
    ScanGuard* g = reinterpret_cast<ScanGuard*>(cinfo->progress);
    if (cinfo->is_decompressor && reinterpret_cast<j_decompress_ptr>(cinfo)->input_scan_number > kMaxScans) {
        g->errors->too_many_scans = true;
        put_text(g->errors, "JPEG: the file has more scans than any encoder writes");
        std::longjmp(g->errors->jump, 1);
    }
}

// The order matters: clear, let jpeg_std_error fill in the defaults (describe needs its
// format_message), then override two of them. It runs before jpeg_create_decompress, which can
// itself fail and keeps the err pointer while zeroing the rest.
void init_errors(jpeg_decompress_struct* cinfo, JpegErrors* e) {
    std::memset(e, 0, sizeof *e);
    cinfo->err = jpeg_std_error(&e->pub);
    e->pub.error_exit = on_fatal;
    e->pub.emit_message = on_message;
}

// What the C-style reader hands back: plain data only.
struct RawJpeg {
    uint8_t* rgba;  // malloc'ed; owned by the caller
    uint32_t width, height, channels;
    bool eof;
    bool cancelled;
};

// text must have room for kTextSize bytes and is written only on failure.
bool header_c(const uint8_t* data, unsigned long size, JpegHeader* out, char* text) {
    jpeg_decompress_struct cinfo;
    JpegErrors errors;
    init_errors(&cinfo, &errors);
    if (setjmp(errors.jump)) {
        jpeg_destroy_decompress(&cinfo);
        std::memcpy(text, errors.text, kTextSize);
        return false;
    }
    jpeg_create_decompress(&cinfo);
    jpeg_mem_src(&cinfo, data, size);
    // TRUE makes a file with tables but no picture a fatal error instead of a return value to
    // check.
    jpeg_read_header(&cinfo, TRUE);
    out->width = cinfo.image_width;
    out->height = cinfo.image_height;
    out->channels = uint32_t(cinfo.num_components);
    out->arithmetic = cinfo.arith_code != 0;
    // The memory source offers the whole file as one buffer, so what is left after the header
    // counts everything from the first scan's data on, later scans and end marker included.
    out->entropy_bytes = cinfo.src->bytes_in_buffer;
    jpeg_destroy_decompress(&cinfo);
    return true;
}

// Adobe files store CMYK inverted; others store it plainly.
void cmyk_to_rgba(uint8_t* row, uint32_t width, bool inverted) {
    // Works in place, four bytes in and four out. Once in inverted form a value is the light kept
    // rather than the ink laid, so multiplying by k darkens: c 200 with k 128 gives 200 * 128 /
    // 255 = 100.
    for (uint32_t x = 0; x < width; ++x, row += 4) {
        unsigned c = row[0], m = row[1], y = row[2], k = row[3];
        if (!inverted) c = 255 - c, m = 255 - m, y = 255 - y, k = 255 - k;
        row[0] = uint8_t(c * k / 255);
        row[1] = uint8_t(m * k / 255);
        row[2] = uint8_t(y * k / 255);
        row[3] = 255;
    }
}

bool decode_c(const uint8_t* data, unsigned long size, unsigned denominator, uint64_t max_pixels,
              uint64_t memory_limit, CancelCheck cancel, void* user, RawJpeg* out, char* text) {
    jpeg_decompress_struct cinfo;
    JpegErrors errors;
    ScanGuard scans;
    init_errors(&cinfo, &errors);
    // Cleared before setjmp, so a jump that comes before the malloc frees a null pointer. The
    // buffer is held in *out, not in a local, because a local changed after setjmp has no reliable
    // value after the jump.
    std::memset(out, 0, sizeof *out);
    if (setjmp(errors.jump)) {
        jpeg_destroy_decompress(&cinfo);
        std::free(out->rgba);
        out->rgba = nullptr;
        std::memcpy(text, errors.text, kTextSize);
        return false;
    }
    jpeg_create_decompress(&cinfo);
    std::memset(&scans, 0, sizeof scans);
    scans.pub.progress_monitor = on_progress;
    scans.errors = &errors;
    // Set after jpeg_create_decompress, which zeroes the struct and would wipe it.
    cinfo.progress = &scans.pub;
    // long has 32 bits on Windows, so a larger limit is clamped instead of wrapping.
    if (memory_limit != 0) cinfo.mem->max_memory_to_use = long(memory_limit > uint64_t(LONG_MAX) ? LONG_MAX : memory_limit);
    jpeg_mem_src(&cinfo, data, size);
    jpeg_read_header(&cinfo, TRUE);
    // The budget, from the header, before any coefficient is read.
    if (uint64_t(cinfo.image_width) * cinfo.image_height > max_pixels) {
        // This exit does not pass through the setjmp branch, so it cleans up for itself.
        jpeg_destroy_decompress(&cinfo);
        std::snprintf(text, kTextSize, "image too large");
        return false;
    }
    // libjpeg turns YCCK into CMYK but neither into RGB; those rows are fetched as CMYK and
    // converted below.
    const bool cmyk = cinfo.jpeg_color_space == JCS_CMYK || cinfo.jpeg_color_space == JCS_YCCK;
    cinfo.out_color_space = cmyk ? JCS_CMYK : JCS_EXT_RGBA;
    cinfo.scale_num = 1;
    cinfo.scale_denom = denominator;
    jpeg_start_decompress(&cinfo);
    // The output size is known only after jpeg_start_decompress and is rounded up: 1001 pixels at
    // 1/8 give 126.
    out->width = cinfo.output_width;
    out->height = cinfo.output_height;
    out->channels = uint32_t(cinfo.num_components);
    const size_t stride = size_t(out->width) * 4;
    out->rgba = static_cast<uint8_t*>(std::malloc(stride * out->height));
    if (!out->rgba) {
        jpeg_destroy_decompress(&cinfo);
        std::snprintf(text, kTextSize, "JPEG: out of memory");
        return false;
    }
    while (cinfo.output_scanline < cinfo.output_height) {
        if (cancel && (cinfo.output_scanline & 15) == 0 && cancel(user)) {
            out->cancelled = true;
            break;
        }
        JSAMPROW row = out->rgba + stride * cinfo.output_scanline;
        // Leaving early makes jpeg_finish_decompress raise a fatal error for the missing rows,
        // which ends in the setjmp branch.
        if (jpeg_read_scanlines(&cinfo, &row, 1) != 1) break;
        if (cmyk) cmyk_to_rgba(row, out->width, cinfo.saw_Adobe_marker);
    }
    // Must skip jpeg_finish_decompress, whose error about unread rows would replace the cancel
    // text.
    if (out->cancelled) {
        jpeg_destroy_decompress(&cinfo);
        std::free(out->rgba);
        out->rgba = nullptr;
        std::snprintf(text, kTextSize, "decode_scaled: cancelled");
        return false;
    }
    jpeg_finish_decompress(&cinfo);
    // Read after finishing, since that step still looks for the end marker and may be what meets
    // the early end.
    out->eof = errors.eof;
    jpeg_destroy_decompress(&cinfo);
    return true;
}

}  // namespace

Result<JpegHeader> read_jpeg_header(ByteView bytes) {
    if (bytes.size() > ULONG_MAX) return Result<JpegHeader>::failure("JPEG: file too large");
    JpegHeader header;
    char text[kTextSize] = {};
    if (!header_c(bytes.data(), static_cast<unsigned long>(bytes.size()), &header, text))
        return Result<JpegHeader>::failure(text);
    return header;
}

Result<JpegPixels> read_jpeg(ByteView bytes, unsigned denominator, uint64_t max_pixels, uint64_t memory_limit,
                             CancelCheck cancel, void* user) {
    if (bytes.size() > ULONG_MAX) return Result<JpegPixels>::failure("JPEG: file too large");
    // Any other denominator means full size, not an error.
    if (denominator != 1 && denominator != 2 && denominator != 4 && denominator != 8) denominator = 1;
    RawJpeg raw;
    char text[kTextSize] = {};
    if (!decode_c(bytes.data(), static_cast<unsigned long>(bytes.size()), denominator, max_pixels, memory_limit,
                  cancel, user, &raw, text))
        return Result<JpegPixels>::failure(text);
    JpegPixels pixels;
    // Ownership of the malloc'ed buffer passes here, to a deleter that calls free.
    pixels.rgba.reset(raw.rgba);
    pixels.width = raw.width;
    pixels.height = raw.height;
    pixels.channels = raw.channels;
    pixels.truncated = raw.eof;
    return pixels;
}

bool jpeg_looks_truncated(ByteView bytes) {
    // Some writers pad the file after the end marker; a few bytes of zeros
    // or line ends are allowed.
    size_t n = bytes.size();
    // At most 16 bytes are skipped: FF D9 0D 0A counts as complete, while an end marker followed
    // by 20 zeros is reported as truncated.
    for (int pad = 0; n > 0 && pad < 16 && (bytes[n - 1] == 0 || bytes[n - 1] == '\n' || bytes[n - 1] == '\r');
         ++pad)
        --n;
    // Fewer than two bytes left, as with empty input, also counts as truncated.
    return !(n >= 2 && bytes[n - 2] == 0xFF && bytes[n - 1] == 0xD9);
}

}  // namespace tarnwick
