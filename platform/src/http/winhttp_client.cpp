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
    return true;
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
