// The security of the run's folder.  The launcher runs elevated and starts
// what it extracts: a folder that other processes of the same user could
// write would let them replace a program between extraction and start.
#pragma once

#include <vector>

#include "fs/interfaces/security_provider.h"

// The token queries that choose the descriptor's trustee; a test puts its
// own token in their place.
struct token_query_entry_points {
    decltype(&OpenProcessToken) open_process_token;
    decltype(&GetTokenInformation) get_token_information;
};

token_query_entry_points& token_queries();

// A protected descriptor (no inherited entries) that names one trustee as
// the owner and has three entries, each inherited by what is made inside
// without a descriptor of its own: full access for the trustee, full access
// for SYSTEM, and for OWNER RIGHTS no more than reading the descriptor.  The
// trustee is the Administrators group when the token is elevated and holds
// that group enabled, else the token's user: an administrator's default
// owner may be the user's own account, which processes without elevation
// share, and an owner may always rewrite the entries.  The owner of an object
// made inside is its maker's default owner, which a policy can make the
// user's own account; the OWNER RIGHTS entry takes from any owner the right
// to rewrite the entries that the owner otherwise has.  Its attributes are
// null when it could not be built, so that no folder is made with less.
class owner_and_system_security : public security_provider {
public:
    owner_and_system_security();
    owner_and_system_security(const owner_and_system_security&) = delete;
    owner_and_system_security& operator=(const owner_and_system_security&) = delete;

    // Null when the descriptor could not be built.
    SECURITY_ATTRIBUTES* attributes() { return built_ ? &attributes_ : nullptr; }
    // Whether the descriptor was built for Administrators, and so keeps the
    // user's processes without elevation out.
    bool trustee_is_administrators() const { return built_ && trustee_is_administrators_; }

private:
    bool build();

    std::vector<unsigned char> trustee_;  // a SID
    std::vector<unsigned char> acl_;
    SECURITY_DESCRIPTOR descriptor_{};
    SECURITY_ATTRIBUTES attributes_{};
    bool trustee_is_administrators_ = false;
    bool built_ = false;
};

// Whether the system has the calls that such a descriptor needs: not on the
// 9x family, nor on NT before 2000 (no protected descriptors there).
bool has_protected_folder_security();
