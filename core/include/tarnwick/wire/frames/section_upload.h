// The render client's copy of a prepared request into the request section,
// and its memory of what the section already holds from earlier requests, so
// that unchanged bytes are not copied again. Portable: it sees the section as
// a byte span behind the control block.
#pragma once

#include <cstdint>
#include <span>

#include "tarnwick/wire/request.h"

namespace tarnwick::wire {

// A prepared request. `bytes` is the base request, header first; `appended`
// goes behind it, and the header's payload_bytes covers both. The other spans
// replace parts of it in the section: `header` the header and placements,
// `lights` and `skin` those sections when their sizes match the header's
// slots, `further` the bytes at `further_offset`. Keys of 0 mean "no key".
struct PreparedRequest {
    std::span<const uint8_t> bytes;
    std::span<const uint8_t> header;
    std::span<const uint8_t> lights;
    std::span<const uint8_t> skin;
    uint64_t skin_key = 0;
    std::span<const uint8_t> appended;
    uint64_t base_key = 0;
    std::span<const uint8_t> further;
    uint64_t further_offset = 0;
};

class SectionUpload {
public:
    // Makes `payload` (the section from the request's first byte) hold
    // exactly the request `request` describes, copying only what it does not
    // hold already:
    // - the base bytes are kept when `upload_key` (0: none) and the payload
    //   size equal the last upload's, or when the base key equals the last
    //   base's and no more base bytes are needed; otherwise all are copied
    //   and the skin and span memory forgotten;
    // - the appended span, then the header and placements are always copied;
    // - a skin replacement whose size matches the slot is copied unless the
    //   same keyed one lies there already; without one, the base's bytes come
    //   back when a replacement was copied before;
    // - a lights replacement whose size matches the slot is copied; without
    //   one the base's bytes come back when the base was kept by upload key;
    // - the further span is copied when it fits; the bytes under the last one
    //   come back unless the new one covers exactly them.
    // `header` is the request's header (the replacement's when there is one).
    // Every range is checked against the payload in 64 bits before it is
    // touched. False, with nothing written, when `payload` is shorter than
    // bytes + appended or that sum is not the header's payload_bytes.
    bool upload(std::span<uint8_t> payload, const PreparedRequest& request, const RequestHeader& header,
                uint64_t upload_key);
    // The section's contents are unknown (its memory was given back).
    void forget();

private:
    uint64_t upload_key_ = 0;
    uint64_t upload_bytes_ = 0;
    uint64_t base_key_ = 0;
    uint64_t base_bytes_ = 0;
    uint64_t skin_key_ = 0;
    bool skin_replaced_ = false;
    uint64_t span_offset_ = 0;
    uint64_t span_bytes_ = 0;
};

}  // namespace tarnwick::wire
