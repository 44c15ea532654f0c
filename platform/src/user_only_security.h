// A security descriptor for the named objects that only this user's
// processes may touch: full access for the current user and SYSTEM, nobody
// else anything. With `label_no_read_up` it also carries a mandatory label at
// this process's integrity level that forbids writing and reading up, so a
// process of lower integrity cannot open the object at all.
#pragma once

#include <windows.h>

namespace tarnwick::platform {

class UserOnlySecurity {
public:
    explicit UserOnlySecurity(bool label_no_read_up = false);
    // The same DACL with a low mandatory label that forbids only writing up,
    // so a low-integrity process of this user can still open the object.
    struct LowNoWriteUp {};
    explicit UserOnlySecurity(LowNoWriteUp);
    // The same DACL with a medium mandatory label that forbids writing up,
    // and this user named as the owner too: an elevated process would
    // otherwise give the object to the Administrators group.
    struct OwnedMediumNoWriteUp {};
    explicit UserOnlySecurity(OwnedMediumNoWriteUp);
    ~UserOnlySecurity();
    UserOnlySecurity(const UserOnlySecurity&) = delete;
    UserOnlySecurity& operator=(const UserOnlySecurity&) = delete;

    // Null when the descriptor could not be built; callers then refuse to
    // create the object rather than fall back to the default security.
    SECURITY_ATTRIBUTES* get() { return descriptor_ ? &attributes_ : nullptr; }

private:
    void build(const wchar_t* label_kind);
    PSECURITY_DESCRIPTOR descriptor_ = nullptr;
    SECURITY_ATTRIBUTES attributes_{};
};

}  // namespace tarnwick::platform
