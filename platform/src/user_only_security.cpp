#include "user_only_security.h"

#include <sddl.h>

#include <string>
#include <vector>

#include "tarnwick/base/win_handles.h"

namespace tarnwick::platform {

namespace {

// The string form of a SID in the process token's `kind` record (TokenUser
// or TokenIntegrityLevel, both start with a SID_AND_ATTRIBUTES).
std::wstring token_sid(HANDLE token, TOKEN_INFORMATION_CLASS kind) {
    DWORD size = 0;
    GetTokenInformation(token, kind, nullptr, 0, &size);
    if (size == 0) return {};
    std::vector<uint8_t> buffer(size);
    if (!GetTokenInformation(token, kind, buffer.data(), size, &size)) return {};
    wchar_t* text = nullptr;
    if (!ConvertSidToStringSidW(reinterpret_cast<SID_AND_ATTRIBUTES*>(buffer.data())->Sid, &text)) return {};
    std::wstring out = text;
    LocalFree(text);
    return out;
}

}  // namespace

UserOnlySecurity::UserOnlySecurity(bool label_no_read_up) { build(label_no_read_up ? L"own" : nullptr); }

UserOnlySecurity::UserOnlySecurity(LowNoWriteUp) { build(L"low"); }

UserOnlySecurity::UserOnlySecurity(OwnedMediumNoWriteUp) { build(L"medium"); }

// label_kind: null for no label, "own" for NWNR at this process's level,
// "low" for NW at low, "medium" for NW at medium with this user as owner.
void UserOnlySecurity::build(const wchar_t* label_kind) {
    HANDLE raw_token = nullptr;
    if (!OpenProcessToken(GetCurrentProcess(), TOKEN_QUERY, &raw_token)) return;
    const KernelHandle<struct TokenTag> token(raw_token);
    const std::wstring user = token_sid(token.get(), TokenUser);
    if (user.empty()) return;
    std::wstring sddl = L"D:P(A;;GA;;;" + user + L")(A;;GA;;;SY)";
    if (label_kind && label_kind[0] == L'l') {
        sddl += L"S:(ML;;NW;;;LW)";
    } else if (label_kind && label_kind[0] == L'm') {
        sddl = L"O:" + user + sddl + L"S:(ML;;NW;;;ME)";
    } else if (label_kind) {
        const std::wstring level = token_sid(token.get(), TokenIntegrityLevel);
        if (level.empty()) return;
        sddl += L"S:(ML;;NWNR;;;" + level + L")";
    }
    if (!ConvertStringSecurityDescriptorToSecurityDescriptorW(sddl.c_str(), SDDL_REVISION_1, &descriptor_, nullptr))
        descriptor_ = nullptr;
    attributes_.nLength = sizeof attributes_;
    attributes_.lpSecurityDescriptor = descriptor_;
    attributes_.bInheritHandle = FALSE;
}

UserOnlySecurity::~UserOnlySecurity() {
    if (descriptor_) LocalFree(descriptor_);
}

}  // namespace tarnwick::platform
