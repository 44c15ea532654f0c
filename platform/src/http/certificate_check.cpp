// Telling which fault of a server's certificate made a TLS connection fail,
// for a WinHTTP that names none (wine fails every refused certificate with
// ERROR_WINHTTP_SECURE_CHANNEL_ERROR and sends no secure-failure notice): a
// handshake of our own through Schannel with manual validation, which sends
// no request, then the chain and the SSL policy checked for the host name
// as WinHTTP checks them.
#define SECURITY_WIN32
#include <winsock2.h>
#include <ws2tcpip.h>
#include <windows.h>
#include <schannel.h>
#include <security.h>
#include <wincrypt.h>
#include <winhttp.h>

#include <algorithm>
#include <cstddef>
#include <string>
#include <vector>

#include "tarnwick/platform/winhttp_client.h"

namespace tarnwick::platform {
namespace {

// Connects a plain socket, runs a TLS handshake over it until the server's certificate is
// available, and then has Windows build and judge the certificate's chain. connect_to and send_all
// carry the bytes, server_certificate drives the handshake, and diagnose_server_certificate turns
// the verdict into a text. Winsock must be started before the first of these steps and stay so
// until the socket is closed. The limit is checked before each read, so the buffer may pass it by
// up to 4095 bytes.
constexpr size_t kHandshakeLimit = 65536;

// Closes the socket on each of the many early returns of server_certificate.
struct Socket {
    SOCKET s = INVALID_SOCKET;
    ~Socket() {
        if (s != INVALID_SOCKET) closesocket(s);
    }
};

struct Credentials {
    CredHandle handle{};
    // A zeroed handle does not tell whether it was acquired, so this flag does; set it only after
    // success.
    bool held = false;
    ~Credentials() {
        if (held) FreeCredentialsHandle(&handle);
    }
};

// Declared after the credentials in server_certificate and so destroyed before them, as the
// context was made from them.
struct Context {
    CtxtHandle handle{};
    bool held = false;
    ~Context() {
        if (held) DeleteSecurityContext(&handle);
    }
};

bool send_all(SOCKET s, const char* data, size_t size) {
    while (size > 0) {
        // send may take only part of the data, so the loop goes on from where it stopped. The 1
        // MiB limit keeps the size within an int.
        const int sent = send(s, data, int(std::min<size_t>(size, 1 << 20)), 0);
        if (sent <= 0) return false;
        data += sent;
        size -= size_t(sent);
    }
    return true;
}

SOCKET connect_to(std::wstring_view host, uint16_t port, DWORD timeout_ms) {
    ADDRINFOW hints{};
    hints.ai_family = AF_UNSPEC;
    hints.ai_socktype = SOCK_STREAM;
    hints.ai_protocol = IPPROTO_TCP;
    ADDRINFOW* found = nullptr;
    // A string_view need not end in a zero, but GetAddrInfoW requires one, hence the copy.
    const std::wstring name(host), service = std::to_wstring(port);
    if (GetAddrInfoW(name.c_str(), service.c_str(), &hints, &found) != 0 || !found) return INVALID_SOCKET;
    SOCKET s = INVALID_SOCKET;
    // Tries the addresses in the order given, IPv6 or IPv4, and stops at the first that connects,
    // since `s` is then valid.
    for (ADDRINFOW* a = found; a && s == INVALID_SOCKET; a = a->ai_next) {
        s = socket(a->ai_family, a->ai_socktype, a->ai_protocol);
        if (s == INVALID_SOCKET) continue;
        // The limits apply to each single receive or send, not to the handshake as a whole.
        setsockopt(s, SOL_SOCKET, SO_RCVTIMEO, reinterpret_cast<const char*>(&timeout_ms), sizeof timeout_ms);
        setsockopt(s, SOL_SOCKET, SO_SNDTIMEO, reinterpret_cast<const char*>(&timeout_ms), sizeof timeout_ms);
        if (connect(s, a->ai_addr, int(a->ai_addrlen)) != 0) {
            closesocket(s);
            s = INVALID_SOCKET;
        }
    }
    FreeAddrInfoW(found);
    return s;
}

// The certificate the server presents, from a handshake that stops once it
// is had; null when none could be had.
PCCERT_CONTEXT server_certificate(std::wstring_view host, uint16_t port, DWORD timeout_ms) {
    Socket socket_holder;
    socket_holder.s = connect_to(host, port, timeout_ms);
    if (socket_holder.s == INVALID_SOCKET) return nullptr;
    const SOCKET s = socket_holder.s;

    SCHANNEL_CRED wanted{};
    wanted.dwVersion = SCHANNEL_CRED_VERSION;
    // With manual validation Schannel does not refuse a bad certificate itself; otherwise the
    // handshake would fail before the very certificate to be examined could be read. The second
    // flag keeps it from offering a client certificate of the user's.
    wanted.dwFlags = SCH_CRED_MANUAL_CRED_VALIDATION | SCH_CRED_NO_DEFAULT_CREDS;
    Credentials credentials;
    TimeStamp expiry{};
    if (AcquireCredentialsHandleW(nullptr, const_cast<wchar_t*>(UNISP_NAME_W), SECPKG_CRED_OUTBOUND, nullptr, &wanted,
                                  nullptr, nullptr, &credentials.handle, &expiry) != SEC_E_OK)
        return nullptr;
    credentials.held = true;

    const std::wstring target(host);
    const ULONG asked = ISC_REQ_ALLOCATE_MEMORY | ISC_REQ_CONFIDENTIALITY | ISC_REQ_STREAM |
                        ISC_REQ_SEQUENCE_DETECT | ISC_REQ_REPLAY_DETECT | ISC_REQ_MANUAL_CRED_VALIDATION;
    Context context;
    std::vector<char> received;
    for (;;) {
        // The empty second buffer is where Schannel reports input it did not use, by changing its
        // type to SECBUFFER_EXTRA.
        SecBuffer in[2] = {{ULONG(received.size()), SECBUFFER_TOKEN, received.data()}, {0, SECBUFFER_EMPTY, nullptr}};
        SecBufferDesc in_desc{SECBUFFER_VERSION, 2, in};
        SecBuffer out{0, SECBUFFER_TOKEN, nullptr};
        SecBufferDesc out_desc{SECBUFFER_VERSION, 1, &out};
        ULONG got = 0;
        // The first round has neither a context nor input and produces the client's opening
        // message; later rounds pass in what was received.
        const SECURITY_STATUS status = InitializeSecurityContextW(
            &credentials.handle, context.held ? &context.handle : nullptr, const_cast<wchar_t*>(target.c_str()),
            asked, 0, 0, context.held ? &in_desc : nullptr, 0, &context.handle, &out_desc, &got, &expiry);
        if (status == SEC_E_OK || status == SEC_I_CONTINUE_NEEDED) context.held = true;
        // Sent before the status is looked at, because a failing round may also leave a message
        // for the server. ISC_REQ_ALLOCATE_MEMORY had Schannel allocate the buffer, so it is freed
        // here.
        if (out.pvBuffer) {
            const bool sent = out.cbBuffer == 0 || send_all(s, static_cast<const char*>(out.pvBuffer), out.cbBuffer);
            FreeContextBuffer(out.pvBuffer);
            if (!sent) return nullptr;
        }
        if (status == SEC_E_OK) break;
        if (status != SEC_I_CONTINUE_NEEDED && status != SEC_E_INCOMPLETE_MESSAGE) return nullptr;
        // An incomplete message skips this block: nothing was used up, and the bytes must stay
        // until the rest arrives. Otherwise only the unused end is kept: of 5000 bytes with 1200
        // extra, the first 3800 go.
        if (status == SEC_I_CONTINUE_NEEDED) {
            // What the provider did not take stays for the next round.
            if (in[1].BufferType == SECBUFFER_EXTRA && in[1].cbBuffer <= received.size())
                received.erase(received.begin(), received.end() - ptrdiff_t(in[1].cbBuffer));
            else
                received.clear();
            // What is left goes in before more is read; a read now could wait until the timeout
            // for data that is already here.
            if (!received.empty()) continue;
        }
        if (received.size() >= kHandshakeLimit) return nullptr;
        char chunk[4096];
        const int n = recv(s, chunk, int(sizeof chunk), 0);
        // 0 means the server closed the connection; a negative value is an error or the timeout.
        if (n <= 0) return nullptr;
        received.insert(received.end(), chunk, chunk + n);
    }
    PCCERT_CONTEXT certificate = nullptr;
    // The caller owns the certificate and must free it; it stays valid after the context and the
    // socket are gone.
    if (QueryContextAttributesW(&context.handle, SECPKG_ATTR_REMOTE_CERT_CONTEXT, &certificate) != SEC_E_OK)
        return nullptr;
    return certificate;
}

}  // namespace

// An empty result means no fault was found or none could be determined, so it does not prove the
// certificate good.
std::string diagnose_server_certificate(std::wstring_view host, uint16_t port, uint32_t timeout_ms) {
    WSADATA data{};
    if (WSAStartup(MAKEWORD(2, 2), &data) != 0) return {};
    std::string refusal;
    if (PCCERT_CONTEXT certificate = server_certificate(host, port, timeout_ms)) {
        CERT_CHAIN_PARA para{};
        para.cbSize = sizeof para;
        // The chain must allow use as a server; a certificate issued for another purpose only is
        // thereby told apart.
        LPSTR server_auth = const_cast<LPSTR>(szOID_PKIX_KP_SERVER_AUTH);
        para.RequestedUsage.dwType = USAGE_MATCH_TYPE_AND;
        para.RequestedUsage.Usage.cUsageIdentifier = 1;
        para.RequestedUsage.Usage.rgpszUsageIdentifier = &server_auth;
        PCCERT_CHAIN_CONTEXT chain = nullptr;
        // The certificate's own store holds the intermediate certificates the server sent along,
        // which the chain may need to reach a root.
        if (CertGetCertificateChain(nullptr, certificate, nullptr, certificate->hCertStore, &para, 0, nullptr,
                                    &chain)) {
            const std::wstring name(host);
            SSL_EXTRA_CERT_CHAIN_POLICY_PARA ssl{};
            ssl.cbSize = sizeof ssl;
            ssl.dwAuthType = AUTHTYPE_SERVER;
            ssl.pwszServerName = const_cast<wchar_t*>(name.c_str());
            CERT_CHAIN_POLICY_PARA policy{};
            policy.cbSize = sizeof policy;
            policy.pvExtraPolicyPara = &ssl;
            CERT_CHAIN_POLICY_STATUS verdict{};
            verdict.cbSize = sizeof verdict;
            // The return value only says whether the check could be made; what it found is in
            // dwError.
            if (CertVerifyCertificateChainPolicy(CERT_CHAIN_POLICY_SSL, chain, &policy, &verdict)) {
                // The policy's verdict in the words of WinHTTP's own notice.
                DWORD flags = 0;
                // The constants are signed HRESULT values and dwError is unsigned, so both sides
                // are cast to the same type.
                switch (DWORD(verdict.dwError)) {
                case DWORD(CERT_E_UNTRUSTEDROOT):
                case DWORD(CERT_E_CHAINING):
                case DWORD(TRUST_E_CERT_SIGNATURE):
                    flags = WINHTTP_CALLBACK_STATUS_FLAG_INVALID_CA;
                    break;
                case DWORD(CERT_E_CN_NO_MATCH): flags = WINHTTP_CALLBACK_STATUS_FLAG_CERT_CN_INVALID; break;
                case DWORD(CERT_E_EXPIRED): flags = WINHTTP_CALLBACK_STATUS_FLAG_CERT_DATE_INVALID; break;
                case DWORD(CERT_E_WRONG_USAGE): flags = WINHTTP_CALLBACK_STATUS_FLAG_CERT_WRONG_USAGE; break;
                case DWORD(CRYPT_E_REVOKED): flags = WINHTTP_CALLBACK_STATUS_FLAG_CERT_REVOKED; break;
                default: break;
                }
                // A chain that ends short of a trusted root is not trusted,
                // whatever the policy says (wine's passes a partial chain).
                const DWORD trust = chain->TrustStatus.dwErrorStatus;
                // Replaces the flag instead of adding to it: a partial chain whose name is also
                // wrong is reported as untrusted only.
                if (trust & (CERT_TRUST_IS_UNTRUSTED_ROOT | CERT_TRUST_IS_PARTIAL_CHAIN |
                             CERT_TRUST_IS_NOT_SIGNATURE_VALID))
                    flags = WINHTTP_CALLBACK_STATUS_FLAG_INVALID_CA;
                if (flags) refusal = certificate_refusal(0, flags);
            }
            CertFreeCertificateChain(chain);
        }
        CertFreeCertificateContext(certificate);
    }
    // Pairs with the successful WSAStartup; the socket was already closed when server_certificate
    // returned.
    WSACleanup();
    return refusal;
}

}  // namespace tarnwick::platform
