// The request section's upload memory: after every upload the section holds
// exactly the request the prepared request describes, and bytes the section
// already holds are not copied again.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <functional>
#include <vector>

#include "tarnwick/wire/frames/section_upload.h"

using namespace tarnwick::wire;

namespace {

// The pieces lie end to end after the header. With the 1056-byte header the other wire tests use,
// lights start at 1056, skin at 1104, the pose at 1136, and the base ends at 1200.
constexpr uint32_t LIGHTS_AT = REQUEST_HEADER_BYTES, LIGHTS_BYTES = 48;
constexpr uint32_t SKIN_AT = LIGHTS_AT + LIGHTS_BYTES, SKIN_BYTES = 32;
constexpr uint32_t POSE_AT = SKIN_AT + SKIN_BYTES;
constexpr uint32_t BASE_BYTES = POSE_AT + 64;
// It has to differ from the base at each poisoned offset, or a kept byte and a copied one would
// look alike. At 1136 the base holds 1136 * 3 + 1 = 3409, which is 0x51 in a byte.
constexpr uint8_t POISON = 0x5A;

RequestHeader base_header() {
    RequestHeader h;
    h.payload_bytes = BASE_BYTES;
    h.width = 4;
    h.height = 4;
    h.slot(SectionId::lights) = {LIGHTS_AT, LIGHTS_BYTES};
    h.slot(SectionId::skin) = {SKIN_AT, SKIN_BYTES};
    return h;
}

// The header is laid over the pattern last, so the slots and payload_bytes inside the bytes agree
// with base_header.
std::vector<uint8_t> base_request() {
    std::vector<uint8_t> bytes(BASE_BYTES);
    for (size_t i = 0; i < bytes.size(); ++i) bytes[i] = uint8_t(i * 3 + 1);
    const RequestHeader h = base_header();
    std::memcpy(bytes.data(), &h, sizeof h);
    return bytes;
}

std::vector<uint8_t> with(std::vector<uint8_t> bytes, size_t at, const std::vector<uint8_t>& part) {
    std::copy(part.begin(), part.end(), bytes.begin() + at);
    return bytes;
}

}  // namespace

TEST(WireSectionUpload, TheSectionHoldsExactlyTheRequestAndKeepsWhatItHas) {
    const std::vector<uint8_t> base = base_request();
    const std::vector<uint8_t> lights(LIGHTS_BYTES, 0xA1), skin(SKIN_BYTES, 0xB2), pose(16, 0xC3), patch(40, 0xD4);
    // The replacement front is a header alone. It announces the 40 appended bytes, because upload
    // compares payload_bytes with what the request supplies.
    std::vector<uint8_t> front(base.begin(), base.begin() + REQUEST_HEADER_BYTES);
    RequestHeader patched = base_header();
    patched.payload_bytes = BASE_BYTES + uint32_t(patch.size());
    patched.sample_budget = 9;
    std::memcpy(front.data(), &patched, sizeof patched);
    std::vector<uint8_t> patched_request = with(base, 0, front);
    patched_request.insert(patched_request.end(), patch.begin(), patch.end());

    // The steps share one section, one SectionUpload and one request, and each edit adds to those
    // before it. Reordering or removing a step changes what the later ones start from.
    struct Step {
        const char* name;
        std::function<void(PreparedRequest&)> edit;
        uint64_t upload_key;
        std::vector<uint8_t> want;
        // A byte overwritten in the section before the step, and whether the
        // step leaves it (the section was trusted to hold it) or copies it.
        uint32_t poison_at;
        bool poison_kept;
    };
    const Step steps[] = {
        {"full upload", [](PreparedRequest&) {}, 1, base, POSE_AT, false},
        {"same upload key: the base stays", [](PreparedRequest&) {}, 1, with(base, POSE_AT, {POISON}), POSE_AT,
         true},
        {"another upload key, same base key: the base stays", [](PreparedRequest&) {}, 3,
         with(base, POSE_AT, {POISON}), 0, false},
        {"another upload and base key: all is copied",
         [](PreparedRequest& r) { r.base_key = 11; }, 4, base, POSE_AT, false},
        {"lights replaced", [&](PreparedRequest& r) { r.lights = lights; }, 4, with(base, LIGHTS_AT, lights), 0,
         false},
        {"lights restored", [](PreparedRequest& r) { r.lights = {}; }, 4, base, 0, false},
        {"lights of another size are not sent",
         [&](PreparedRequest& r) { r.lights = std::span<const uint8_t>(lights).first(40); }, 4, base, 0, false},
        {"skin replaced",
         [&](PreparedRequest& r) {
             // The 40-byte lights of the step before are still set; dropping them leaves the skin
             // as the one replaced part.
             r.lights = {};
             r.skin = skin;
             r.skin_key = 5;
         },
         4, with(base, SKIN_AT, skin), 0, false},
        {"the same keyed skin is not copied again", [](PreparedRequest&) {}, 4,
         with(with(base, SKIN_AT, skin), SKIN_AT, {POISON}), SKIN_AT, true},
        {"another skin key is copied", [](PreparedRequest& r) { r.skin_key = 6; }, 4, with(base, SKIN_AT, skin),
         SKIN_AT, false},
        {"skin restored", [](PreparedRequest& r) { r.skin = {}; }, 4, base, 0, false},
        {"pose replaced",
         [&](PreparedRequest& r) {
             // Sixteen bytes fit at POSE_AT. The next step moves the span to BASE_BYTES - 8, where
             // it would end 8 bytes past the payload, so the pose bytes must return to the base's.
             r.further = pose;
             r.further_offset = POSE_AT;
         },
         4, with(base, POSE_AT, pose), 0, false},
        {"a span past the payload is not copied, the last one is restored",
         [&](PreparedRequest& r) { r.further_offset = BASE_BYTES - 8; }, 4, base, 0, false},
        {"patch over the kept base",
         [&](PreparedRequest& r) {
             // base_key is still 11, so the upload may keep the base even under a new upload key
             // and add the patch after it.
             r.further = {};
             r.header = front;
             r.appended = patch;
         },
         2, patched_request, 0, false},
    };

    std::vector<uint8_t> section(BASE_BYTES + patch.size() + 64, 0);
    SectionUpload memory;
    PreparedRequest request;
    request.bytes = base;
    request.base_key = 10;
    for (const Step& step : steps) {
        step.edit(request);
        // Zero stands for no poison in this step, so offset 0 itself cannot be poisoned.
        if (step.poison_at) section[step.poison_at] = POISON;
        RequestHeader header;
        // A replacement header wins over the one at the front of the base bytes.
        std::memcpy(&header, (request.header.empty() ? request.bytes : request.header).data(), sizeof header);
        ASSERT_TRUE(memory.upload(section, request, header, step.upload_key)) << step.name;
        const std::vector<uint8_t> held(section.begin(), section.begin() + step.want.size());
        EXPECT_TRUE(held == step.want) << step.name;
        if (step.poison_at) {
            EXPECT_EQ(section[step.poison_at] == POISON, step.poison_kept) << step.name;
        }
    }

    // After forget nothing is trusted to be there.
    section[POSE_AT] = POISON;
    // The upload key stays 2, so without this call the poisoned byte would count as held and
    // survive.
    memory.forget();
    RequestHeader header;
    std::memcpy(&header, front.data(), sizeof header);
    ASSERT_TRUE(memory.upload(section, request, header, 2));
    EXPECT_TRUE(std::vector<uint8_t>(section.begin(), section.begin() + patched_request.size()) == patched_request);
}

TEST(WireSectionUpload, RefusesAPayloadThatDoesNotFitOrDisagreesWithTheHeader) {
    const std::vector<uint8_t> base = base_request();
    RequestHeader header = base_header();
    PreparedRequest request;
    request.bytes = base;
    SectionUpload memory;
    std::vector<uint8_t> small(BASE_BYTES - 1, 0);
    EXPECT_FALSE(memory.upload(small, request, header, 1));
    // A refusal must come before the first write: the section is still all zeros.
    EXPECT_EQ(std::count(small.begin(), small.end(), 0), std::ptrdiff_t(small.size()));
    std::vector<uint8_t> section(BASE_BYTES, 0);
    header.payload_bytes = BASE_BYTES + 8;
    EXPECT_FALSE(memory.upload(section, request, header, 1));
    EXPECT_EQ(std::count(section.begin(), section.end(), 0), std::ptrdiff_t(section.size()));
    // Slots that reach past the payload are not written.
    header = base_header();
    // The slot would end 24 bytes past the payload. Upload still succeeds and leaves the skin out.
    header.slot(SectionId::skin) = {BASE_BYTES - 8, SKIN_BYTES};
    const std::vector<uint8_t> skin(SKIN_BYTES, 0xB2);
    request.skin = skin;
    ASSERT_TRUE(memory.upload(section, request, header, 1));
    // The comparison covers the header too, so those bytes came from request.bytes and not from
    // the altered header argument.
    EXPECT_TRUE(section == base);
}
