/*
 * Checks which request bytes validate_request accepts and which CheckResult it gives for the rest.
 * Most tests build a valid request with the helpers of test_request.h, change a few bytes at known
 * offsets or rebuild one section, and validate again. The table tests start every case from a
 * fresh copy, so a result belongs to one change. describe_refusal is checked beside the result
 * code, and validate_request_delta gets the same request cut into a front and a tail.
 */
#include <gtest/gtest.h>

#include <functional>
#include <limits>
#include <string>

#include "tarnwick/wire/frames/frames.h"
#include "tarnwick/wire/validate.h"
#include "test_request.h"

using namespace tarnwick::wire;
using namespace wire_test;

namespace {

// Copies the header out, since a byte buffer promises neither alignment nor a RequestHeader
// object. The buffer must hold at least sizeof h bytes. The cast to void* tells the compiler that
// writing raw bytes over the struct is meant.
RequestHeader header_of(const Bytes& b) {
    RequestHeader h;
    std::memcpy(static_cast<void*>(&h), b.data(), sizeof h);
    return h;
}

// Reads the slot from the buffer being changed, so the cases below stay right when the builder
// moves a section. It must run before a case damages that slot.
size_t at(const Bytes& b, SectionId id) { return header_of(b).slot(id).offset; }

constexpr float kInf = std::numeric_limits<float>::infinity();
// NaN needs cases of its own: each ordered comparison with it is false, so a check that merely
// asks whether a value is too small or too large would let it through.
constexpr float kNaN = std::numeric_limits<float>::quiet_NaN();

}  // namespace

TEST(WireValidate, BuiltRequestsPass) {
    EXPECT_EQ(validate_request(full_request().build()), CheckResult::None);
    EXPECT_EQ(validate_request(minimal_request().build()), CheckResult::None);
    EXPECT_EQ(describe_refusal(full_request().build()), "");
}

// One change to a valid request, the result it must get, and the refusal text.
struct Mutation {
    const char* name;
    // Takes the buffer by reference, so a case can change its length as well as its bytes.
    std::function<void(Bytes&)> change;
    CheckResult expected;
};

TEST(WireValidate, OneFieldMutationsAreRefused) {
    // Width and flags stand twice, in the header at 48 and 12 and in the settings at S + 0 and S +
    // 8. A case about their values must change both copies, or the disagreement between them is
    // what gets reported.
    const size_t S = 312;  // settings in the header
    // Neighbouring cases pin the order of the checks. A placement count of 65537 breaks the limit
    // and gives Count_Overflows_Buffer; 65536 is within it, so the check goes on and finds the
    // buffer too short. A payload size one too small leaves a byte over (Trailing_Bytes), one too
    // large asks for a byte that is not there (Too_Short).
    const std::vector<Mutation> cases = {
        {"length below the header", [](Bytes& b) { b.resize(1055); }, CheckResult::Too_Short},
        {"magic", [](Bytes& b) { b[3] = 'X'; }, CheckResult::Bad_Magic},
        {"protocol version 36", [](Bytes& b) { set_u32(b, 4, 36); }, CheckResult::Bad_Version},
        {"layout digest", [](Bytes& b) { b[32] ^= 1; }, CheckResult::Bad_Layout},
        {"placement pad", [](Bytes& b) { set_u32(b, 1036, 1); }, CheckResult::Bad_Padding},
        {"payload one short", [](Bytes& b) { set_u32(b, 8, get_u32(b, 8) - 1); }, CheckResult::Trailing_Bytes},
        {"payload one long", [](Bytes& b) { set_u32(b, 8, get_u32(b, 8) + 1); }, CheckResult::Too_Short},
        {"placement count 65537", [](Bytes& b) { set_u32(b, 1032, 65537); }, CheckResult::Count_Overflows_Buffer},
        {"placements past the end", [](Bytes& b) { set_u32(b, 1032, 65536); }, CheckResult::Too_Short},
        {"width differs", [](Bytes& b) { set_u32(b, 48, 65); }, CheckResult::Header_Disagrees},
        {"flags differ", [](Bytes& b) { set_u32(b, 12, get_u32(b, 12) ^ 2); }, CheckResult::Header_Disagrees},
        {"picture side 4097",
         [](Bytes& b) { set_u32(b, 48, 4097); set_u32(b, S + 0, 4097); }, CheckResult::Count_Overflows_Buffer},
        {"tonemap_op 4", [](Bytes& b) { set_u32(b, S + 16, 4); }, CheckResult::Bad_Enum},
        {"channel_view 6", [](Bytes& b) { set_u32(b, S + 24, 6); }, CheckResult::Bad_Enum},
        {"display_mode 24", [](Bytes& b) { set_u32(b, S + 120, 24); }, CheckResult::Bad_Enum},
        {"backdrop_source 4", [](Bytes& b) { set_u32(b, S + 208, 4); }, CheckResult::Bad_Enum},
        {"flags bit 12 in both",
         [](Bytes& b) {
             // Bit 12 is set in both copies so that they still agree; the refusal then comes from
             // the bit itself and not from Header_Disagrees.
             const uint32_t f = get_u32(b, 12) | (1u << 12);
             set_u32(b, 12, f);
             set_u32(b, S + 8, f);
         },
         CheckResult::Bad_Enum},
        {"raster_effects bit 4", [](Bytes& b) { set_u32(b, S + 436, 0x10); }, CheckResult::Bad_Enum},
        {"ground_flags 2", [](Bytes& b) { set_u32(b, S + 548, 2); }, CheckResult::Bad_Enum},
        {"shadowed_lights_max 17", [](Bytes& b) { set_u32(b, S + 104, 17); }, CheckResult::Bad_Enum},
        {"shadow_flags 16", [](Bytes& b) { set_u32(b, S + 440, 16); }, CheckResult::Bad_Enum},
        {"volume_flags 4", [](Bytes& b) { set_u32(b, S + 532, 4); }, CheckResult::Bad_Enum},
        {"projector_reach infinite", [](Bytes& b) { set_f32(b, S + 588, kInf); }, CheckResult::Bad_Enum},
        {"print_cut NaN", [](Bytes& b) { set_f32(b, S + 592, kNaN); }, CheckResult::Bad_Enum},
        {"thin_wall_min negative", [](Bytes& b) { set_f32(b, S + 596, -1.0f); }, CheckResult::Bad_Enum},
        {"reserved_count 2", [](Bytes& b) { set_u32(b, S + 616, 2); }, CheckResult::Bad_Layout},
        {"slot not 16-aligned", [](Bytes& b) { set_u32(b, 936, get_u32(b, 936) + 8); }, CheckResult::Bad_Offset},
        {"slot below the sections", [](Bytes& b) { set_u32(b, 936, 0); }, CheckResult::Bad_Offset},
        {"slot past the end", [](Bytes& b) { set_u32(b, 936 + 8 * 3 + 4, 0x7FFFFFFF); },
         CheckResult::Count_Overflows_Buffer},
        {"positions not whole vertices", [](Bytes& b) { set_u32(b, 940, 35); }, CheckResult::Count_Overflows_Buffer},
        {"attributes short", [](Bytes& b) { set_u32(b, 948, 36 * 2); }, CheckResult::Count_Overflows_Buffer},
        {"skin short", [](Bytes& b) { set_u32(b, 936 + 8 * 4 + 4, 24); }, CheckResult::Count_Overflows_Buffer},
        {"bone count 0", [](Bytes& b) { set_u32(b, at(b, SectionId::skeleton), 0); }, CheckResult::Count_Overflows_Buffer},
        {"rest key not a key", [](Bytes& b) { set_u32(b, at(b, SectionId::skeleton) + 12, 4); }, CheckResult::Bad_Offset},
        {"pose bytes short", [](Bytes& b) { set_u32(b, at(b, SectionId::skeleton) + 8, 40); },
         CheckResult::Count_Overflows_Buffer},
        {"bone pad", [](Bytes& b) { set_u32(b, at(b, SectionId::skeleton) + 16 + 56, 1); }, CheckResult::Bad_Padding},
        {"bone is its own parent", [](Bytes& b) { set_u32(b, at(b, SectionId::skeleton) + 16 + 64 + 48, 1); },
         CheckResult::Bad_Offset},
        {"bone parent -2", [](Bytes& b) { set_u32(b, at(b, SectionId::skeleton) + 16 + 48, uint32_t(-2)); },
         CheckResult::Bad_Offset},
        {"clip pad", [](Bytes& b) { set_u32(b, at(b, SectionId::skeleton) + 16 + 128 + 28, 1); }, CheckResult::Bad_Padding},
        {"clip frame count 0", [](Bytes& b) { set_u32(b, at(b, SectionId::skeleton) + 16 + 128 + 16, 0); },
         CheckResult::Count_Overflows_Buffer},
        {"clip bones past the skeleton", [](Bytes& b) { set_u32(b, at(b, SectionId::skeleton) + 16 + 128 + 20, 1); },
         CheckResult::Bad_Offset},
        {"clip key not a key", [](Bytes& b) { set_u32(b, at(b, SectionId::skeleton) + 16 + 128 + 12, 8); },
         CheckResult::Bad_Offset},
        {"clip keys past the pose area", [](Bytes& b) { set_u32(b, at(b, SectionId::skeleton) + 16 + 128 + 12, 120); },
         CheckResult::Count_Overflows_Buffer},
        {"skin bone index 2", [](Bytes& b) { b[at(b, SectionId::skin)] = 2; }, CheckResult::Bad_Offset},
        {"materials head pad", [](Bytes& b) { set_u32(b, at(b, SectionId::materials) + 12, 1); }, CheckResult::Bad_Padding},
        {"513 textures", [](Bytes& b) { set_u32(b, at(b, SectionId::materials) + 4, 513); },
         CheckResult::Count_Overflows_Buffer},
        {"material count past the section", [](Bytes& b) { set_u32(b, at(b, SectionId::materials), 9); },
         CheckResult::Count_Overflows_Buffer},
        {"alpha_mode 3", [](Bytes& b) { set_u32(b, at(b, SectionId::materials) + 16 + 48, 3); }, CheckResult::Bad_Enum},
        {"double_sided 2", [](Bytes& b) { set_u32(b, at(b, SectionId::materials) + 16 + 56, 2); }, CheckResult::Bad_Enum},
        {"texture index -2", [](Bytes& b) { set_u32(b, at(b, SectionId::materials) + 16 + 180, uint32_t(-2)); },
         CheckResult::Bad_Offset},
        {"texture index = count", [](Bytes& b) { set_u32(b, at(b, SectionId::materials) + 16 + 176, 1); },
         CheckResult::Bad_Offset},
        {"texture format 2 and pad0", [](Bytes& b) {
             // The texture record follows the 16-byte section head and one 640-byte material. Two
             // faults are planted, in the format and in the pad word, and the format must be the
             // one reported.
             const size_t t = at(b, SectionId::materials) + 16 + 640;
             set_u32(b, t + 8, 2);
             set_u32(b, t + 40, 1);
         }, CheckResult::Bad_Texture_Format},
        {"texture flags 4", [](Bytes& b) { set_u32(b, at(b, SectionId::materials) + 16 + 640 + 28, 4); },
         CheckResult::Bad_Padding},
        {"texel size wrong", [](Bytes& b) { set_u32(b, at(b, SectionId::materials) + 16 + 640 + 16, 12); },
         CheckResult::Count_Overflows_Buffer},
        {"texel offset not aligned", [](Bytes& b) {
             // Moving the offset back by 8 breaks its alignment while the size stays right.
             const size_t t = at(b, SectionId::materials) + 16 + 640;
             set_u32(b, t + 12, get_u32(b, t + 12) - 8);
         }, CheckResult::Bad_Offset},
        {"key-only texture with key 0", [](Bytes& b) {
             // A texture of size 0 brings no texels and is found by its key. With the key zero as
             // well the record names nothing.
             const size_t t = at(b, SectionId::materials) + 16 + 640;
             set_u32(b, t + 12, 0);
             set_u32(b, t + 16, 0);
             set_u32(b, t + 32, 0);
         }, CheckResult::Bad_Offset},
        {"triangle material 1", [](Bytes& b) { set_u32(b, at(b, SectionId::materials) + 16 + 640 + 48, 1); },
         CheckResult::Bad_Offset},
        {"objects head pad", [](Bytes& b) { set_u32(b, at(b, SectionId::objects) + 8, 1); }, CheckResult::Bad_Padding},
        {"object count 2", [](Bytes& b) { set_u32(b, at(b, SectionId::objects), 2); }, CheckResult::Count_Overflows_Buffer},
        {"object pad", [](Bytes& b) { set_u32(b, at(b, SectionId::objects) + 16 + 28, 1); }, CheckResult::Bad_Padding},
        {"object vertices past the end", [](Bytes& b) { set_u32(b, at(b, SectionId::objects) + 16 + 4, 4); },
         CheckResult::Bad_Offset},
        {"object triangles past the end", [](Bytes& b) { set_u32(b, at(b, SectionId::objects) + 16 + 8, 1); },
         CheckResult::Bad_Offset},
        {"object bones past the skeleton", [](Bytes& b) { set_u32(b, at(b, SectionId::objects) + 16 + 16, 1); },
         CheckResult::Bad_Offset},
        {"lights absent", [](Bytes& b) { set_u32(b, 936 + 8 * 7 + 4, 0); }, CheckResult::Bad_Enum},
        {"light count 2", [](Bytes& b) { set_u32(b, at(b, SectionId::lights), 2); }, CheckResult::Bad_Enum},
        {"lights head pad", [](Bytes& b) { set_u32(b, at(b, SectionId::lights) + 12, 1); }, CheckResult::Bad_Padding},
        {"light type 4", [](Bytes& b) { set_u32(b, at(b, SectionId::lights) + 16, 4); }, CheckResult::Bad_Enum},
        {"light source 3", [](Bytes& b) { set_u32(b, at(b, SectionId::lights) + 16 + 4, 3); }, CheckResult::Bad_Enum},
        {"light falloff 5", [](Bytes& b) { set_u32(b, at(b, SectionId::lights) + 16 + 72, 5); }, CheckResult::Bad_Enum},
        {"light pattern Image", [](Bytes& b) { set_u32(b, at(b, SectionId::lights) + 16 + 116, 1); }, CheckResult::Bad_Enum},
        {"light pattern 7", [](Bytes& b) { set_u32(b, at(b, SectionId::lights) + 16 + 116, 7); }, CheckResult::Bad_Enum},
        {"light reserved", [](Bytes& b) { set_u32(b, at(b, SectionId::lights) + 16 + 124, 1); }, CheckResult::Bad_Padding},
        {"rig light intensity infinite", [](Bytes& b) { set_f32(b, at(b, SectionId::lights) + 16 + 128 + 60, kInf); },
         CheckResult::Bad_Enum},
        {"rig light half edge NaN", [](Bytes& b) { set_f32(b, at(b, SectionId::lights) + 16 + 256 + 112, kNaN); },
         CheckResult::Bad_Enum},
        {"splat count 0", [](Bytes& b) { set_u32(b, at(b, SectionId::splats), 0); }, CheckResult::Bad_Enum},
        {"splat degree 4", [](Bytes& b) { set_u32(b, at(b, SectionId::splats) + 4, 4); }, CheckResult::Bad_Enum},
        {"splat flags 8", [](Bytes& b) { set_u32(b, at(b, SectionId::splats) + 8, 8); }, CheckResult::Bad_Enum},
        {"splat sh words", [](Bytes& b) { set_u32(b, at(b, SectionId::splats) + 12, 4); }, CheckResult::Bad_Enum},
        {"splat palette without room", [](Bytes& b) { set_u32(b, at(b, SectionId::splats) + 8, 5); },
         CheckResult::Bad_Enum},
        {"splat opacity above 1", [](Bytes& b) { set_f32(b, at(b, SectionId::splats) + 16 + 12, 1.0001f); },
         CheckResult::Bad_Enum},
        {"splat covariance NaN", [](Bytes& b) { set_f32(b, at(b, SectionId::splats) + 16 + 48 + 20, kNaN); },
         CheckResult::Bad_Enum},
        {"volume side 257", [](Bytes& b) { set_u32(b, at(b, SectionId::volume) + 4, 257); }, CheckResult::Bad_Enum},
        {"volume heat 2", [](Bytes& b) { set_u32(b, at(b, SectionId::volume) + 12, 2); }, CheckResult::Bad_Enum},
        {"volume head pad", [](Bytes& b) { set_u32(b, at(b, SectionId::volume) + 104, 1); }, CheckResult::Bad_Enum},
        {"volume without heat", [](Bytes& b) { set_u32(b, at(b, SectionId::volume) + 12, 0); },
         CheckResult::Count_Overflows_Buffer},
        {"volume float infinite", [](Bytes& b) { set_f32(b, at(b, SectionId::volume) + 16, kInf); }, CheckResult::Bad_Enum},
        {"landscape resolution 63", [](Bytes& b) { set_u32(b, at(b, SectionId::landscape), 63); }, CheckResult::Bad_Enum},
        {"landscape layers 0", [](Bytes& b) { set_u32(b, at(b, SectionId::landscape) + 4, 0); }, CheckResult::Bad_Enum},
        {"landscape layers 2", [](Bytes& b) { set_u32(b, at(b, SectionId::landscape) + 4, 2); },
         CheckResult::Count_Overflows_Buffer},
        {"landscape material 1", [](Bytes& b) { set_u32(b, at(b, SectionId::landscape) + 100, 1); }, CheckResult::Bad_Enum},
        {"landscape scale 0", [](Bytes& b) { set_f32(b, at(b, SectionId::landscape) + 84, 0.0f); }, CheckResult::Bad_Enum},
        {"landscape layer NaN", [](Bytes& b) { set_f32(b, at(b, SectionId::landscape) + 112 + 60, kNaN); },
         CheckResult::Bad_Enum},
        {"one block longer than the last section", [](Bytes& b) {
             // payload_bytes is raised with the buffer, so the two lengths agree. What is left is
             // a block that belongs to no section, because the last section has to end where the
             // payload ends.
             b.resize(b.size() + 16, 0);
             set_u32(b, 8, static_cast<uint32_t>(b.size()));
         }, CheckResult::Trailing_Bytes},
    };
    // Built once and copied for each case, so no mutation reaches the next one.
    const Bytes valid = full_request().build();
    for (const Mutation& m : cases) {
        Bytes b = valid;
        m.change(b);
        const CheckResult got = validate_request(b);
        EXPECT_EQ(got, m.expected) << m.name << ": got " << check_result_name(got);
        // The refusal text is made from the same changed bytes, so both calls must come to the
        // same result.
        std::string text = describe_refusal(b);
        if (m.expected == CheckResult::Bad_Version || m.expected == CheckResult::Bad_Layout) {
            // This case shares Bad_Layout with the layout digest but changes a settings field; its
            // code is checked above and its text is not compared.
            if (m.expected == CheckResult::Bad_Layout && std::string(m.name) == "reserved_count 2") continue;
            // rfind with position 0 can match at the very start alone, which makes this a prefix
            // test. The rest of the text is left open.
            EXPECT_EQ(text.rfind("a protocol ", 0), 0u) << m.name << ": " << text;
        } else {
            EXPECT_EQ(text, std::string("the request is refused (") + check_result_name(m.expected) + ")")
                << m.name;
        }
    }
}

// The near side of limits that the mutation table crosses: negative zero is not below zero, an
// opacity of exactly 1 passes where 1.0001 does not, and an infinite intensity is refused in the
// second light but accepted in the fourth.
TEST(WireValidate, EdgesThatPass) {
    const std::vector<Mutation> cases = {
        {"projector_reach -0", [](Bytes& b) { set_f32(b, 312 + 588, -0.0f); }, CheckResult::None},
        {"flags bits 30 and 31", [](Bytes& b) {
             // Bits 30 and 31 are accepted, unlike bit 12 in the table above. They too go into
             // both copies of the flags.
             const uint32_t f = get_u32(b, 12) | 0xC0000000u;
             set_u32(b, 12, f);
             set_u32(b, 312 + 8, f);
         }, CheckResult::None},
        {"tonemap filmic", [](Bytes& b) { set_u32(b, 312 + 16, 3); }, CheckResult::None},
        {"fourth light intensity infinite", [](Bytes& b) { set_f32(b, at(b, SectionId::lights) + 16 + 384 + 60, kInf); },
         CheckResult::None},
        {"splat opacity 1", [](Bytes& b) { set_f32(b, at(b, SectionId::splats) + 16 + 12, 1.0f); }, CheckResult::None},
        {"material attenuation infinite", [](Bytes& b) { set_f32(b, at(b, SectionId::materials) + 16 + 72, kInf); },
         CheckResult::None},
    };
    const Bytes valid = full_request().build();
    for (const Mutation& m : cases) {
        Bytes b = valid;
        m.change(b);
        EXPECT_EQ(validate_request(b), CheckResult::None) << m.name;
    }
}

TEST(WireValidate, HeaderOnlyRequestNeedsMaterialsAndLights) {
    Bytes b(1056, 0);
    RequestHeader h;
    // Clears the padding and the fields with default values, so that everything not set below is
    // zero, the placement count included.
    std::memset(static_cast<void*>(&h), 0, sizeof h);
    h.magic = REQUEST_MAGIC;
    h.protocol_version = PROTOCOL_VERSION;
    h.layout_digest = LAYOUT_DIGEST;
    h.payload_bytes = 1056;
    h.settings = RenderSettings{};
    // These three repeat the settings, or the request would be refused as Header_Disagrees before
    // its sections are looked at.
    h.flags = h.settings.flags;
    h.width = h.settings.output_width;
    h.height = h.settings.output_height;
    // An absent section still carries an offset that is checked: 1056 is a multiple of 16 and
    // equals the end of the payload.
    for (SectionSlot& s : h.sections) s = {1056, 0};
    std::memcpy(b.data(), &h, sizeof h);
    EXPECT_EQ(validate_request(b), CheckResult::Count_Overflows_Buffer);  // materials absent
    // 1064 is 8 past a multiple of 16 and past the payload's end. The materials are still absent,
    // so the offsets are judged before missing sections are.
    h.sections[4] = {1064, 0};
    std::memcpy(b.data(), &h, sizeof h);
    EXPECT_EQ(validate_request(b), CheckResult::Bad_Offset);
}

TEST(WireValidate, ObjectsAbsentDependsOnPlacements) {
    TestRequest r = minimal_request();
    EXPECT_EQ(validate_request(r.build()), CheckResult::None);
    // One placement with no objects section behind it is enough for a refusal.
    r.placements.resize(1);
    EXPECT_EQ(validate_request(r.build()), CheckResult::Count_Overflows_Buffer);
}

TEST(WireValidate, ObjectRangesMustAscend) {
    TestRequest r = full_request();
    Bytes& obj = r.section(SectionId::objects);
    obj.clear();
    put_u32(obj, 2);
    // Three zero words complete the 16-byte section head after the count.
    for (int i = 0; i < 3; ++i) put_u32(obj, 0);
    ObjectRecord a, b;
    // Object a covers vertices 1 and 2, object b vertex 0. Both ranges are in bounds and disjoint,
    // so their order is the one thing wrong.
    a.first_vertex = 1;
    a.vertex_count = 2;
    b.first_vertex = 0;
    b.vertex_count = 1;
    put_record(obj, a);
    put_record(obj, b);
    // Two placements for two objects, which keeps the counts in step and leaves the ranges to
    // decide the result.
    r.placements.resize(2);
    EXPECT_EQ(validate_request(r.build()), CheckResult::Bad_Offset);  // listed out of order
    std::swap(a, b);
    // Cutting back to 16 bytes keeps the head with its count of 2 and drops both records.
    obj.resize(16);
    put_record(obj, a);
    put_record(obj, b);
    EXPECT_EQ(validate_request(r.build()), CheckResult::None);
    // After the swap a covers vertex 0 and b vertices 1 and 2. Now b covers 0 and 1, and vertex 0
    // has two owners.
    b.first_vertex = 0;  // overlaps a
    obj.resize(16);
    put_record(obj, a);
    put_record(obj, b);
    EXPECT_EQ(validate_request(r.build()), CheckResult::Bad_Offset);
}

TEST(WireValidate, SkinWithoutSkeleton) {
    TestRequest r = full_request();
    r.section(SectionId::skeleton).clear();
    Bytes& obj = r.section(SectionId::objects);
    // An object that names missing bones is refused with Bad_Offset too. Clearing its bone count
    // leaves the skin as the cause.
    set_u32(obj, 16 + 20, 0);  // the object no longer names bones
    EXPECT_EQ(validate_request(r.build()), CheckResult::Bad_Offset);
}

TEST(WireValidate, StreamedSplats) {
    // Builds a splat section that carries a path in place of splats: a 48-byte head, the path's
    // bytes, then padding to 16.
    auto streamed = [](std::string path) {
        TestRequest r = full_request();
        Bytes& sp = r.section(SectionId::splats);
        sp.assign(48, 0);
        // The word at 4, the degree in an ordinary splat section, is the path's length when the
        // streamed flag is set.
        set_u32(sp, 4, static_cast<uint32_t>(path.size()));
        set_u32(sp, 8, SPLAT_FLAG_STREAMED | SPLAT_FLAG_SCENE);
        sp.insert(sp.end(), path.begin(), path.end());
        pad16(sp);
        return r.build();
    };
    EXPECT_EQ(validate_request(streamed("C:\\captures\\room.splat")), CheckResult::None);
    // 4096 bytes is the longest path accepted; the next line goes one over.
    EXPECT_EQ(validate_request(streamed(std::string(4096, 'a'))), CheckResult::None);
    EXPECT_EQ(validate_request(streamed(std::string(4097, 'a'))), CheckResult::Bad_Enum);
    // Devices and pipes are not files to stream from.
    for (const char* path : {"\\\\.\\pipe\\tarnwick", "//./PhysicalDrive0", "\\\\?\\GLOBALROOT\\x",
                             "\\\\server\\PIPE\\name", "C:\\data\\nul.splat", "CON", "d:/x/COM3",
                             "conin$"}) {
        // Forward and backward slashes, lower case, a leading directory and an extension must not
        // hide a device name: nul.splat and d:/x/COM3 are both refused.
        EXPECT_EQ(validate_request(streamed(path)), CheckResult::Bad_Enum) << path;
        EXPECT_TRUE(names_device_or_pipe(path)) << path;
    }
    // The length is passed because a plain literal would end at the zero byte and leave the
    // harmless path "a".
    EXPECT_TRUE(names_device_or_pipe(std::string("a\0b", 3)));
    // Near misses that must stay usable: a name that begins with con or nul, a folder entry called
    // pipes.splat, and COM with two digits.
    for (const char* path : {"C:\\data\\console.splat", "\\\\server\\share\\pipes.splat", "COM10", "nullish"})
        EXPECT_FALSE(names_device_or_pipe(path)) << path;
}

TEST(WireValidate, PaletteSplats) {
    TestRequest r = full_request();
    Bytes& sp = r.section(SectionId::splats);
    // Three splats share two palette entries, so the indices written below are 0, 1, 0.
    const uint32_t count = 3, entries = 2, w = splat_sh_words(2);
    sp.clear();
    put_u32(sp, count);
    put_u32(sp, 2);
    put_u32(sp, SPLAT_FLAG_PALETTE);
    put_u32(sp, w);
    for (uint32_t i = 0; i < count; ++i) {
        SplatRecord s;
        s.opacity = 1.0f;
        put_record(sp, s);
    }
    // The palette has a 16-byte head of its own, the entry count and three zero words, followed by
    // one index for each splat.
    put_u32(sp, entries);
    for (int i = 0; i < 3; ++i) put_u32(sp, 0);
    for (uint32_t i = 0; i < count; ++i) put_u32(sp, i % entries);
    pad16(sp);
    // The coefficients start on a 16-byte boundary after the indices: w words of 4 bytes for each
    // entry. The 64-bit factor keeps the product from wrapping.
    sp.resize(sp.size() + align16(4ull * w * entries), 0);
    EXPECT_EQ(validate_request(r.build()), CheckResult::None);
    // 16 + 48 * 3 + 16 = 176, the first index; adding 4 gives the second splat's. An index equal
    // to the entry count is one past the last entry.
    const size_t index_at = 16 + 48 * count + 16;
    set_u32(sp, index_at + 4, entries);
    EXPECT_EQ(validate_request(r.build()), CheckResult::Bad_Enum);
    set_u32(sp, index_at + 4, 0);
    set_u32(sp, 4, 0);  // degree 0 cannot carry a palette
    // The word count goes to 0 with the degree, since a count that does not fit the degree is
    // refused as Bad_Enum first.
    set_u32(sp, 12, 0);
    EXPECT_EQ(validate_request(r.build()), CheckResult::Count_Overflows_Buffer);
}

TEST(WireValidate, VolumeSizes) {
    TestRequest r = minimal_request();
    Bytes& vol = r.section(SectionId::volume);
    put_u32(vol, 256);
    put_u32(vol, 256);
    put_u32(vol, 1);
    put_u32(vol, 0);
    vol.resize(112, 0);
    // 112 head bytes and 256 * 256 * 1 densities of 2 bytes give 112 + 131072 = 131184.
    vol.resize(131184, 0);
    EXPECT_EQ(vol.size(), volume_section_bytes(256, 256, 1, false));
    EXPECT_EQ(validate_request(r.build()), CheckResult::None);
    // The heat word is a switch: 2 is refused for its value, whatever the section's size.
    set_u32(vol, 12, 2);
    EXPECT_EQ(validate_request(r.build()), CheckResult::Bad_Enum);
    // The largest volume: 256 * 256 * 256 * 2 = 33554432 bytes after the head. Just the size is
    // computed here; no such request is built.
    EXPECT_EQ(volume_section_bytes(256, 256, 256, false), 112u + 33554432u);
}

TEST(WireValidate, DeltaChecks) {
    const Bytes whole = full_request().build();
    const RequestHeader h = header_of(whole);
    const SectionSlot m = h.slot(SectionId::materials);
    // The front is the header with its placements, up to where the sections start. The tail runs
    // from the materials to the end, which works because the materials are the last section.
    const uint64_t front_len = request_start_of_sections(h.placement_count);
    const Bytes front(whole.begin(), whole.begin() + static_cast<std::ptrdiff_t>(front_len));
    const Bytes tail(whole.begin() + m.offset, whole.end());
    EXPECT_EQ(validate_request_delta(front.data(), front.size(), m.offset, tail.data(), tail.size()),
              CheckResult::None);
    EXPECT_EQ(validate_request_delta(front.data(), 1000, m.offset, tail.data(), tail.size()),
              CheckResult::Too_Short);
    // The kept length grows by 16 as the tail shrinks by 16, so their sum still matches
    // payload_bytes. The refusal comes from the kept length no longer being the materials' offset.
    EXPECT_EQ(validate_request_delta(front.data(), front.size(), m.offset + 16, tail.data(), tail.size() - 16),
              CheckResult::Bad_Offset);
    EXPECT_EQ(validate_request_delta(front.data(), front.size(), m.offset, tail.data(), tail.size() - 16),
              CheckResult::Too_Short);  // payload_bytes now says more than K + T
    Bytes bad_tail = tail;
    // Word 12 of the tail is the pad in the materials head, which shows that the tail's content is
    // checked and not just its length.
    set_u32(bad_tail, 12, 1);
    EXPECT_EQ(validate_request_delta(front.data(), front.size(), m.offset, bad_tail.data(), bad_tail.size()),
              CheckResult::Bad_Padding);
}
