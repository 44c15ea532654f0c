/*
 * Claims a pipe name through a named mutex that is never locked: having created it is the claim.
 */
#include "pipe_claim.h"

#include "../user_only_security.h"

namespace tarnwick::platform {

std::wstring pipe_claim_name(const std::string& pipe_name) {
    std::wstring name = L"Local\\tarnwick-pipe-claim-";
    // Object names allow no backslash after the prefix: \\.\pipe\x ends as --.-pipe-x. The cast
    // keeps bytes above 127 from being sign-extended.
    for (const char c : pipe_name) name += (c == '\\' || c == '/') ? L'-' : wchar_t(static_cast<unsigned char>(c));
    return name;
}

MutexHandle claim_pipe_name(const std::string& pipe_name, DWORD& error) {
    UserOnlySecurity security;
    if (!security.get()) {
        error = ERROR_INVALID_SECURITY_DESCR;
        return {};
    }
    MutexHandle claim(CreateMutexW(security.get(), FALSE, pipe_claim_name(pipe_name).c_str()));
    error = GetLastError();
    if (!claim) return {};
    // Another server's claim: this handle only kept it open, so it goes.
    if (error == ERROR_ALREADY_EXISTS) return {};
    error = 0;
    return claim;
}

}  // namespace tarnwick::platform
