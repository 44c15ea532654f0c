/*
 * Pins the wire format down from several sides: the field manifest and its digest, the bytes of
 * default records, the request epoch, the text dump, and the name and number formatting. The
 * manifest tests come first because the digest is computed from the manifest, and the dump tests
 * count keys per record against that same layout. Requests are built by the wire_test helpers and
 * then read as raw bytes, so many checks rest on literal offsets that must move whenever a record
 * changes.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <set>
#include <sstream>

#include "tarnwick/wire/dump.h"
#include "tarnwick/wire/manifest.h"
#include "tarnwick/wire/settings.h"
#include "tarnwick/wire/text.h"
#include "tarnwick/wire/wire_digest.inc"
#include "test_request.h"
#include "test_support.h"

using namespace tarnwick::wire;

TEST(WireLayout, ManifestRuns) {
    const auto m = layout_manifest();
    ASSERT_EQ(m.size(), 356u);
    std::map<std::string_view, int> runs;
    // The six counts below add up to the 356 entries asserted above, so an entry under any other
    // record name would make one of them fail.
    for (const ManifestEntry& e : m) ++runs[e.record];
    EXPECT_EQ(runs["header"], 18);
    EXPECT_EQ(runs["camera"], 21);
    EXPECT_EQ(runs["settings"], 136);
    EXPECT_EQ(runs["material"], 154);
    EXPECT_EQ(runs["object"], 8);
    EXPECT_EQ(runs["light"], 19);
    EXPECT_EQ(m.front().field, "magic");
    EXPECT_EQ(m.back().field, "reserved");
    EXPECT_EQ(m.back().offset, 120u);
}

TEST(WireLayout, DigestGoldenValues) {
    // With no entries the digest is the FNV-1a 64-bit offset basis, meaning nothing else, such as
    // an entry count, is mixed in.
    EXPECT_EQ(layout_digest_of({}), 0xcbf29ce484222325ull);
    // The committed value is wire_digest.inc; regenerate_wire_digest rewrites it.
    EXPECT_EQ(LAYOUT_DIGEST, TARNWICK_WIRE_COMMITTED_LAYOUT_DIGEST);
    // Ties the constant to a digest computed at run time from the manifest; the line above ties
    // the same constant to the committed file, so all three must agree.
    EXPECT_EQ(layout_digest_of(layout_manifest()), LAYOUT_DIGEST);
}

TEST(WireLayout, DigestFollowsFieldsNotRecordNames) {
    const std::vector<ManifestEntry> base(layout_manifest().begin(), layout_manifest().end());
    auto digest = [](std::vector<ManifestEntry> m) { return layout_digest_of(m); };
    // Finds an entry by field name within the settings run only; a name that is not there yields
    // index 0, the header's magic entry.
    auto settings_at = [&](std::string_view field) {
        for (size_t i = 0; i < base.size(); ++i)
            if (base[i].record == "settings" && base[i].field == field) return i;
        return size_t{0};
    };
    std::vector<ManifestEntry> swapped = base;
    // Only the two offsets trade places; names, sizes and the order of entries stay as they were,
    // so the digest must cover offsets.
    std::swap(swapped[settings_at("gamma")].offset, swapped[settings_at("exposure_ev")].offset);
    EXPECT_NE(digest(swapped), LAYOUT_DIGEST);
    std::vector<ManifestEntry> renamed = base;
    renamed[settings_at("gamma")].field = "gama";
    EXPECT_NE(digest(renamed), LAYOUT_DIGEST);
    // Growing pad by one byte without moving any other entry shows that sizes are hashed too,
    // padding included.
    std::vector<ManifestEntry> grown = base;
    for (ManifestEntry& e : grown)
        if (e.record == "camera" && e.field == "pad") e.size += 1;
    EXPECT_NE(digest(grown), LAYOUT_DIGEST);
    // Record names stay out of the digest, so renaming a whole record leaves the value as it was.
    std::vector<ManifestEntry> record_renamed = base;
    for (ManifestEntry& e : record_renamed)
        if (e.record == "camera") e.record = "view";
    EXPECT_EQ(digest(record_renamed), LAYOUT_DIGEST);
}

TEST(WireLayout, InsertedFieldDigestsDiffer) {
    // Starting the set with the real digest means each of the 136 insert positions, one per
    // settings entry, must differ from it as well as from one another; insert reports false on a
    // repeat.
    std::set<uint64_t> seen{LAYOUT_DIGEST};
    for (size_t position = 0; position < 136; ++position)
        EXPECT_TRUE(seen.insert(digest_with_inserted_field(position)).second) << position;
    // Past the end of the run the field goes before `reserved`, like the last position.
    EXPECT_EQ(digest_with_inserted_field(1000), digest_with_inserted_field(135));
}

// The whole committed file, comment included, is what
// `cmake --build <build folder> --target regenerate_wire_digest` writes.
TEST(WireLayout, CommittedDigestFileIsCurrent) {
    // Found from the fixture folder: __FILE__ may be relative to the build
    // folder (ccache rewrites paths below the checkout).
    const std::filesystem::path path = tw_test::testdata("../core/include/tarnwick/wire/wire_digest.inc");
    // Binary mode keeps line endings untranslated, so the comparison below is byte for byte.
    std::ifstream file(path, std::ios::binary);
    ASSERT_TRUE(file) << path.string();
    std::stringstream text;
    text << file.rdbuf();
    EXPECT_EQ(text.str(), layout_digest_file_text());
}

TEST(WireLayout, SettingsDefaults) {
    const RenderSettings s;
    EXPECT_EQ(check_settings(s), CheckResult::None);
    // Copying the record into raw bytes tests the offsets as a reader of the wire would see them:
    // the last two words sit at 616 and 620 and end the 624-byte record.
    unsigned char bytes[624];
    std::memcpy(bytes, &s, 624);
    uint32_t reserved_count, reserved, flags;
    std::memcpy(&reserved_count, bytes + 616, 4);
    std::memcpy(&reserved, bytes + 620, 4);
    std::memcpy(&flags, bytes + 8, 4);
    EXPECT_EQ(reserved_count, 1u);
    EXPECT_EQ(reserved, 0u);
    EXPECT_EQ(flags, 0x007400E6u);
    EXPECT_FLOAT_EQ(s.volume_albedo[2], 0.99f);
    // The low half holds 0.6 scaled over -0.9 to 0.9: 1.5 / 1.8 of 65535 is about 54612.5, stored
    // as 54613, which is 0xD555.
    EXPECT_EQ(pack_volumetric_scatter(0.6f, 1.0f), 0x2000D555u);
    EXPECT_EQ(pack_volumetric_medium(0.15f, 1.5f), 0x2D5E129Bu);
    EXPECT_EQ(pack_volumetric_color(1, 1, 1), 0x00FFFFFFu);
    EXPECT_EQ(s.volumetric_medium, pack_volumetric_medium(0.15f, 1.5f));
    // One step of the 16-bit fraction is 1.8 / 65535, about 0.000027, so the round trip fits well
    // inside the tolerance.
    EXPECT_NEAR(unpack_fraction16(0xD555, -0.9f, 0.9f), 0.6f, 1e-4f);
    EXPECT_STREQ(display_mode_control_name(6), "geometric normals");
    EXPECT_EQ(display_mode_control_name(24), nullptr);
    const char* field = nullptr;
    const char* expected = nullptr;
    RenderSettings bad;
    // The default is 1, so this is the only field changed; the pointer starts null, so the name
    // found afterwards must have been written by the check.
    bad.reserved_count = 2;
    EXPECT_EQ(check_settings(bad, &field, &expected), CheckResult::Bad_Layout);
    EXPECT_STREQ(field, "settings.reserved_count");
}

TEST(WireLayout, MaterialDefaultsAndCoreMaterialAgree) {
    const MaterialRecord wire_default;
    // The defaults a default-constructed record must hold, byte for byte.
    const float expect[] = {0.8f, 0.8f, 0.8f, 1, 0, 0.5f, 1, 1, 0, 0, 0, 1};
    // Comparing memory rather than values also fixes the order and position of the first twelve
    // floats, and would tell -0 from 0.
    EXPECT_EQ(std::memcmp(&wire_default, expect, sizeof expect), 0);
    EXPECT_EQ(wire_default.double_sided, 1u);
    EXPECT_EQ(wire_default.ior, 1.5f);
    EXPECT_EQ(wire_default.attenuation_distance, std::numeric_limits<float>::infinity());
    EXPECT_EQ(wire_default.iridescence_thickness_max, 400.0f);
    EXPECT_EQ(wire_default.anisotropy_uv_scale_y, 1.0f);
    EXPECT_EQ(wire_default.clearcoat_normal_scale, 1.0f);
    EXPECT_EQ(texture_slots(wire_default)[17], -1);
}

TEST(WireLayout, EpochLeavesOutPerRequestFields) {
    const wire_test::Bytes base = wire_test::full_request().build(1);
    const uint64_t epoch = request_epoch(base.data(), base.size());
    // A buffer of 1055 bytes is too short for an epoch, and 0 is the answer for that.
    EXPECT_EQ(request_epoch(base.data(), 1055), 0u);
    // Works on a fresh copy each time, so exactly one byte differs from the base; XOR with a
    // nonzero value cannot leave that byte unchanged.
    auto changed = [&](size_t at) {
        wire_test::Bytes b = base;
        b[at] ^= 0x5A;
        return request_epoch(b.data(), b.size());
    };
    // Settings start at byte 312, so 312 + 608 means settings offset 608. These bytes may change
    // between requests without changing the epoch, while those in the next loop must change it,
    // down to the last byte of the request.
    for (size_t at : {24u, 16u, 312u + 608u, 312u + 584u, 312u + 536u, 312u + 560u, 312u + 612u})
        EXPECT_EQ(changed(at), epoch) << at;
    for (size_t at : {size_t{312 + 12}, size_t{312 + 604}, size_t{1040}, base.size() - 1})
        EXPECT_NE(changed(at), epoch) << at;
}

TEST(WireLayout, Dump) {
    using namespace wire_test;
    TestRequest r = full_request();
    // Eleven materials are needed so that material[10] exists for the key order check below, where
    // '0' sorts before ']'.
    r.section(SectionId::materials) = materials_section(11, 1, 1);
    const Bytes b = r.build(5);
    const LayoutDump d = dump_request(b.data(), b.size());
    ASSERT_FALSE(d.empty());
    EXPECT_EQ(d.at("material[0].metallic_roughness_texture"), "-1");
    EXPECT_EQ(d.at("material[0].attenuation_distance"), "inf");
    EXPECT_EQ(d.at("material[3].ior"), "1.5");
    EXPECT_EQ(d.at("light[0].object"), "4294967295");
    EXPECT_EQ(d.at("light[3].pattern"), "6");
    EXPECT_EQ(d.at("counts.materials"), "11");
    EXPECT_EQ(d.at("counts.bones"), "2");
    EXPECT_EQ(d.at("clip[0].frame_count"), "1");
    EXPECT_EQ(d.at("header.width"), "64");
    // Nine significant digits are printed, enough to get the same float back, so 2.2f shows its
    // rounding.
    EXPECT_EQ(d.at("settings.gamma"), "2.20000005");
    // Reserved and padding fields, and settings.actor_clip, get no key, which is why the totals
    // below fall short of the manifest: 131 settings keys against 136 entries, 152 material keys
    // against 154.
    EXPECT_EQ(d.count("settings.reserved"), 0u);
    EXPECT_EQ(d.count("settings.actor_clip"), 0u);
    EXPECT_EQ(d.count("camera.pad"), 0u);
    EXPECT_EQ(d.count("material[0].reserved"), 0u);
    size_t material0 = 0, header = 0, camera = 0, settings = 0;
    for (const auto& [k, v] : d) {
        // rfind with position 0 can match only at the start, so this is a prefix test whose true
        // or false adds 1 or 0.
        material0 += k.rfind("material[0].", 0) == 0;
        header += k.rfind("header.", 0) == 0;
        camera += k.rfind("camera.", 0) == 0;
        settings += k.rfind("settings.", 0) == 0;
    }
    EXPECT_EQ(material0, 152u);
    EXPECT_EQ(header, 15u);
    EXPECT_EQ(camera, 20u);
    EXPECT_EQ(settings, 131u);
    // Byte order of keys: material 10 before material 1's fields, bones before vertices.
    EXPECT_LT(d.find("material[10].ior")->first, d.find("material[1].ior")->first);
    EXPECT_LT(std::distance(d.begin(), d.find("counts.bones")), std::distance(d.begin(), d.find("counts.vertices")));

    // The same request built with another number must differ in the request id alone. The epoch
    // leaves that id out, so it stays equal, and at() throws if a key of the first dump is absent
    // from the second.
    const Bytes other = r.build(6);
    const LayoutDump d2 = dump_request(other.data(), other.size());
    EXPECT_EQ(d.at("epoch"), d2.at("epoch"));
    size_t differing = 0;
    for (const auto& [k, v] : d)
        if (d2.at(k) != v) {
            ++differing;
            EXPECT_EQ(k, "header.request_id");
        }
    EXPECT_EQ(differing, 1u);

    EXPECT_EQ(dump_to_json({}), "{\n}\n");
    EXPECT_EQ(dump_to_json({{"a", "1"}, {"b", "x"}}), "{\n  \"a\": \"1\",\n  \"b\": \"x\"\n}\n");
    // A request cut short by 16 bytes gives an empty dump, not a partial one.
    EXPECT_EQ(dump_to_json(dump_request(b.data(), b.size() - 16)), "{\n}\n");
}

TEST(WireText, DegradedNames) {
    // Names are listed from the lowest bit up: 0x3 sets bits 0 and 1. A set bit without a name is
    // still reported by its number, so no loss goes unmentioned.
    EXPECT_EQ(describe_degraded(0), "");
    EXPECT_EQ(describe_degraded(0x3), "the traced tier, environment lighting");
    EXPECT_EQ(describe_degraded(0x200), "an unnamed loss (bit 9)");
    EXPECT_EQ(describe_degraded(0x80000001u), "the traced tier, an unnamed loss (bit 31)");
    EXPECT_EQ(describe_degraded(0x100), "the picture drawn straight into the pane");
}

TEST(WireText, PlainNames) {
    // Near misses that must pass: COM10 has one digit too many for a device name, CONSOLE merely
    // starts like one, and the bytes c3 a9 are a UTF-8 letter outside ASCII.
    for (const char* name : {"Scenes", "my scenes", "COM10", "CONSOLE", "caf\xc3\xa9", "a.b.c"})
        EXPECT_TRUE(is_plain_name(name)) << name;
    // Device names are refused in any letter case and also with extensions, as in LPT9.txt and
    // aux.tar.gz. The 97-letter name is one over the limit, which the last check shows to be 96.
    for (std::string name : {std::string(), std::string(97, 'a'), std::string("a..b"), std::string(".hidden"),
                             std::string("end."), std::string("end "), std::string(" start"), std::string("nul"),
                             std::string("Com1"), std::string("LPT9.txt"), std::string("aux.tar.gz"),
                             std::string("tab\there"), std::string("c:"), std::string("a/b"), std::string("a|b")})
        EXPECT_FALSE(is_plain_name(name)) << name;
    EXPECT_TRUE(is_plain_name(std::string(96, 'a')));
}

TEST(WireText, FloatTextAndVersion) {
    EXPECT_EQ(float_text(0.1f), "0.100000001");
    EXPECT_EQ(float_text(1e30f), "1.00000002e+30");
    // The sign of zero survives in the text, although -0 and 0 compare equal as floats.
    EXPECT_EQ(float_text(-0.0f), "-0");
    EXPECT_EQ(float_text(std::numeric_limits<float>::infinity()), "inf");
    EXPECT_EQ(float_text(-std::numeric_limits<float>::infinity()), "-inf");
    EXPECT_EQ(float_text(std::numeric_limits<float>::quiet_NaN()), "nan");
    EXPECT_EQ(version(), "1.1.3");
}

TEST(WireEnums, Names) {
    EXPECT_STREQ(check_result_name(CheckResult::Header_Disagrees), "Header_Disagrees");
    // The casts make values with no enumerator name, which must still give a printable string. The
    // fallback differs by function: done_status_name answers Unknown, the others tested here
    // answer <out of range>.
    EXPECT_STREQ(check_result_name(static_cast<CheckResult>(12)), "<out of range>");
    EXPECT_STREQ(done_status_name(static_cast<DoneStatus>(10)), "Unknown");
    EXPECT_STREQ(done_status_name(static_cast<DoneStatus>(5)), "Unknown");
    EXPECT_STREQ(done_status_name(DoneStatus::InternalError), "InternalError");
    EXPECT_STREQ(render_done_code_name(static_cast<RenderDoneCode>(12)), "<out of range>");
    EXPECT_STREQ(render_done_code_name(static_cast<RenderDoneCode>(9)), "<out of range>");
    EXPECT_STREQ(render_done_code_name(RenderDoneCode::TextureMissing), "TextureMissing");
    EXPECT_STREQ(artefact_format_name(ArtefactFormat::Animation), "Animation");
    EXPECT_STREQ(artefact_kind_name(ArtefactKind::Animation), "Animation");
    EXPECT_STREQ(refresh_scope_name(static_cast<RefreshScope>(2)), "<out of range>");
    // Open target 0 has no name either, so a zeroed field does not read as a real target.
    EXPECT_STREQ(open_target_name(static_cast<OpenTargetId>(0)), "<out of range>");
    EXPECT_STREQ(open_target_name(static_cast<OpenTargetId>(4)), "<out of range>");
    EXPECT_STREQ(open_target_name(OpenTargetId::Docs), "Docs");
    EXPECT_STREQ(bundle_op_name(BundleOp::CloseGroup), "CloseGroup");
    EXPECT_STREQ(user_store_name(UserStoreId::Bookmarks), "Bookmarks");
    EXPECT_STREQ(pick_kind_name(static_cast<PickKind>(0xFFFFFFFF)), "<out of range>");
}
