#include "launcher/folder_security.h"

#include <cstddef>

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

SID one_part_sid(SID_IDENTIFIER_AUTHORITY authority, DWORD sub_authority) {
    SID sid{};
    sid.Revision = SID_REVISION;
    sid.SubAuthorityCount = 1;
    sid.IdentifierAuthority = authority;
    sid.SubAuthority[0] = sub_authority;
    return sid;
}

SID local_system_sid() { return one_part_sid(SECURITY_NT_AUTHORITY, SECURITY_LOCAL_SYSTEM_RID); }

// OWNER RIGHTS, S-1-3-4: its entry takes the place of the implicit rights
// (reading and rewriting the descriptor) that an object's owner has.
SID owner_rights_sid() { return one_part_sid(SECURITY_CREATOR_SID_AUTHORITY, SECURITY_CREATOR_OWNER_RIGHTS_RID); }

// BUILTIN\Administrators, S-1-5-32-544.
struct administrators_sid {
    SID sid;
    DWORD second_sub_authority;  // SID holds room for one only
};

administrators_sid make_administrators_sid() {
    administrators_sid admins{};
    admins.sid.Revision = SID_REVISION;
    admins.sid.SubAuthorityCount = 2;
    admins.sid.IdentifierAuthority = SID_IDENTIFIER_AUTHORITY{SECURITY_NT_AUTHORITY};
    admins.sid.SubAuthority[0] = SECURITY_BUILTIN_DOMAIN_RID;
    admins.second_sub_authority = DOMAIN_ALIAS_RID_ADMINS;
    return admins;
}

// One class of information about the token, in a block of its size.
bool read_token_block(HANDLE token, TOKEN_INFORMATION_CLASS kind, size_t least, std::vector<unsigned char>& block) {
    const auto query = token_queries().get_token_information;
    DWORD size = 0;
    query(token, kind, nullptr, 0, &size);
    if (size < least) return false;
    block.resize(size);
    return query(token, kind, block.data(), size, &size) != 0;
}

// Systems without elevation (before Vista) answer false.
bool is_elevated(HANDLE token) {
    TOKEN_ELEVATION elevation{};
    DWORD size = 0;
    return token_queries().get_token_information(token, TokenElevation, &elevation, sizeof elevation, &size) &&
           elevation.TokenIsElevated != 0;
}

bool holds_enabled_group(HANDLE token, PSID group) {
    std::vector<unsigned char> block;
    if (!read_token_block(token, TokenGroups, sizeof(TOKEN_GROUPS), block)) return false;
    const auto* groups = reinterpret_cast<const TOKEN_GROUPS*>(block.data());
    const size_t room = (block.size() - offsetof(TOKEN_GROUPS, Groups)) / sizeof(SID_AND_ATTRIBUTES);
    const DWORD count = groups->GroupCount < room ? groups->GroupCount : static_cast<DWORD>(room);
    for (DWORD index = 0; index < count; ++index) {
        const SID_AND_ATTRIBUTES& entry = groups->Groups[index];
        const bool enabled =
            (entry.Attributes & SE_GROUP_ENABLED) && !(entry.Attributes & SE_GROUP_USE_FOR_DENY_ONLY);
        if (enabled && IsValidSid(entry.Sid) && EqualSid(entry.Sid, group)) return true;
    }
    return false;
}

bool copy_sid(PSID sid, std::vector<unsigned char>& out) {
    if (!IsValidSid(sid)) return false;
    out.resize(GetLengthSid(sid));
    return CopySid(static_cast<DWORD>(out.size()), out.data(), sid) != 0;
}

// The SID that the descriptor grants besides SYSTEM.
bool read_trustee(std::vector<unsigned char>& trustee, bool& administrators) {
    Windows::ScopedHandle token;
    if (!token_queries().open_process_token(GetCurrentProcess(), TOKEN_QUERY, token.receive())) return false;
    administrators_sid admins = make_administrators_sid();
    administrators = is_elevated(token.get()) && holds_enabled_group(token.get(), &admins.sid);
    if (administrators) return copy_sid(&admins.sid, trustee);
    std::vector<unsigned char> user;
    return read_token_block(token.get(), TokenUser, sizeof(TOKEN_USER), user) &&
           copy_sid(reinterpret_cast<TOKEN_USER*>(user.data())->User.Sid, trustee);
}

SECURITY_ATTRIBUTES* provided_attributes(security_provider* self) {
    return static_cast<owner_and_system_security*>(self)->attributes();
}
DWORD accept_attributes(security_provider*, SECURITY_ATTRIBUTES*) { return 0; }
// The attributes belong to the provider and live as long as it does.
void keep_attributes(security_provider*, SECURITY_ATTRIBUTES*) {}

}  // namespace

token_query_entry_points& token_queries() {
    static token_query_entry_points table{&OpenProcessToken, &GetTokenInformation};
    return table;
}

bool has_protected_folder_security() {
    const acl_entry_points& calls = acl_entry();
    return !Windows::IsWin9x() && calls.add_allowed_ace && calls.set_descriptor_control;
}

owner_and_system_security::owner_and_system_security()
    : security_provider{provided_attributes, accept_attributes, keep_attributes} {
    built_ = has_protected_folder_security() && build();
}

bool owner_and_system_security::build() {
    if (!read_trustee(trustee_, trustee_is_administrators_)) return false;
    const PSID trustee = trustee_.data();
    SID system = local_system_sid();
    SID owner_rights = owner_rights_sid();
    // Each entry's SID takes the place of its SidStart field.
    const DWORD entry_base = sizeof(ACCESS_ALLOWED_ACE) - sizeof(DWORD);
    const DWORD acl_size =
        sizeof(ACL) + 3 * entry_base + GetLengthSid(trustee) + GetLengthSid(&system) + GetLengthSid(&owner_rights);
    acl_.assign(acl_size, 0);
    ACL* acl = reinterpret_cast<ACL*>(acl_.data());
    constexpr DWORD inherited_by_all = OBJECT_INHERIT_ACE | CONTAINER_INHERIT_ACE;
    const acl_entry_points& calls = acl_entry();
    if (!InitializeAcl(acl, acl_size, ACL_REVISION) ||
        !calls.add_allowed_ace(acl, ACL_REVISION, inherited_by_all, FILE_ALL_ACCESS, trustee) ||
        !calls.add_allowed_ace(acl, ACL_REVISION, inherited_by_all, FILE_ALL_ACCESS, &system) ||
        !calls.add_allowed_ace(acl, ACL_REVISION, inherited_by_all, READ_CONTROL, &owner_rights) ||
        !InitializeSecurityDescriptor(&descriptor_, SECURITY_DESCRIPTOR_REVISION) ||
        !SetSecurityDescriptorOwner(&descriptor_, trustee, FALSE) ||
        !SetSecurityDescriptorDacl(&descriptor_, TRUE, acl, FALSE) ||
        !calls.set_descriptor_control(&descriptor_, SE_DACL_PROTECTED, SE_DACL_PROTECTED))
        return false;
    attributes_ = SECURITY_ATTRIBUTES{sizeof(SECURITY_ATTRIBUTES), &descriptor_, FALSE};
    return true;
}
