/*
 * Pins the byte format that two processes share: frames with a common head, the control block and
 * the landscape trailer. An encode function makes a frame's bytes, and the matching parse function
 * checks them and either fills a record or returns the rule that was broken. The tests go from
 * round trips to damaged frames, often made by patching one field of a valid frame at its offset.
 * The common checks run in a fixed order, size, tag, version, layout digest and reserved bytes, so
 * a frame with two faults shows which check comes first.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "tarnwick/base/log.h"
#include "tarnwick/wire/frames/frames.h"
#include "tarnwick/wire/frames/sections.h"

using namespace tarnwick::wire;

namespace {

// Overwrites four bytes in the machine's own byte order; memcpy also works at offsets that are not
// aligned. The offset plus 4 must lie within the frame.
void set_u32(Bytes& b, size_t at, uint32_t v) { std::memcpy(b.data() + at, &v, 4); }
void set_u16(Bytes& b, size_t at, uint16_t v) { std::memcpy(b.data() + at, &v, 2); }

// Counts WARN lines that start with "wire: layout digest mismatch".
struct MismatchCounter : tarnwick::LogSink {
    // Static because the log takes ownership of the sink, so the test keeps no object to ask. A
    // test sets it to 0 before it starts to count.
    static inline int count = 0;
    void write(const tarnwick::LogRecord& r) override {
        // rfind from position 0 can match at the start of the text alone, so a line that has these
        // words further on is not counted.
        if (r.text.rfind("wire: layout digest mismatch", 0) == 0) ++count;
    }
};

}  // namespace

TEST(WireFrames, HeadAndSizes) {
    const Bytes hello = encode_hello(0, 0);
    ASSERT_EQ(hello.size(), 64u);
    EXPECT_EQ(std::string(hello.begin(), hello.begin() + 4), "TWDH");
    EXPECT_EQ(encode_reply({}).size(), 96u);
    EXPECT_EQ(encode_done(0, 1, 0, 0, 0, 0, {}).size(), 208u);
    // make_frame_head fills in the version, the digest and the frame's own size, the values that
    // the common checks compare when a frame arrives.
    auto f = make_frame_head<DoneFrame>(DoneFrame::kMagic);
    EXPECT_EQ(f.protocol_version, 37u);
    EXPECT_EQ(f.layout_digest, LAYOUT_DIGEST);
    EXPECT_EQ(f.frame_bytes, 208u);
}

TEST(WireFrames, RenderPipeRoundTrips) {
    HelloFrame h;
    ASSERT_EQ(parse_hello(encode_hello(1, 77), h), CheckResult::None);
    EXPECT_EQ(h.role, 1u);
    EXPECT_EQ(h.section_tag, 77u);
    HelloAckFrame a;
    ASSERT_EQ(parse_hello_ack(encode_hello_ack(true, 0), a), CheckResult::None);
    EXPECT_EQ(a.accepted, 1u);
    ASSERT_EQ(parse_hello_ack(encode_hello_ack(false, 6), a), CheckResult::None);
    EXPECT_EQ(a.accepted, 0u);
    EXPECT_EQ(a.status, 6u);
    RenderFrame r;
    ASSERT_EQ(parse_render(encode_render(9, 4096, 640, 480, 256), r), CheckResult::None);
    EXPECT_EQ(r.request_id, 9u);
    EXPECT_EQ(r.payload_bytes, 4096u);
    EXPECT_EQ(r.width, 640u);
    EXPECT_EQ(r.height, 480u);
    EXPECT_EQ(r.sample_budget, 256u);
    CancelFrame c;
    ASSERT_EQ(parse_cancel(encode_cancel(9, 1), c), CheckResult::None);
    EXPECT_EQ(c.request_id, 9u);
    EXPECT_EQ(c.reason, 1u);
    DoneFrame d;
    // A done frame has 17 slots, so the last three of these twenty values are dropped. The empty
    // list further down leaves DONE_SLOT_EMPTY in each slot, which also replaces the 5s of the
    // frame parsed before.
    const std::vector<uint16_t> twenty(20, 5);
    ASSERT_EQ(parse_done(encode_done(0, 9, 256, 640, 480, 3, twenty), d), CheckResult::None);
    EXPECT_EQ(d.samples, 256u);
    EXPECT_EQ(d.degraded, 3u);
    for (uint16_t s : d.slots) EXPECT_EQ(s, 5u);
    ASSERT_EQ(parse_done(encode_done(0, 9, 0, 0, 0, 0, {}), d), CheckResult::None);
    for (uint16_t s : d.slots) EXPECT_EQ(s, DONE_SLOT_EMPTY);
}

TEST(WireFrames, ControlAndAgentRoundTrips) {
    ApplyFrame ap;
    ASSERT_EQ(parse_apply(encode_apply(3, 2, 11, 100), ap), CheckResult::None);
    EXPECT_EQ(ap.sequence, 3u);
    EXPECT_EQ(ap.base_revision, 11u);
    EXPECT_EQ(ap.body_bytes, 100u);
    GetFrame g;
    ASSERT_EQ(parse_get(encode_get(4, 9, 1, 5), g), CheckResult::None);
    EXPECT_EQ(g.since, 9u);
    EXPECT_EQ(g.incremental, 1u);
    JobFrame j;
    ASSERT_EQ(parse_job(encode_job(5, 0, 12, 0), j), CheckResult::None);  // a wait of 0 ms
    EXPECT_EQ(j.job_id, 12u);
    LookOptions o;
    o.width = 320;
    o.height = 200;
    // The camera is signed. A value of -3 is accepted without a body, while FieldRules shows -2
    // refused in the same place.
    o.camera = -3;
    o.png = 1;
    o.quality = 90;
    o.samples = 8;
    o.overlay = 3;
    o.incremental = 1;
    LookFrame l;
    ASSERT_EQ(parse_look(encode_look(6, o, 0), l), CheckResult::None);
    EXPECT_EQ(l.png, 1u);
    EXPECT_EQ(l.camera, -3);
    EXPECT_EQ(l.quality, 90u);
    PickFrame p;
    ASSERT_EQ(parse_pick(encode_pick(7, 99, 4, 5), p), CheckResult::None);
    EXPECT_EQ(p.look_id, 99u);
    EXPECT_EQ(p.y, 5u);
    StatusFrame st;
    ASSERT_EQ(parse_status(encode_status(8), st), CheckResult::None);
    EXPECT_EQ(st.sequence, 8u);
    ControlAnswerHeader ans;
    ans.status = 1;
    ans.token = 42;
    // Takes more than 32 bits, so a reply that kept half of the id would fail the check below.
    ans.look_id = 1234567890123ull;
    ans.aux2 = 8;
    ans.body_kind = 3;
    // 16 MiB, the largest body a reply may announce; FieldRules has one byte more refused.
    ans.body_bytes = 16777216;
    ControlAnswerHeader back;
    ASSERT_EQ(parse_reply(encode_reply(ans), back), CheckResult::None);
    EXPECT_EQ(back.token, 42u);
    EXPECT_EQ(back.look_id, 1234567890123ull);
    EXPECT_EQ(back.aux2, 8u);
    EXPECT_EQ(back.body_bytes, 16777216u);

    BundleFrame b;
    // A name of 48 bytes is the longest allowed. The flag of 1 goes with operation 0; with
    // operation 1 it is refused.
    ASSERT_EQ(parse_bundle(encode_bundle(1, 0, 48, 1), b), CheckResult::None);
    EXPECT_EQ(b.name_bytes, 48u);
    AddCharacterFrame ac;
    ASSERT_EQ(parse_add_character(encode_add_character(2), ac), CheckResult::None);
    EXPECT_EQ(ac.request_id, 2u);
    OpenFrame op;
    ASSERT_EQ(parse_open(encode_open(3, 7), op), CheckResult::None);
    EXPECT_EQ(op.target, 7u);
    PruneFrame pr;
    ASSERT_EQ(parse_prune(encode_prune(4, 2, 555), pr), CheckResult::None);
    EXPECT_EQ(pr.record_key, 555u);
    AddSceneObjectFrame so;
    ASSERT_EQ(parse_add_scene_object(encode_add_scene_object(5, 3), so), CheckResult::None);
    EXPECT_EQ(so.pick_kind, 3u);
    RefreshFrame rf;
    ASSERT_EQ(parse_refresh(encode_refresh(6, 1, 77), rf), CheckResult::None);
    EXPECT_EQ(rf.settings_key, 77u);
    WriteFrame w;
    // Kind 8, format 12, 512 MiB of data, a stem of 96 bytes and a hint of 4,095 are each the
    // largest value accepted, and FieldRules tries one more of each. The hint is allowed because
    // the flags hold 2.
    ASSERT_EQ(parse_write(encode_write(7, 8, 12, 536870912, 2, 96, 4095), w), CheckResult::None);
    EXPECT_EQ(w.kind, 8u);
    EXPECT_EQ(w.format, 12u);
    EXPECT_EQ(w.data_bytes, 536870912u);
    EXPECT_EQ(w.hint_bytes, 4095u);
    DoneFrame d;
    // Status 9 passes here, while parse_done refuses it as a gap: the two parsers share one frame
    // but not one list of statuses.
    ASSERT_EQ(parse_agent_done(encode_done(9, 7, 0, 0, 0, 0, {}), d), CheckResult::None);  // InternalError
    EXPECT_EQ(d.status, 9u);
}

TEST(WireFrames, CommonChecks) {
    Bytes ok = encode_hello(0, 0);
    HelloFrame h;
    // A role that no hello in this test carries, so the check further down can show that none of
    // the refusals wrote to the record.
    h.role = 42;
    Bytes shorter(ok.begin(), ok.end() - 1);
    EXPECT_EQ(parse_hello(shorter, h), CheckResult::Too_Short);
    Bytes longer = ok;
    longer.push_back(0);
    EXPECT_EQ(parse_hello(longer, h), CheckResult::Trailing_Bytes);
    Bytes sized = ok;
    // Offset 16 holds the frame's own size. The message still has 64 bytes, so a head that claims
    // 96 counts as too short.
    set_u32(sized, 16, 96);
    EXPECT_EQ(parse_hello(sized, h), CheckResult::Too_Short);
    Bytes magic_and_version = ok;
    magic_and_version[3] = 'Z';
    // The version is wrong as well as the tag, and the answer names the tag, so the tag is checked
    // before the version.
    set_u32(magic_and_version, 4, 36);
    EXPECT_EQ(parse_hello(magic_and_version, h), CheckResult::Bad_Magic);
    Bytes reserved = ok;
    reserved[40] = 1;
    EXPECT_EQ(parse_hello(reserved, h), CheckResult::Bad_Padding);
    EXPECT_EQ(h.role, 42u) << "a refused frame leaves the record as it was";

    tarnwick::add_log_sink(std::make_unique<MismatchCounter>());
    MismatchCounter::count = 0;
    Bytes version_and_digest = ok;
    set_u32(version_and_digest, 4, 36);
    // Flipping one bit makes the digest wrong whatever its value is. No mismatch is logged,
    // because the version check has already refused the frame.
    version_and_digest[8] ^= 1;
    EXPECT_EQ(parse_hello(version_and_digest, h), CheckResult::Bad_Version);
    EXPECT_EQ(MismatchCounter::count, 0);
    Bytes digest_and_reserved = ok;
    digest_and_reserved[8] ^= 1;
    // The digest and a reserved byte are both wrong. Bad_Layout shows that the digest is checked
    // first, and this time one warning is logged.
    digest_and_reserved[40] = 1;
    EXPECT_EQ(parse_hello(digest_and_reserved, h), CheckResult::Bad_Layout);
    EXPECT_EQ(MismatchCounter::count, 1);

    // A LookFrame has no reserved tail; a DoneFrame has one u16 at 90.
    Bytes look = encode_look(1, LookOptions{}, 0);
    set_u32(look, 48, 0xFFFFFFFF);  // samples are not range-checked
    LookFrame l;
    EXPECT_EQ(check_frame(look, LookFrame::kMagic, l), CheckResult::None);
    Bytes done = encode_done(0, 1, 0, 0, 0, 0, {});
    set_u16(done, 90, 1);
    DoneFrame d;
    EXPECT_EQ(parse_done(done, d), CheckResult::Bad_Padding);
}

// Every field of a done frame at its byte offset, and back.
TEST(WireFrames, DoneFieldsLandAtTheirOffsets) {
    DoneFields in;
    in.status = 1;
    // Its eight bytes all differ, so swapped halves or a wrong byte order would show. The low half
    // is stored first: 0x05060708 at offset 24, then 0x01020304 at 28.
    in.request_id = 0x0102030405060708ull;
    in.samples = 77;
    in.width = 64;
    in.height = 48;
    in.degraded = 5;
    in.slots[0] = 3;
    // The last of the slots, two bytes each, at 52 + 16 * 2 = 84. The parser accepts slot numbers
    // up to 4095, apart from the mark for an empty slot.
    in.slots[16] = 4095;
    in.refining = true;
    in.landscape_side = 2048;
    in.pick_kind = 2;
    in.pick_id = 0xAABBCCDD;
    in.pick_word = 9;
    in.pick_data[0] = 0x11;
    in.pick_data[47] = 0x22;
    in.rig_flags = 15;
    // Multiples of 0.25 are exact in binary, so the floats can be compared with plain equality
    // below.
    for (int i = 0; i < 9; ++i) in.rig_directions[i] = 0.25f * float(i + 1);
    const Bytes bytes = encode_done(in);
    ASSERT_EQ(bytes.size(), 208u);
    // The shift binds tighter than the or, so the byte at the lower offset gives the low half of
    // the number.
    const auto u16 = [&](size_t at) { return uint16_t(bytes[at] | bytes[at + 1] << 8); };
    const auto u32 = [&](size_t at) {
        uint32_t v;
        std::memcpy(&v, bytes.data() + at, 4);
        return v;
    };
    const auto f32 = [&](size_t at) {
        float v;
        std::memcpy(&v, bytes.data() + at, 4);
        return v;
    };
    EXPECT_EQ(std::string(bytes.begin(), bytes.begin() + 4), "TWDD");
    EXPECT_EQ(u32(16), 208u);
    EXPECT_EQ(u32(20), 1u);
    EXPECT_EQ(u32(24), 0x05060708u);
    EXPECT_EQ(u32(28), 0x01020304u);
    EXPECT_EQ(u32(32), 77u);
    EXPECT_EQ(u32(40), 64u);
    EXPECT_EQ(u32(44), 48u);
    EXPECT_EQ(u32(48), 5u);
    EXPECT_EQ(u16(52), 3u);
    EXPECT_EQ(u16(54), DONE_SLOT_EMPTY);
    EXPECT_EQ(u16(84), 4095u);
    EXPECT_EQ(u16(86), 1u);
    EXPECT_EQ(u16(88), 2048u);
    EXPECT_EQ(u16(90), 0u);
    EXPECT_EQ(u32(92), 2u);
    EXPECT_EQ(u32(96), 0xAABBCCDDu);
    EXPECT_EQ(u32(100), 9u);
    // pick_data has 48 bytes, from 104 to 104 + 47 = 151; checking both ends shows where it starts
    // and stops.
    EXPECT_EQ(bytes[104], 0x11);
    EXPECT_EQ(bytes[151], 0x22);
    // The or of the four reserved words is 0 only if each of them is 0.
    EXPECT_EQ(u32(152) | u32(156) | u32(200) | u32(204), 0u);
    EXPECT_EQ(u32(160), 15u);
    // Nine floats from offset 164 end just before 200, where the last reserved words begin.
    for (int i = 0; i < 9; ++i) EXPECT_EQ(f32(164 + 4 * i), 0.25f * float(i + 1)) << i;

    DoneFrame frame;
    ASSERT_EQ(parse_done(bytes, frame), CheckResult::None);
    const DoneFields out = done_fields(frame);
    EXPECT_EQ(out.request_id, in.request_id);
    EXPECT_EQ(out.slots, in.slots);
    EXPECT_TRUE(out.refining);
    EXPECT_EQ(out.landscape_side, 2048u);
    EXPECT_EQ(out.pick_id, in.pick_id);
    EXPECT_EQ(out.pick_word, 9u);
    EXPECT_EQ(out.pick_data, in.pick_data);
    EXPECT_EQ(out.rig_flags, 15u);
    EXPECT_EQ(out.rig_directions, in.rig_directions);
    // The short form fills only the head fields and the slots.
    EXPECT_EQ(encode_done(1, in.request_id, 77, 64, 48, 5, std::vector<uint16_t>{3}),
              [] {
                  // The fields not set here keep their defaults. Both encoders have to agree byte
                  // for byte, so the short call must leave refining, the pick and the rig fields
                  // at those same defaults.
                  DoneFields f;
                  f.status = 1;
                  f.request_id = 0x0102030405060708ull;
                  f.samples = 77;
                  f.width = 64;
                  f.height = 48;
                  f.degraded = 5;
                  f.slots[0] = 3;
                  return encode_done(f);
              }());
}

// The control block's bytes as both processes rely on them, and its shared words.
TEST(WireSections, ControlBlockLayoutAndWords) {
    // The block holds shared 64-bit words, so it is aligned to 8 bytes for them.
    alignas(8) uint8_t block[CONTROL_BLOCK_BYTES];
    // Filled with a value other than zero, so a byte that write_control_block left out would fail
    // the loop below.
    std::memset(block, 0xEE, sizeof block);
    write_control_block(block, initial_control_block());
    const auto u32 = [&](size_t at) {
        uint32_t v;
        std::memcpy(&v, block + at, 4);
        return v;
    };
    EXPECT_EQ(std::string(block, block + 4), "TWDK");
    EXPECT_EQ(u32(4), 256u);
    EXPECT_EQ(u32(8), 16u);
    EXPECT_EQ(u32(12), 32u);
    EXPECT_EQ(u32(40), 0xFFFFFFFFu);
    for (size_t at = 16; at < 256; ++at) {
        // Skips the four bytes at 40, which hold the device tier and start as 0xFFFFFFFF;
        // load_device_report returns DEVICE_TIER_NONE for them.
        if (at < 40 || at >= 44) {
            EXPECT_EQ(block[at], 0) << at;
        }
    }

    EXPECT_EQ(load_device_report(block).tier, DEVICE_TIER_NONE);
    EXPECT_EQ(load_device_report(block).name, "");
    // The three words written here lie 8 bytes apart, at 16, 24 and 32, as the reads by offset
    // below confirm.
    store_control_word(block, ControlWord::Cancel_Request, 7);
    store_control_word(block, ControlWord::Current_Request, 8);
    store_control_word(block, ControlWord::Progress, 1);
    // The call returns the value after the addition, so 1 plus 1 gives 2 and not the old 1.
    EXPECT_EQ(add_control_word(block, ControlWord::Progress, 1), 2u);
    EXPECT_EQ(u32(16), 7u);
    EXPECT_EQ(u32(24), 8u);
    EXPECT_EQ(u32(32), 2u);
    EXPECT_EQ(load_control_word(block, ControlWord::Cancel_Request), 7u);

    // A longer name is cut at 191 bytes; a shorter one later leaves no tail.
    publish_device_report(block, 1, std::string(300, 'n'), uint64_t(3) << 30);
    EXPECT_EQ(u32(40), 1u);
    // The length is at 44 and the name starts at 48. With 191 characters and a zero it fills 192
    // bytes, so even a cut name ends with a zero.
    EXPECT_EQ(u32(44), 191u);
    EXPECT_EQ(block[48 + 190], 'n');
    EXPECT_EQ(block[48 + 191], 0);
    EXPECT_EQ(load_control_word(block, ControlWord::Device_Budget), uint64_t(3) << 30);
    publish_device_report(block, 2, "Standard: a device", 0);
    const DeviceReport report = load_device_report(block);
    EXPECT_EQ(report.tier, 2);
    EXPECT_EQ(report.name, "Standard: a device");
    EXPECT_EQ(report.budget, 0u);
    // The new name is 18 bytes long and this byte held an n from the longer one, so the zero shows
    // that the old name no longer runs on.
    EXPECT_EQ(block[48 + 18], 0);
    EXPECT_EQ(copy_control_block(block).device_name_bytes, 18u);
}

TEST(WireSections, LandscapeTrailerFollowsThePictureOnSixteenBytes) {
    EXPECT_EQ(landscape_trailer_offset(0), 0u);
    // A size is rounded up to a multiple of 16: 12 becomes 16, while 64 x 48 x 4 = 12,288 is a
    // multiple already and stays. The trailer takes 16 bytes, so after a picture of 12 bytes the
    // heights begin at 32.
    EXPECT_EQ(landscape_trailer_offset(12), 16u);
    EXPECT_EQ(landscape_trailer_offset(64 * 48 * 4), 64u * 48 * 4);
    EXPECT_EQ(landscape_heights_offset(12), 32u);
    std::vector<uint8_t> pixels(64, 0xEE);
    store_landscape_trailer(pixels.data(), 12, {0x1122334455667788ull, 2, 0});
    // Bytes 12 to 15 are the gap between the picture and the trailer. Finding 0xEE at 15 and at 32
    // shows that the store keeps within bytes 16 to 31.
    EXPECT_EQ(pixels[15], 0xEE);
    EXPECT_EQ(pixels[16], 0x88);
    EXPECT_EQ(pixels[24], 2);
    EXPECT_EQ(pixels[28] | pixels[29] | pixels[30] | pixels[31], 0);
    EXPECT_EQ(pixels[32], 0xEE);
    const LandscapeTrailer back = load_landscape_trailer(pixels.data(), 12);
    EXPECT_EQ(back.key, 0x1122334455667788ull);
    EXPECT_EQ(back.side, 2u);
}

struct FrameCase {
    const char* name;
    Bytes frame;
    CheckResult expected;
};

// Takes the frame by value and returns the changed copy, so one valid frame can serve many cases,
// and calls can be nested to patch two fields.
Bytes with_u32(Bytes b, size_t at, uint32_t v) {
    set_u32(b, at, v);
    return b;
}
Bytes with_u16(Bytes b, size_t at, uint16_t v) {
    set_u16(b, at, v);
    return b;
}

TEST(WireFrames, FieldRules) {
    // Gaps in the status numbers are not treated alike: an ack or a reply lets a number from a gap
    // through and refuses one past the highest, while a done or cancel frame refuses both.
    const Bytes done = encode_done(0, 1, 0, 0, 0, 0, {});
    LookOptions look;
    // Body, name and data lengths over their limit give Count_Overflows_Buffer, and forbidden
    // values or combinations give Bad_Enum. Some limits are tried from both sides, as with slots
    // 4095 and 4096. A render with width 0 and payload 0 breaks two rules and gets Bad_Enum, so
    // the width is checked before the payload's length. Write flags 1 and 2 exclude each other,
    // which is why 3 is refused.
    const std::vector<FrameCase> cases = {
        {"hello role 3", encode_hello(3, 0), CheckResult::Bad_Enum},
        {"hello role 2", encode_hello(2, 0), CheckResult::None},
        {"ack accepted 2", with_u32(encode_hello_ack(true, 0), 20, 2), CheckResult::Bad_Enum},
        {"ack status 12", encode_hello_ack(false, 12), CheckResult::Bad_Enum},
        {"ack status 11", encode_hello_ack(false, 11), CheckResult::None},
        {"ack status in the gap passes", encode_hello_ack(false, 9), CheckResult::None},
        {"render width 0 and payload 0", encode_render(1, 0, 0, 10, 1), CheckResult::Bad_Enum},
        {"render payload short", encode_render(1, 1055, 10, 10, 1), CheckResult::Too_Short},
        {"render budget 0", encode_render(1, 2000, 10, 10, 0), CheckResult::Bad_Enum},
        {"render side 4097", encode_render(1, 2000, 4097, 10, 1), CheckResult::Count_Overflows_Buffer},
        {"cancel reason 12", encode_cancel(1, 12), CheckResult::Bad_Enum},
        {"cancel reason in the gap", encode_cancel(1, 9), CheckResult::Bad_Enum},
        {"done status 12", with_u32(done, 20, 12), CheckResult::Bad_Enum},
        {"done status in the gap", with_u32(done, 20, 9), CheckResult::Bad_Enum},
        {"done reserved 152", with_u32(done, 152, 1), CheckResult::Bad_Padding},
        {"done reserved 204", with_u32(done, 204, 1), CheckResult::Bad_Padding},
        {"done report b 16", with_u32(done, 160, 16), CheckResult::Bad_Enum},
        {"done landscape 2049", with_u16(done, 88, 2049), CheckResult::Bad_Enum},
        {"done landscape 2048", with_u16(done, 88, 2048), CheckResult::None},
        {"done report a 8", with_u32(done, 92, 8), CheckResult::Bad_Enum},
        {"done slot 4096", with_u16(done, 52, 4096), CheckResult::Bad_Enum},
        {"done slot 0xFFFE", with_u16(done, 84, 0xFFFE), CheckResult::Bad_Enum},
        {"done slot 4095", with_u16(done, 84, 4095), CheckResult::None},
        {"apply mode 4", encode_apply(0, 4, 0, 1), CheckResult::Bad_Enum},
        {"apply body 0", encode_apply(0, 0, 0, 0), CheckResult::Bad_Enum},
        {"apply body too big", encode_apply(0, 0, 0, 1048577), CheckResult::Count_Overflows_Buffer},
        {"get incremental 2", encode_get(0, 0, 2, 1), CheckResult::Bad_Enum},
        {"get body too big", encode_get(0, 0, 0, 1048577), CheckResult::Count_Overflows_Buffer},
        {"job action 3", encode_job(0, 3, 1, 0), CheckResult::Bad_Enum},
        {"job list with id", encode_job(0, 2, 7, 0), CheckResult::Bad_Enum},
        {"job wait without id", encode_job(0, 0, 0, 10), CheckResult::Bad_Enum},
        {"job cancel with wait", encode_job(0, 1, 3, 10), CheckResult::Bad_Enum},
        {"job wait 600001", encode_job(0, 0, 3, 600001), CheckResult::Count_Overflows_Buffer},
        {"look 640 x 0", encode_look(0, LookOptions{640, 0}, 0), CheckResult::Bad_Enum},
        {"look 4096 x 4096", encode_look(0, LookOptions{4096, 4096}, 0), CheckResult::Count_Overflows_Buffer},
        {"look camera -2 without body", encode_look(0, LookOptions{0, 0, -2}, 0), CheckResult::Bad_Enum},
        {"look camera -3 without body", encode_look(0, LookOptions{0, 0, -3}, 0), CheckResult::None},
        {"look camera 8", encode_look(0, LookOptions{0, 0, 8}, 0), CheckResult::Bad_Enum},
        {"look quality 101", with_u32(encode_look(0, look, 0), 44, 101), CheckResult::Bad_Enum},
        {"look weights without bone", with_u32(encode_look(0, look, 0), 52, 2), CheckResult::Bad_Enum},
        {"pick reserved", with_u32(encode_pick(0, 1, 0, 0), 20, 1), CheckResult::Bad_Padding},
        {"pick look 0", encode_pick(0, 0, 0, 0), CheckResult::Bad_Enum},
        {"status reserved", with_u32(encode_status(0), 20, 1), CheckResult::Bad_Padding},
        {"reply status 10", with_u32(encode_reply({}), 20, 10), CheckResult::Bad_Enum},
        {"reply status 9", with_u32(encode_reply({}), 20, 9), CheckResult::None},
        {"reply status in the gap passes", with_u32(encode_reply({}), 20, 5), CheckResult::None},
        {"reply kind 4", with_u32(with_u32(encode_reply({}), 56, 4), 60, 1), CheckResult::Bad_Enum},
        {"reply text without body", with_u32(encode_reply({}), 56, 1), CheckResult::Bad_Enum},
        {"reply body too big", with_u32(encode_reply({}), 60, 16777217), CheckResult::Count_Overflows_Buffer},
        {"bundle op 4", encode_bundle(0, 4, 0, 0), CheckResult::Bad_Enum},
        {"bundle flag 2", encode_bundle(0, 0, 1, 2), CheckResult::Bad_Enum},
        {"bundle name 49", encode_bundle(0, 0, 49, 0), CheckResult::Count_Overflows_Buffer},
        {"bundle open without name", encode_bundle(0, 1, 0, 0), CheckResult::Bad_Enum},
        {"bundle close with name", encode_bundle(0, 3, 5, 0), CheckResult::Bad_Enum},
        {"bundle flag on group", encode_bundle(0, 1, 5, 1), CheckResult::Bad_Enum},
        {"character reserved", with_u32(encode_add_character(0), 20, 1), CheckResult::Bad_Padding},
        {"open target 8", encode_open(0, 8), CheckResult::Bad_Enum},
        {"open target 0 (a gap)", encode_open(0, 0), CheckResult::Bad_Enum},
        {"open target 4 (a gap)", encode_open(0, 4), CheckResult::Bad_Enum},
        {"prune store 3", encode_prune(0, 3, 1), CheckResult::Bad_Enum},
        {"scene object reserved", with_u32(encode_add_scene_object(0, 0), 20, 1), CheckResult::Bad_Padding},
        {"scene object kind 4", encode_add_scene_object(0, 4), CheckResult::Bad_Enum},
        {"refresh scope 2", encode_refresh(0, 2, 0), CheckResult::Bad_Enum},
        {"write kind 9", encode_write(0, 9, 0, 1, 0, 0, 0), CheckResult::Bad_Enum},
        {"write format 13", encode_write(0, 0, 13, 1, 0, 0, 0), CheckResult::Bad_Enum},
        {"write flag bit 2", encode_write(0, 0, 0, 1, 4, 0, 0), CheckResult::Bad_Enum},
        {"write no data", encode_write(0, 0, 0, 0, 0, 0, 0), CheckResult::Bad_Enum},
        {"write data too big", encode_write(0, 0, 0, 536870913, 0, 0, 0), CheckResult::Count_Overflows_Buffer},
        {"write stem 97", encode_write(0, 0, 0, 1, 0, 97, 0), CheckResult::Count_Overflows_Buffer},
        {"write flags 3", encode_write(0, 0, 0, 1, 3, 0, 0), CheckResult::Bad_Enum},
        {"write hint without dialog", encode_write(0, 0, 0, 1, 1, 0, 5), CheckResult::Bad_Enum},
        {"write hint 4096", encode_write(0, 0, 0, 1, 2, 0, 4096), CheckResult::Count_Overflows_Buffer},
        {"write no dialog, hint 10", encode_write(0, 0, 0, 1, 0, 0, 10), CheckResult::Bad_Enum},
        {"write dialog, hint 4095", encode_write(0, 0, 0, 1, 2, 0, 4095), CheckResult::None},
        {"job wait 600001 for job 5", encode_job(0, 0, 5, 600001), CheckResult::Count_Overflows_Buffer},
    };
    for (const FrameCase& c : cases) {
        CheckResult got = CheckResult::None;
        // The frame's own tag picks the parser, so a row needs to name none, and a row that
        // damaged its tag would end in the default branch.
        switch (frame_magic(c.frame)) {
// Expands to a case with its own braces, so that each one can declare an f of its own frame type.
#define TW_CASE(T, parse) \
    case T::kMagic: {     \
        T f;              \
        got = parse(c.frame, f); \
        break;            \
    }
            TW_CASE(HelloFrame, parse_hello)
            TW_CASE(HelloAckFrame, parse_hello_ack)
            TW_CASE(RenderFrame, parse_render)
            TW_CASE(CancelFrame, parse_cancel)
            TW_CASE(DoneFrame, parse_done)
            TW_CASE(ApplyFrame, parse_apply)
            TW_CASE(GetFrame, parse_get)
            TW_CASE(JobFrame, parse_job)
            TW_CASE(LookFrame, parse_look)
            TW_CASE(PickFrame, parse_pick)
            TW_CASE(StatusFrame, parse_status)
            TW_CASE(BundleFrame, parse_bundle)
            TW_CASE(AddCharacterFrame, parse_add_character)
            TW_CASE(OpenFrame, parse_open)
            TW_CASE(PruneFrame, parse_prune)
            TW_CASE(AddSceneObjectFrame, parse_add_scene_object)
            TW_CASE(RefreshFrame, parse_refresh)
            TW_CASE(WriteFrame, parse_write)
#undef TW_CASE
            case ReplyFrame::kMagic: {
                // Written out by hand because parse_reply fills a ControlAnswerHeader and not the
                // ReplyFrame that carries the tag.
                ControlAnswerHeader a;
                got = parse_reply(c.frame, a);
                break;
            }
            default:
                // FAIL returns from the test, so the rows after an unknown tag are not run. A
                // wrong result below is reported and the loop goes on.
                FAIL() << c.name << ": unknown tag";
        }
        EXPECT_EQ(got, c.expected) << c.name << ": got " << check_result_name(got);
    }
}

// Every control and agent frame against messages one byte off its size and
// a 96-byte reply: the size check comes before the tag.
TEST(WireFrames, SizeChecksComeFirstForEveryFrame) {
    using Parse = CheckResult (*)(ByteView);
    // Besides being a row of its own, this is the message with the wrong size and the wrong tag
    // for the 64-byte frames.
    const Bytes reply = encode_reply({});
    struct Frame {
        const char* name;
        Bytes bytes;
        Parse parse;
    };
// The lambda captures nothing, so it converts to the Parse pointer. The frame it fills is dropped,
// since the result is what counts here.
#define TW_PARSE(T, parse) [](ByteView b) { T f; return parse(b, f); }
    const Frame frames[] = {
        {"hello", encode_hello(2, 1), TW_PARSE(HelloFrame, parse_hello)},
        {"ack", encode_hello_ack(true, 0), TW_PARSE(HelloAckFrame, parse_hello_ack)},
        {"apply", encode_apply(1, 0, 0, 1), TW_PARSE(ApplyFrame, parse_apply)},
        {"get", encode_get(1, 0, 0, 1), TW_PARSE(GetFrame, parse_get)},
        {"job", encode_job(1, 0, 5, 10), TW_PARSE(JobFrame, parse_job)},
        {"look", encode_look(1, LookOptions{640, 480}, 0), TW_PARSE(LookFrame, parse_look)},
        {"pick", encode_pick(1, 1, 0, 0), TW_PARSE(PickFrame, parse_pick)},
        {"status", encode_status(1), TW_PARSE(StatusFrame, parse_status)},
        {"bundle", encode_bundle(1, 0, 4, 1), TW_PARSE(BundleFrame, parse_bundle)},
        {"character", encode_add_character(1), TW_PARSE(AddCharacterFrame, parse_add_character)},
        {"open", encode_open(1, 7), TW_PARSE(OpenFrame, parse_open)},
        {"prune", encode_prune(1, 2, 1), TW_PARSE(PruneFrame, parse_prune)},
        {"object", encode_add_scene_object(1, 3), TW_PARSE(AddSceneObjectFrame, parse_add_scene_object)},
        {"refresh", encode_refresh(1, 1, 0), TW_PARSE(RefreshFrame, parse_refresh)},
        {"write", encode_write(1, 0, 0, 1, 2, 0, 4095), TW_PARSE(WriteFrame, parse_write)},
        {"reply", reply, [](ByteView b) { ControlAnswerHeader a; return parse_reply(b, a); }},
    };
#undef TW_PARSE
    for (const Frame& f : frames) {
        // The untouched frame has to pass first; otherwise the refusals below could come from
        // something other than the size.
        EXPECT_EQ(f.parse(f.bytes), CheckResult::None) << f.name;
        Bytes longer = f.bytes;
        longer.push_back(0);
        EXPECT_EQ(f.parse(longer), CheckResult::Trailing_Bytes) << f.name;
        const Bytes shorter(f.bytes.begin(), f.bytes.end() - 1);
        EXPECT_EQ(f.parse(shorter), CheckResult::Too_Short) << f.name;
        // The reply row has 96 bytes and must skip this part, as it would be parsed against itself
        // and pass. For the 64-byte frames the reply has a wrong tag as well, so Trailing_Bytes
        // instead of Bad_Magic shows that the size is checked first.
        if (f.bytes.size() == 64) {
            EXPECT_EQ(f.parse(reply), CheckResult::Trailing_Bytes) << f.name;
            // A 64-byte frame whose head claims 96 bytes.
            EXPECT_EQ(f.parse(with_u32(f.bytes, 16, 96)), CheckResult::Too_Short) << f.name;
        }
    }
}

TEST(WireFrames, AgentDoneUsesDoneStatus) {
    DoneFrame d;
    // The status is at offset 20. Of the values 9 and 11, the agent parser takes the first and
    // parse_done the second, so neither can stand in for the other.
    EXPECT_EQ(parse_agent_done(with_u32(encode_done(0, 1, 0, 0, 0, 0, {}), 20, 5), d), CheckResult::Bad_Enum);
    EXPECT_EQ(parse_agent_done(with_u32(encode_done(0, 1, 0, 0, 0, 0, {}), 20, 10), d), CheckResult::Bad_Enum);
    EXPECT_EQ(parse_agent_done(with_u32(encode_done(0, 1, 0, 0, 0, 0, {}), 20, 11), d), CheckResult::Bad_Enum);
    EXPECT_EQ(parse_done(with_u32(encode_done(0, 1, 0, 0, 0, 0, {}), 20, 11), d), CheckResult::None);
}

TEST(WireFrames, DescribeRefusal) {
    // 1,056 bytes is enough to pass the size check, where FieldRules has a payload of 1,055
    // refused as short. The zeros leave the tag wrong, so Bad_Magic is reported; a request of 10
    // bytes does not get that far.
    Bytes request(1056, 0);
    EXPECT_EQ(describe_refusal(request), "the request is refused (Bad_Magic)");
    EXPECT_EQ(describe_refusal(Bytes(10, 0)), "the request is refused (Too_Short)");
    // With the right tag in place, the old version leads to the longer message, which names the
    // protocol and digest of both sides.
    set_u32(request, 0, REQUEST_MAGIC);
    set_u32(request, 4, 36);
    const uint64_t digest = 0x1122334455667788ull;
    // A request keeps its digest at offset 32, while a frame has it at 8. Both digests are printed
    // as 16 hex digits with leading zeros, so the expected text holds whatever this build's digest
    // is.
    std::memcpy(request.data() + 32, &digest, 8);
    EXPECT_EQ(describe_refusal(request),
              fmt::format("a protocol 36 request with layout digest 1122334455667788; this build speaks "
                          "protocol 37 with layout digest {:016x}",
                          LAYOUT_DIGEST));
}
