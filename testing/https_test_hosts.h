// The local HTTPS test servers that run_with_https_server.py starts beside
// the trusted one (--untrusted, --bad-certificates), each with the words a
// client gives for refusing its certificate.
#pragma once

#include <cstdlib>
#include <string>
#include <vector>

namespace tw_test {

struct RefusingServer {
    std::string host;  // "localhost:PORT"
    std::string refusal;
};

// The servers named in the environment: a certificate for another name, an
// expired one and one of an authority not trusted; those not started are
// left out.
inline std::vector<RefusingServer> refusing_https_servers() {
    const struct {
        const char* variable;
        const char* refusal;
    } known[] = {
        {"TW_TEST_HTTPS_WRONG_NAME_HOST", "the server's certificate is not valid for this name"},
        {"TW_TEST_HTTPS_EXPIRED_HOST", "the server's certificate has expired"},
        {"TW_TEST_HTTPS_UNTRUSTED_HOST", "the server's certificate is not trusted"},
    };
    std::vector<RefusingServer> servers;
    for (const auto& k : known)
        if (const char* host = std::getenv(k.variable); host && *host) servers.push_back({host, k.refusal});
    return servers;
}

}  // namespace tw_test
