// The portable half of the metrics upload: the server's address, its
// reply and the status names. The WinHTTP half is metrics_upload.cpp of the
// platform library.
#include <algorithm>
#include <string>

#include "tarnwick/base/utf16.h"
#include "tarnwick/platform/metrics_upload.h"

namespace tarnwick::platform {

// Turns the server's address and its HTTP answer into checked values for the upload.
// parse_server_url splits an address into scheme, host and port, and is_loopback_host tells
// whether a host is the local machine. read_upload_reply uses json_string_field to pull two fields
// out of the reply, and accepts them only if they fit each other and the address the report went
// to.
const char* upload_status_name(UploadStatus s) {
    switch (s) {
    case UploadStatus::Accepted: return "Accepted";
    case UploadStatus::Unavailable: return "Unavailable";
    case UploadStatus::NoSession: return "NoSession";
    case UploadStatus::NetworkFailed: return "NetworkFailed";
    case UploadStatus::BadReply: return "BadReply";
    case UploadStatus::Rejected: return "Rejected";
    case UploadStatus::Cancelled: return "Cancelled";
    case UploadStatus::Internal: return "Internal";
    }
    return "Internal";
}

// Accepts a lower-case scheme, a host and an optional port, with nothing after them, not even a
// slash. valid is set last, so on a refusal secure and port may already be filled in and must not
// be used.
ServerUrl parse_server_url(std::wstring_view address) {
    ServerUrl url;
    std::wstring_view rest;
    if (address.substr(0, 8) == L"https://") {
        url.secure = true;
        url.port = 443;
        rest = address.substr(8);
    } else if (address.substr(0, 7) == L"http://") {
        url.port = 80;
        rest = address.substr(7);
    } else {
        return url;
    }
    const size_t colon = rest.find(L':');
    const std::wstring_view host = rest.substr(0, colon);
    if (host.empty() || host.find_first_of(L"/?#@\\") != std::wstring_view::npos) return url;
    if (colon != std::wstring_view::npos) {
        const std::wstring_view digits = rest.substr(colon + 1);
        // Five digits at most keep the sum under 100,000, so it cannot overflow before the range
        // check.
        if (digits.empty() || digits.size() > 5) return url;
        uint32_t port = 0;
        for (const wchar_t ch : digits) {
            if (ch < L'0' || ch > L'9') return url;
            port = port * 10 + uint32_t(ch - L'0');
        }
        if (port < 1 || port > 65535) return url;
        url.port = uint16_t(port);
    }
    url.host = std::wstring(host);
    url.valid = true;
    return url;
}

bool is_loopback_host(std::wstring_view host) {
    if (host == L"localhost") return true;
    // 127.a.b.c, four decimal parts of at most 255.
    if (host.substr(0, 4) != L"127.") return false;
    int parts = 0;
    uint32_t value = 0;
    size_t digits = 0;
    for (size_t i = 0; i <= host.size(); ++i) {
        if (i == host.size() || host[i] == L'.') {
            if (digits == 0 || value > 255) return false;
            ++parts;
            value = 0;
            digits = 0;
            continue;
        }
        if (host[i] < L'0' || host[i] > L'9' || ++digits > 3) return false;
        value = value * 10 + uint32_t(host[i] - L'0');
    }
    return parts == 4;
}

// Finds the first exact "key":" with no space around the colon and returns the raw text up to the
// next quote, without decoding escapes. A missing field and an empty one both give an empty
// string.
std::string json_string_field(std::string_view body, std::string_view key) {
    const std::string pattern = "\"" + std::string(key) + "\":\"";
    const size_t at = body.find(pattern);
    if (at == std::string_view::npos) return {};
    const size_t start = at + pattern.size();
    const size_t end = body.find('"', start);
    if (end == std::string_view::npos) return {};
    return std::string(body.substr(start, end - start));
}

UploadResult read_upload_reply(uint32_t http_status, std::string_view body, std::wstring_view address) {
    body = body.substr(0, std::min(body.size(), metrics_reply_limit));
    UploadResult out;
    if (http_status == 400 || http_status == 413 || http_status == 429 || http_status == 503) {
        out.status = UploadStatus::Rejected;
        for (const char ch : body) {
            // Only printable ASCII reaches the message, and the limit of 256 counts the characters
            // kept, not those read.
            if (uint8_t(ch) < 32 || uint8_t(ch) > 126) continue;
            out.message += ch;
            if (out.message.size() == 256) break;
        }
        return out;
    }
    // Set ahead of the checks, so each early return below reports a bad reply.
    out.status = UploadStatus::BadReply;
    if (http_status != 201) return out;
    const std::string code = json_string_field(body, "code");
    const std::string claim = json_string_field(body, "claim_url");
    if (code.size() != 8 || code.find_first_not_of(claim_code_alphabet) != std::string::npos) return out;
    // The link is rebuilt from the address used and the code received, so a reply that points to
    // another host or carries a different code is refused.
    if (claim != narrow(address) + narrow(metrics_upload_path) + "/" + code) return out;
    out.status = UploadStatus::Accepted;
    out.code = code;
    out.claim_url = claim;
    return out;
}

}  // namespace tarnwick::platform
