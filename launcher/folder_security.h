// The security of the run's folder.  The launcher runs elevated and starts
// what it extracts: a folder that other processes of the same user could
// write would let them replace a program between extraction and start.
#pragma once

#include <vector>

#include "fs/interfaces/security_provider.h"

// A protected descriptor (no inherited entries) whose entries grant full
// access to the token's owner (the Administrators group when elevated, the
// user otherwise) and to SYSTEM, and to no one else; files and folders made
// inside inherit them.  Its attributes are null when it could not be built,
// so that no folder is made with less.
class owner_and_system_security : public security_provider {
public:
    owner_and_system_security();
    owner_and_system_security(const owner_and_system_security&) = delete;
    owner_and_system_security& operator=(const owner_and_system_security&) = delete;

    // Null when the descriptor could not be built.
    SECURITY_ATTRIBUTES* attributes() { return built_ ? &attributes_ : nullptr; }

private:
    bool build();

    std::vector<unsigned char> token_owner_;  // a TOKEN_OWNER and its SID
    std::vector<unsigned char> acl_;
    SECURITY_DESCRIPTOR descriptor_{};
    SECURITY_ATTRIBUTES attributes_{};
    bool built_ = false;
};

// Whether the system has the calls that such a descriptor needs: not on the
// 9x family, nor on NT before 2000 (no protected descriptors there).
bool has_protected_folder_security();
