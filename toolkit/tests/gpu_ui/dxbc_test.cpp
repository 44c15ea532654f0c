// The shader assembler and the DXBC container against blobs that another
// compiler wrote (testdata/gpu_ui/*.dxbc): the checksum of each, the
// container rebuilt from its own chunks, and programs whose assembly gives
// the same tokens; single instructions against their known encodings.
#include <gtest/gtest.h>

#include <cstring>

#include "dxbc/assembler.h"
#include "dxbc/container.h"
#include "test_support.h"

namespace {

using namespace tarnwick::gpu_ui::dxbc;

// Reads four bytes in the host's byte order through memcpy, as a position in a byte vector need
// not be aligned for a uint32_t. There is no range check, so the caller makes sure that at + 4
// lies within the blob.
uint32_t word(const std::vector<uint8_t>& b, size_t at) {
    uint32_t v;
    std::memcpy(&v, b.data() + at, 4);
    return v;
}

// Takes a container apart by its own header: the chunk count stands at byte 28 and the table of
// offsets starts at byte 32, so the offset of chunk 2 is at byte 40. An offset counts from the
// start of the blob and points at a tag, a size and then the data. The offsets and sizes are used
// as they stand, so the blob has to be a whole container. Chunks keep the table's order, which a
// byte-for-byte rebuild relies on.
std::vector<Chunk> chunks_of(const std::vector<uint8_t>& blob) {
    std::vector<Chunk> out;
    const uint32_t count = word(blob, 28);
    for (uint32_t i = 0; i < count; ++i) {
        const uint32_t at = word(blob, 32 + i * 4);
        Chunk c;
        std::memcpy(c.tag.data(), blob.data() + at, 4);
        const uint32_t size = word(blob, at + 4);
        // The size word counts the data alone, without the 8 bytes of tag and size in front of it.
        c.data.assign(blob.begin() + at + 8, blob.begin() + at + 8 + size);
        out.push_back(std::move(c));
    }
    return out;
}

// Gives the first chunk with this four-letter tag, or null when there is none. The pointer leads
// into the caller's vector, so that vector has to outlive it and stay unchanged.
const Chunk* find_chunk(const std::vector<Chunk>& chunks, const char* tag) {
    for (const Chunk& c : chunks)
        if (std::memcmp(c.tag.data(), tag, 4) == 0) return &c;
    return nullptr;
}

// Whole words only: up to three bytes left over at the end are dropped by the division.
std::vector<uint32_t> words_of(const std::vector<uint8_t>& data) {
    std::vector<uint32_t> out(data.size() / 4);
    std::memcpy(out.data(), data.data(), out.size() * 4);
    return out;
}

// The empty text is digested from padding alone, "abc" fits one block, and the 80 digits fill one
// 64-byte block and leave 16 bytes for a second.
TEST(Dxbc, Md5KnownDigests) {
    const struct {
        std::string text;
        const char* hex;
    } cases[] = {
        {"", "d41d8cd98f00b204e9800998ecf8427e"},
        {"abc", "900150983cd24fb0d6963f7d28e17f72"},
        {"12345678901234567890123456789012345678901234567890123456789012345678901234567890",
         "57edf4a22be3c955ac49da2e2107b67a"},
    };
    for (const auto& c : cases) {
        const auto digest = md5({reinterpret_cast<const uint8_t*>(c.text.data()), c.text.size()});
        char hex[33];
        // Each call writes two digits and a terminator that the next call overwrites; the last one
        // ends at index 32, which is why the buffer has 33 characters.
        for (int i = 0; i < 16; ++i) std::snprintf(hex + i * 2, 3, "%02x", digest[size_t(i)]);
        EXPECT_STREQ(hex, c.hex) << c.text;
    }
}

// The blobs' tails after the 20 skipped bytes end 0, 60 and 56 bytes into a
// block, and 12 and 32: both ways of the last block.
TEST(Dxbc, ChecksumAndContainerMatchReferenceBlobs) {
    for (const char* name : {"position_vs.dxbc", "texture_load_ps.dxbc", "scale3_ps.dxbc", "scale4_ps.dxbc",
                             "scale5_ps.dxbc"}) {
        SCOPED_TRACE(name);
        const auto blob = tw_test::read_all(tw_test::testdata(std::string("gpu_ui/") + name));
        // The header up to the offset table takes 32 bytes, so a file that is missing or cut short
        // stops here, before its words are read.
        ASSERT_GT(blob.size(), 32u);
        const auto sum = dxbc_checksum(blob);
        // The four checksum words fill bytes 4 to 19, right after the magic.
        for (int k = 0; k < 4; ++k) EXPECT_EQ(sum[size_t(k)], word(blob, 4 + size_t(k) * 4));
        // Equality of the whole blob also covers what chunks_of throws away: the offsets, the
        // sizes, the total and the checksum have to be worked out again.
        EXPECT_EQ(build_container(chunks_of(blob)), blob);
    }
}

TEST(Dxbc, ChecksumChangesWithAnyByteAfterTheHeader) {
    auto blob = tw_test::read_all(tw_test::testdata("gpu_ui/position_vs.dxbc"));
    const auto before = dxbc_checksum(blob);
    blob[20] ^= 1;  // the version word is covered
    EXPECT_NE(dxbc_checksum(blob), before);
    // Undoes the first change, so that the next comparison depends on the checksum byte alone.
    blob[20] ^= 1;
    blob[4] ^= 0xFF;  // the checksum itself is not
    EXPECT_EQ(dxbc_checksum(blob), before);
}

TEST(Dxbc, AssembledProgramsMatchReferenceTokens) {
    const struct {
        const char* file;
        const char* text;
    } cases[] = {
        {"position_vs.dxbc", R"(vs_5_0
            dcl_input v0.xyzw
            dcl_output_siv o0.xyzw, position
            dcl_temps 1
            mov r0.xyzw, v0.xyzw
            mov o0.xyzw, r0.xyzw
            ret)"},
        {"texture_load_ps.dxbc", R"(ps_5_0
            dcl_resource_texture2d (float,float,float,float) t0
            dcl_input_ps_siv linear v0.xyzw, position
            dcl_output o0.xyzw
            dcl_temps 2
            mov r0.xyzw, v0.xyzw
            mov r0.xy, r0.xyxx
            mov r0.z, l(0)
            mov r0.w, r0.xxxx
            ftoi r0.w, r0.wwww
            mov r1.x, l(0)
            mov r1.x, r0.wwww
            mov r0.x, r0.yxxx
            ftoi r0.x, r0.xxxx
            mov r0.y, l(1)
            mov r1.y, r0.xxxx
            mov r0.x, l(2)
            mov r1.z, r0.zzzz
            mov r0.xyz, r1.xyzx
            ld r0.xyzw, r0.xyxz, t0.xyzw  // texel load
            mov o0.xyzw, r0.xyzw
            ret)"},
    };
    // The texts carry indentation and, in one line, a trailing comment; neither may leave a trace
    // in the tokens.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.file);
        const auto chunks = chunks_of(tw_test::read_all(tw_test::testdata(std::string("gpu_ui/") + c.file)));
        // These reference blobs keep their program under SHDR, whereas assemble_shader writes SHEX
        // for its ps_5_0 program below.
        const Chunk* shdr = find_chunk(chunks, "SHDR");
        ASSERT_NE(shdr, nullptr);
        const auto tokens = assemble_tokens(c.text);
        ASSERT_TRUE(tokens.ok()) << tokens.error();
        // The comparison takes in the two leading tokens, version and length, as well as the
        // instructions.
        EXPECT_EQ(*tokens, words_of(shdr->data));
    }
}

// Only the chunks' data is compared, since chunks_of has already removed tag and size. The lookups
// are dereferenced at once, so the reference files must contain these signature chunks.
TEST(Dxbc, SignaturesMatchReference) {
    const auto chunks = chunks_of(tw_test::read_all(tw_test::testdata("gpu_ui/position_vs.dxbc")));
    const std::vector<SignatureElement> in{{"POSITION", 0, 0, 3, 0, 0xF, 0xF}};
    const std::vector<SignatureElement> out{{"SV_Position", 0, 1, 3, 0, 0xF, 0}};
    EXPECT_EQ(signature_chunk(in), find_chunk(chunks, "ISGN")->data);
    EXPECT_EQ(signature_chunk(out), find_chunk(chunks, "OSGN")->data);
    const auto ps = chunks_of(tw_test::read_all(tw_test::testdata("gpu_ui/texture_load_ps.dxbc")));
    EXPECT_EQ(signature_chunk({{"SV_Target", 0, 0, 3, 0, 0xF, 0}}), find_chunk(ps, "OSGN")->data);
}

// Encodings of the instructions the panel shaders use beyond the reference
// programs: structured buffers, the constant buffer, selected components,
// modifiers, saturation and tested branches.
TEST(Dxbc, InstructionEncodings) {
    // The top byte of each first token is the instruction's length in tokens, itself included:
    // 0x08000038 for mul starts a row of eight. A literal with a point is stored as float bits and
    // one without as an integer, so l(0.5) gives 0x3f000000 and l(16) gives 16.
    const struct {
        const char* line;
        std::vector<uint32_t> tokens;
    } cases[] = {
        {"dcl_resource_structured t0, 128", {0x040000a2, 0x00107000, 0, 128}},
        {"dcl_constantbuffer cb0[1], immediateIndexed", {0x04000059, 0x00208e46, 0, 1}},
        {"dcl_sampler s0, mode_default", {0x0300005a, 0x00106000, 0}},
        {"dcl_resource_texture2darray (float,float,float,float) t2", {0x04004058, 0x00107000, 2, 0x5555}},
        {"dcl_input_sgv v1.x, instance_id", {0x04000060, 0x00101012, 1, 8}},
        {"dcl_input_ps constant v1.x", {0x03000862, 0x00101012, 1}},
        {"dcl_input_ps_siv linear noperspective v0.xy, position", {0x04002064, 0x00101032, 0, 1}},
        {"dcl_globalFlags refactoringAllowed", {0x0100086a}},
        {"ld_structured r0.xyzw, v1.x, l(16), t0.xyzw",
         {0x090000a7, 0x001000f2, 0, 0x0010100a, 1, 0x00004001, 16, 0x00107e46, 0}},
        {"mul r0.xy, r0.xyxx, cb0[0].xyxx", {0x08000038, 0x00100032, 0, 0x00100046, 0, 0x00208046, 0, 0}},
        {"add_sat r1.w, -r0.x, l(0.5)", {0x08002000, 0x00100082, 1, 0x8010000a, 0x41, 0, 0x00004001, 0x3f000000}},
        {"add r0.xy, |r1.xyxx|, -|r2.zwzz|",
         {0x09000000, 0x00100032, 0, 0x80100046, 0x81, 1, 0x80100ae6, 0xc1, 2}},
        {"if_nz r0.x", {0x0304001f, 0x0010000a, 0}},
        {"breakc_z r3.y", {0x03000003, 0x0010001a, 3}},
        {"mov o0.xyzw, l(0, 0, 0, 1.0)", {0x08000036, 0x001020f2, 0, 0x00004002, 0, 0, 0, 0x3f800000}},
        {"sample_l r0.xyzw, r1.xyzx, t5.xyzw, s0, l(0)",
         {0x0b000048, 0x001000f2, 0, 0x00100246, 1, 0x00107e46, 5, 0x00106000, 0, 0x00004001, 0}},
    };
    for (const auto& c : cases) {
        const auto tokens = assemble_tokens(std::string("ps_5_0\n") + c.line);
        ASSERT_TRUE(tokens.ok()) << c.line << ": " << tokens.error();
        // Skips the version and length tokens that precede the instruction.
        const std::vector<uint32_t> body(tokens->begin() + 2, tokens->end());
        EXPECT_EQ(body, c.tokens) << c.line;
        // The length token counts the whole program with its two leading tokens, so if_nz with its
        // three gives 5.
        EXPECT_EQ((*tokens)[1], tokens->size());
    }
}

// Line numbers in the messages start at 1 and count the program type's line. The comma inside l(1,
// 2) must not split the operand, as the message quotes it whole.
TEST(Dxbc, RefusesBadText) {
    const struct {
        const char* text;
        const char* error;
    } cases[] = {
        {"mov r0.x, r1.x", "shader assembler: line 1: no program type"},
        {"ps_5_0\nfrobnicate r0.x", "shader assembler: line 2: unknown instruction \"frobnicate\""},
        {"ps_5_0\nmov r0.x", "shader assembler: line 2: wrong operand count for \"mov\""},
        {"ps_5_0\nmov r0.q, r1.x", "shader assembler: line 2: bad operand \"r0.q\""},
        {"ps_5_0\nadd r0.x, l(1, 2), r1.x", "shader assembler: line 2: bad operand \"l(1, 2)\""},
        {"ps_5_0\nif r0.x", "shader assembler: line 2: unknown instruction \"if\""},
    };
    for (const auto& c : cases) {
        const auto tokens = assemble_tokens(c.text);
        ASSERT_FALSE(tokens.ok()) << c.text;
        EXPECT_EQ(tokens.error(), c.error);
    }
}

TEST(Dxbc, ShaderContainerHoldsSignaturesAndProgram) {
    const auto blob = assemble_shader("ps_5_0\ndcl_output o0.xyzw\nmov o0.xyzw, l(1.0, 0, 0, 1.0)\nret",
                                      {}, {{"SV_Target", 0, 0, 3, 0, 0xF, 0}});
    ASSERT_TRUE(blob.ok());
    const auto chunks = chunks_of(*blob);
    // The empty signature still gets its chunk, so there are two signatures and then the program
    // at index 2.
    ASSERT_EQ(chunks.size(), 3u);
    EXPECT_EQ(std::memcmp(chunks[2].tag.data(), "SHEX", 4), 0);
    // The word at byte 24 is the size of the whole container, header included.
    EXPECT_EQ(word(*blob, 24), blob->size());
    const auto sum = dxbc_checksum(*blob);
    for (int k = 0; k < 4; ++k) EXPECT_EQ(sum[size_t(k)], word(*blob, 4 + size_t(k) * 4));
}

}  // namespace
