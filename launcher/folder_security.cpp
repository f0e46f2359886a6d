#include "launcher/folder_security.h"

#include "core/api/entry_points.h"
#include "core/base/platform_family.h"
#include "core/base/scoped_handle.h"

namespace {

// Calls of Windows 2000 and later, so that the program still loads where
// they are missing.
struct acl_entry_points {
    decltype(&AddAccessAllowedAceEx) add_allowed_ace;
    decltype(&SetSecurityDescriptorControl) set_descriptor_control;
};

const acl_entry_points& acl_entry() {
    static const acl_entry_points table = [] {
        acl_entry_points bound{};
        const HMODULE advapi32 = GetModuleHandleA("advapi32.dll");
        Windows::BindEntryPoint(bound.add_allowed_ace, advapi32, "AddAccessAllowedAceEx");
        Windows::BindEntryPoint(bound.set_descriptor_control, advapi32, "SetSecurityDescriptorControl");
        return bound;
    }();
    return table;
}

SID local_system_sid() {
    SID sid{};
    sid.Revision = SID_REVISION;
    sid.SubAuthorityCount = 1;
    sid.IdentifierAuthority = SID_IDENTIFIER_AUTHORITY{SECURITY_NT_AUTHORITY};
    sid.SubAuthority[0] = SECURITY_LOCAL_SYSTEM_RID;
    return sid;
}

// The TOKEN_OWNER of the process token, with the SID it points to.
bool read_token_owner(std::vector<unsigned char>& block) {
    Windows::ScopedHandle token;
    if (!OpenProcessToken(GetCurrentProcess(), TOKEN_QUERY, token.receive())) return false;
    DWORD size = 0;
    GetTokenInformation(token.get(), TokenOwner, nullptr, 0, &size);
    if (size < sizeof(TOKEN_OWNER)) return false;
    block.resize(size);
    return GetTokenInformation(token.get(), TokenOwner, block.data(), size, &size) != 0;
}

SECURITY_ATTRIBUTES* provided_attributes(security_provider* self) {
    return static_cast<owner_and_system_security*>(self)->attributes();
}
DWORD accept_attributes(security_provider*, SECURITY_ATTRIBUTES*) { return 0; }
// The attributes belong to the provider and live as long as it does.
void keep_attributes(security_provider*, SECURITY_ATTRIBUTES*) {}

}  // namespace

bool has_protected_folder_security() {
    const acl_entry_points& calls = acl_entry();
    return !Windows::IsWin9x() && calls.add_allowed_ace && calls.set_descriptor_control;
}

owner_and_system_security::owner_and_system_security()
    : security_provider{provided_attributes, accept_attributes, keep_attributes} {
    built_ = has_protected_folder_security() && build();
}

bool owner_and_system_security::build() {
    if (!read_token_owner(token_owner_)) return false;
    const PSID owner = reinterpret_cast<TOKEN_OWNER*>(token_owner_.data())->Owner;
    if (!IsValidSid(owner)) return false;
    SID system = local_system_sid();
    // Each entry's SID takes the place of its SidStart field.
    const DWORD entry_base = sizeof(ACCESS_ALLOWED_ACE) - sizeof(DWORD);
    const DWORD acl_size = sizeof(ACL) + 2 * entry_base + GetLengthSid(owner) + GetLengthSid(&system);
    acl_.assign(acl_size, 0);
    ACL* acl = reinterpret_cast<ACL*>(acl_.data());
    constexpr DWORD inherited_by_all = OBJECT_INHERIT_ACE | CONTAINER_INHERIT_ACE;
    const acl_entry_points& calls = acl_entry();
    if (!InitializeAcl(acl, acl_size, ACL_REVISION) ||
        !calls.add_allowed_ace(acl, ACL_REVISION, inherited_by_all, FILE_ALL_ACCESS, owner) ||
        !calls.add_allowed_ace(acl, ACL_REVISION, inherited_by_all, FILE_ALL_ACCESS, &system) ||
        !InitializeSecurityDescriptor(&descriptor_, SECURITY_DESCRIPTOR_REVISION) ||
        !SetSecurityDescriptorDacl(&descriptor_, TRUE, acl, FALSE) ||
        !calls.set_descriptor_control(&descriptor_, SE_DACL_PROTECTED, SE_DACL_PROTECTED))
        return false;
    attributes_ = SECURITY_ATTRIBUTES{sizeof(SECURITY_ATTRIBUTES), &descriptor_, FALSE};
    return true;
}
