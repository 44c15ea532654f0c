// The image decoder registry: picks the decoder that recognises a file's
// first 64 bytes and runs it under two guards against exhausting the machine:
// a cost check from the header alone, and a process-wide admission that
// bounds the bytes of decoding in flight (later decodes wait up to 10 s).
//
// Registry texts: "unrecognised image format"; "image declares WxH (N
// megapixels), limit 64 megapixels"; "this image would cost more than 1792
// (or 768) MB to decode (WxH, C channels)[; open it in the viewer pane to see
// it]"; "too many images are being decoded at once (N MB in flight, limit L
// MB); it will appear on the next pass" (a deferred failure). Decoder texts
// pass through; they start with the decoder's name (see ImageDecoder).
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "tarnwick/image/codecs/decoders.h"
#include "tarnwick/image/image.h"

namespace tarnwick {

// Whom a scaled decode serves: the viewer pane's own picture (asked for at
// most 8192 x 8192; the higher cost cap and no admission ticket) or
// background work (thumbnails, libraries, texture maps).
enum class DecodePurpose : uint8_t { background = 0, viewer = 1 };

// Why a registry decode failed. `deferred`: the admission refused it for now
// and a later pass may succeed (model importers mark the model for another
// pass); `failed`: anything else.
enum class DecodeFailure : uint8_t { none, failed, deferred };

// A registry decode's result and, when it failed, the kind of failure.
class DecodeOutcome : public Result<Image> {
public:
    DecodeOutcome(Result<Image> result, DecodeFailure failure)
        : Result<Image>(std::move(result)), failure_(ok() ? DecodeFailure::none : failure) {}
    DecodeFailure failure() const { return failure_; }
    bool deferred() const { return failure_ == DecodeFailure::deferred; }

private:
    DecodeFailure failure_;
};

class ImageDecoderRegistry {
public:
    // Appends one decoder; lookup follows the order of adding.
    void add(std::unique_ptr<ImageDecoder> decoder);

    // With a hint: the first decoder claiming that extension whose sniff
    // accepts the head; otherwise (or when none did) the first whose sniff
    // accepts it; null when none. The registry's own operations pass no hint.
    const ImageDecoder* find(ByteView head, std::string_view extension_hint = {}) const;

    // Full decode under the cost check and the admission.
    DecodeOutcome decode(ByteView bytes, DecodeMode mode = {}) const;
    // Fits the result in width x height; the viewer's own decode takes no
    // admission ticket. `bytes_done` goes to the decoder (DecodeOptions).
    DecodeOutcome decode_scaled(ByteView bytes, uint32_t width, uint32_t height, CancelCheck cancel,
                                void* user, DecodePurpose purpose, DecodeMode mode = {},
                                BytesDone bytes_done = {}) const;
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

// What an admission attempt gives; only acquire_decode_budget makes one.
// Destroying a granted ticket returns its bytes and wakes the waiting decodes.
class DecodeTicket {
public:
    DecodeTicket(DecodeTicket&& other) noexcept;
    DecodeTicket& operator=(DecodeTicket&& other) noexcept;
    DecodeTicket(const DecodeTicket&) = delete;
    DecodeTicket& operator=(const DecodeTicket&) = delete;
    ~DecodeTicket();

    uint64_t granted() const { return granted_; }  // bytes added to the in-flight count; 0 when refused
    const std::string& error() const { return error_; }  // empty when granted
    // Refused for now: the request fits the limit and may succeed later.
    bool deferred() const { return deferred_; }

private:
    DecodeTicket(uint64_t granted, std::string error, bool deferred)
        : granted_(granted), error_(std::move(error)), deferred_(deferred) {}
    friend DecodeTicket acquire_decode_budget(uint64_t n, CancelCheck cancel, void* user);

    uint64_t granted_ = 0;
    std::string error_;
    bool deferred_ = false;
};

// Asks for n bytes of the process-wide decode admission (2 GiB). Tries the
// budget first, then the cancel check; waits in 20 ms steps for at most 10 s.
DecodeTicket acquire_decode_budget(uint64_t n, CancelCheck cancel, void* user);

// The cost check, from one probe of the header: the bytes a decode is
// estimated to need (the decoder's cost plus 16 bytes a pixel of output; the
// cap itself when the header cannot be read, the decoder then says why), or
// the refusal text. Caps: 1792 MiB for full or viewer decodes and for
// background ones that do not shrink, else 768 MiB; a full decode is also
// refused past 64 megapixels. `target_pixels` is width x height of a scaled
// decode's box, ignored when `full`.
Result<uint64_t> check_decode_cost(const ImageDecoder& decoder, ByteView bytes, uint64_t target_pixels,
                                   bool full, DecodePurpose purpose);

}  // namespace tarnwick
