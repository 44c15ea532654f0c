// The metrics upload over WinHTTP. Every handle opened is closed, and the
// library released, on every path (the holders below); a failed call is
// logged by name and error code only, never with the report's bytes.
#include "tarnwick/platform/metrics_upload.h"

#include <windows.h>
#include <winhttp.h>

#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

#include "tarnwick/base/log.h"
#include "tarnwick/base/utf16.h"
#include "tarnwick/platform/crash_report.h"
#include "tarnwick/platform/winhttp_client.h"

namespace tarnwick::platform {
namespace {

// Twenty seconds, given to each of the four steps WinHTTP times, so it does not bound an upload as
// a whole.
constexpr DWORD timeout_ms = 20000;
// The report is written in pieces so that the cancel flag is looked at between them: 150000 bytes
// go as 65536, 65536 and 18928 when each write takes all it is given.
constexpr size_t piece_bytes = 65536;
constexpr size_t reply_limit = metrics_reply_limit;
constexpr DWORD redirect_policy_option = 88;  // WINHTTP_OPTION_REDIRECT_POLICY
constexpr const wchar_t* upload_path = metrics_upload_path;

// Must come straight after the failed call, since any Windows call in between, closing a handle
// included, can replace the error it reads.
void log_failure(const char* call) {
    const DWORD error = GetLastError();
    TW_WARN("metrics: {} failed during the upload (GetLastError {})", call, unsigned(error));
}

using Calls = WinHttpCalls;
using Handles = WinHttpHandles;

bool cancelled(const std::atomic<uint8_t>& cancel) { return cancel.load(std::memory_order_acquire) != 0; }

// A cancel outranks the failure at hand: a call that fails once the flag is set is still logged by
// its caller, but is reported as Cancelled.
UploadStatus or_cancelled(UploadStatus status, const std::atomic<uint8_t>& cancel) {
    return cancelled(cancel) ? UploadStatus::Cancelled : status;
}

// Reads at most 4096 bytes of the reply; the bytes held when reading stops count.
std::string read_body(const Calls& c, HINTERNET request, const std::atomic<uint8_t>& cancel) {
    // The string alone does not tell a cancelled read from a short reply, so both callers look at
    // the flag again before they use it.
    return read_winhttp_body(c, request, reply_limit, reply_limit, &cancel, "metrics");
}

// Waits for the response and reads its status code; Accepted when it has one.
UploadStatus receive_status(const Calls& c, HINTERNET request, const std::atomic<uint8_t>& cancel, DWORD& code) {
    if (!c.receive(request, nullptr)) {
        log_failure("WinHttpReceiveResponse");
        return or_cancelled(UploadStatus::NetworkFailed, cancel);
    }
    // The number flag asks for the status as a DWORD instead of text, so the size passed in must
    // be that of `code`.
    DWORD size = sizeof code;
    if (!c.query(request, WINHTTP_QUERY_STATUS_CODE | WINHTTP_QUERY_FLAG_NUMBER, WINHTTP_HEADER_NAME_BY_INDEX, &code,
                 &size, WINHTTP_NO_HEADER_INDEX)) {
        log_failure("WinHttpQueryHeaders");
        return or_cancelled(UploadStatus::BadReply, cancel);
    }
    // This says only that a code was read: a 404 or a 500 gets here too, and judging it is left to
    // what follows.
    return UploadStatus::Accepted;
}

// Steps common to the POST and the GET, up to an open request with the
// redirect policy set. Returns Accepted when the request is ready.
UploadStatus open_request(const Calls& c, Handles& h, const ServerUrl& url, const wchar_t* verb, const wchar_t* path,
                          const std::atomic<uint8_t>& cancel) {
    // Each handle is made from the one before and goes straight into the caller's holder, so an
    // early return leaves those already opened to be closed there.
    h.session = c.open(L"Tarnwick", 4 /* automatic proxy */, WINHTTP_NO_PROXY_NAME, WINHTTP_NO_PROXY_BYPASS, 0);
    if (!h.session) {
        log_failure("WinHttpOpen");
        return or_cancelled(UploadStatus::NoSession, cancel);
    }
    // Set before the connection and the request are made, since handles made from a session take
    // over its timeouts. The four are for resolving, connecting, sending and receiving.
    c.set_timeouts(h.session, timeout_ms, timeout_ms, timeout_ms, timeout_ms);
    h.connection = c.connect(h.session, url.host.c_str(), url.port, 0);
    if (!h.connection) {
        log_failure("WinHttpConnect");
        return or_cancelled(UploadStatus::NetworkFailed, cancel);
    }
    // The flag is what turns TLS on; the port alone does not.
    h.request = c.open_request(h.connection, verb, path, nullptr, WINHTTP_NO_REFERER, WINHTTP_DEFAULT_ACCEPT_TYPES,
                               url.secure ? WINHTTP_FLAG_SECURE : 0);
    if (!h.request) {
        log_failure("WinHttpOpenRequest");
        return or_cancelled(UploadStatus::NetworkFailed, cancel);
    }
    // A redirect could carry the report elsewhere: never followed. The
    // certificate checks are left as WinHTTP has them, always on.
    DWORD never = 0;
    // Has to be set before the request is sent. A failure ends the attempt, as going on would
    // leave WinHTTP's default policy, which follows redirects.
    if (!c.set_option(h.request, redirect_policy_option, &never, sizeof never)) {
        log_failure("WinHttpSetOption");
        return or_cancelled(UploadStatus::Internal, cancel);
    }
    return UploadStatus::Accepted;
}

// A server address the report may go to: HTTPS anywhere, plain HTTP only
// to this machine.
bool acceptable(const ServerUrl& url) { return url.valid && (url.secure || is_loopback_host(url.host)); }

}  // namespace

// The headers go first with the body's full length, then the body in pieces, and only then is the
// response asked for. Each failure returns early with its status, and no exception leaves the
// function.
UploadResult upload_report_to(std::wstring_view address, std::span<const uint8_t> report,
                              const std::atomic<uint8_t>& cancel) {
    UploadResult result;
    try {
        // The length is sent as a DWORD, so 4294967295 bytes is the most that passes; one more
        // would become 0 in the cast below.
        if (uint64_t(report.size()) >= (1ull << 32)) return result;
        const ServerUrl url = parse_server_url(address);
        if (!acceptable(url)) return result;
        const Calls* calls = shared_winhttp();
        if (!calls) {
            result.status = UploadStatus::Unavailable;
            return result;
        }
        const Calls& c = *calls;
        Handles h{c};
        if (const UploadStatus s = open_request(c, h, url, L"POST", upload_path, cancel); s != UploadStatus::Accepted) {
            result.status = s;
            return result;
        }
        const DWORD total = DWORD(report.size());
        std::string refusal;
        // Only the headers go out here, with `total` announcing the bytes written below. The
        // length of -1 has WinHTTP measure the header string itself.
        if (!send_winhttp_request(c, h.request, {url.host, url.port}, L"Content-Type: application/vnd.tarnwick.metrics\r\n",
                                  DWORD(-1), WINHTTP_NO_REQUEST_DATA, 0, total, refusal)) {
            log_failure("WinHttpSendRequest");
            result.status = or_cancelled(UploadStatus::NetworkFailed, cancel);
            if (result.status == UploadStatus::NetworkFailed) result.message = refusal;
            return result;
        }
        // An empty report skips the loop and goes on to the response.
        for (size_t sent = 0; sent < report.size();) {
            if (cancelled(cancel)) {
                result.status = UploadStatus::Cancelled;
                return result;
            }
            const DWORD piece = DWORD(std::min(piece_bytes, report.size() - sent));
            DWORD written = 0;
            // A write that succeeds with 0 bytes counts as failed, since `sent` would not move and
            // the loop would not end.
            if (!c.write(h.request, report.data() + sent, piece, &written) || written == 0) {
                log_failure("WinHttpWriteData");
                result.status = or_cancelled(UploadStatus::NetworkFailed, cancel);
                return result;
            }
            // Goes on from what was taken: if 40000 of 65536 bytes went, the next piece starts
            // 40000 further. The min keeps `sent` within the report, so the subtraction above
            // cannot wrap.
            sent += std::min<size_t>(written, piece);
        }
        // Catches a cancel set during the last write, before the wait for the response.
        if (cancelled(cancel)) {
            result.status = UploadStatus::Cancelled;
            return result;
        }
        DWORD code = 0;
        if (const UploadStatus s = receive_status(c, h.request, cancel, code); s != UploadStatus::Accepted) {
            result.status = s;
            return result;
        }
        const std::string body = read_body(c, h.request, cancel);
        // A cancel may have cut the body short, so it is not parsed.
        if (cancelled(cancel)) {
            result.status = UploadStatus::Cancelled;
            return result;
        }
        return read_upload_reply(code, body, address);
    } catch (...) {
        return UploadResult{};
    }
}

UploadResult upload_report(std::span<const uint8_t> report, const std::atomic<uint8_t>& cancel) {
    return upload_report_to(metrics_server_url, report, cancel);
}

FetchResult fetch_from_metrics_server(std::wstring_view path, const std::atomic<uint8_t>& cancel) {
    return fetch_from_server(metrics_server_url, path, cancel);
}

// Takes the same steps as the upload, without a body. The status code is handed on unjudged: a 404
// comes back as Accepted with `http_status` 404.
FetchResult fetch_from_server(std::wstring_view address, std::wstring_view path, const std::atomic<uint8_t>& cancel) {
    FetchResult result;
    try {
        const ServerUrl url = parse_server_url(address);
        if (!acceptable(url)) return result;
        const Calls* calls = shared_winhttp();
        if (!calls) {
            result.status = or_cancelled(UploadStatus::Unavailable, cancel);
            return result;
        }
        const Calls& c = *calls;
        Handles h{c};
        // A view need not end in a zero, which the request call relies on, so the path is copied
        // first.
        const std::wstring target(path);
        if (const UploadStatus s = open_request(c, h, url, L"GET", target.c_str(), cancel);
            s != UploadStatus::Accepted) {
            result.status = s;
            return result;
        }
        if (cancelled(cancel)) {
            result.status = UploadStatus::Cancelled;
            return result;
        }
        std::string refusal;
        if (!send_winhttp_request(c, h.request, {url.host, url.port}, WINHTTP_NO_ADDITIONAL_HEADERS, 0,
                                  WINHTTP_NO_REQUEST_DATA, 0, 0, refusal)) {
            log_failure("WinHttpSendRequest");
            result.status = or_cancelled(UploadStatus::NetworkFailed, cancel);
            if (result.status == UploadStatus::NetworkFailed) result.message = refusal;
            return result;
        }
        DWORD code = 0;
        if (const UploadStatus s = receive_status(c, h.request, cancel, code); s != UploadStatus::Accepted) {
            result.status = s;
            return result;
        }
        result.body = read_body(c, h.request, cancel);
        if (cancelled(cancel)) {
            result.status = UploadStatus::Cancelled;
            // Part of a body must not leave with a cancelled result.
            result.body.clear();
            return result;
        }
        result.status = UploadStatus::Accepted;
        result.http_status = code;
        return result;
    } catch (...) {
        return FetchResult{};
    }
}

}  // namespace tarnwick::platform
