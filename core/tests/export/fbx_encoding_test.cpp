// The binary FBX record encoder, read back by the importer's own tree
// reader and checked byte by byte where the layout matters: end offsets,
// property list lengths, null records, every property and array type, the
// object name form and the 32-bit size limit.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <string>
#include <vector>

#include "tarnwick/export/fbx_writer.h"
#include "tarnwick/import/fbx/fbx_tree.h"

using namespace tarnwick;

namespace {

uint32_t u32_at(const std::vector<uint8_t>& b, size_t at) {
    uint32_t v;
    std::memcpy(&v, &b[at], 4);
    return v;
}

// A file the tree reader accepts: the 27-byte header written through the
// writer (offsets are absolute), the nodes, the null record that closes the
// top level and a footer of zeros.
void start_file(FbxWriter& w) {
    static const char magic[] = "Kaydara FBX Binary  ";
    w.put_bytes({reinterpret_cast<const uint8_t*>(magic), 20});
    w.put_bytes(std::vector<uint8_t>{0x00, 0x1A, 0x00});
    w.put_u32(7400);
}

std::vector<uint8_t> finish_file(FbxWriter& w) {
    w.put_zeros(13 + 160);
    return w.take();
}

}  // namespace

TEST(FbxEncoding, NodeRecordsCarryTheirOffsetsAndNullRecords) {
    struct Case {
        const char* what;
        void (*body)(FbxWriter&);
        std::vector<uint32_t> header;  // EndOffset, NumProperties, PropertyListLen
        size_t size;
        bool null_record;
    };
    const Case cases[] = {
        {"no properties, no children", [](FbxWriter& w) { w.node("Ref", [] {}); }, {16, 0, 0}, 16, false},
        {"properties only", [](FbxWriter& w) { w.node("P", [&] { w.add_i32(7); w.add_string("ab"); }); },
         {14 + 5 + 7, 2, 12}, 26, false},
        {"a child, no properties", [](FbxWriter& w) { w.node("Obj", [&] { w.node("C", [] {}); }); },
         {16 + 14 + 13, 0, 0}, 43, true},
        // The parent's list length covers only its own properties.
        {"properties and a child", [](FbxWriter& w) { w.node("Obj", [&] { w.add_i64(1); w.node("C", [&] { w.add_i32(2); }); }); },
         {16 + 9 + 14 + 5 + 13, 1, 9}, 57, true},
    };
    for (const Case& c : cases) {
        FbxWriter w;
        c.body(w);
        const std::vector<uint8_t> b = w.take();
        ASSERT_EQ(b.size(), c.size) << c.what;
        EXPECT_EQ(u32_at(b, 0), c.header[0]) << c.what;
        EXPECT_EQ(u32_at(b, 4), c.header[1]) << c.what;
        EXPECT_EQ(u32_at(b, 8), c.header[2]) << c.what;
        // A node with children ends in the 13-byte null record.
        if (c.null_record) {
            for (size_t i = c.size - 13; i < c.size; ++i) EXPECT_EQ(b[i], 0) << c.what << " byte " << i;
        }
    }
}

TEST(FbxEncoding, PropertiesReadBackThroughTheTreeReader) {
    FbxWriter w;
    start_file(w);
    const std::vector<float> f = {1.5f, -2.0f};
    const std::vector<double> d = {0.25, 1e300};
    const std::vector<int32_t> i = {0, -1, 2147483647};
    const std::vector<int64_t> l = {46186158000, -5};
    const uint8_t raw[] = {0, 1, 2, 255};
    w.node("Values", [&] {
        w.add_i32(-7);
        w.add_i64(1000000);
        w.add_f64(0.5);
        w.add_string("text");
        w.add_string({});
        w.add_raw(raw);
        w.add_f32_array(f);
        w.add_f64_array(d);
        w.add_i32_array(i);
        w.add_i64_array(l);
        w.add_i32_array({});
    });
    w.node("Obj", [&] {
        w.add_string(fbx_object_name(std::string("Bo\0ne", 5), "Model"));
        w.node("Properties70", [&] {
            w.p_numbers("Lcl Translation", "Lcl Translation", "", "A", {1, 2, 3});
            w.p_int("InheritType", "enum", "", 1);
            w.p_string("Path", "KString", "XRefUrl", "a.png");
            w.p_ktime("LocalStop", 77);
        });
    });
    const std::vector<uint8_t> bytes = finish_file(w);
    fbx::Tree tree;
    std::string message;
    ASSERT_EQ(fbx::read_tree(bytes, {}, tree, message), fbx::ReadStatus::ok) << message;
    ASSERT_EQ(tree.root.children.size(), 2u);
    const fbx::Element& v = tree.root.children[0];
    ASSERT_EQ(v.values.size(), 11u);
    EXPECT_EQ(v.values[0].as_int(), -7);
    EXPECT_EQ(v.values[1].as_int(), 1000000);
    EXPECT_EQ(v.values[2].as_real(), 0.5);
    EXPECT_EQ(v.values[3].s, "text");
    EXPECT_EQ(v.values[4].s, "");
    EXPECT_EQ(v.values[5].s, std::string("\0\1\2\xff", 4));
    EXPECT_EQ(v.values[6].array.doubles(), (std::vector<double>{1.5, -2.0}));
    EXPECT_EQ(v.values[7].array.doubles(), (std::vector<double>{0.25, 1e300}));
    EXPECT_EQ(v.values[8].array.doubles(), (std::vector<double>{0, -1, 2147483647}));
    EXPECT_EQ(v.values[9].array.doubles(), (std::vector<double>{46186158000.0, -5}));
    EXPECT_TRUE(v.values[10].array.empty());
    const fbx::Element& o = tree.root.children[1];
    // The zero byte of the name is left out; the reader turns the binary
    // name into its ASCII form.
    EXPECT_EQ(o.text(0), "Model::Bone");
    const fbx::Element* props = o.child("Properties70");
    ASSERT_NE(props, nullptr);
    ASSERT_EQ(props->children.size(), 4u);
    const struct {
        const char* name;
        size_t values;
    } p[] = {{"Lcl Translation", 7}, {"InheritType", 5}, {"Path", 5}, {"LocalStop", 5}};
    for (size_t k = 0; k < 4; ++k) {
        EXPECT_EQ(props->children[k].name, "P");
        EXPECT_EQ(props->children[k].text(0), p[k].name);
        EXPECT_EQ(props->children[k].values.size(), p[k].values) << p[k].name;
    }
    EXPECT_EQ(props->children[0].real(6), 3.0);
    EXPECT_EQ(props->children[2].text(4), "a.png");
    EXPECT_EQ(props->children[3].text(1), "KTime");
    EXPECT_EQ(props->children[3].integer(4), 77);
}

TEST(FbxEncoding, ObjectNames) {
    EXPECT_EQ(fbx_object_name("Mesh", "Geometry"), std::string("Mesh\0\1Geometry", 14));
    EXPECT_EQ(fbx_object_name("", "AnimCurve"), std::string("\0\1AnimCurve", 11));
    EXPECT_EQ(fbx_object_name(std::string("\0a\0", 3), "X"), std::string("a\0\1X", 4));
}

TEST(FbxEncoding, TheLimitStopsTheBufferInsteadOfBuildingPastIt) {
    // Exactly at the limit is accepted, one byte more empties the writer and
    // leaves every later call without effect.
    for (uint64_t extra : {0, 1}) {
        FbxWriter w(100);
        w.put_zeros(size_t(100 - 13 - 4));
        w.node("AB", [&] {});  // 15 bytes
        if (extra) w.put_u32(1);
        w.put_zeros(size_t(2 - extra));
        EXPECT_EQ(w.full(), extra == 1 ? true : false) << extra;
        if (extra == 0) {
            EXPECT_EQ(w.size(), 100u - 2u + 2u);
        } else {
            EXPECT_EQ(w.size(), 0u);
            w.node("More", [&] { w.add_i64(1); });
            EXPECT_EQ(w.size(), 0u);
        }
    }
    // An array whose count passes 32 bits cannot be described at all.
    FbxWriter w;
    w.node("A", [&] { w.add_f64_array({static_cast<const double*>(nullptr), size_t(1) << 33}); });
    EXPECT_TRUE(w.full());
}

TEST(FbxEncoding, EulerAngles) {
    const float s = std::sqrt(0.5f);
    const struct {
        float q[4];
        float e[3];
    } cases[] = {
        {{0, 0, 0, 1}, {0, 0, 0}},
        {{0, 0, 0, 0}, {0, 0, 0}},       // no rotation at all
        {{0, s, 0, s}, {0, 90, 0}},      // gimbal lock: X from the other formula, Z = 0
        {{s, 0, 0, s}, {90, 0, 0}},
        {{0, 0, s, s}, {0, 0, 90}},
        {{0, 0, 0, -2}, {0, 0, 0}},      // normalised first
        {{1, 0, 0, 0}, {180, 0, 0}},
    };
    for (const auto& c : cases) {
        float e[3];
        euler_xyz_degrees(c.q[0], c.q[1], c.q[2], c.q[3], e);
        for (int k = 0; k < 3; ++k) EXPECT_NEAR(e[k], c.e[k], 2e-3) << c.q[0] << c.q[1] << c.q[2] << c.q[3] << " axis " << k;
    }
}
