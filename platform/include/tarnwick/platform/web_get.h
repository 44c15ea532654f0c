// One HTTPS GET through WinHTTP with a cap on the reply body. The request is
// always secure with WinHTTP's certificate checks as they are, and a
// redirect is returned as the reply, never followed (so never to plain HTTP).
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace tarnwick::platform {

struct WebReply {
    int32_t status = 0;  // the HTTP status; 0 when no valid reply was had
    std::vector<uint8_t> body;
    // With status 0: why the server's certificate was refused, when it was
    // ("the server's certificate is not trusted", ...; certificate_refusal).
    std::string refusal;
};

inline constexpr size_t web_read_piece = 16384;

// GETs `path` from https://host:port. Status 0 and no body when WinHTTP is
// missing, any step fails, the stated content length is above `cap`, fewer or
// more bytes than the stated length arrive, or a body without a stated
// length still has data pending once `cap` bytes have arrived; otherwise the
// server's status and its body. Time-outs: resolve and connect 15 s, send and
// receive 300 s. Every handle is closed before it returns.
WebReply web_get_at(std::wstring_view host, uint16_t port, std::wstring_view path, uint64_t cap);

// The digits of a Content-Length header value as a number; false for an
// empty value, anything but digits, or a value past 64 bits.
bool parse_content_length(std::wstring_view text, uint64_t& length);

}  // namespace tarnwick::platform
