#include "tarnwick/wire/frames/section_upload.h"

#include <algorithm>
#include <cstring>

#include "tarnwick/base/parallel.h"

namespace tarnwick::wire {

bool SectionUpload::upload(std::span<uint8_t> payload_span, const PreparedRequest& request,
                           const RequestHeader& header, uint64_t upload_key) {
    const uint64_t base = request.bytes.size();
    const uint64_t payload = base + uint64_t(request.appended.size());
    if (payload != header.payload_bytes || payload > payload_span.size()) return false;
    uint8_t* at = payload_span.data();
    const bool same_upload = upload_key != 0 && upload_key == upload_key_ && upload_bytes_ == payload;
    upload_key_ = upload_key;
    upload_bytes_ = payload;

    const auto inside = [&](uint64_t offset, uint64_t bytes) { return offset <= payload && bytes <= payload - offset; };
    // The request's own bytes over [offset, offset + bytes), from the base and the appended span.
    const auto restore = [&](uint64_t offset, uint64_t bytes) {
        if (!inside(offset, bytes)) return;
        for (uint64_t i = offset; i < offset + bytes;) {
            const bool in_base = i < base;
            const uint64_t run = in_base ? std::min(offset + bytes, base) - i : offset + bytes - i;
            const uint8_t* from = in_base ? request.bytes.data() + i : request.appended.data() + (i - base);
            std::memcpy(at + i, from, size_t(run));
            i += run;
        }
    };

    if (same_upload) {
        // The base bytes are already there.
    } else if (request.base_key != 0 && request.base_key == base_key_ && base_bytes_ >= base) {
        // The section holds this base from an earlier request.
    } else {
        // A new model's base is the bulk of the request (a million-triangle
        // mesh is over 100 MB), and the section pages it lands on may be
        // touched for the first time: the copy is spread over the workers.
        if (base != 0) parallel_copy(at, request.bytes.data(), base);
        base_key_ = request.base_key;
        base_bytes_ = base;
        skin_key_ = 0;
        skin_replaced_ = false;
        span_offset_ = span_bytes_ = 0;
    }
    if (!request.appended.empty()) parallel_copy(at + base, request.appended.data(), request.appended.size());

    const std::span<const uint8_t> front = request.header.empty() ? request.bytes : request.header;
    const uint64_t front_bytes = std::min(
        {request_start_of_sections(header.placement_count), uint64_t(front.size()), uint64_t(request.bytes.size())});
    if (front_bytes != 0) std::memcpy(at, front.data(), size_t(front_bytes));

    const SectionSlot skin = header.slot(SectionId::skin);
    if (skin.bytes != 0 && inside(skin.offset, skin.bytes)) {
        if (!request.skin.empty() && request.skin.size() == skin.bytes &&
            (request.skin_key == 0 || request.skin_key != skin_key_ || !skin_replaced_)) {
            std::memcpy(at + skin.offset, request.skin.data(), skin.bytes);
            skin_key_ = request.skin_key;
            skin_replaced_ = true;
        } else if (request.skin.empty() && skin_replaced_) {
            restore(skin.offset, skin.bytes);
            skin_key_ = 0;
            skin_replaced_ = false;
        }
    }

    const SectionSlot lights = header.slot(SectionId::lights);
    if (lights.bytes != 0 && inside(lights.offset, lights.bytes)) {
        if (!request.lights.empty() && request.lights.size() == lights.bytes)
            std::memcpy(at + lights.offset, request.lights.data(), lights.bytes);
        else if (request.lights.empty() && same_upload)
            restore(lights.offset, lights.bytes);
    }

    const bool span_fits = !request.further.empty() && inside(request.further_offset, request.further.size());
    // Bytes under an earlier span go back first unless the new one covers exactly them.
    if (span_bytes_ != 0 &&
        !(span_fits && request.further_offset == span_offset_ && request.further.size() == span_bytes_))
        restore(span_offset_, span_bytes_);
    span_offset_ = span_bytes_ = 0;
    if (span_fits) {
        std::memcpy(at + request.further_offset, request.further.data(), request.further.size());
        span_offset_ = request.further_offset;
        span_bytes_ = request.further.size();
    }
    return true;
}

void SectionUpload::forget() { *this = SectionUpload{}; }

}  // namespace tarnwick::wire
