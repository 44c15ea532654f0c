// The image decoder registry: picks the decoder that recognises a file's
// first 64 bytes and runs it under two guards against exhausting the machine:
// a cost check from the header alone, and a process-wide admission that
// bounds the bytes of decoding in flight (later decodes wait up to 10 s).
//
// Registry texts: "unrecognised image format"; "image declares WxH (N
// megapixels), limit 64 megapixels"; "this image would cost more than 1792
// (or 768) MB to decode (WxH, C channels)[; open it in the viewer pane to see
// it]"; "too many images are being decoded at once (N MB in flight, limit L
// MB); it will appear on the next pass". Decoder texts pass through. An
// exception from a decoder never leaves the registry: it becomes
// "<decoder> <operation>: <message>" ("... unknown error" without one).
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "tarnwick/image/image.h"

namespace tarnwick {

class ImageDecoderRegistry {
public:
    // Appends one decoder; lookup follows the order of adding.
    void add(std::unique_ptr<ImageDecoder> decoder);

    // With a hint: the first decoder claiming that extension whose sniff
    // accepts the head; otherwise (or when none did) the first whose sniff
    // accepts it; null when none. The registry's own operations pass no hint.
    const ImageDecoder* find(ByteView head, std::string_view extension_hint = {}) const;

    // Full decode under the cost check and the admission.
    Result<Image> decode(ByteView bytes, DecodeMode mode = {}) const;
    // Fits the result in width x height. for_viewer is 1 for the viewer
    // pane's own picture (higher cost cap, no admission ticket), 0 for
    // background work (thumbnails, libraries, texture maps).
    Result<Image> decode_scaled(ByteView bytes, uint32_t width, uint32_t height, CancelCheck cancel,
                                void* user, uint8_t for_viewer, DecodeMode mode = {}) const;
    // Through the decoder's probe_window; probes take no admission.
    Result<ImageInfo> probe(const ImageProbe& window) const;
    // Through the decoder's probe on the bytes.
    Result<ImageInfo> probe_header(ByteView bytes) const;
    // The decoder's notes; empty when no decoder matched.
    ImageNotes notes(ByteView bytes) const;

    size_t size() const { return decoders_.size(); }
    const ImageDecoder& at(size_t index) const { return *decoders_.at(index); }

private:
    std::vector<std::unique_ptr<ImageDecoder>> decoders_;
};

// Appends the default decoders in their fixed lookup order. A format whose
// decoder is not part of this build is simply absent from the list.
void register_default_image_decoders(ImageDecoderRegistry& registry);

// The process-wide registry with the default decoders, built on first use
// (thread-safe) and destroyed at exit.
const ImageDecoderRegistry& image_decoders();

// True when one of the decoder's extensions equals the hint, ASCII case aside.
bool claims_extension(const ImageDecoder& decoder, std::string_view extension);

// Set when this thread's latest registry decode was refused by the admission
// for now (a later pass may succeed).
bool last_decode_deferred();
// The estimated cost of the decode this thread runs inside the registry, 0
// outside one; decoders may size their own limits from it.
uint64_t current_decode_budget();

// What an admission attempt gives. Destroying a ticket returns its bytes and
// wakes the waiting decodes.
class DecodeTicket {
public:
    DecodeTicket() = default;
    DecodeTicket(uint64_t granted, std::string error) : granted(granted), error(std::move(error)) {}
    DecodeTicket(DecodeTicket&& other) noexcept;
    DecodeTicket& operator=(DecodeTicket&& other) noexcept;
    DecodeTicket(const DecodeTicket&) = delete;
    DecodeTicket& operator=(const DecodeTicket&) = delete;
    ~DecodeTicket();

    uint64_t granted = 0;  // bytes added to the in-flight count; 0 when refused
    std::string error;     // empty when granted
};

// Asks for n bytes of the process-wide decode admission (2 GiB). Tries the
// budget first, then the cancel check; waits in 20 ms steps for at most 10 s.
DecodeTicket acquire_decode_budget(uint64_t n, CancelCheck cancel, void* user);

// Bytes a decode is estimated to need (decoder cost plus 16 bytes a pixel of
// output), or 0 when that exceeds the cap: 1792 MiB for full or viewer
// decodes and for background ones that do not shrink, else 768 MiB.
uint64_t estimate_decode_cost(const ImageDecoder& decoder, ByteView bytes, uint64_t target_pixels,
                              bool full, bool viewer);
// The refusal text of the cost check, empty when the decode may go ahead.
std::string check_decode_cost(const ImageDecoder& decoder, ByteView bytes, uint64_t target_pixels,
                              bool full, bool viewer);

// Factories of the decoders this library carries.
std::unique_ptr<ImageDecoder> make_radiance_decoder();  // "radiance": .hdr .pic
std::unique_ptr<ImageDecoder> make_pfm_decoder();       // "pfm": .pfm
std::unique_ptr<ImageDecoder> make_exr_decoder();       // "exr": .exr
std::unique_ptr<ImageDecoder> make_dds_decoder();       // "dds": .dds
std::unique_ptr<ImageDecoder> make_ktx2_decoder();      // "ktx2": .ktx2 .basis
std::unique_ptr<ImageDecoder> make_tiff_decoder();      // "tiff": .tif .tiff

}  // namespace tarnwick
