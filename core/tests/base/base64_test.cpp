/*
 * Checks encoding and decoding against short literal tables, then holds the decode kernels to one
 * another. KernelsAgree builds random texts from a fixed seed, damages one character at a time and
 * compares each kernel's result with the scalar one, before sending the clean text through the
 * public decoder and back.
 */
#include <gtest/gtest.h>

#include <random>
#include <string>
#include <vector>

#include "base/base64_kernels.h"
#include "tarnwick/base/base64.h"
#include "tarnwick/base/cpu.h"

using namespace tarnwick;
using Bytes = std::vector<uint8_t>;

namespace {
Bytes bytes_of(std::string_view s) { return Bytes(s.begin(), s.end()); }
}  // namespace

TEST(Base64, Encodes) {
    EXPECT_EQ(base64_encode(bytes_of("")), "");
    EXPECT_EQ(base64_encode(bytes_of("abc")), "YWJj");
    EXPECT_EQ(base64_encode(bytes_of("ab")), "YWI=");
    EXPECT_EQ(base64_encode(bytes_of("a")), "YQ==");
    // The 24 bits split into 62, 63, 62, 63, which picks the two symbols outside letters and
    // digits.
    EXPECT_EQ(base64_encode(Bytes{0xFB, 0xFF, 0xBF}), "+/+/");
}

TEST(Base64, Decodes) {
    struct Case {
        std::string text;
        bool ok;
        std::string bytes;
    };
    // Padding may be missing or short, but nothing may follow it and there may not be too much.
    // One lone character carries 6 bits, less than a byte, so "Y" fails. "YR==" still gives "a":
    // the low four bits of R are dropped.
    const Case cases[] = {
        {"", true, ""},         {"=", true, ""},          {"Y", false, ""},
        {"YQ", true, "a"},      {"YQ=", true, "a"},       {"YQ==", true, "a"},
        {"YR==", true, "a"},    {"YWI", true, "ab"},      {"YWJj", true, "abc"},
        {"YQ===", false, ""},   {"YW\nJj", false, ""},    {"YW Jj", false, ""},
        {"YW-j", false, ""},    {"YW_j", false, ""},      {"=YWJ", false, ""},
        {"YQ==YWJj", false, ""}, {"+/+/", true, "\xFB\xFF\xBF"},
        {"YWJj\xC3\xA9", false, ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        // The stale bytes prove that decoding replaces the output, and that a refused text leaves
        // it empty.
        Bytes out = {1, 2, 3};
        EXPECT_EQ(base64_decode(c.text, out), c.ok);
        EXPECT_EQ(out, bytes_of(c.bytes));
    }
}

// Every kernel must give the scalar kernel's answer, also when the first bad
// character sits in the middle of a vector block or at its very end.
TEST(Base64, KernelsAgree) {
    using namespace base64_detail;
    std::vector<Kernel> kernels = {Kernel::Scalar};
    // A vector kernel may run only where the CPU reports its instructions; elsewhere it would
    // fault.
    if (cpu_features().ssse3) kernels.push_back(Kernel::Ssse3);
    if (cpu_features().avx2) kernels.push_back(Kernel::Avx2);
    std::mt19937 rng(11);
    // 45, 47, 48 and 49 bytes encode to 60, 64, 64 and 68 characters, around the 64-character
    // mark, with and without padding.
    for (size_t n : {size_t(0), size_t(3), size_t(45), size_t(47), size_t(48), size_t(49), size_t(300)}) {
        Bytes data(n);
        for (auto& b : data) b = uint8_t(rng());
        std::string text = base64_encode(data);
        // -1 is the pass without damage. Up to 70 every position is tried, after that every 37th,
        // which keeps the longest text affordable.
        for (int bad = -1; bad < int(text.size()); bad += (bad < 70 ? 1 : 37)) {
            std::string damaged = text;
            if (bad >= 0) damaged[size_t(bad)] = "\n -_=\x80"[size_t(bad) % 6];
            size_t full = damaged.size() / 4 * 4;
            Bytes reference(full / 4 * 3 + 32);
            size_t expected = decode_scalar(damaged.data(), full, reference.data());
            for (Kernel k : kernels) {
                Bytes out(full / 4 * 3 + 32);
                ASSERT_EQ(decode_with(k, damaged.data(), full, out.data()), expected);
                // The return value counts characters accepted, so 48 would mean 36 bytes to
                // compare. Output beyond that point is not compared between kernels.
                ASSERT_TRUE(std::equal(out.begin(), out.begin() + long(expected / 4 * 3), reference.begin()));
            }
        }
        Bytes out;
        ASSERT_TRUE(base64_decode(text, out));
        EXPECT_EQ(out, data);
    }
    for (size_t chars : {size_t(63), size_t(64), size_t(65)}) {
        std::string text;
        for (size_t i = 0; i < chars; ++i) text.push_back("ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/"[rng() % 64]);
        Bytes out;
        EXPECT_EQ(base64_decode(text, out), chars % 4 != 1);
        if (chars % 4 != 1) {
            // With 63 characters the last one holds two bits that belong to no byte. They are lost
            // in decoding, so re-encoding may give another last character and it is left out.
            EXPECT_EQ(base64_encode(out).substr(0, chars - 1), text.substr(0, chars - 1));
        }
    }
}
