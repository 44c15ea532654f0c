// The WinHTTP client shared by the upload programs: the entry points bound
// from winhttp.dll, the holder that closes a session, connection and request
// in reverse order, and the bounded read of a reply body. The certificate
// checks are left as WinHTTP has them, always on.
#pragma once

#include <windows.h>
#include <winhttp.h>

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "tarnwick/platform/crash_report.h"

namespace tarnwick::platform {

struct WinHttpCalls {
    decltype(&WinHttpOpen) open = nullptr;
    decltype(&WinHttpConnect) connect = nullptr;
    decltype(&WinHttpOpenRequest) open_request = nullptr;
    decltype(&WinHttpSendRequest) send = nullptr;
    decltype(&WinHttpReceiveResponse) receive = nullptr;
    decltype(&WinHttpSetTimeouts) set_timeouts = nullptr;
    decltype(&WinHttpCloseHandle) close = nullptr;
    decltype(&WinHttpQueryHeaders) query = nullptr;
    decltype(&WinHttpQueryDataAvailable) available = nullptr;
    decltype(&WinHttpReadData) read = nullptr;
    decltype(&WinHttpWriteData) write = nullptr;
    decltype(&WinHttpSetOption) set_option = nullptr;
    // Optional: null when winhttp.dll lacks it.
    decltype(&WinHttpSetStatusCallback) set_status_callback = nullptr;
};

// Every entry point of `table` bound into `calls`; false when one is missing.
bool bind_winhttp(const WinHttpTable& table, WinHttpCalls& calls);

// winhttp.dll from the system folder, loaded once per process (thread-safe)
// and never unloaded; null when it or one of its twelve entry points is
// missing.
const WinHttpCalls* shared_winhttp();

// Closes the three handles in reverse order of opening.
struct WinHttpHandles {
    const WinHttpCalls& calls;
    HINTERNET session = nullptr, connection = nullptr, request = nullptr;
    ~WinHttpHandles() {
        if (request) calls.close(request);
        if (connection) calls.close(connection);
        if (session) calls.close(session);
    }
};

// The reply body of `request`, read while data is available, each read at
// most the smaller of what is available, `piece` and the room left under
// `limit`; reading stops at `limit` bytes, at the first read that fails or
// gives nothing, or once `cancel` (may be null) is set. A failed call is
// logged as "<who>: <call> failed ..." with its error code only.
std::string read_winhttp_body(const WinHttpCalls& calls, HINTERNET request, size_t limit, size_t piece,
                              const std::atomic<uint8_t>* cancel, const char* who);

// Why a server's certificate was refused, from the error of the call that
// failed and the flags WinHTTP's secure-failure notice gave (0 when none
// came): "the server's certificate is not valid for this name", "... has
// expired", "... is not trusted", or "... was refused" for another fault
// of it; empty when the failure was not the certificate's.
std::string certificate_refusal(DWORD error, DWORD secure_failure_flags);

// Which fault of the certificate that the server at host:port presents
// would refuse it (certificate_refusal's words), found by a TLS handshake
// of its own that sends no request; empty when there is none or it cannot
// be told.
std::string diagnose_server_certificate(std::wstring_view host, uint16_t port, uint32_t timeout_ms);

// The server a request goes to, for telling a certificate's fault.
struct WinHttpTarget {
    std::wstring_view host;
    uint16_t port = 0;
};

// WinHttpSendRequest of `request` to `target` with these headers and this
// first part of the body (`total` bytes in all). When it fails, `refusal`
// says why the server's certificate was refused (certificate_refusal; when
// WinHTTP says only that the secure channel failed, the certificate is
// looked at by diagnose_server_certificate), empty for any other failure;
// GetLastError is the send's error.
bool send_winhttp_request(const WinHttpCalls& calls, HINTERNET request, const WinHttpTarget& target,
                          const wchar_t* headers, DWORD headers_length, const void* body, DWORD body_length,
                          DWORD total, std::string& refusal);

// The response's status code as a number, after WinHttpReceiveResponse;
// false when the response or its status could not be had.
bool receive_winhttp_status(const WinHttpCalls& calls, HINTERNET request, DWORD& status, const char* who);

}  // namespace tarnwick::platform
