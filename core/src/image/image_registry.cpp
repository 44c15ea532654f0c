/*
 * Picks a decoder for a run of bytes and holds the memory of concurrent decodes under a
 * process-wide limit. A decode finds its decoder by the first 64 bytes, prices the work from the
 * header, reserves that price as a ticket, runs, and gives the bytes back when the ticket is
 * destroyed. A scaled decode for the viewer skips the reservation but not the price check. Probes
 * and notes need just the lookup.
 */
#include "tarnwick/image/image_registry.h"

#include <chrono>
#include <optional>

#include <fmt/format.h>

#include "base/saturating.h"
#include "image/image_admission.h"
#include "tarnwick/base/log.h"
#include "tarnwick/image/limits.h"

namespace tarnwick {

namespace {

constexpr uint64_t kFullCap = 1'879'048'192;      // 1792 MiB
constexpr uint64_t kBackgroundCap = 805'306'368;  // 768 MiB
constexpr size_t kHeadBytes = 64;

ByteView head_of(ByteView bytes) { return bytes.first(std::min(bytes.size(), kHeadBytes)); }

char ascii_lower(char c) { return (c >= 'A' && c <= 'Z') ? char(c - 'A' + 'a') : c; }

}  // namespace

DecodeAdmission& decode_admission() {
    // One instance for the process, so decodes through different registries draw on the same
    // limit.
    static DecodeAdmission admission;
    return admission;
}

void ImageDecoderRegistry::add(std::unique_ptr<ImageDecoder> decoder) {
    // Null is dropped here, which lets the loops over `decoders_` dereference without a test.
    if (decoder) decoders_.push_back(std::move(decoder));
}

// The whole string has to match, including a leading dot if the decoder lists one. Case is folded
// for ASCII letters alone, so the locale has no say.
bool claims_extension(const ImageDecoder& decoder, std::string_view extension) {
    for (std::string_view own : decoder.extensions()) {
        if (own.size() != extension.size()) continue;
        bool same = true;
        for (size_t i = 0; i < own.size() && same; ++i)
            same = ascii_lower(own[i]) == ascii_lower(extension[i]);
        if (same) return true;
    }
    return false;
}

// The hint moves decoders that claim the extension to the front, but the bytes must still pass
// their sniff. A wrong hint does not block a match: the second loop asks the decoders in order,
// whatever they claim.
const ImageDecoder* ImageDecoderRegistry::find(ByteView head, std::string_view hint) const {
    if (!hint.empty()) {
        for (const auto& d : decoders_)
            if (claims_extension(*d, hint) && d->sniff(head)) return d.get();
    }
    for (const auto& d : decoders_)
        if (d->sniff(head)) return d.get();
    return nullptr;
}

// `t` is the pixel count of the scaled target; it has no effect when `full` is set.
Result<uint64_t> check_decode_cost(const ImageDecoder& decoder, ByteView bytes, uint64_t t, bool full,
                                   DecodePurpose purpose) {
    const bool viewer = purpose == DecodePurpose::viewer;
    Result<ImageInfo> info = decoder.probe(bytes);
    // A header the decoder cannot read is admitted at the cap; the decode
    // then reports what is wrong with it.
    if (!info.ok()) return full ? kFullCap : kBackgroundCap;
    const uint64_t p = uint64_t(info->width) * uint64_t(info->height);
    // A target with at least as many pixels as the picture saves nothing, so it is priced and
    // capped like a full decode.
    const bool scaled = !full && t < p;
    Result<uint64_t> own = decoder.decode_cost(*info, bytes);
    if (!own.ok()) return Result<uint64_t>::failure(std::string(own.error()));
    // The decoder's own estimate plus 16 bytes, four floats, for each output pixel. With the
    // default estimate a 1000×1000 four-channel picture costs 49,554,432 + 16,000,000 in full, and
    // 49,554,432 + 160,000 when scaled to 100×100.
    const uint64_t cost = saturating_add(own.value(), saturating_mul(scaled ? t : p, 16));
    const uint64_t cap = (full || viewer || !scaled) ? kFullCap : kBackgroundCap;
    if (cost > cap) {
        std::string text = fmt::format("this image would cost more than {} MB to decode ({}x{}, {} channels)",
                                       (full || viewer) ? 1792 : 768, info->width, info->height,
                                       info->channels);
        if (!full && !viewer) text += "; open it in the viewer pane to see it";
        return Result<uint64_t>::failure(std::move(text));
    }
    // Tested after the cost, so a picture over both limits gets the cost text.
    if (full && p > picture_pixel_limit)
        return Result<uint64_t>::failure(fmt::format("image declares {}x{} ({} megapixels), limit 64 megapixels",
                                                     info->width, info->height, p / 1'048'576));
    return cost;
}

DecodeTicket::DecodeTicket(DecodeTicket&& other) noexcept
    : granted_(other.granted_), error_(std::move(other.error_)), deferred_(other.deferred_) {
    // Zeroing the source hands over the duty to give the bytes back; otherwise both destructors
    // would subtract them.
    other.granted_ = 0;
}

DecodeTicket& DecodeTicket::operator=(DecodeTicket&& other) noexcept {
    if (this != &other) {
        // `old` takes the present grant and returns it at the end of this block, once the new one
        // is in place. Without the self-test above, a ticket assigned to itself would release its
        // own grant.
        DecodeTicket old(std::move(*this));
        granted_ = other.granted_;
        error_ = std::move(other.error_);
        deferred_ = other.deferred_;
        other.granted_ = 0;
    }
    return *this;
}

DecodeTicket::~DecodeTicket() {
    if (granted_ == 0) return;
    DecodeAdmission& a = decode_admission();
    // The counter drops before the notify, so a woken waiter already finds the room.
    a.in_flight.fetch_sub(granted_);
    { std::lock_guard<std::mutex> lock(a.mutex); }
    a.released.notify_all();
}

// A request is tried at least once, even with a cancel pending or a wait of zero. Callers read a
// grant of 0 as a refusal, so `n` has to be above zero.
DecodeTicket acquire_decode_budget(uint64_t n, CancelCheck cancel, void* user) {
    DecodeAdmission& a = decode_admission();
    const auto start = std::chrono::steady_clock::now();
    uint64_t limit = 0, in_flight = 0;
    for (;;) {
        limit = a.limit.load();
        in_flight = a.in_flight.load();
        // Compared without forming in_flight + n, which could wrap for a huge n.
        while (n <= limit && in_flight <= limit - n) {
            // A failed exchange loads the current value into `in_flight`, and the loop tests the
            // room again with it, so two threads cannot both take the last of it. With a limit of
            // 100 and 70 in flight, 30 is granted (70 <= 70) and 31 is not (70 > 69).
            if (a.in_flight.compare_exchange_weak(in_flight, in_flight + n))
                return DecodeTicket(n, {}, false);
        }
        bool stop = cancel && cancel(user);
        // A request larger than the whole limit would not fit even with nothing else running, so
        // it ends without waiting.
        if (n > limit || stop) break;
        auto waited = std::chrono::steady_clock::now() - start;
        if (waited >= std::chrono::milliseconds(a.wait_ms.load())) break;
        std::unique_lock<std::mutex> lock(a.mutex);
        // The wait is kept short because a release can fall between the check above and this line
        // and go unheard, and because cancel and the deadline are looked at between waits.
        a.released.wait_for(lock, std::chrono::milliseconds(20));
    }
    // Deferred means the request could fit once others finish, and that includes one that was
    // cancelled; a request above the limit is a plain failure.
    return DecodeTicket(0,
                        fmt::format("too many images are being decoded at once ({} MB in "
                                    "flight, limit {} MB); it will appear on the next pass",
                                    in_flight / 1'048'576, limit / 1'048'576),
                        limit >= n);
}

DecodeOutcome ImageDecoderRegistry::decode(ByteView bytes, DecodeMode mode) const {
    const ImageDecoder* d = find(head_of(bytes));
    if (!d) {
        TW_DEBUG("no decoder matched {} bytes", bytes.size());
        return {make_image_error("unrecognised image format"), DecodeFailure::failed};
    }
    Result<uint64_t> cost = check_decode_cost(*d, bytes, 0, true, DecodePurpose::viewer);
    if (!cost.ok()) return {make_image_error(std::string(cost.error())), DecodeFailure::failed};
    // Held until return, so the grant covers the decode but not the life of the returned image.
    DecodeTicket ticket = acquire_decode_budget(cost.value(), nullptr, nullptr);
    if (ticket.granted() == 0)
        return {make_image_error(ticket.error()),
                ticket.deferred() ? DecodeFailure::deferred : DecodeFailure::failed};
    DecodeOptions options;
    options.mode = mode;
    options.budget = cost.value();
    Result<Image> result = d->decode(bytes, options);
    if (!result.ok()) TW_WARN("{}", result.error());
    // `failed` is filled in on success too; the second member means something only when the result
    // is an error.
    return {std::move(result), DecodeFailure::failed};
}

DecodeOutcome ImageDecoderRegistry::decode_scaled(ByteView bytes, uint32_t w, uint32_t h, CancelCheck cancel,
                                                  void* user, DecodePurpose purpose, DecodeMode mode,
                                                  BytesDone bytes_done) const {
    const uint64_t t = uint64_t(w) * uint64_t(h);
    const ImageDecoder* d = find(head_of(bytes));
    if (!d) {
        TW_DEBUG("decode_scaled: no decoder matched {} bytes", bytes.size());
        return {make_image_error("unrecognised image format"), DecodeFailure::failed};
    }
    Result<uint64_t> cost = check_decode_cost(*d, bytes, t, false, purpose);
    if (!cost.ok()) return {make_image_error(std::string(cost.error())), DecodeFailure::failed};
    // Declared outside the branch so that the grant lasts through the decode. A viewer request
    // takes none: it neither waits nor counts toward the bytes in flight.
    std::optional<DecodeTicket> ticket;
    if (purpose != DecodePurpose::viewer) {
        ticket.emplace(acquire_decode_budget(cost.value(), cancel, user));
        if (ticket->granted() == 0)
            return {make_image_error(ticket->error()),
                    ticket->deferred() ? DecodeFailure::deferred : DecodeFailure::failed};
    }
    DecodeOptions options;
    options.mode = mode;
    options.cancel = cancel;
    options.user = user;
    options.budget = cost.value();
    options.bytes_done = bytes_done;
    Result<Image> result = d->decode_scaled(bytes, w, h, options);
    if (!result.ok()) TW_WARN("decode_scaled: {}", result.error());
    return {std::move(result), DecodeFailure::failed};
}

// Just the choice of decoder is cut to 64 bytes; the decoder itself gets the full window. Reading
// a header reserves nothing.
Result<ImageInfo> ImageDecoderRegistry::probe(const ImageProbe& window) const {
    const ImageDecoder* d = find(head_of(window.head));
    if (!d) {
        TW_DEBUG("probe: no decoder matched {} head bytes", window.head.size());
        return make_probe_error("unrecognised image format");
    }
    Result<ImageInfo> result = d->probe_window(window);
    if (!result.ok()) TW_WARN("probe: {}", result.error());
    return result;
}

Result<ImageInfo> ImageDecoderRegistry::probe_header(ByteView bytes) const {
    const ImageDecoder* d = find(head_of(bytes));
    if (!d) {
        TW_DEBUG("probe: no decoder matched {} header bytes", bytes.size());
        return make_probe_error("unrecognised image format");
    }
    Result<ImageInfo> result = d->probe(bytes);
    if (!result.ok()) TW_WARN("probe: {}", result.error());
    return result;
}

ImageNotes ImageDecoderRegistry::notes(ByteView bytes) const {
    const ImageDecoder* d = find(head_of(bytes));
    return d ? d->notes(bytes) : ImageNotes{};
}

}  // namespace tarnwick
