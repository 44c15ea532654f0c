// The metrics upload against the local HTTPS test server (its authority
// trusted, the certificate checks as they ship): what the server receives
// and how each of its replies is read; and the refusals, by the metrics and
// crash uploads, of a certificate for another name, an expired one and one
// of an authority not trusted, each named for what it is. Run by run_with_https_server.py,
// which names the server in TW_TEST_HTTPS_SERVER; skipped without it.
#include <gtest/gtest.h>

#include <windows.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "https_test_hosts.h"
#include "tarnwick/base/json.h"
#include "tarnwick/base/utf16.h"
#include "tarnwick/platform/crash_report.h"
#include "tarnwick/platform/metrics_upload.h"
#include "test_support.h"

using namespace tarnwick::platform;

namespace {

struct Server {
    std::wstring address;
    std::filesystem::path folder;
    int requests = 0;

    static bool find(Server& s) {
        const char* address = std::getenv("TW_TEST_HTTPS_SERVER");
        const char* folder = std::getenv("TW_TEST_HTTPS_DIR");
        if (!address || !folder) return false;
        s.address = tarnwick::widen(address);
        s.folder = std::filesystem::path(tarnwick::widen(folder));
        return true;
    }
    // The replies the server gives from now on, as its JSON list.
    void replies(const std::string& json) {
        std::ofstream(folder / "replies.json", std::ios::binary) << json;
    }
    std::filesystem::path request(int n, const char* ext) const {
        return folder / ("request-" + std::to_string(n) + ext);
    }
    // The record of the request for `path`; empty when none came.
    std::filesystem::path request_for(const std::string& path) const {
        for (const auto& entry : std::filesystem::directory_iterator(folder)) {
            if (entry.path().extension() != ".json" || entry.path().filename().string().rfind("request-", 0) != 0)
                continue;
            const std::vector<uint8_t> bytes = tw_test::read_all(entry.path());
            const std::optional<tarnwick::JsonValue> head = tarnwick::parse_json(std::string(bytes.begin(), bytes.end()));
            if (head && tarnwick::json_string_member(*head, "path") == path) return entry.path();
        }
        return {};
    }
};

std::string json_text(const std::string& text) {
    std::string out;
    tarnwick::write_json_string(text, out);
    return out;
}

std::string reply(int status, const std::string& body, const std::string& headers = "{}") {
    return "[{\"status\":" + std::to_string(status) + ",\"body\":" + json_text(body) + ",\"headers\":" + headers + "}]";
}

}  // namespace

TEST(MetricsUploadServer, SendsTheReportAndReadsEachReply) {
    Server server;
    if (!Server::find(server)) GTEST_SKIP() << "run by run_with_https_server.py only";
    const std::string claim = tarnwick::narrow(server.address) + "/beta/metrics/";
    std::vector<uint8_t> report(70000);  // two pieces: 65536 and the rest
    for (size_t i = 0; i < report.size(); ++i) report[i] = uint8_t(i * 7 + 3);
    const std::atomic<uint8_t> cancel{0};

    server.replies(reply(201, "{\"code\":\"AB2CD3EF\",\"claim_url\":\"" + claim + "AB2CD3EF\"}"));
    const UploadResult ok = upload_report_to(server.address, report, cancel);
    EXPECT_EQ(ok.status, UploadStatus::Accepted);
    EXPECT_EQ(ok.code, "AB2CD3EF");
    EXPECT_EQ(ok.claim_url, claim + "AB2CD3EF");
    EXPECT_EQ(tw_test::read_all(server.request(0, ".body")), report);
    const std::vector<uint8_t> seen = tw_test::read_all(server.request(0, ".json"));
    const std::optional<tarnwick::JsonValue> head = tarnwick::parse_json(std::string(seen.begin(), seen.end()));
    ASSERT_TRUE(head);
    EXPECT_EQ(tarnwick::json_string_member(*head, "method"), "POST");
    EXPECT_EQ(tarnwick::json_string_member(*head, "path"), "/beta/metrics");
    const std::string text(seen.begin(), seen.end());
    EXPECT_NE(text.find("\"Content-Type\": \"application/vnd.tarnwick.metrics\""), std::string::npos) << text;
    EXPECT_NE(text.find("\"User-Agent\": \"Tarnwick\""), std::string::npos);
    int n = 1;

    struct Case {
        const char* what;
        std::string replies;
        UploadStatus status;
        std::string message;
    };
    const std::vector<Case> cases = {
        {"space after a colon", reply(201, "{\"code\": \"AB2CD3EF\",\"claim_url\": \"" + claim + "AB2CD3EF\"}"),
         UploadStatus::BadReply, ""},
        {"an O in the code", reply(201, "{\"code\":\"AB2CD3EO\",\"claim_url\":\"" + claim + "AB2CD3EO\"}"),
         UploadStatus::BadReply, ""},
        {"nine characters", reply(201, "{\"code\":\"AB2CD3EFG\",\"claim_url\":\"" + claim + "AB2CD3EFG\"}"),
         UploadStatus::BadReply, ""},
        {"claim on another host",
         reply(201, "{\"code\":\"AB2CD3EF\",\"claim_url\":\"https://elsewhere.example/beta/metrics/AB2CD3EF\"}"),
         UploadStatus::BadReply, ""},
        {"429 with 300 printable bytes", reply(429, std::string(300, 'w')), UploadStatus::Rejected,
         std::string(256, 'w')},
        {"200", reply(200, "{\"code\":\"AB2CD3EF\",\"claim_url\":\"" + claim + "AB2CD3EF\"}"), UploadStatus::BadReply,
         ""},
        {"500", reply(500, "broken"), UploadStatus::BadReply, ""},
        {"503", reply(503, "busy\r\n"), UploadStatus::Rejected, "busy"},
        {"a body over 4096 bytes",
         reply(201, std::string(4100, ' ') + "{\"code\":\"AB2CD3EF\",\"claim_url\":\"" + claim + "AB2CD3EF\"}"),
         UploadStatus::BadReply, ""},
        {"a redirect", reply(302, "", "{\"Location\":\"" + claim + "elsewhere\"}"), UploadStatus::BadReply, ""},
    };
    for (const Case& c : cases) {
        server.replies(c.replies);
        const UploadResult r = upload_report_to(server.address, report, cancel);
        EXPECT_EQ(r.status, c.status) << c.what;
        EXPECT_EQ(r.message, c.message) << c.what;
        EXPECT_TRUE(r.code.empty()) << c.what;
        EXPECT_TRUE(std::filesystem::exists(server.request(n, ".json"))) << c.what;
        ++n;
    }
    // The redirect was not followed: the server saw no request after it.
    EXPECT_FALSE(std::filesystem::exists(server.request(n, ".json")));

    // A cancel before the report is written.
    const std::atomic<uint8_t> stop{1};
    server.replies(reply(201, "{\"code\":\"AB2CD3EF\",\"claim_url\":\"" + claim + "AB2CD3EF\"}"));
    EXPECT_EQ(upload_report_to(server.address, report, stop).status, UploadStatus::Cancelled);
}

// A GET hands back the status and body as the server sent them, whatever
// the status; the body is cut at 4096 bytes and a redirect is returned, not
// followed.
TEST(MetricsUploadServer, FetchReturnsTheRawReply) {
    Server server;
    if (!Server::find(server)) GTEST_SKIP() << "run by run_with_https_server.py only";
    const std::atomic<uint8_t> cancel{0};
    std::string long_body(5000, 'x');
    for (size_t i = 0; i < long_body.size(); ++i) long_body[i] = char('a' + i % 26);
    struct Case {
        const char* what;
        std::string replies;
        uint32_t http_status;
        std::string body;
    };
    const std::vector<Case> cases = {
        {"200", reply(200, "{\"state\":\"kept\"}"), 200, "{\"state\":\"kept\"}"},
        {"404 with a body", reply(404, "no such report\r\n"), 404, "no such report\r\n"},
        {"503 with no body", reply(503, ""), 503, ""},
        {"a body over 4096 bytes", reply(200, long_body), 200, long_body.substr(0, 4096)},
        {"a redirect", reply(302, "moved", "{\"Location\":\"" + tarnwick::narrow(server.address) + "/elsewhere\"}"),
         302, "moved"},
    };
    // Each case asks for a path of its own, by which its request is found
    // among the server's records (an earlier test's cut upload may still be
    // numbered among them).
    for (size_t k = 0; k < cases.size(); ++k) {
        const Case& c = cases[k];
        const std::string path = "/beta/metrics/case-" + std::to_string(k);
        server.replies(c.replies);
        const FetchResult r = fetch_from_server(server.address, tarnwick::widen(path), cancel);
        EXPECT_EQ(r.status, UploadStatus::Accepted) << c.what;
        EXPECT_EQ(r.http_status, c.http_status) << c.what;
        EXPECT_EQ(r.body, c.body) << c.what;
        const std::filesystem::path seen = server.request_for(path);
        ASSERT_FALSE(seen.empty()) << c.what;
        const std::vector<uint8_t> bytes = tw_test::read_all(seen);
        const std::string text(bytes.begin(), bytes.end());
        const std::optional<tarnwick::JsonValue> head = tarnwick::parse_json(text);
        ASSERT_TRUE(head) << c.what;
        EXPECT_EQ(tarnwick::json_string_member(*head, "method"), "GET") << c.what;
        EXPECT_EQ(text.find("Content-Type"), std::string::npos) << text;
        EXPECT_NE(text.find("\"User-Agent\": \"Tarnwick\""), std::string::npos) << text;
        std::filesystem::path body = seen;
        EXPECT_TRUE(tw_test::read_all(body.replace_extension(".body")).empty()) << c.what;
    }
    // The redirect was not followed.
    EXPECT_TRUE(server.request_for("/elsewhere").empty());

    // A cancel set before the request goes out sends nothing.
    const std::atomic<uint8_t> stop{1};
    const FetchResult cancelled = fetch_from_server(server.address, L"/beta/metrics/cancelled", stop);
    EXPECT_EQ(cancelled.status, UploadStatus::Cancelled);
    EXPECT_TRUE(cancelled.body.empty());
    EXPECT_EQ(cancelled.http_status, 0u);
    EXPECT_TRUE(server.request_for("/beta/metrics/cancelled").empty());
}

TEST(MetricsUploadServer, AServerThatNeverAnswersTimesOut) {
    Server server;
    if (!Server::find(server)) GTEST_SKIP() << "run by run_with_https_server.py only";
    server.replies("[{\"silent\":25}]");
    const std::atomic<uint8_t> cancel{0};
    const std::vector<uint8_t> report(100, 1);
    EXPECT_EQ(upload_report_to(server.address, report, cancel).status, UploadStatus::NetworkFailed);
}

// Every certificate fault refuses the connection, and the metrics upload and
// fetch say which fault it was, not a plain network failure; a crash report
// gets no answer. The trusted server takes all three.
TEST(UploadCertificates, EachFaultIsRefusedAndNamed) {
    Server server;
    if (!Server::find(server)) GTEST_SKIP() << "run by run_with_https_server.py only";
    std::vector<tw_test::RefusingServer> cases = tw_test::refusing_https_servers();
    if (cases.size() < 3) GTEST_SKIP() << "run with --bad-certificates only";
    server.replies("");
    cases.insert(cases.begin(), {tarnwick::narrow(server.address).substr(std::string("https://").size()), ""});
    const std::atomic<uint8_t> cancel{0};
    const std::vector<uint8_t> report(100, 1);
    for (const auto& c : cases) {
        SCOPED_TRACE(c.host);
        const std::wstring address = tarnwick::widen("https://" + c.host);
        const UploadResult upload = upload_report_to(address, report, cancel);
        const FetchResult fetch = fetch_from_server(address, L"/beta/metrics/state", cancel);
        const std::string body = "{\"version\":\"x\"}";
        const uint16_t port = uint16_t(std::stoi(c.host.substr(c.host.find(':') + 1)));
        const uint32_t crash =
            post_crash_report(reinterpret_cast<const uint8_t*>(body.data()), body.size(), L"localhost", port);
        if (c.refusal.empty()) {
            EXPECT_EQ(upload.status, UploadStatus::Accepted) << upload.message;
            EXPECT_EQ(fetch.status, UploadStatus::Accepted) << fetch.message;
            EXPECT_EQ(crash, 201u);
            continue;
        }
        EXPECT_EQ(upload.status, UploadStatus::NetworkFailed);
        EXPECT_EQ(upload.message, c.refusal);
        EXPECT_EQ(fetch.status, UploadStatus::NetworkFailed);
        EXPECT_EQ(fetch.message, c.refusal);
        EXPECT_EQ(crash, 0u);
    }
}
