// The portfolio service's client: one piece (the model as GLB, its report,
// then its metadata and picture) uploaded over HTTPS through WinHTTP with the
// user's bearer key, and one bounded GET on the same host. The key travels
// only in the Authorization header and is never logged; certificate checks
// are never switched off and redirects are never followed, so the key cannot
// be carried to another host.
#pragma once

#include <windows.h>
#include <winhttp.h>

#include <atomic>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "tarnwick/platform/metrics_upload.h"
#include "tarnwick/platform/winhttp_client.h"

namespace tarnwick::dopus {

// What the caller hands to an upload.
struct PortfolioPiece {
    std::vector<uint8_t> model;  // GLB
    std::string file_name;       // UTF-8, the multipart file name
    std::string report;          // JSON text, the "report" part
    std::string metadata;        // JSON object sent after the piece is stored; may be empty
    std::vector<uint8_t> picture;  // PNG sent after the piece is stored; may be empty
};

enum PortfolioCode : int32_t {
    portfolio_stored = 0,
    portfolio_no_key = 1,
    portfolio_key_refused = 2,
    portfolio_storage_full = 3,
    portfolio_not_open = 4,
    portfolio_no_connection = 5,
    portfolio_not_sent = 6,
};

struct PortfolioResult {
    int32_t code = portfolio_no_connection;
    int64_t piece_id = 0;
    int64_t used = 0;
    int64_t allowance = 0;
    int32_t status = 0;  // HTTP status of the upload or of the last later request that failed; 0 for none
    // No connection: why the service's certificate was refused, when it was
    // ("the server's certificate is not trusted", ...), else empty.
    std::string refusal;
};

inline constexpr const char* kPortfolioBoundary = "tarnwick-piece-7f3a91c2";
inline constexpr const char* kPortfolioPiecesPath = "/api/portfolio/pieces";
inline constexpr const wchar_t* kPortfolioDefaultHost = L"portfolio.tarnwick.app";
// No reply of the service is read past this: its three numbers need less.
inline constexpr size_t kPortfolioReplyLimit = 64 * 1024;

// Where requests go: TARNWICK_PORTFOLIO_HOST as "host[:port]" when set,
// else the service's host on 443. `valid` is false for a setting that is
// not a host with an optional port.
platform::ServerUrl portfolio_service();

// 0 (no response) 5; 200 and 204 0; 401 and 403 2; 404 4; 413 3; else 6.
int32_t portfolio_status_code(int32_t http_status);

// The signed decimal right after "\"key\":" (leading white space skipped);
// 0 when the needle is absent or no digits follow.
int64_t json_integer_after(std::string_view reply, std::string_view key);

// The key as sent and stored: white space trimmed from both ends. Empty
// when nothing else is left.
std::string trimmed_portfolio_key(std::string_view key);
// True when the trimmed key is not empty and holds printable ASCII only
// (U+0020 to U+007E): a key with CR, LF or other bytes could add headers or
// be mangled when widened into the Authorization header.
bool portfolio_key_acceptable(std::string_view trimmed_key);

// The multipart body of the piece: the "report" part, then the "file" part
// with its file name and the model bytes, then the closing boundary. The
// file name goes into Content-Disposition without its quotes, CRs and LFs,
// which would otherwise end the name or the header early.
std::vector<uint8_t> piece_multipart_body(std::string_view boundary, std::string_view report,
                                          std::string_view file_name, std::span<const uint8_t> model);

struct ServiceReply {
    int32_t status = 0;  // 0 when no response came
    std::string body;    // at most kPortfolioReplyLimit bytes
    std::string refusal;  // status 0: why the certificate was refused, when it was
};

// One POST on an open connection with the bearer key (already checked) and
// the content type; status 0 and no body when the request could not be
// made, sent or answered.
ServiceReply service_post(const platform::WinHttpCalls& calls, HINTERNET connection,
                          const platform::WinHttpTarget& target, std::string_view path,
                          std::string_view key, std::string_view content_type, std::span<const uint8_t> body);

// A GET of `path` on the service with no headers, through the one HTTPS GET
// (`web_get_at`): status 0 and no body on any failure, for a Content-Length
// above `largest`, or for a body that is not as long as its Content-Length
// said.
ServiceReply service_get(std::string_view path, size_t largest);

// The whole exchange on the calling thread: the piece, then (unless
// `cancelled`) its metadata and picture to the piece's own path.
PortfolioResult upload_piece(std::string_view key, const PortfolioPiece& piece, const std::atomic<bool>& cancelled);

}  // namespace tarnwick::dopus
