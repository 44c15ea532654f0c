// The metrics upload's address parsing and reply reading, as tables; they
// run natively too.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "tarnwick/base/utf16.h"
#include "tarnwick/platform/metrics_upload.h"

using namespace tarnwick::platform;

// Each row goes through parse_server_url alone, so no connection is made; the loopback checks
// after the table call is_loopback_host on bare hosts, without scheme or port.
TEST(MetricsUpload, ParsesServerAddresses) {
    struct Case {
        std::wstring address;
        bool valid, secure;
        std::wstring host;
        uint16_t port;
    };
    // An https address without a port gets 443. A written port must be all digits and within 1 to
    // 65535, so 0, 65536, an empty port and "80a" each refuse the whole address. A path, a user
    // name or a query also refuses it, and the scheme matches in lower case only.
    const std::vector<Case> cases = {
        {L"https://metrics.example", true, true, L"metrics.example", 443},
        {L"http://127.0.0.1:8443", true, false, L"127.0.0.1", 8443},
        {L"https://h:65535", true, true, L"h", 65535},
        {L"https://h:1", true, true, L"h", 1},
        {L"https://h:0", false, false, L"", 0},
        {L"https://h:65536", false, false, L"", 0},
        {L"https://h:", false, false, L"", 0},
        {L"https://h:80a", false, false, L"", 0},
        {L"https://h/beta", false, false, L"", 0},
        {L"https://user@h", false, false, L"", 0},
        {L"https://h?x", false, false, L"", 0},
        {L"https://", false, false, L"", 0},
        {L"ftp://h", false, false, L"", 0},
        {L"HTTPS://h", false, false, L"", 0},
    };
    for (const Case& c : cases) {
        const ServerUrl u = parse_server_url(c.address);
        EXPECT_EQ(u.valid, c.valid) << std::string(c.address.begin(), c.address.end());
        // The remaining columns of a refused row are fillers and are not compared.
        if (!c.valid) continue;
        EXPECT_EQ(u.secure, c.secure);
        EXPECT_EQ(u.host, c.host);
        EXPECT_EQ(u.port, c.port);
    }
    EXPECT_TRUE(is_loopback_host(L"localhost"));
    EXPECT_TRUE(is_loopback_host(L"127.0.0.1"));
    // The whole 127.x.x.x range counts as loopback, but the entire host must match: a part above
    // 255 or a trailing label makes it an ordinary host.
    EXPECT_TRUE(is_loopback_host(L"127.10.20.30"));
    EXPECT_FALSE(is_loopback_host(L"127.0.0.1.evil"));
    EXPECT_FALSE(is_loopback_host(L"127.0.0.256"));
    EXPECT_FALSE(is_loopback_host(L"128.0.0.1"));
    EXPECT_FALSE(is_loopback_host(L"localhost.example"));
}

TEST(MetricsUpload, ReadsTheServersReply) {
    const std::wstring address = L"https://metrics.example:8443";
    // An accepted claim_url must be the upload address, port included, then this path and the
    // code.
    const std::string claim = "https://metrics.example:8443/beta/metrics/";
    struct Case {
        const char* what;
        uint32_t status;
        std::string body;
        UploadStatus expected;
        // Holds the expected code for an Accepted row and the expected message for a Rejected one.
        std::string code_or_message;
    };
    // Rejected rows keep the body as the message, without its line breaks and cut to 256
    // characters. In the last row 4090 spaces leave room for only six characters, {"code, before
    // the 4096-byte limit, so neither field is found.
    const std::vector<Case> cases = {
        {"accepted", 201, "{\"code\":\"AB2CD3EF\",\"claim_url\":\"" + claim + "AB2CD3EF\"}", UploadStatus::Accepted,
         "AB2CD3EF"},
        {"space after a colon", 201, "{\"code\": \"AB2CD3EF\",\"claim_url\":\"" + claim + "AB2CD3EF\"}",
         UploadStatus::BadReply, ""},
        {"an O in the code", 201, "{\"code\":\"AB2CD3EO\",\"claim_url\":\"" + claim + "AB2CD3EO\"}",
         UploadStatus::BadReply, ""},
        {"a 1 in the code", 201, "{\"code\":\"AB2CD3E1\",\"claim_url\":\"" + claim + "AB2CD3E1\"}",
         UploadStatus::BadReply, ""},
        {"nine characters", 201, "{\"code\":\"AB2CD3EFG\",\"claim_url\":\"" + claim + "AB2CD3EFG\"}",
         UploadStatus::BadReply, ""},
        {"claim on another host", 201,
         "{\"code\":\"AB2CD3EF\",\"claim_url\":\"https://elsewhere.example/beta/metrics/AB2CD3EF\"}",
         UploadStatus::BadReply, ""},
        {"200", 200, "{\"code\":\"AB2CD3EF\",\"claim_url\":\"" + claim + "AB2CD3EF\"}", UploadStatus::BadReply, ""},
        {"500", 500, "oops", UploadStatus::BadReply, ""},
        {"503", 503, "down\r\nfor a while", UploadStatus::Rejected, "downfor a while"},
        {"429 with 300 printable bytes", 429, std::string(300, 'z'), UploadStatus::Rejected, std::string(256, 'z')},
        {"fields past 4096 bytes", 201,
         std::string(4090, ' ') + "{\"code\":\"AB2CD3EF\",\"claim_url\":\"" + claim + "AB2CD3EF\"}",
         UploadStatus::BadReply, ""},
    };
    for (const Case& c : cases) {
        const UploadResult r = read_upload_reply(c.status, c.body, address);
        EXPECT_EQ(r.status, c.expected) << c.what;
        if (c.expected == UploadStatus::Accepted) {
            EXPECT_EQ(r.code, c.code_or_message);
            EXPECT_EQ(r.claim_url, claim + c.code_or_message);
        } else {
            EXPECT_TRUE(r.code.empty() && r.claim_url.empty()) << c.what;
            // The condition covers both sides of the ||, so only the 503 and 429 rows expect text;
            // the 500 row expects its "oops" to be left out.
            EXPECT_EQ(r.message, c.status == 201 || c.expected == UploadStatus::BadReply ? "" : c.code_or_message)
                << c.what;
        }
    }
    // An unterminated value and an empty one both give "", so a caller cannot tell them apart.
    EXPECT_EQ(json_string_field("{\"a\":\"b", "a"), "");
    EXPECT_EQ(json_string_field("{\"a\":\"\"}", "a"), "");
    // The text need not be valid JSON, and the first of two equal keys wins.
    EXPECT_EQ(json_string_field("x\"k\":\"v1\" \"k\":\"v2\"", "k"), "v1");
}
