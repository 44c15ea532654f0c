#include "tarnwick/platform/winhttp_client.h"

#include <algorithm>
#include <mutex>
#include <vector>

#include "tarnwick/base/log.h"

namespace tarnwick::platform {
namespace {

template <typename F>
F entry(FARPROC proc) {
    return reinterpret_cast<F>(reinterpret_cast<void*>(proc));
}

void log_failure(const char* who, const char* call) {
    const DWORD error = GetLastError();
    TW_WARN("{}: {} failed (GetLastError {})", who, call, unsigned(error));
}

}  // namespace

bool bind_winhttp(const WinHttpTable& t, WinHttpCalls& c) {
    if (!t.open || !t.connect || !t.open_request || !t.send_request || !t.receive_response || !t.set_timeouts ||
        !t.close_handle || !t.query_headers || !t.query_data_available || !t.read_data || !t.write_data ||
        !t.set_option)
        return false;
    c.open = entry<decltype(c.open)>(t.open);
    c.connect = entry<decltype(c.connect)>(t.connect);
    c.open_request = entry<decltype(c.open_request)>(t.open_request);
    c.send = entry<decltype(c.send)>(t.send_request);
    c.receive = entry<decltype(c.receive)>(t.receive_response);
    c.set_timeouts = entry<decltype(c.set_timeouts)>(t.set_timeouts);
    c.close = entry<decltype(c.close)>(t.close_handle);
    c.query = entry<decltype(c.query)>(t.query_headers);
    c.available = entry<decltype(c.available)>(t.query_data_available);
    c.read = entry<decltype(c.read)>(t.read_data);
    c.write = entry<decltype(c.write)>(t.write_data);
    c.set_option = entry<decltype(c.set_option)>(t.set_option);
    if (t.set_status_callback) c.set_status_callback = entry<decltype(c.set_status_callback)>(t.set_status_callback);
    return true;
}

std::string certificate_refusal(DWORD error, DWORD flags) {
    // Windows names the fault in the secure-failure notice and fails the
    // send with ERROR_WINHTTP_SECURE_FAILURE; other stacks fail it with the
    // fault's own error. An authority not trusted makes the rest moot.
    if ((flags & WINHTTP_CALLBACK_STATUS_FLAG_INVALID_CA) || error == ERROR_WINHTTP_SECURE_INVALID_CA)
        return "the server's certificate is not trusted";
    if ((flags & WINHTTP_CALLBACK_STATUS_FLAG_CERT_CN_INVALID) || error == ERROR_WINHTTP_SECURE_CERT_CN_INVALID)
        return "the server's certificate is not valid for this name";
    if ((flags & WINHTTP_CALLBACK_STATUS_FLAG_CERT_DATE_INVALID) || error == ERROR_WINHTTP_SECURE_CERT_DATE_INVALID)
        return "the server's certificate has expired";
    if (flags != 0 || error == ERROR_WINHTTP_SECURE_FAILURE || error == ERROR_WINHTTP_SECURE_INVALID_CERT ||
        error == ERROR_WINHTTP_SECURE_CERT_REVOKED || error == ERROR_WINHTTP_SECURE_CERT_WRONG_USAGE ||
        error == ERROR_WINHTTP_SECURE_CERT_REV_FAILED)
        return "the server's certificate was refused";
    return {};
}

namespace {

// The secure-failure notice comes on the sending thread, during the send,
// with the request's context: the flags word of the send below.
void CALLBACK note_secure_failure(HINTERNET, DWORD_PTR context, DWORD status, LPVOID information, DWORD length) {
    if (status != WINHTTP_CALLBACK_STATUS_SECURE_FAILURE || !context || !information || length < sizeof(DWORD))
        return;
    *reinterpret_cast<DWORD*>(context) |= *static_cast<const DWORD*>(information);
}

}  // namespace

bool send_winhttp_request(const WinHttpCalls& c, HINTERNET request, const WinHttpTarget& target,
                          const wchar_t* headers, DWORD headers_length, const void* body, DWORD body_length,
                          DWORD total, std::string& refusal) {
    refusal.clear();
    DWORD flags = 0;
    const bool watched = c.set_status_callback &&
                         c.set_status_callback(request, note_secure_failure, WINHTTP_CALLBACK_FLAG_SECURE_FAILURE, 0) !=
                             WINHTTP_INVALID_STATUS_CALLBACK;
    const BOOL sent = c.send(request, headers, headers_length, const_cast<void*>(body), body_length, total,
                             watched ? reinterpret_cast<DWORD_PTR>(&flags) : 0);
    const DWORD error = sent ? ERROR_SUCCESS : GetLastError();
    // The notice must not outlive `flags`.
    if (watched) c.set_status_callback(request, nullptr, 0, 0);
    if (sent) return true;
    refusal = certificate_refusal(error, flags);
    // A failed secure channel with no fault named: the certificate may be
    // the cause, or the server may speak no TLS at all.
    if (flags == 0 && (error == ERROR_WINHTTP_SECURE_CHANNEL_ERROR || error == ERROR_WINHTTP_SECURE_FAILURE) &&
        !target.host.empty()) {
        std::string found = diagnose_server_certificate(target.host, target.port, 5000);
        if (!found.empty()) refusal = std::move(found);
    }
    SetLastError(error);
    return false;
}

const WinHttpCalls* shared_winhttp() {
    // The table is never destroyed: a library an upload thread may still be
    // inside is never unloaded under it.
    static WinHttpTable* table = nullptr;
    static WinHttpCalls calls;
    static bool bound = false;
    static std::once_flag once;
    std::call_once(once, [] {
        table = new WinHttpTable;
        bound = load_winhttp(*table) && bind_winhttp(*table, calls);
    });
    return bound ? &calls : nullptr;
}

std::string read_winhttp_body(const WinHttpCalls& c, HINTERNET request, size_t limit, size_t piece,
                              const std::atomic<uint8_t>* cancel, const char* who) {
    std::string body;
    std::vector<char> chunk;
    const auto stopped = [cancel] { return cancel && cancel->load(std::memory_order_acquire) != 0; };
    while (body.size() < limit && !stopped()) {
        DWORD available = 0;
        if (!c.available(request, &available)) {
            log_failure(who, "WinHttpQueryDataAvailable");
            break;
        }
        if (available == 0) break;
        const DWORD want = DWORD(std::min<size_t>({size_t(available), piece, limit - body.size()}));
        chunk.resize(want);
        DWORD got = 0;
        if (!c.read(request, chunk.data(), want, &got)) {
            log_failure(who, "WinHttpReadData");
            break;
        }
        if (got == 0) break;
        body.append(chunk.data(), std::min<DWORD>(got, want));
    }
    return body;
}

bool receive_winhttp_status(const WinHttpCalls& c, HINTERNET request, DWORD& status, const char* who) {
    if (!c.receive(request, nullptr)) {
        log_failure(who, "WinHttpReceiveResponse");
        return false;
    }
    DWORD size = sizeof status;
    if (!c.query(request, WINHTTP_QUERY_STATUS_CODE | WINHTTP_QUERY_FLAG_NUMBER, WINHTTP_HEADER_NAME_BY_INDEX,
                 &status, &size, WINHTTP_NO_HEADER_INDEX)) {
        log_failure(who, "WinHttpQueryHeaders");
        return false;
    }
    return true;
}

}  // namespace tarnwick::platform
