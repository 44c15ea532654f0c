#include "tarnwick/platform/web_get.h"

#include <algorithm>
#include <string>

#include "tarnwick/base/log.h"
#include "tarnwick/platform/winhttp_client.h"

namespace tarnwick::platform {
namespace {

constexpr DWORD kRedirectPolicyOption = 88;       // WINHTTP_OPTION_REDIRECT_POLICY
constexpr DWORD kNeverRedirect = 0;               // WINHTTP_OPTION_REDIRECT_POLICY_NEVER
constexpr DWORD kAutomaticProxy = 4;              // WINHTTP_ACCESS_TYPE_AUTOMATIC_PROXY

// The Content-Length header: false with `stated` cleared when the reply has
// none; a header that is there but not a number fails the request.
bool stated_length(const WinHttpCalls& c, HINTERNET request, bool& stated, uint64_t& length) {
    stated = false;
    wchar_t text[64];
    DWORD size = sizeof text;
    if (!c.query(request, WINHTTP_QUERY_CONTENT_LENGTH, WINHTTP_HEADER_NAME_BY_INDEX, text, &size,
                 WINHTTP_NO_HEADER_INDEX))
        return GetLastError() == ERROR_WINHTTP_HEADER_NOT_FOUND;
    stated = true;
    return parse_content_length(std::wstring_view(text, size / sizeof(wchar_t)), length);
}

// The body into `body`: true when it ended where it should (the stated
// length, or no more data without one); false on a failed read, a body
// that is longer or shorter than stated, or more data pending at the cap.
bool read_body(const WinHttpCalls& c, HINTERNET request, uint64_t cap, bool stated, uint64_t length,
               std::vector<uint8_t>& body) {
    const uint64_t limit = stated ? length : cap;
    for (;;) {
        DWORD available = 0;
        if (!c.available(request, &available)) return false;
        if (available == 0) break;
        // More than the limit is on its way: over the cap, or past the stated length.
        if (body.size() >= limit) return false;
        const DWORD want = DWORD(std::min<uint64_t>({uint64_t(available), web_read_piece, limit - body.size()}));
        const size_t at = body.size();
        body.resize(at + want);
        DWORD got = 0;
        if (!c.read(request, body.data() + at, want, &got)) return false;
        body.resize(at + std::min(got, want));
        if (got == 0) break;
    }
    return !stated || body.size() == length;
}

}  // namespace

bool parse_content_length(std::wstring_view text, uint64_t& length) {
    while (!text.empty() && (text.back() == L'\0' || text.back() == L' ')) text.remove_suffix(1);
    while (!text.empty() && text.front() == L' ') text.remove_prefix(1);
    if (text.empty() || text.size() > 20) return false;
    uint64_t value = 0;
    for (const wchar_t ch : text) {
        if (ch < L'0' || ch > L'9') return false;
        const uint64_t digit = uint64_t(ch - L'0');
        if (value > (UINT64_MAX - digit) / 10) return false;
        value = value * 10 + digit;
    }
    length = value;
    return true;
}

WebReply web_get_at(std::wstring_view host, uint16_t port, std::wstring_view path, uint64_t cap) {
    WebReply reply;
    try {
        const WinHttpCalls* calls = shared_winhttp();
        if (!calls || host.empty() || port == 0) return reply;
        const WinHttpCalls& c = *calls;
        WinHttpHandles h{c};
        h.session = c.open(L"Tarnwick", kAutomaticProxy, WINHTTP_NO_PROXY_NAME, WINHTTP_NO_PROXY_BYPASS, 0);
        if (!h.session) return reply;
        const std::wstring server(host), target(path);
        h.connection = c.connect(h.session, server.c_str(), port, 0);
        if (!h.connection) return reply;
        h.request = c.open_request(h.connection, L"GET", target.c_str(), nullptr, WINHTTP_NO_REFERER,
                                   WINHTTP_DEFAULT_ACCEPT_TYPES, WINHTTP_FLAG_SECURE);
        if (!h.request) return reply;
        if (!c.set_timeouts(h.request, 15000, 15000, 300000, 300000)) return reply;
        // A redirect is the reply, never followed: wine's WinHTTP follows one
        // from HTTPS to plain HTTP even under the policy that forbids it.
        DWORD policy = kNeverRedirect;
        if (!c.set_option(h.request, kRedirectPolicyOption, &policy, sizeof policy)) return reply;
        if (!send_winhttp_request(c, h.request, {host, port}, WINHTTP_NO_ADDITIONAL_HEADERS, 0,
                                  WINHTTP_NO_REQUEST_DATA, 0, 0, reply.refusal))
            return reply;
        DWORD status = 0;
        if (!c.receive(h.request, nullptr)) return reply;
        DWORD size = sizeof status;
        if (!c.query(h.request, WINHTTP_QUERY_STATUS_CODE | WINHTTP_QUERY_FLAG_NUMBER, WINHTTP_HEADER_NAME_BY_INDEX,
                     &status, &size, WINHTTP_NO_HEADER_INDEX))
            return reply;
        bool stated = false;
        uint64_t length = 0;
        if (!stated_length(c, h.request, stated, length)) return reply;
        if (stated && length > cap) return reply;
        std::vector<uint8_t> body;
        if (stated) body.reserve(size_t(length));
        if (!read_body(c, h.request, cap, stated, length, body)) return reply;
        if (status == 0 || status > 999) return reply;
        reply.status = int32_t(status);
        reply.body = std::move(body);
    } catch (...) {
        reply = WebReply{};
    }
    return reply;
}

}  // namespace tarnwick::platform
