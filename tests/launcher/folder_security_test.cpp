// The security of the run's folder: the descriptor the launcher builds, and
// what the system keeps of it on a folder made in the temporary folder.
#include <gtest/gtest.h>

#include <string>
#include <tuple>
#include <vector>

#include "launcher/folder_security.h"
#include "launcher/system_services.h"
#include "launcher/temp_folder.h"
#include "platform/win32.h"
#include "tests/support/test_paths.h"

namespace {

const std::wstring kSystem = L"S-1-5-18";
constexpr BYTE kInheritedByAll = OBJECT_INHERIT_ACE | CONTAINER_INHERIT_ACE;

std::wstring SidText(PSID sid) {
    wchar_t* text = nullptr;
    if (!ConvertSidToStringSidW(sid, &text)) return L"<bad SID>";
    const std::wstring result = text;
    LocalFree(text);
    return result;
}

std::wstring TokenOwnerText() {
    HANDLE token = nullptr;
    if (!OpenProcessToken(GetCurrentProcess(), TOKEN_QUERY, &token)) return L"<no token>";
    std::vector<unsigned char> block(512);
    DWORD size = 0;
    const BOOL read = GetTokenInformation(token, TokenOwner, block.data(), static_cast<DWORD>(block.size()), &size);
    CloseHandle(token);
    return read ? SidText(reinterpret_cast<TOKEN_OWNER*>(block.data())->Owner) : L"<no owner>";
}

using Entry = std::tuple<std::wstring, ACCESS_MASK, BYTE>;  // SID, access, flags

struct DaclView {
    bool present = false;
    bool is_protected = false;
    std::vector<Entry> allowed;
    int other_entries = 0;  // of any type but access-allowed
};

DaclView ViewDacl(PSECURITY_DESCRIPTOR descriptor) {
    DaclView view;
    SECURITY_DESCRIPTOR_CONTROL control = 0;
    DWORD revision = 0;
    BOOL present = FALSE;
    BOOL defaulted = FALSE;
    PACL acl = nullptr;
    if (!GetSecurityDescriptorControl(descriptor, &control, &revision) ||
        !GetSecurityDescriptorDacl(descriptor, &present, &acl, &defaulted) || !present || !acl)
        return view;
    view.present = true;
    view.is_protected = (control & SE_DACL_PROTECTED) != 0;
    for (DWORD index = 0; index < acl->AceCount; ++index) {
        void* ace = nullptr;
        if (!GetAce(acl, index, &ace)) return DaclView();
        const auto* header = static_cast<const ACE_HEADER*>(ace);
        if (header->AceType != ACCESS_ALLOWED_ACE_TYPE) {
            ++view.other_entries;
            continue;
        }
        auto* allowed = static_cast<ACCESS_ALLOWED_ACE*>(ace);
        view.allowed.emplace_back(SidText(&allowed->SidStart), allowed->Mask, header->AceFlags);
    }
    return view;
}

// A folder's owner and DACL as the system answers them.
struct ReadBack {
    std::wstring owner;
    DaclView dacl;
};

bool ReadFolderSecurity(const std::wstring& path, ReadBack& read) {
    const SECURITY_INFORMATION kinds = OWNER_SECURITY_INFORMATION | DACL_SECURITY_INFORMATION;
    DWORD size = 0;
    GetFileSecurityW(path.c_str(), kinds, nullptr, 0, &size);
    if (size == 0) return false;
    std::vector<unsigned char> block(size);
    if (!GetFileSecurityW(path.c_str(), kinds, block.data(), size, &size)) return false;
    PSID owner = nullptr;
    BOOL defaulted = FALSE;
    if (!GetSecurityDescriptorOwner(block.data(), &owner, &defaulted) || !owner) return false;
    read.owner = SidText(owner);
    read.dacl = ViewDacl(block.data());
    return true;
}

// Whether a folder keeps the descriptor it was created with: a protected
// one must read back protected.
bool FoldersKeepTheirDescriptor(const std::string& scratch) {
    PSECURITY_DESCRIPTOR descriptor = nullptr;
    if (!ConvertStringSecurityDescriptorToSecurityDescriptorW(L"D:P(A;OICI;FA;;;WD)", SDDL_REVISION_1, &descriptor,
                                                              nullptr))
        return false;
    SECURITY_ATTRIBUTES attributes = {sizeof attributes, descriptor, FALSE};
    const std::wstring probe = fixtures::Widen(scratch) + L"\\probe";
    const bool made = CreateDirectoryW(probe.c_str(), &attributes) != 0;
    LocalFree(descriptor);
    ReadBack read;
    const bool kept = made && ReadFolderSecurity(probe, read) && read.dacl.is_protected;
    RemoveDirectoryW(probe.c_str());
    return kept;
}

TEST(FolderSecurity, GrantsTheTokensOwnerAndSystemAloneAndInheritsNothing) {
    if (!has_protected_folder_security())
        GTEST_SKIP() << "AddAccessAllowedAceEx or SetSecurityDescriptorControl is missing";
    owner_and_system_security security;
    SECURITY_ATTRIBUTES* attributes = security.get_attributes(&security);
    ASSERT_NE(attributes, nullptr);
    EXPECT_EQ(attributes->nLength, sizeof(SECURITY_ATTRIBUTES));
    EXPECT_FALSE(attributes->bInheritHandle);
    EXPECT_EQ(security.check(&security, attributes), 0u);
    ASSERT_TRUE(IsValidSecurityDescriptor(attributes->lpSecurityDescriptor));

    const DaclView dacl = ViewDacl(attributes->lpSecurityDescriptor);
    EXPECT_TRUE(dacl.present);
    EXPECT_TRUE(dacl.is_protected) << "no entries inherited from the temporary folder";
    const std::vector<Entry> expected = {{TokenOwnerText(), FILE_ALL_ACCESS, kInheritedByAll},
                                         {kSystem, FILE_ALL_ACCESS, kInheritedByAll}};
    EXPECT_EQ(dacl.allowed, expected);
    EXPECT_EQ(dacl.other_entries, 0);
    security.release(&security, attributes);
}

// The launcher's real services make the folder in a temporary folder of the
// test's own.
class RunFolderSecurity : public testing::Test {
protected:
    std::string scratch = fixtures::ScratchFolder();

    void SetUp() override {
        ASSERT_TRUE(SetEnvironmentVariableA("TMP", scratch.c_str()));
        ASSERT_TRUE(SetEnvironmentVariableA("TEMP", scratch.c_str()));
    }
    void TearDown() override {
        SetEnvironmentVariableA("TMP", nullptr);
        SetEnvironmentVariableA("TEMP", nullptr);
    }
};

TEST_F(RunFolderSecurity, OnlyTheOwnerAndSystemReachTheFolder) {
    system_folder_services services;
    temp_folder folder(services);
    ASSERT_FALSE(folder.empty());
    std::wstring path = folder.get()->system_path();
    ASSERT_EQ(path.compare(0, scratch.size(), fixtures::Widen(scratch)), 0) << "made in the test's own folder";
    path.pop_back();  // the separator
    ReadBack read;
    ASSERT_TRUE(ReadFolderSecurity(path, read));
    ASSERT_TRUE(read.dacl.present);

    // What any system shows, Wine's mode bits included: no entry for anyone
    // but SYSTEM and the folder's owner.
    EXPECT_EQ(read.dacl.other_entries, 0);
    for (const Entry& entry : read.dacl.allowed) {
        const std::wstring& sid = std::get<0>(entry);
        EXPECT_TRUE(sid == kSystem || sid == read.owner) << std::string(sid.begin(), sid.end()) << " may reach it";
    }

    if (!FoldersKeepTheirDescriptor(scratch))
        GTEST_SKIP() << "CreateDirectoryW keeps no security descriptor here (Wine): GetFileSecurityW answers one "
                        "made from the Unix mode bits, unprotected and with the user in the token owner's place";
    EXPECT_TRUE(read.dacl.is_protected);
    EXPECT_EQ(read.owner, TokenOwnerText());
    const std::vector<Entry> expected = {{TokenOwnerText(), FILE_ALL_ACCESS, kInheritedByAll},
                                         {kSystem, FILE_ALL_ACCESS, kInheritedByAll}};
    EXPECT_EQ(read.dacl.allowed, expected);
}

}  // namespace
