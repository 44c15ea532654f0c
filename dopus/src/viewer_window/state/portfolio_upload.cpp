/*
 * Sends a piece to the service in up to three POSTs that share one WinHTTP session and connection.
 * upload_piece checks the key, opens a Connection, posts the multipart body and reads the piece's
 * id from the reply; the later posts need that id in their path, so the order is fixed.
 * service_post opens and closes a request of its own per call. A status of 0 stands for a failure
 * before any response, and portfolio_status_code turns it into code 5. service_get goes through
 * web_get_at instead and shares just the host setting with the uploads.
 */
#include "viewer_window/state/portfolio_upload.h"

#include <algorithm>
#include <cctype>
#include <cstdlib>
#include <string>

#include "tarnwick/base/log.h"
#include "tarnwick/base/utf16.h"
#include "tarnwick/platform/metrics_upload.h"
#include "tarnwick/platform/web_get.h"

namespace tarnwick::dopus {
namespace {

constexpr size_t kReadPiece = 16384;
constexpr DWORD kRedirectPolicyOption = 88;  // WINHTTP_OPTION_REDIRECT_POLICY

// The session and connection of one exchange; not ok when WinHTTP is
// missing, the host setting is bad, or either cannot be opened.
struct Connection {
    const platform::WinHttpCalls* calls = nullptr;
    // Both stay null until opened, so an early return from the constructor leaves the destructor
    // nothing to close.
    HINTERNET session = nullptr, connection = nullptr;
    platform::ServerUrl service;
    Connection() {
        calls = platform::shared_winhttp();
        if (!calls) return;
        service = portfolio_service();
        if (!service.valid) {
            TW_WARN("portfolio: TARNWICK_PORTFOLIO_HOST is not a host with an optional port");
            return;
        }
        session = calls->open(L"Tarnwick", 4 /* automatic proxy */, WINHTTP_NO_PROXY_NAME, WINHTTP_NO_PROXY_BYPASS, 0);
        if (!session) return;
        connection = calls->connect(session, service.host.c_str(), service.port, 0);
    }
    ~Connection() {
        // The connection is closed before the session it was opened from.
        if (connection) calls->close(connection);
        if (session) calls->close(session);
    }
    bool ok() const { return connection != nullptr; }
    platform::WinHttpTarget target() const { return {service.host, service.port}; }
};

// A request opened secure on the connection, with the time-outs set and
// redirects refused.
HINTERNET open_request(const platform::WinHttpCalls& c, HINTERNET connection, const wchar_t* verb,
                       std::string_view path) {
    const std::wstring target = widen(path);
    HINTERNET request = c.open_request(connection, verb, target.c_str(), nullptr, WINHTTP_NO_REFERER,
                                       WINHTTP_DEFAULT_ACCEPT_TYPES, WINHTTP_FLAG_SECURE);
    if (!request) return nullptr;
    // In milliseconds: 15 seconds each to resolve the name and to connect, 5 minutes each to send
    // and to receive, which leaves room for a large model.
    c.set_timeouts(request, 15000, 15000, 300000, 300000);
    // 0 is WinHTTP's policy of never following a redirect. A request that cannot take the option
    // is closed unsent, because the default policy would follow some redirects.
    DWORD never = 0;
    if (!c.set_option(request, kRedirectPolicyOption, &never, sizeof never)) {
        c.close(request);
        return nullptr;
    }
    return request;
}

bool is_space(char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n' || c == '\v' || c == '\f'; }

void append(std::vector<uint8_t>& out, std::string_view text) { out.insert(out.end(), text.begin(), text.end()); }

}  // namespace

platform::ServerUrl portfolio_service() {
    wchar_t value[300];
    const DWORD n = GetEnvironmentVariableW(L"TARNWICK_PORTFOLIO_HOST", value, DWORD(std::size(value)));
    // An unset and an empty variable both give 0 and fall back to the default host.
    if (n == 0) return platform::parse_server_url(std::wstring(L"https://") + kPortfolioDefaultHost);
    // When the value does not fit, the call returns the size it needs, at least 301 here, and the
    // buffer holds nothing usable. An empty ServerUrl is returned rather than a cut-off host; the
    // longest setting that fits has 299 characters.
    if (n >= std::size(value)) return {};
    return platform::parse_server_url(L"https://" + std::wstring(value, n));
}

int32_t portfolio_status_code(int32_t http_status) {
    switch (http_status) {
    case 0: return portfolio_no_connection;
    case 200:
    case 204: return portfolio_stored;
    case 401:
    case 403: return portfolio_key_refused;
    case 404: return portfolio_not_open;
    case 413: return portfolio_storage_full;
    // A redirect is not followed, so it arrives here with its own 3xx status and counts as not
    // sent.
    default: return portfolio_not_sent;
    }
}

int64_t json_integer_after(std::string_view reply, std::string_view key) {
    // The quotes and the colon are part of the needle, so "id" does not match inside "piece_id".
    // The first match anywhere in the text counts, at whatever depth, and a space before the colon
    // means no match.
    const std::string needle = "\"" + std::string(key) + "\":";
    const size_t at = reply.find(needle);
    if (at == std::string_view::npos) return 0;
    size_t i = at + needle.size();
    while (i < reply.size() && is_space(reply[i])) ++i;
    bool negative = false;
    if (i < reply.size() && (reply[i] == '-' || reply[i] == '+')) negative = reply[i++] == '-';
    // Digits past what 64 bits hold saturate rather than wrap.
    uint64_t value = 0;
    constexpr uint64_t cap = uint64_t(INT64_MAX);
    // (cap - 9) / 10 is 922337203685477579, the largest value that may still take another digit:
    // times ten plus 9 gives 9223372036854775799, just below the cap. Once at the cap, the value
    // stays there for the remaining digits.
    for (; i < reply.size() && reply[i] >= '0' && reply[i] <= '9'; ++i)
        value = value > (cap - 9) / 10 ? cap : value * 10 + uint64_t(reply[i] - '0');
    value = std::min(value, cap);
    // The magnitude is at most INT64_MAX, so negating it cannot overflow.
    return negative ? -int64_t(value) : int64_t(value);
}

std::string trimmed_portfolio_key(std::string_view key) {
    while (!key.empty() && is_space(key.front())) key.remove_prefix(1);
    while (!key.empty() && is_space(key.back())) key.remove_suffix(1);
    return std::string(key);
}

bool portfolio_key_acceptable(std::string_view key) {
    if (key.empty()) return false;
    return std::all_of(key.begin(), key.end(), [](char c) { return uint8_t(c) >= 0x20 && uint8_t(c) <= 0x7E; });
}

std::vector<uint8_t> piece_multipart_body(std::string_view boundary, std::string_view report,
                                          std::string_view file_name, std::span<const uint8_t> model) {
    std::string name;
    for (const char c : file_name)
        if (c != '"' && c != '\r' && c != '\n') name += c;
    std::vector<uint8_t> body;
    // The 512 spare bytes cover the boundaries and part headers for a file name of ordinary
    // length; a longer one just makes the vector grow.
    body.reserve(model.size() + report.size() + 512);
    append(body, "--");
    append(body, boundary);
    append(body, "\r\nContent-Disposition: form-data; name=\"report\"\r\n\r\n");
    append(body, report);
    // The CRLF in front of a later boundary belongs to the delimiter, not to the part's data, so
    // the report and the model arrive without extra bytes.
    append(body, "\r\n--");
    append(body, boundary);
    append(body, "\r\nContent-Disposition: form-data; name=\"file\"; filename=\"");
    append(body, name);
    append(body, "\"\r\nContent-Type: model/gltf-binary\r\n\r\n");
    body.insert(body.end(), model.begin(), model.end());
    append(body, "\r\n--");
    append(body, boundary);
    append(body, "--\r\n");
    return body;
}

ServiceReply service_post(const platform::WinHttpCalls& c, HINTERNET connection,
                          const platform::WinHttpTarget& target, std::string_view path, std::string_view key,
                          std::string_view content_type, std::span<const uint8_t> body) {
    ServiceReply reply;
    // The length goes to WinHTTP as a DWORD, so a body too large for it is turned away before the
    // cast below could cut it.
    if (body.size() >= MAXDWORD) return reply;
    HINTERNET request = open_request(c, connection, L"POST", path);
    if (!request) return reply;
    // Both values are printable ASCII (the key is checked before any
    // request), so widening byte by byte is exact.
    std::wstring headers = L"Authorization: Bearer ";
    for (const char ch : key) headers += wchar_t(uint8_t(ch));
    headers += L"\r\nContent-Type: ";
    for (const char ch : content_type) headers += wchar_t(uint8_t(ch));
    headers += L"\r\n";
    const DWORD length = DWORD(body.size());
    if (platform::send_winhttp_request(c, request, target, headers.c_str(), DWORD(headers.size()), body.data(), length,
                                       length, reply.refusal)) {
        DWORD status = 0;
        if (platform::receive_winhttp_status(c, request, status, "portfolio")) {
            reply.status = int32_t(status);
            reply.body = platform::read_winhttp_body(c, request, kPortfolioReplyLimit, kReadPiece, nullptr, "portfolio");
        }
    } else {
        TW_WARN("portfolio: WinHttpSendRequest failed (GetLastError {})", unsigned(GetLastError()));
    }
    c.close(request);
    return reply;
}

ServiceReply service_get(std::string_view path, size_t largest) {
    ServiceReply reply;
    const platform::ServerUrl service = portfolio_service();
    // A bad host setting looks to the caller like no response: status 0 and an empty body.
    if (!service.valid) return reply;
    platform::WebReply got = platform::web_get_at(service.host, service.port, widen(path), largest);
    reply.status = got.status;
    reply.body.assign(got.body.begin(), got.body.end());
    reply.refusal = std::move(got.refusal);
    return reply;
}

PortfolioResult upload_piece(std::string_view given_key, const PortfolioPiece& piece,
                             const std::atomic<bool>& cancelled) {
    PortfolioResult result;
    // The acceptance check sees the trimmed form, so a line break pasted after the key is dropped,
    // while one inside it gets the key refused.
    const std::string key = trimmed_portfolio_key(given_key);
    if (key.empty()) {
        result.code = portfolio_no_key;
        return result;
    }
    if (!portfolio_key_acceptable(key)) {
        // Never put on the wire: it could add headers of its own.
        result.code = portfolio_key_refused;
        return result;
    }
    Connection link;
    if (!link.ok()) return result;  // code 5
    const platform::WinHttpCalls& c = *link.calls;

    const std::vector<uint8_t> body = piece_multipart_body(kPortfolioBoundary, piece.report, piece.file_name, piece.model);
    const std::string type = std::string("multipart/form-data; boundary=") + kPortfolioBoundary;
    // The cancel flag is first read after this post, by send_later.
    const ServiceReply stored = service_post(c, link.connection, link.target(), kPortfolioPiecesPath, key, type, body);
    result.status = stored.status;
    result.code = portfolio_status_code(stored.status);
    result.refusal = stored.refusal;
    if (result.code != portfolio_stored) return result;

    result.piece_id = json_integer_after(stored.body, "id");
    result.used = json_integer_after(stored.body, "used");
    result.allowance = json_integer_after(stored.body, "allowance");
    // Without a positive id the later path cannot be formed. A 204 answer has no body, gives id 0
    // and ends here as portfolio_not_sent, though the same status counts as stored for the later
    // posts.
    if (result.piece_id <= 0) {
        result.code = portfolio_not_sent;
        return result;
    }
    const std::string follow_up = std::string(kPortfolioPiecesPath) + "/" + std::to_string(result.piece_id);
    // A failed later post changes the status but not the code, since the piece itself is already
    // stored: metadata answered with 500 leaves code 0 and status 500, and the picture is still
    // tried. The flag is read afresh per call, so a cancel between the two skips the picture.
    const auto send_later = [&](std::span<const uint8_t> bytes, const char* content_type) {
        if (cancelled.load(std::memory_order_acquire) || bytes.empty()) return;
        const ServiceReply r = service_post(c, link.connection, link.target(), follow_up, key, content_type, bytes);
        if (portfolio_status_code(r.status) != portfolio_stored) result.status = r.status;
    };
    send_later(std::span(reinterpret_cast<const uint8_t*>(piece.metadata.data()), piece.metadata.size()),
               "application/json");
    send_later(piece.picture, "image/png");
    return result;
}

}  // namespace tarnwick::dopus
