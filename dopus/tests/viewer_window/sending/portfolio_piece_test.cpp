// The portfolio piece's head text, its members and escaping (read back by
// Python's json in portfolio_heads_test.sh when TW_PORTFOLIO_OUT names a
// folder), the masked key, and the status text of every outcome.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <string>

#include "viewer_window/sending/portfolio_piece.h"

namespace {

using namespace tarnwick::dopus;

// Two lowercase digits a byte, so a title with a tab, a newline or a NUL still fits one
// tab-separated line: "a\n" gives "610a". The loop takes unsigned char because a signed 0xc3 would
// widen to ffffffc3 and be cut to "ff" by the three-byte buffer.
std::string hex(const std::string& bytes) {
    std::string out;
    char two[3];
    for (const unsigned char c : bytes) {
        std::snprintf(two, sizeof two, "%02x", c);
        out += two;
    }
    return out;
}

TEST(PortfolioPiece, HeadJson) {
    const struct {
        std::string title, camera, env, pose, head;
    } cases[] = {
        {"Chair", "", "", "", "{\"title\":\"Chair\"}"},
        {"Chair", "c1,35.0,25.0,1.000", "studio", "0,1.250",
         "{\"title\":\"Chair\",\"camera\":\"c1,35.0,25.0,1.000\",\"env\":\"studio\",\"pose\":\"0,1.250\"}"},
        {"Chair", "", "sky", "", "{\"title\":\"Chair\",\"env\":\"sky\"}"},
        {"say \"hi\"", "", "", "", "{\"title\":\"say \\\"hi\\\"\"}"},
        {"C:\\models\\a", "", "", "", "{\"title\":\"C:\\\\models\\\\a\"}"},
        {"line\nbreak\ttab\x01\x1f", "", "", "", "{\"title\":\"line\\nbreak\\ttab\\u0001\\u001f\"}"},
        {"caf\xc3\xa9 \xe6\xa4\x85\xe5\xad\x90", "", "", "", "{\"title\":\"caf\xc3\xa9 \xe6\xa4\x85\xe5\xad\x90\"}"},
        {"", "", "", "", "{\"title\":\"\"}"},
    };
    for (const auto& c : cases) EXPECT_EQ(portfolio_head_json(c.title, c.camera, c.env, c.pose), c.head) << c.title;

    // For the Python read-back: the expected title's bytes in hex, a tab,
    // the head.
    if (const char* out = std::getenv("TW_PORTFOLIO_OUT")) {
        // Binary mode keeps each '\n' a single byte; text mode on Windows would write "\r\n".
        std::ofstream file(std::string(out) + "\\heads.txt", std::ios::binary);
        // The explicit length 8 keeps the NUL and what follows it; from the bare literal the
        // string would end at "nul". The last title tries to close its own string and add a second
        // title member.
        const std::string hostile[] = {"say \"hi\" \\ bye", std::string("nul\0byte", 8), "\r\n\b\f\x7f\x1b[0m",
                                       "caf\xc3\xa9", "\"}],\"title\":\"x"};
        for (const std::string& t : hostile) file << hex(t) << '\t' << portfolio_head_json(t, "c1,1.0,2.0,3.000", "", "") << '\n';
        for (const auto& c : cases) file << hex(c.title) << '\t' << c.head << '\n';
        ASSERT_TRUE(file.good());
    }
}

TEST(PortfolioPiece, SmallTexts) {
    const struct {
        int32_t preset;
        const char* name;
    } envs[] = {{0, ""}, {1, "church"}, {2, "colosseum"}, {3, "sky"}, {4, "studio"}, {5, ""}, {-1, ""}};
    // Presets outside 1 to 4 give an empty name, which portfolio_head_json then leaves out of the
    // head.
    for (const auto& e : envs) EXPECT_STREQ(portfolio_environment_name(e.preset), e.name) << e.preset;
    // The first number must be at least 0 and below the second: 1 of 2 gives a pose, 2 of 2 and -1
    // give none.
    EXPECT_EQ(portfolio_pose(1, 2, 0.5), "1,0.500");
    EXPECT_EQ(portfolio_pose(2, 2, 0.5), "");
    EXPECT_EQ(portfolio_pose(-1, 2, 0.5), "");
}

TEST(PortfolioPiece, StatusTexts) {
    const struct {
        int32_t outcome;
        uint64_t used, allowance;
        int32_t http;
        const wchar_t* text;
    } cases[] = {
        {0, 1536, 10ull << 20, 200, L"Sent: 1.50 KB of 10.0 MB"},
        {0, 512, 3ull << 30, 200, L"Sent: 512 bytes of 3.00 GB"},
        {1, 0, 0, 0, L"No key"},
        {2, 0, 0, 401, L"Key refused"},
        {3, 0, 0, 507, L"Storage full"},
        {4, 0, 0, 0, L"Portfolio not open"},
        {5, 0, 0, 0, L"No connection"},
        {6, 0, 0, 413, L"Not sent: 413"},
        {7, 0, 0, 0, L""},
        {-1, 0, 0, 0, L""},
    };
    // Sizes step by 1024 and show three digits: 1536 bytes is 1.50 KB, 10 << 20 is 10.0 MB, and
    // 512 stays in bytes. The HTTP status shows in the text of outcome 6, and an outcome outside 0
    // to 6 gives no text.
    for (const auto& c : cases)
        EXPECT_EQ(portfolio_status_text(c.outcome, c.used, c.allowance, c.http), c.text) << c.outcome;
}

TEST(PortfolioPiece, OfferedOnlyWhenTheVariableIsSet) {
    const struct {
        const char* value;
        bool enabled;
    } cases[] = {{nullptr, false}, {"", false}, {"1", true}, {"no", true}};
    // The value itself is not read as yes or no: "no" enables sending too. In the C runtime an
    // empty value removes the variable, so the unset and the empty row end in the same state.
    for (const auto& c : cases) {
        if (c.value)
            _putenv_s("TARNWICK_PORTFOLIO_SEND", c.value);
        else
            _putenv_s("TARNWICK_PORTFOLIO_SEND", "");
        EXPECT_EQ(portfolio_send_enabled(), c.enabled) << (c.value ? c.value : "unset");
    }
    // Later tests in this process start with the variable unset.
    _putenv_s("TARNWICK_PORTFOLIO_SEND", "");
}

}  // namespace
