#include "tarnwick/image/image_registry.h"

#include <chrono>
#include <exception>
#include <new>

#include <fmt/format.h>

#include "image/image_admission.h"
#include "base/saturating.h"
#include "tarnwick/image/codecs/codec_stb.h"
#include "tarnwick/base/log.h"

namespace tarnwick {

namespace {

constexpr uint64_t kFullCap = 1'879'048'192;      // 1792 MiB
constexpr uint64_t kBackgroundCap = 805'306'368;  // 768 MiB
constexpr uint64_t kMegapixelLimit = 67'108'864;  // 64 Mi pixels
constexpr size_t kHeadBytes = 64;

thread_local bool t_decode_deferred = false;
thread_local uint64_t t_decode_budget = 0;

// Sets this thread's decode budget for the length of one decoder call, and
// puts the previous value back however the call ends.
class BudgetScope {
public:
    explicit BudgetScope(uint64_t n) : saved_(t_decode_budget) { t_decode_budget = n; }
    ~BudgetScope() { t_decode_budget = saved_; }
    BudgetScope(const BudgetScope&) = delete;
    BudgetScope& operator=(const BudgetScope&) = delete;

private:
    uint64_t saved_;
};

ByteView head_of(ByteView bytes) { return bytes.first(std::min(bytes.size(), kHeadBytes)); }

char ascii_lower(char c) { return (c >= 'A' && c <= 'Z') ? char(c - 'A' + 'a') : c; }

// The text a decoder's escaped exception becomes: "<name> <op>: <message>".
std::string exception_text(const ImageDecoder& decoder, std::string_view operation) {
    return caught_exception_text(fmt::format("{} {}: ", decoder.name(), operation));
}

}  // namespace

DecodeAdmission& decode_admission() {
    static DecodeAdmission admission;
    return admission;
}

void ImageDecoderRegistry::add(std::unique_ptr<ImageDecoder> decoder) {
    if (decoder) decoders_.push_back(std::move(decoder));
}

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

const ImageDecoder* ImageDecoderRegistry::find(ByteView head, std::string_view hint) const {
    if (!hint.empty()) {
        for (const auto& d : decoders_)
            if (claims_extension(*d, hint) && d->sniff(head)) return d.get();
    }
    for (const auto& d : decoders_)
        if (d->sniff(head)) return d.get();
    return nullptr;
}

uint64_t estimate_decode_cost(const ImageDecoder& decoder, ByteView bytes, uint64_t t, bool full,
                              bool viewer) {
    Result<ImageInfo> info = decoder.probe(bytes);
    if (!info.ok()) return full ? kFullCap : kBackgroundCap;
    uint64_t p = uint64_t(info->width) * uint64_t(info->height);
    bool scaled = !full && t < p;
    uint64_t cost = saturating_add(decoder.decode_cost(*info, bytes), saturating_mul(scaled ? t : p, 16));
    uint64_t cap = (full || viewer || !scaled) ? kFullCap : kBackgroundCap;
    return cost > cap ? 0 : cost;
}

std::string check_decode_cost(const ImageDecoder& decoder, ByteView bytes, uint64_t t, bool full,
                              bool viewer) {
    if (estimate_decode_cost(decoder, bytes, t, full, viewer) != 0) {
        if (full) {
            Result<ImageInfo> info = decoder.probe(bytes);
            if (info.ok()) {
                uint64_t p = uint64_t(info->width) * uint64_t(info->height);
                if (p > kMegapixelLimit)
                    return fmt::format("image declares {}x{} ({} megapixels), limit 64 megapixels",
                                       info->width, info->height, p / 1'048'576);
            }
        }
        return {};
    }
    std::string text = fmt::format("this image would cost more than {} MB to decode",
                                   (full || viewer) ? 1792 : 768);
    Result<ImageInfo> info = decoder.probe(bytes);
    if (info.ok())
        text += fmt::format(" ({}x{}, {} channels)", info->width, info->height, info->channels);
    if (!full && !viewer) text += "; open it in the viewer pane to see it";
    return text;
}

DecodeTicket::DecodeTicket(DecodeTicket&& other) noexcept
    : granted(other.granted), error(std::move(other.error)) {
    other.granted = 0;
}

DecodeTicket& DecodeTicket::operator=(DecodeTicket&& other) noexcept {
    if (this != &other) {
        DecodeTicket old(std::move(*this));
        granted = other.granted;
        error = std::move(other.error);
        other.granted = 0;
    }
    return *this;
}

DecodeTicket::~DecodeTicket() {
    if (granted == 0) return;
    DecodeAdmission& a = decode_admission();
    a.in_flight.fetch_sub(granted);
    { std::lock_guard<std::mutex> lock(a.mutex); }
    a.released.notify_all();
}

DecodeTicket acquire_decode_budget(uint64_t n, CancelCheck cancel, void* user) {
    DecodeAdmission& a = decode_admission();
    const auto start = std::chrono::steady_clock::now();
    uint64_t limit = 0, in_flight = 0;
    for (;;) {
        limit = a.limit.load();
        in_flight = a.in_flight.load();
        // Compared without forming in_flight + n, which could wrap for a huge n.
        while (n <= limit && in_flight <= limit - n) {
            if (a.in_flight.compare_exchange_weak(in_flight, in_flight + n))
                return DecodeTicket(n, {});
        }
        bool stop = cancel && cancel(user);
        if (n > limit || stop) break;
        auto waited = std::chrono::steady_clock::now() - start;
        if (waited >= std::chrono::milliseconds(a.wait_ms.load())) break;
        std::unique_lock<std::mutex> lock(a.mutex);
        a.released.wait_for(lock, std::chrono::milliseconds(20));
    }
    t_decode_deferred = limit >= n;
    return DecodeTicket(0, fmt::format("too many images are being decoded at once ({} MB in "
                                       "flight, limit {} MB); it will appear on the next pass",
                                       in_flight / 1'048'576, limit / 1'048'576));
}

Result<Image> ImageDecoderRegistry::decode(ByteView bytes, DecodeMode mode) const {
    t_decode_deferred = false;
    const ImageDecoder* d = find(head_of(bytes));
    if (!d) {
        TW_DEBUG("no decoder matched {} bytes", bytes.size());
        return make_image_error("unrecognised image format");
    }
    Result<Image> result = make_image_error("uninitialised");
    try {
        std::string refusal = check_decode_cost(*d, bytes, 0, true, true);
        if (!refusal.empty()) return make_image_error(std::move(refusal));
        uint64_t n = estimate_decode_cost(*d, bytes, 0, true, true);
        DecodeTicket ticket = acquire_decode_budget(n, nullptr, nullptr);
        if (ticket.granted == 0) return make_image_error(std::move(ticket.error));
        BudgetScope scope(n);
        result = d->decode_with_mode(bytes, mode);
    } catch (...) {
        result = make_image_error(exception_text(*d, "decode"));
    }
    if (!result.ok()) TW_WARN("{}: {}", d->name(), result.error());
    return result;
}

Result<Image> ImageDecoderRegistry::decode_scaled(ByteView bytes, uint32_t w, uint32_t h,
                                                  CancelCheck cancel, void* user,
                                                  uint8_t for_viewer, DecodeMode mode) const {
    t_decode_deferred = false;
    const bool viewer = for_viewer == 1;
    const uint64_t t = uint64_t(w) * uint64_t(h);
    const ImageDecoder* d = find(head_of(bytes));
    if (!d) {
        TW_DEBUG("decode_scaled: no decoder matched {} bytes", bytes.size());
        return make_image_error("unrecognised image format");
    }
    Result<Image> result = make_image_error("uninitialised");
    try {
        std::string refusal = check_decode_cost(*d, bytes, t, false, viewer);
        if (!refusal.empty()) return make_image_error(std::move(refusal));
        uint64_t n = estimate_decode_cost(*d, bytes, t, false, viewer);
        DecodeTicket ticket;
        if (!viewer) {
            ticket = acquire_decode_budget(n, cancel, user);
            if (ticket.granted == 0) return make_image_error(std::move(ticket.error));
        }
        BudgetScope scope(n);
        result = d->decode_scaled_with_mode(bytes, w, h, mode, cancel, user);
    } catch (...) {
        result = make_image_error(exception_text(*d, "decode_scaled"));
    }
    if (!result.ok()) TW_WARN("{}: decode_scaled: {}", d->name(), result.error());
    return result;
}

Result<ImageInfo> ImageDecoderRegistry::probe(const ImageProbe& window) const {
    const ImageDecoder* d = find(head_of(window.head));
    if (!d) {
        TW_DEBUG("probe: no decoder matched {} head bytes", window.head.size());
        return make_probe_error("unrecognised image format");
    }
    Result<ImageInfo> result = make_probe_error("uninitialised");
    try {
        result = d->probe_window(window);
    } catch (...) {
        result = make_probe_error(exception_text(*d, "probe"));
    }
    if (!result.ok()) TW_WARN("{}: probe: {}", d->name(), result.error());
    return result;
}

Result<ImageInfo> ImageDecoderRegistry::probe_header(ByteView bytes) const {
    const ImageDecoder* d = find(head_of(bytes));
    if (!d) {
        TW_DEBUG("probe: no decoder matched {} header bytes", bytes.size());
        return make_probe_error("unrecognised image format");
    }
    Result<ImageInfo> result = make_probe_error("uninitialised");
    try {
        result = d->probe(bytes);
    } catch (...) {
        result = make_probe_error(exception_text(*d, "probe"));
    }
    if (!result.ok()) TW_WARN("{}: probe: {}", d->name(), result.error());
    return result;
}

ImageNotes ImageDecoderRegistry::notes(ByteView bytes) const {
    const ImageDecoder* d = find(head_of(bytes));
    if (!d) return {};
    try {
        return d->notes(bytes);
    } catch (...) {
        return {};
    }
}

bool last_decode_deferred() { return t_decode_deferred; }
uint64_t current_decode_budget() { return t_decode_budget; }

void register_default_image_decoders(ImageDecoderRegistry& registry) {
    // Lookup order matters: a file two decoders would accept goes to the
    // earlier one. Formats without a decoder in this build are left out.
    registry.add(make_radiance_decoder());
    registry.add(make_pfm_decoder());
    registry.add(make_stb_decoder());
    registry.add(make_exr_decoder());
    registry.add(make_dds_decoder());
    registry.add(make_ktx2_decoder());
    registry.add(make_tiff_decoder());
}

const ImageDecoderRegistry& image_decoders() {
    static const ImageDecoderRegistry registry = [] {
        ImageDecoderRegistry r;
        register_default_image_decoders(r);
        return r;
    }();
    return registry;
}

}  // namespace tarnwick
