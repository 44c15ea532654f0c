// Sending a metrics report to the metrics server over WinHTTP (loaded at
// run time) and reading back its claim code; a GET of a path on the same
// server. The report never travels in the clear: a plain "http://" address
// is refused unless it names this machine, and certificate checks are never
// switched off. Neither the report nor anything of its bytes is logged.
#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>

namespace tarnwick::platform {

// The server's base address, a build setting: scheme, host and optional port.
inline constexpr const wchar_t* metrics_server_url = L"https://metrics.tarnwick.app";
inline constexpr const char* claim_code_alphabet = "ABCDEFGHJKLMNPQRSTUVWXYZ23456789";
// Where reports are posted on the server, and how much of a reply is read.
inline constexpr const wchar_t* metrics_upload_path = L"/beta/metrics";
inline constexpr size_t metrics_reply_limit = 4096;

struct ServerUrl {
    bool secure = false;
    std::wstring host;
    uint16_t port = 0;
    bool valid = false;
};

enum class UploadStatus : uint8_t {
    Accepted = 0,
    Unavailable = 1,
    NoSession = 2,
    NetworkFailed = 3,
    BadReply = 4,
    Rejected = 5,
    Cancelled = 6,
    Internal = 7,
};
const char* upload_status_name(UploadStatus status);

struct UploadResult {
    UploadStatus status = UploadStatus::Internal;
    std::string code;       // Accepted only
    std::string claim_url;  // Accepted only
    // Rejected: the server's text; NetworkFailed: why the server's
    // certificate was refused, when it was ("the server's certificate is
    // not trusted", ...), else empty.
    std::string message;
};

struct FetchResult {
    UploadStatus status = UploadStatus::Internal;
    uint32_t http_status = 0;
    std::string body;  // at most 4096 bytes
    std::string message;  // NetworkFailed: as UploadResult's
};

// "https://host[:port]" or "http://host[:port]"; anything more (a path, a
// port of 0 or past 65535, an empty port) is invalid.
ServerUrl parse_server_url(std::wstring_view address);
// True for "localhost" and 127.0.0.0/8: the one place plain HTTP may go.
bool is_loopback_host(std::wstring_view host);
// The value after "\"key\":\"" up to the next quote; empty when absent.
std::string json_string_field(std::string_view body, std::string_view key);
// The server's answer: 201 with a code of the alphabet and its claim address
// under `address` is Accepted; 400, 413, 429 and 503 are Rejected with the
// body's printable text (at most 256 characters); anything else BadReply.
UploadResult read_upload_reply(uint32_t http_status, std::string_view body, std::wstring_view address);

// POSTs the report to metrics_server_url + "/beta/metrics". `cancel` may be
// set by another thread; it is read before each piece written and while
// the reply is read.
UploadResult upload_report(std::span<const uint8_t> report, const std::atomic<uint8_t>& cancel);
// The same against another server: for the test program that stands in for
// the viewer's metrics card against a local test server only.
UploadResult upload_report_to(std::wstring_view address, std::span<const uint8_t> report,
                              const std::atomic<uint8_t>& cancel);
// GETs `path` from metrics_server_url: Accepted with the HTTP status and at
// most 4096 bytes of the body, whatever the status; a redirect is returned,
// not followed.
FetchResult fetch_from_metrics_server(std::wstring_view path, const std::atomic<uint8_t>& cancel);
// The same against another server (a local test server), with the upload's
// rule for the address: HTTPS anywhere, plain HTTP only to this machine.
FetchResult fetch_from_server(std::wstring_view address, std::wstring_view path, const std::atomic<uint8_t>& cancel);

}  // namespace tarnwick::platform
