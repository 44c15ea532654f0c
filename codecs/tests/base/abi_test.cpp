/*
 * Checks that copy_error_text and run_export leave a terminated text of at most 127 bytes, and
 * that run_export returns 0 after a throw and the callable's own result otherwise.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <stdexcept>
#include <string>

#include "base/abi.h"

using namespace tarnwick::codecs;

TEST(Abi, ErrorTextsAreCutAt127Bytes) {
    char field[error_text_size];
    // Filled with non-zero bytes, so the terminator has to come from copy_error_text.
    std::memset(field, 'x', sizeof field);
    copy_error_text(field, "vox: truncated chunk");
    EXPECT_STREQ(field, "vox: truncated chunk");
    copy_error_text(field, std::string(300, 'a'));
    EXPECT_EQ(std::string(field), std::string(127, 'a'));
    // A two-byte sequence that would straddle byte 127 is left out whole.
    copy_error_text(field, std::string(126, 'a') + "\xC3\xA9" + "tail");
    EXPECT_EQ(std::string(field), std::string(126, 'a'));
}

TEST(Abi, NoExceptionLeavesAnExport) {
    char field[error_text_size] = {};
    EXPECT_EQ(run_export(field, "tv_decode", [] { return int32_t(1); }), 1);
    EXPECT_EQ(run_export(field, "tv_decode", []() -> int32_t { throw std::runtime_error("boom"); }), 0);
    EXPECT_STREQ(field, "tv_decode: boom");
    EXPECT_EQ(run_export(field, "ts_decode", []() -> int32_t { throw std::bad_alloc(); }), 0);
    EXPECT_STREQ(field, "ts_decode: out of memory");
    // An int isn't a std::exception, so it needs a catch-all.
    EXPECT_EQ(run_export(field, "tt_decode", []() -> int32_t { throw 7; }), 0);
    EXPECT_STREQ(field, "tt_decode: unknown error");
    // The prefix and 400 letters overrun the field, so this text must be cut too.
    EXPECT_EQ(run_export(field, "ta_decode", []() -> int32_t { throw std::runtime_error(std::string(400, 'w')); }), 0);
    EXPECT_EQ(std::strlen(field), 127u);
}
