// Reading the faces: the OS/2 weight class and the family name from a font
// file's tables, and face files from a folder.
#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "face_source.h"
#include "tarnwick/panel_text/snapshot.h"
#include "test_support.h"

namespace {

using namespace tarnwick::panel_text;

// The weights and family names expected below are those stored in these two files, so another font
// at either path would fail the tests.
const char* kOpenSans = "/usr/share/fonts/truetype/open-sans/OpenSans-Regular.ttf";
const char* kOpenSansSemibold = "/usr/share/fonts/truetype/open-sans/OpenSans-Semibold.ttf";

// Font files store numbers high byte first. The caller must keep at + 1 inside b, since nothing
// here checks it.
void put16(std::vector<uint8_t>& b, size_t at, uint32_t v) {
    b[at] = uint8_t(v >> 8);
    b[at + 1] = uint8_t(v);
}
void put32(std::vector<uint8_t>& b, size_t at, uint32_t v) {
    // put16 keeps only the low 16 bits of what it gets, so the low half needs no mask: 0x00010002
    // is written as 00 01 00 02.
    put16(b, at, v >> 16);
    put16(b, at + 2, v);
}

// A table directory with one record tagged `tag` at `offset` and a file of
// `length` bytes.
std::vector<uint8_t> one_table(const char* tag, uint32_t offset, size_t length) {
    std::vector<uint8_t> b(length, 0);
    // The table count sits at byte 4 of the 12-byte header. The 16-byte record after it ends at
    // 28, so a 27-byte file announces one table but has no record.
    if (length >= 6) put16(b, 4, 1);
    if (length >= 28) {
        for (int i = 0; i < 4; ++i) b[12 + size_t(i)] = uint8_t(tag[i]);
        // The tag fills bytes 12 to 15, and the checksum at 16 stays zero. An offset past the file
        // gets length 0 instead of a wrapped subtraction.
        put32(b, 20, offset);
        put32(b, 24, uint32_t(length > offset ? length - offset : 0));
    }
    return b;
}

// The built files try the bounds of the reader, where 0 means no weight was found; the installed
// fonts then try it on real tables.
TEST(PanelTextFaces, WeightClassFromTheTableDirectory) {
    struct Case {
        const char* what;
        std::vector<uint8_t> bytes;
        uint16_t expected;
    };
    std::vector<Case> cases;
    auto with_weight = [](uint32_t offset, size_t length, uint16_t weight) {
        auto b = one_table("OS/2", offset, length);
        // The weight is written only where both bytes fit. With offset 28, a 34-byte file takes it
        // at bytes 32 and 33, while a 33-byte one stays all zero there.
        if (offset + 6 <= length) put16(b, offset + 4, weight);
        return b;
    };
    cases.push_back({"weight 600 at byte 4 of OS/2", with_weight(28, 40, 600), 600});
    cases.push_back({"offset + 5 is the last byte", with_weight(28, 34, 700), 700});
    cases.push_back({"table starts too near the end", with_weight(28, 33, 700), 0});
    cases.push_back({"no OS/2 record", one_table("head", 28, 40), 0});
    cases.push_back({"record cut by the end of the file", one_table("OS/2", 28, 27), 0});
    // One byte short of the header, and filled with 0xFF so that the count field reads as 65535
    // tables.
    cases.push_back({"eleven bytes", std::vector<uint8_t>(11, 0xFF), 0});
    // The offset lies 16 below the top of the 32-bit range, so a bounds check that adds 16 or more
    // in 32 bits would wrap to a small number.
    cases.push_back({"table offset past the file", with_weight(0xFFFFFFF0u, 40, 400), 0});
    for (const Case& c : cases) EXPECT_EQ(font_weight_class(c.bytes.data(), c.bytes.size()), c.expected) << c.what;

    const auto regular = tw_test::read_all(kOpenSans), semibold = tw_test::read_all(kOpenSansSemibold);
    ASSERT_FALSE(regular.empty()) << "fonts-open-sans must be installed";
    EXPECT_EQ(font_weight_class(regular.data(), regular.size()), 400);
    EXPECT_EQ(font_weight_class(semibold.data(), semibold.size()), 600);
}

TEST(PanelTextFaces, FamilyNameIsPrintableText) {
    const auto regular = tw_test::read_all(kOpenSans), semibold = tw_test::read_all(kOpenSansSemibold);
    ASSERT_FALSE(regular.empty()) << "fonts-open-sans must be installed";
    EXPECT_EQ(font_family_name(regular.data(), regular.size()), "Open Sans");
    EXPECT_EQ(font_family_name(semibold.data(), semibold.size()), "Open Sans Semibold");

    // A name table with one Windows record holding a control character and
    // a non-ASCII one: both become '?'.
    std::vector<uint8_t> b = one_table("name", 28, 28 + 6 + 12 + 8);
    put16(b, 28 + 2, 1);       // count
    put16(b, 28 + 4, 6 + 12);  // strings
    // The name record follows the table's 6-byte header, at byte 34; its 12 bytes end at 46, where
    // the strings start.
    const size_t r = 28 + 6;
    // Platform 3 with encoding 1 means Windows text in UTF-16, language 0x409 is US English and
    // name 1 is the family.
    put16(b, r, 3);
    put16(b, r + 2, 1);
    put16(b, r + 4, 0x409);
    put16(b, r + 6, 1);
    // The length counts bytes, not characters: four UTF-16 units take 8. The offset after it is
    // relative to the start of the strings.
    put16(b, r + 8, 8);
    put16(b, r + 10, 0);
    const uint16_t text[4] = {'A', 0x07, 0x00E9, 'z'};
    for (int i = 0; i < 4; ++i) put16(b, r + 12 + size_t(i) * 2, text[i]);
    EXPECT_EQ(font_family_name(b.data(), b.size()), "A??z");
    // The string's length runs past the table: no name.
    put16(b, r + 8, 200);
    // The string would run from byte 46 to 246 in a file of 54 bytes.
    EXPECT_EQ(font_family_name(b.data(), b.size()), "");
}

// The system's own faces: GDI under wine (where Open Sans replaces both UI
// faces), the same files by path natively.
TEST(PanelTextFaces, SystemGivesBothUiFaces) {
    const auto regular = read_system_face_bytes(u"Segoe UI");
    const auto semibold = read_system_face_bytes(u"Segoe UI Semibold");
    ASSERT_FALSE(regular.empty());
    ASSERT_FALSE(semibold.empty());
    EXPECT_EQ(font_weight_class(regular.data(), regular.size()), 400);
    EXPECT_EQ(font_family_name(regular.data(), regular.size()), "Open Sans");
    EXPECT_EQ(font_weight_class(semibold.data(), semibold.size()), 600);
    EXPECT_EQ(font_family_name(semibold.data(), semibold.size()), "Open Sans Semibold");
    // Equal bytes show that the whole font file came back, not just tables with the right name and
    // weight.
    EXPECT_EQ(regular, tw_test::read_all(kOpenSans));
}

TEST(PanelTextFaces, FaceFilesFromAFolder) {
    tw_test::TempDir dir;
    // Open Sans is stored under another name, so the face must be found by its file name and not
    // by its family.
    tw_test::write_all(dir / "segoeui.ttf", tw_test::read_all(kOpenSans));
    tw_test::write_all(dir / "empty.ttf", {});
    tw_test::write_all(dir / "junk.ttf", std::vector<uint8_t>(4096, 0x5A));
    auto face = open_face_file_in(dir.path(), "segoeui.ttf", 0);
    // Stops the test here on null, because the next lines dereference the face.
    ASSERT_NE(face, nullptr);
    EXPECT_GT(face->metrics.ascender, 0);
    // Heights count upwards from the baseline, so the descender is negative.
    EXPECT_LT(face->metrics.descender, 0);
    // Glyph 0 is the missing glyph, so any other number means the face has the letter.
    EXPECT_NE(tf_glyph(face->handle, 'A'), 0u);
    EXPECT_EQ(open_face_file_in(dir.path(), "segoeui.ttf", 1), nullptr) << "a single face has only index 0";
    EXPECT_EQ(open_face_file_in(dir.path(), "missing.ttf", 0), nullptr);
    EXPECT_EQ(open_face_file_in(dir.path(), "empty.ttf", 0), nullptr);
    EXPECT_EQ(open_face_file_in(dir.path(), "junk.ttf", 0), nullptr);
}

}  // namespace
