/*
 * Builds small PLY files in memory and checks what the importer makes of them, at three depths.
 * Header text goes straight to parse_ply_header, single values go to PlyReader, and whole files go
 * through a decoder to a Scene or an error message. Whole files take one of two paths: decode_ply
 * makes the PLY decoder itself, while mesh_decoders() has to find it from the bytes. The helpers
 * at the top turn text into bytes and append binary values, so a binary test is a text header
 * followed by put calls in the order its properties are declared.
 */
#include <gtest/gtest.h>

#include <optional>

#include <cmath>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "import/ply_reader.h"
#include "tarnwick/import/mesh_registry.h"
#include "tarnwick/scene/mesh_budget.h"

using namespace tarnwick;
using Bytes = std::vector<uint8_t>;

namespace {

// Copies the characters without a terminating NUL, so the body ends exactly where the text does. A
// plain C string arrives here cut at its first NUL.
Bytes text_bytes(std::string_view s) { return Bytes(s.begin(), s.end()); }

// Goes around the registry, so a failure here comes from the PLY decoder and not from format
// detection. Decoder and budget are made anew on each call, so no test sees what an earlier one
// used up.
Result<Scene> decode_ply(const Bytes& file, bool viewer = true) {
    std::unique_ptr<MeshDecoder> d = make_ply_decoder();
    MeshBudget budget(viewer, 1);
    return d->decode(file, {}, budget, nullptr, nullptr);
}

// Appends v with no padding, as PLY rows are packed. T must be trivially copyable because its
// bytes are taken with memcpy.
template <class T>
void put(Bytes& b, T v, bool big) {
    uint8_t raw[sizeof(T)];
    std::memcpy(raw, &v, sizeof(T));
    // raw is in the host's order, taken here to be little-endian, so only big-endian output is
    // reversed: 1.0f is 00 00 80 3f in raw and is written as 3f 80 00 00.
    if (big)
        for (size_t i = sizeof(T); i-- > 0;) b.push_back(raw[i]);
    else
        b.insert(b.end(), raw, raw + sizeof(T));
}

// The last line is one face: a count of 4, then four corner indices. Several tests share this text
// and expect 6 indices and 4 positions from it, so a change here changes them too.
const char* quad_ascii =
    "ply\nformat ascii 1.0\nelement vertex 4\nproperty float x\nproperty float y\nproperty float z\n"
    "element face 1\nproperty list uchar int vertex_indices\nend_header\n"
    "0 0 0\n1 0 0\n1 1 0\n0 1 0\n4 0 1 2 3\n";

}  // namespace

// These messages come straight from the header parser and carry no "ply: " in front, unlike those
// the decoder returns in the Failures test.
TEST(PlyHeader, Cases) {
    struct Case {
        std::string text;
        std::optional<std::string> error;  // none: parses
    };
    // Tests both sides of the element limit: 256 parse and 257 are refused. The copy into
    // too_many_elements must be taken before end_header is appended to many_elements, or its extra
    // element would land after the end of the header.
    std::string many_elements = "ply\nformat ascii 1.0\n", too_many_elements;
    for (int i = 0; i < 256; ++i) many_elements += "element e 0\n";
    too_many_elements = many_elements + "element e 0\nend_header\n";
    many_elements += "end_header\n";
    // The same boundary for properties, all within one element: 256 parse, 257 do not.
    std::string many_properties = "ply\nformat ascii 1.0\nelement e 0\n", too_many_properties;
    for (int i = 0; i < 256; ++i) many_properties += "property float p\n";
    too_many_properties = many_properties + "property float p\nend_header\n";
    many_properties += "end_header\n";
    // Rows worth knowing before changing the parser: format names are case-sensitive, but the
    // version word after them is not checked. Counts span the full unsigned 64-bit range, so
    // 18446744073709551615 parses and one more is malformed. A quoted word of 32 characters stays
    // whole, while one of 40 becomes 29 characters plus "...", which is 32 again.
    const Case cases[] = {
        {"ply\r\nformat ascii 1.0\r\nelement vertex 1\r\nproperty float x\r\nend_header\r\n", std::nullopt},
        {"ply\nformat ASCII 1.0\nend_header\n", "unknown format 'ASCII'"},
        {"ply\nformat\nend_header\n", "unknown format ''"},
        {"ply\nformat binary_big_endian whatever\nend_header\n", std::nullopt},
        {"ply\nend_header\nformat ascii 1.0\n", "no format line"},
        {"", "no end_header"},
        {"ply\nformat ascii 1.0\n", "no end_header"},
        {many_elements, std::nullopt},
        {too_many_elements, "too many elements"},
        {many_properties, std::nullopt},
        {too_many_properties, "too many properties"},
        {"ply\nformat ascii 1.0\nelement v -1\nend_header\n", "malformed element count"},
        {"ply\nformat ascii 1.0\nelement v 1e3\nend_header\n", "malformed element count"},
        {"ply\nformat ascii 1.0\nelement v 18446744073709551616\nend_header\n", "malformed element count"},
        {"ply\nformat ascii 1.0\nelement v 18446744073709551615\nend_header\n", std::nullopt},
        {"ply\nformat ascii 1.0\nproperty float x\nend_header\n", "property outside any element"},
        {"ply\nformat ascii 1.0\nelement f 0\nproperty list int idx\nend_header\n", "malformed list property"},
        {"ply\nformat ascii 1.0\nelement f 0\nproperty float\nend_header\n", "property with no name"},
        {"ply\nformat ascii 1.0\nelement f 0\nproperty real x\nend_header\n", "unknown property type 'real'"},
        // Words from the file are quoted as their printable start, at most
        // 32 characters with "..." for what is left out.
        {std::string("ply\nformat ascii 1.0\nelement f 0\nproperty r\0\xff\x01l x\nend_header\n", 57),
         "unknown property type 'r...'"},
        {std::string("ply\nformat ascii 1.0\nelement f 0\nproperty floa\0\0\0\0 x\nend_header\n", 64),
         "unknown property type 'floa...'"},
        {"ply\nformat " + std::string(40, 'a') + "\nend_header\n",
         "unknown format '" + std::string(29, 'a') + "...'"},
        {"ply\nformat " + std::string(32, 'a') + "\nend_header\n", "unknown format '" + std::string(32, 'a') + "'"},
        {"ply\nformat \xc3\xa9\xc3\xa9\xc3\xa9\xc3\xa9\nend_header\n",
         "unknown format '...'"},
    };
    for (const Case& c : cases) {
        // A new header and error string for each row, so nothing parsed or reported earlier can
        // make a later row pass.
        PlyHeader h;
        std::string error;
        const bool ok = parse_ply_header(reinterpret_cast<const uint8_t*>(c.text.data()), c.text.size(), h, error);
        if (c.error) {
            // Only the first 80 characters are printed, because the limit rows run to more than
            // 256 lines.
            EXPECT_FALSE(ok) << c.text.substr(0, 80);
            EXPECT_EQ(error, *c.error) << c.text.substr(0, 80);
        } else {
            EXPECT_TRUE(ok) << c.text.substr(0, 80) << ": " << error;
        }
    }
}

// The texture name loses the colon before it and the blank after it but keeps its inner space, and
// the second texture comment does not replace the first. float32 and float must give the same
// type.
TEST(PlyHeader, TextureCommentsAndTypes) {
    const std::string text =
        "ply\nformat ascii 1.0\ncomment TextureFile: my skin.png \ncomment texturefile other.png\n"
        "element vertex 0\nproperty float32 x\nproperty float y\nend_header\nrest";
    PlyHeader h;
    std::string error;
    ASSERT_TRUE(parse_ply_header(reinterpret_cast<const uint8_t*>(text.data()), text.size(), h, error)) << error;
    EXPECT_EQ(h.texture_file, "my skin.png");
    ASSERT_EQ(h.elements.size(), 1u);
    EXPECT_EQ(h.elements[0].properties[0].value_type, h.elements[0].properties[1].value_type);
    // body_offset points just past the line break after end_header, where the first row of data
    // starts.
    EXPECT_EQ(text.substr(size_t(h.body_offset)), "rest");
}

// The header is complete and well formed, but the long comment pushes end_header beyond the scan
// limit. It is reported just like a header that has no end.
TEST(PlyHeader, EndHeaderPastTheScannedBytesIsNotFound) {
    std::string text = "ply\nformat ascii 1.0\n";
    text += "comment " + std::string(ply_header_scan_bytes, 'a') + "\nend_header\n";
    PlyHeader h;
    std::string error;
    EXPECT_FALSE(parse_ply_header(reinterpret_cast<const uint8_t*>(text.data()), text.size(), h, error));
    EXPECT_EQ(error, "no end_header");
}

TEST(PlyReader, Values) {
    // 0x3f800000 is 1.0 as a 32-bit float; the two arrays hold the same four bytes in opposite
    // orders.
    const Bytes big{0x3f, 0x80, 0, 0}, little{0, 0, 0x80, 0x3f};
    double v = 0;
    PlyReader rb(big.data(), big.size(), PlyFormat::BinaryBigEndian);
    ASSERT_TRUE(rb.read(7, v));
    EXPECT_EQ(v, 1.0);
    // The first read took all four bytes, so there is nothing left to read.
    EXPECT_FALSE(rb.read(2, v));
    PlyReader rl(little.data(), little.size(), PlyFormat::BinaryLittleEndian);
    ASSERT_TRUE(rl.read(7, v));
    EXPECT_EQ(v, 1.0);
    // Three bytes are too few for this type. The failed read must consume nothing, not the part
    // that was there.
    PlyReader short_read(little.data(), 3, PlyFormat::BinaryLittleEndian);
    EXPECT_FALSE(short_read.read(5, v));
    EXPECT_EQ(short_read.consumed(), 0u);
    // Two 0xff bytes are -1 as a signed 16-bit value; read as unsigned they would give 65535.
    const Bytes signed_bytes{0xff, 0xff};
    PlyReader rs(signed_bytes.data(), 2, PlyFormat::BinaryLittleEndian);
    ASSERT_TRUE(rs.read(3, v));
    EXPECT_EQ(v, -1.0);

    // Values are split at blanks, tabs and line breaks alike. The "abc" stuck to 2.5 is dropped
    // with its word, since the next read has to return -100 from "-1e2".
    const Bytes ascii = text_bytes("  2.5abc\t-1e2\nINF +3 +inf ++3");
    PlyReader ra(ascii.data(), ascii.size(), PlyFormat::Ascii);
    ASSERT_TRUE(ra.read(7, v));
    EXPECT_EQ(v, 2.5);
    ASSERT_TRUE(ra.read(1, v));
    EXPECT_EQ(v, -100.0);
    ASSERT_TRUE(ra.read(7, v));
    EXPECT_TRUE(std::isinf(v));
    ASSERT_TRUE(ra.read(7, v));  // a leading plus sign, as writers print
    EXPECT_EQ(v, 3.0);
    ASSERT_TRUE(ra.read(7, v));
    EXPECT_TRUE(std::isinf(v) && v > 0);
    EXPECT_FALSE(ra.read(7, v));  // two signs are no number
    // The read failed on text that is still there, so the reader is not at its end. That is the
    // difference between "is not a number" and "file ends inside" in the decoder's messages.
    EXPECT_FALSE(ra.ended(7));
    const Bytes letters = text_bytes("abc");
    PlyReader rt(letters.data(), letters.size(), PlyFormat::Ascii);
    EXPECT_FALSE(rt.read(7, v));
}

// A polygon is cut into a fan around its first corner: 0 1 2 3 gives 0 1 2 and 0 2 3. The file
// declares no normals, and the decoder leaves them empty instead of computing some.
TEST(PlyImport, AsciiQuadIsTwoTriangles) {
    Result<Scene> s = decode_ply(text_bytes(quad_ascii));
    ASSERT_TRUE(s.ok()) << s.error();
    ASSERT_EQ(s->indices.size(), 6u);
    const uint32_t want[6] = {0, 1, 2, 0, 2, 3};
    for (size_t i = 0; i < 6; ++i) EXPECT_EQ(s->indices[i], want[i]);
    EXPECT_EQ(s->positions.size(), 4u);
    EXPECT_TRUE(s->normals.empty());
}

TEST(PlyImport, LinesMayEndInALoneCarriageReturn) {
    std::string cr(quad_ascii);
    for (char& c : cr)
        if (c == '\n') c = '\r';
    // Decoding through the registry makes format detection cope with the lone carriage returns
    // too, not just the header parser.
    Result<Scene> s = mesh_decoders().decode(text_bytes(cr), {}, nullptr, nullptr);
    ASSERT_TRUE(s.ok()) << s.error();
    EXPECT_EQ(s->indices.size(), 6u);
    EXPECT_EQ(s->positions.size(), 4u);
}

// Values written with their sign: "+1" reads as 1, and a vertex at "+inf" is
// refused as what it is, not as a file cut short.
TEST(PlyImport, SignedValuesThroughTheRegistry) {
    const std::string head =
        "ply\nformat ascii 1.0\nelement vertex 3\nproperty float x\nproperty float y\nproperty float z\n"
        "element face 1\nproperty list uchar int vertex_indices\nend_header\n";
    struct Case {
        const char* body;
        const char* error;  // empty: it opens
    } cases[] = {
        {"+0 +0 +0\n+1 0 0\n0 +1.5e0 0\n3 0 1 2\n", ""},
        {"+inf +inf +inf\n1 0 0\n0 1 0\n3 0 1 2\n", "mesh contains a non-finite or implausibly large vertex position"},
        {"-inf 0 0\n1 0 0\n0 1 0\n3 0 1 2\n", "mesh contains a non-finite or implausibly large vertex position"},
    };
    for (const Case& c : cases) {
        Result<Scene> s = mesh_decoders().decode(text_bytes(head + c.body), {}, nullptr, nullptr);
        if (*c.error == 0) {
            ASSERT_TRUE(s.ok()) << c.body << ": " << s.error();
            // The third vertex is written "0 +1.5e0 0", so this covers a sign and an exponent in
            // one value.
            EXPECT_EQ(s->positions[2].y, 1.5f);
        } else {
            ASSERT_FALSE(s.ok()) << c.body;
            // The infinite value is parsed as a number and refused later by a check on positions,
            // whose message has no "ply: " in front.
            EXPECT_EQ(s.error(), c.error) << c.body;
        }
    }
}

// The call names no decoder, so success means the registry recognised the bytes as PLY.
TEST(PlyImport, RegistryPicksPly) {
    Result<Scene> s = mesh_decoders().decode(text_bytes(quad_ascii), {}, nullptr, nullptr);
    ASSERT_TRUE(s.ok()) << s.error();
    EXPECT_EQ(s->indices.size(), 6u);
}

// Binary files in both byte orders with normals, 8-bit colours, uvs and a
// pentagon that fans into three triangles.
TEST(PlyImport, BinaryAttributesInBothByteOrders) {
    for (bool big : {false, true}) {
        std::string head = std::string("ply\nformat ") + (big ? "binary_big_endian" : "binary_little_endian") +
                           " 1.0\nelement vertex 5\nproperty float x\nproperty float y\nproperty float z\n"
                           "property float nx\nproperty float ny\nproperty float nz\nproperty float s\n"
                           "property float t\nproperty uchar red\nproperty uchar green\nproperty uchar blue\n"
                           "element face 2\nproperty list uchar uint vertex_indices\nend_header\n";
        Bytes b = text_bytes(head);
        for (int i = 0; i < 5; ++i) {
            // Eight floats in the order the header declares them: x y z, nx ny nz, s t. With the
            // three colour bytes after them a row is 35 bytes, and a missing or extra value would
            // shift everything that follows.
            for (float f : {float(i), 1.f, 2.f, 0.f, 0.f, 1.f, 0.25f, 0.75f}) put(b, f, big);
            b.insert(b.end(), {255, 0, 51});
        }
        // The list count is a uchar, so it is a single byte in either byte order; only the indices
        // after it go through put.
        b.push_back(5);
        for (uint32_t i : {0u, 1u, 2u, 3u, 4u}) put(b, i, big);
        b.push_back(2);  // a row of two indices is skipped
        put(b, 0u, big);
        put(b, 1u, big);
        Result<Scene> s = decode_ply(b);
        ASSERT_TRUE(s.ok()) << s.error();
        // The pentagon gives 5 - 2 = 3 triangles, so 9 indices, and the two-index row adds none.
        EXPECT_EQ(s->indices.size(), 9u);
        EXPECT_EQ(s->positions[3].x, 3.f);
        ASSERT_EQ(s->normals.size(), 5u);
        EXPECT_EQ(s->has_normals, 1);
        EXPECT_EQ(s->normals[0].z, 1.f);
        ASSERT_EQ(s->uvs.size(), 5u);
        EXPECT_EQ(s->uvs[1].y, 0.75f);
        ASSERT_EQ(s->colors.size(), 5u);
        EXPECT_FLOAT_EQ(s->colors[0].x, 1.f);
        // Colour bytes are scaled by 255, so 51 becomes 0.2. The header declares no alpha, and w
        // is filled with 1.
        EXPECT_FLOAT_EQ(s->colors[0].z, 0.2f);
        EXPECT_FLOAT_EQ(s->colors[0].w, 1.f);
    }
}

TEST(PlyImport, CornerCoordinatesSplitVertices) {
    const char* text =
        "ply\nformat ascii 1.0\nelement vertex 5\nproperty float x\nproperty float y\nproperty float z\n"
        "element face 2\nproperty list uchar int vertex_indices\nproperty list uchar float texcoord\nend_header\n"
        "0 0 0\n1 0 0\n1 1 0\n0 1 0\n9 9 9\n"
        "3 0 1 2 6 0 0 1 0 1 1\n"
        "3 0 2 3 6 0 0 0.5 0.5 0 1\n";
    // Each face row holds 3 indices, then 6 floats making one uv pair per corner. Vertices 0, 1
    // and 3 give one output vertex each and vertex 2 gives two, for (1, 1) and (0.5, 0.5). With
    // vertex 4 dropped that makes 5, which equals the declared count only by chance.
    Result<Scene> s = decode_ply(text_bytes(text));
    ASSERT_TRUE(s.ok()) << s.error();
    // Vertex 0 shares (0, 0); vertex 2 has two different pairs; vertex 4 is unused.
    EXPECT_EQ(s->positions.size(), 5u);
    ASSERT_EQ(s->uvs.size(), 5u);
    // Entries 0 and 3 are vertex 0 in the two faces, with the same uv; entries 2 and 4 are vertex
    // 2, with different ones.
    EXPECT_EQ(s->indices[0], s->indices[3]);
    EXPECT_NE(s->indices[2], s->indices[4]);
}

TEST(PlyImport, Failures) {
    // The header is left open after the vertex element, so a row can add a face element or close
    // it at once.
    const std::string vertex3 =
        "ply\nformat ascii 1.0\nelement vertex 3\nproperty float x\nproperty float y\nproperty float z\n";
    struct Case {
        std::string text;
        // Empty means the row must still fail, but with whatever message. In
        // SignedValuesThroughTheRegistry an empty error means the opposite.
        std::string error;
    };
    // An int index of -1 is reported as 4294967295, its unsigned 32-bit value, while 4294967296
    // from a double must not wrap round to 0. Indices are checked against the vertices read so
    // far, so a face element placed before the vertices sees "0 of 0". Text rows are counted in
    // values, not lines: "1 0" leaves a vertex one short and the file ends inside it.
    const Case cases[] = {
        {vertex3 + "end_header\n0 0 0\n1 0 0\n0 1 0\n",
         "ply: this file is a point cloud (3 points, no faces), which has no surface to shade"},
        {"ply\nformat ascii 1.0\nend_header\n", "ply: the header declares no 'vertex' element, which holds the points"},
        {"ply\nformat ascii 1.0\nelement vertex 0\nproperty float x\nproperty float y\nproperty float z\nend_header\n",
         "ply: the vertex element holds no vertices"},
        {"ply\nformat ascii 1.0\nelement vertex 1\nproperty float x\nend_header\n1\n",
         "ply: vertex element declares no x, y and z"},
        {vertex3 + "element face 1\nproperty uchar flags\nend_header\n0 0 0\n1 0 0\n0 1 0\n1\n",
         "ply: face element declares no vertex_indices"},
        {vertex3 + "element face 1\nproperty list uchar int vertex_indices\nend_header\n0 0 0\n1 0 0\n0 1 0\n3 0 1 3\n",
         "ply: a face references vertex 3 of 3"},
        {vertex3 + "element face 1\nproperty list uchar int vertex_indices\nend_header\n0 0 0\n1 0 0\n0 1 0\n3 0 1 -1\n",
         "ply: a face references vertex 4294967295 of 3"},
        {vertex3 + "element face 1\nproperty list uchar double vertex_indices\nend_header\n0 0 0\n1 0 0\n0 1 0\n3 0 1 4294967296\n",
         "ply: a face references vertex 4294967296 of 3"},
        {vertex3 + "element face 1\nproperty list uchar int vertex_indices\nend_header\n0 0 0\n1 0 0\n0 1 0\n-3 0 1 2\n",
         "ply: element 'face' declares a list of impossible length"},
        {vertex3 + "element face 1\nproperty list uchar int vertex_indices\nend_header\n0 0 0\n1 0 0\n0 1 0\n3 0 1\n",
         "ply: file ends inside a list in element 'face'"},
        {vertex3 + "end_header\n0 0 0\n1 0\n", "ply: file ends inside element 'vertex'"},
        {vertex3 + "element face 1\nproperty list uchar int vertex_indices\nend_header\n0 0 0\n1 zero 0\n0 1 0\n"
                   "3 0 1 2\n",
         "ply: a value in element 'vertex' is not a number"},
        {vertex3 + "element face 1\nproperty list uchar int vertex_indices\nend_header\n0 0 0\n1 ++1 0\n0 1 0\n"
                   "3 0 1 2\n",
         "ply: a value in element 'vertex' is not a number"},
        {"ply\nformat ascii 1.0\nelement face 1\nproperty list uchar int vertex_indices\n"
         "element vertex 3\nproperty float x\nproperty float y\nproperty float z\nend_header\n3 0 1 2\n0 0 0\n1 0 0\n0 1 0\n",
         "ply: a face references vertex 0 of 0"},
        {vertex3 + "element face 99999999\nproperty list uchar int vertex_indices\nend_header\n0 0 0\n1 0 0\n0 1 0\n",
         "ply: file declares 99999999 faces, over the limit of 89478485"},
        // A huge list count in a short body is refused before anything is read.
        {vertex3 + "element face 1\nproperty list int int vertex_indices\nend_header\n0 0 0\n1 0 0\n0 1 0\n80000000 0 1 2\n",
         "ply: file ends inside a list in element 'face'"},
        // Huge counts: the body, not the header, bounds the rows read.
        {"ply\nformat ascii 1.0\nelement vertex 18446744073709551615\nproperty float x\nproperty float y\n"
         "property float z\nend_header\n0 0 0\n",
         ""},
    };
    for (const Case& c : cases) {
        Result<Scene> s = decode_ply(text_bytes(c.text));
        // ASSERT leaves the whole test, so a row that unexpectedly opens hides the rows after it;
        // a wrong message only fails its own row.
        ASSERT_FALSE(s.ok()) << c.text;
        if (!c.error.empty()) {
            EXPECT_EQ(s.error(), c.error) << c.text;
        }
    }
}

// Two elements are named face. The first, with no rows and no properties, must not stop the second
// from supplying the triangle.
TEST(PlyImport, EmptyElementsAndZeroFaces) {
    // An element without properties is skipped whatever its count; a face
    // element with no rows needs no index list.
    const char* text =
        "ply\nformat binary_little_endian 1.0\nelement junk 18446744073709551615\n"
        "element vertex 3\nproperty float x\nproperty float y\nproperty float z\n"
        "element face 0\nelement face 1\nproperty list uchar uint vertex_indices\nend_header\n";
    Bytes b = text_bytes(text);
    // Three vertices of 12 bytes follow the header directly. Nothing is written for junk or the
    // empty face element, so a decoder that moved forward for either would misread the positions.
    for (float f : {0.f, 0.f, 0.f, 1.f, 0.f, 0.f, 0.f, 1.f, 0.f}) put(b, f, false);
    b.push_back(3);
    for (uint32_t i : {0u, 1u, 2u}) put(b, i, false);
    Result<Scene> s = decode_ply(b);
    ASSERT_TRUE(s.ok()) << s.error();
    EXPECT_EQ(s->indices.size(), 3u);
}

TEST(PlyImport, TruncatedBinaryNamesTheElement) {
    Bytes b = text_bytes(
        "ply\nformat binary_little_endian 1.0\nelement vertex 2\nproperty float x\nproperty float y\n"
        "property float z\nend_header\n");
    // Two vertices need 24 bytes and only 16 are written: the first vertex and the x of the
    // second.
    for (float f : {0.f, 0.f, 0.f, 1.f}) put(b, f, false);
    Result<Scene> s = decode_ply(b);
    ASSERT_FALSE(s.ok());
    EXPECT_EQ(s.error(), "ply: file ends inside element 'vertex'");
}

// A texture that cannot be found is no error: the mesh still opens. Materials and per-triangle
// material numbers must both be empty, since numbers without materials would point at nothing.
TEST(PlyImport, MissingTextureLeavesNoMaterial) {
    const char* text =
        "ply\nformat ascii 1.0\ncomment TextureFile absent.png\nelement vertex 3\nproperty float x\n"
        "property float y\nproperty float z\nproperty float u\nproperty float v\n"
        "element face 1\nproperty list uchar int vertex_indices\nend_header\n"
        "0 0 0 0 0\n1 0 0 1 0\n0 1 0 0 1\n3 0 1 2\n";
    Result<Scene> s = decode_ply(text_bytes(text));
    ASSERT_TRUE(s.ok()) << s.error();
    EXPECT_TRUE(s->materials.empty());
    EXPECT_TRUE(s->triangle_materials.empty());
}

TEST(PlyImport, Sniff) {
    std::unique_ptr<MeshDecoder> d = make_ply_decoder();
    // The temporary bytes live until the whole return expression is done, so the probe can be used
    // by sniff but must not be kept after it.
    auto sniff = [&](std::string_view t) { return d->sniff(make_mesh_probe(text_bytes(t))); };
    EXPECT_TRUE(sniff("ply\nformat ascii 1.0\n"));
    EXPECT_TRUE(sniff("ply\r\nformat ascii 1.0\r\n"));
    EXPECT_TRUE(sniff("ply\rformat ascii 1.0\r"));
    // The first three probes show that each style of line break is accepted. Starting with "ply"
    // is not enough: a line break must follow it, and then the full word "format".
    EXPECT_FALSE(sniff("ply\nformax"));
    EXPECT_FALSE(sniff("plyx\nformat ascii"));
}
