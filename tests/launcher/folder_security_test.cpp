// The security of the run's folder: the descriptor the launcher builds, and
// what the system keeps of it on a folder made in the temporary folder.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstddef>
#include <string>
#include <tuple>
#include <utility>
#include <vector>

#include "core/base/scoped_handle.h"
#include "launcher/folder_security.h"
#include "launcher/system_services.h"
#include "launcher/temp_folder.h"
#include "platform/win32.h"
#include "tests/fs/win32_fixtures.h"
#include "tests/support/test_paths.h"

namespace {

// Well-known SIDs in string form: the local SYSTEM account, OWNER RIGHTS and the builtin
// Administrators group. Every expected entry is compared as text in the same form that SidText
// produces.
const std::wstring kSystem = L"S-1-5-18";
const std::wstring kOwnerRights = L"S-1-3-4";
const std::wstring kAdministrators = L"S-1-5-32-544";
// Every expected entry carries both flags, so it passes to files (object) and to subfolders
// (container) made inside the run's folder.
constexpr BYTE kInheritedByAll = OBJECT_INHERIT_ACE | CONTAINER_INHERIT_ACE;

// Gives the S-1-... text so that entries compare as plain strings. The buffer from
// ConvertSidToStringSidW is copied and then handed to LocalFree. A conversion that fails yields a
// marker that equals no expected SID, so the comparison fails visibly.
std::wstring SidText(PSID sid) {
    wchar_t* text = nullptr;
    if (!ConvertSidToStringSidW(sid, &text)) return L"<bad SID>";
    const std::wstring result = text;
    LocalFree(text);
    return result;
}

// What the descriptor must name besides SYSTEM for the real token, found by
// other calls than the launcher's: the Administrators group when elevated and
// a member (enabled), else the user.
std::wstring ExpectedTrustee() {
    HANDLE token = nullptr;
    if (!OpenProcessToken(GetCurrentProcess(), TOKEN_QUERY, &token)) return L"<no token>";
    TOKEN_ELEVATION elevation{};
    DWORD size = 0;
    // A failed elevation query counts as not elevated.
    const bool elevated =
        GetTokenInformation(token, TokenElevation, &elevation, sizeof elevation, &size) && elevation.TokenIsElevated;
    // 512 bytes is far more than a TOKEN_USER plus one SID, which is at most 68 bytes. If the call
    // still fails, read is FALSE and the user is reported as missing.
    std::vector<unsigned char> block(512);
    const BOOL read = GetTokenInformation(token, TokenUser, block.data(), static_cast<DWORD>(block.size()), &size);
    // The token can be closed here. CheckTokenMembership with a null token checks the calling
    // thread's effective token, and it counts only groups that are enabled. A group held for deny
    // only, or one not enabled, therefore leaves member FALSE.
    CloseHandle(token);
    PSID admins = nullptr;
    ConvertStringSidToSidW(L"S-1-5-32-544", &admins);
    BOOL member = FALSE;
    CheckTokenMembership(nullptr, admins, &member);
    LocalFree(admins);
    // Both conditions must hold. Elevated without the group enabled, or enabled without elevation,
    // falls back to the user.
    if (elevated && member) return L"S-1-5-32-544";
    return read ? SidText(reinterpret_cast<TOKEN_USER*>(block.data())->User.Sid) : L"<no user>";
}

using Entry = std::tuple<std::wstring, ACCESS_MASK, BYTE>;  // SID, access, flags

// What the run's folder grants: the trustee and SYSTEM everything, and the
// owner of anything made inside no more than reading its descriptor.
std::vector<Entry> RunFolderEntries(const std::wstring& trustee) {
    // Order matters because the tests compare whole vectors: the trustee comes first, SYSTEM
    // second and OWNER RIGHTS last. Each entry has exactly both inherit flags and nothing else.
    return {{trustee, FILE_ALL_ACCESS, kInheritedByAll},
            {kSystem, FILE_ALL_ACCESS, kInheritedByAll},
            {kOwnerRights, READ_CONTROL, kInheritedByAll}};
}

// A flattened DACL. It holds the access-allowed entries in ACL order as (SID text, mask, flags), a
// count of every other ACE type, and whether a DACL exists and is protected from inheritance. A
// default DaclView stands for no DACL, or for one that could not be walked.
struct DaclView {
    bool present = false;
    bool is_protected = false;
    std::vector<Entry> allowed;
    int other_entries = 0;  // of any type but access-allowed
};

// A null DACL (present but acl null) leaves present false, the same as no DACL at all, so both
// fail the tests' present checks.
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
        // An ACE that cannot be fetched discards the partial view, so a half-read ACL never
        // compares equal to the expected list.
        if (!GetAce(acl, index, &ace)) return DaclView();
        const auto* header = static_cast<const ACE_HEADER*>(ace);
        // Deny, audit and object ACEs are only counted. The tests expect that count to be zero.
        if (header->AceType != ACCESS_ALLOWED_ACE_TYPE) {
            ++view.other_entries;
            continue;
        }
        // SidStart is the first DWORD of the SID stored inline at the end of the ACE, so its
        // address is the SID itself.
        auto* allowed = static_cast<ACCESS_ALLOWED_ACE*>(ace);
        view.allowed.emplace_back(SidText(&allowed->SidStart), allowed->Mask, header->AceFlags);
    }
    return view;
}

// The owner that a descriptor names; empty when it names none.
std::wstring OwnerOf(PSECURITY_DESCRIPTOR descriptor) {
    PSID owner = nullptr;
    BOOL defaulted = FALSE;
    // Whether the owner was defaulted is ignored. The empty result is what ReadFolderSecurity
    // treats as a failed read.
    if (!GetSecurityDescriptorOwner(descriptor, &owner, &defaulted) || !owner) return L"";
    return SidText(owner);
}

// A folder's owner and DACL as the system answers them.
struct ReadBack {
    std::wstring owner;
    DaclView dacl;
};

// The SID text of the process token's user.
std::wstring TokenUserSid() {
    // Unlike ExpectedTrustee, this looks at neither elevation nor groups. ScopedHandle closes the
    // token on every return path.
    Windows::ScopedHandle token;
    if (!OpenProcessToken(GetCurrentProcess(), TOKEN_QUERY, token.receive())) return L"<no token>";
    std::vector<unsigned char> block(512);
    DWORD size = 0;
    if (!GetTokenInformation(token.get(), TokenUser, block.data(), static_cast<DWORD>(block.size()), &size))
        return L"<no user>";
    return SidText(reinterpret_cast<TOKEN_USER*>(block.data())->User.Sid);
}

// Reads in two calls. The first has no buffer and serves only to fill size with the bytes needed,
// so its failure is expected. The second reads into a buffer of that size. A size of zero means
// the path could not be queried at all. Success also requires an owner, while the DACL view may
// still be empty.
bool ReadFolderSecurity(const std::wstring& path, ReadBack& read) {
    const SECURITY_INFORMATION kinds = OWNER_SECURITY_INFORMATION | DACL_SECURITY_INFORMATION;
    DWORD size = 0;
    GetFileSecurityW(path.c_str(), kinds, nullptr, 0, &size);
    if (size == 0) return false;
    std::vector<unsigned char> block(size);
    if (!GetFileSecurityW(path.c_str(), kinds, block.data(), size, &size)) return false;
    read.owner = OwnerOf(block.data());
    read.dacl = ViewDacl(block.data());
    return !read.owner.empty();
}

// Whether a folder keeps the descriptor it was created with: a protected
// one must read back protected.
bool FoldersKeepTheirDescriptor(const std::string& scratch) {
    // SDDL for a protected DACL (P) with a single entry that allows Everyone (WD) full file access
    // (FA), inherited by files and folders (OICI).
    PSECURITY_DESCRIPTOR descriptor = nullptr;
    if (!ConvertStringSecurityDescriptorToSecurityDescriptorW(L"D:P(A;OICI;FA;;;WD)", SDDL_REVISION_1, &descriptor,
                                                              nullptr))
        return false;
    SECURITY_ATTRIBUTES attributes = {sizeof attributes, descriptor, FALSE};
    const std::wstring probe = fixtures::Widen(scratch) + L"\\probe";
    const bool made = CreateDirectoryW(probe.c_str(), &attributes) != 0;
    // The descriptor is needed only for the create call, so it is freed before the read-back.
    LocalFree(descriptor);
    ReadBack read;
    // Only the protected bit decides. A system that builds the descriptor from elsewhere reads
    // back unprotected, and the caller then skips.
    const bool kept = made && ReadFolderSecurity(probe, read) && read.dacl.is_protected;
    // The probe is removed whatever the outcome, so a later call on the same scratch folder can
    // create it again.
    RemoveDirectoryW(probe.c_str());
    return kept;
}

TEST(FolderSecurity, GrantsAllToTheTrusteeAndSystemReadingToOwnersAndInheritsNothing) {
    if (!has_protected_folder_security())
        GTEST_SKIP() << "AddAccessAllowedAceEx or SetSecurityDescriptorControl is missing";
    owner_and_system_security security;
    // The object is passed to its own methods, in the manner of a C function table. The attributes
    // are handed back through release at the end of the test.
    SECURITY_ATTRIBUTES* attributes = security.get_attributes(&security);
    ASSERT_NE(attributes, nullptr);
    EXPECT_EQ(attributes->nLength, sizeof(SECURITY_ATTRIBUTES));
    EXPECT_FALSE(attributes->bInheritHandle);
    EXPECT_EQ(security.check(&security, attributes), 0u);
    ASSERT_TRUE(IsValidSecurityDescriptor(attributes->lpSecurityDescriptor));

    const DaclView dacl = ViewDacl(attributes->lpSecurityDescriptor);
    EXPECT_TRUE(dacl.present);
    EXPECT_TRUE(dacl.is_protected) << "no entries inherited from the temporary folder";
    // The expected list comes from the live token by calls the launcher does not use. An elevated
    // administrator therefore expects Administrators first, and anyone else expects the user's
    // SID.
    EXPECT_EQ(dacl.allowed, RunFolderEntries(ExpectedTrustee()));
    EXPECT_EQ(dacl.other_entries, 0);
    // The owner is checked against the same trustee as the first entry.
    EXPECT_EQ(OwnerOf(attributes->lpSecurityDescriptor), ExpectedTrustee());
    security.release(&security, attributes);
}

// A token of the test's making, answered through the launcher's table of
// token queries.
struct FakeToken {
    bool elevation_known;  // false: a system without elevation
    // The TokenIsElevated value handed back. It is read only when elevation_known is true.
    DWORD elevated;
    std::vector<std::pair<std::wstring, DWORD>> groups;  // SID, attributes
    // SID text. Text that does not parse makes TokenUser queries fail with ERROR_NO_TOKEN.
    std::wstring user;
};

// The token that the fake queries answer from. FakeTokenQueries sets it and clears it, so it is
// non-null only while such an object lives.
const FakeToken* fake_token = nullptr;

// The access and process arguments are ignored. FakeGetTokenInformation ignores the handle as
// well, so any real handle serves.
BOOL WINAPI FakeOpenProcessToken(HANDLE, DWORD, PHANDLE token) {
    *token = CreateEventW(nullptr, TRUE, FALSE, nullptr);  // closed as a token would be
    return *token != nullptr;
}

// SIDs laid out behind `header` bytes of fixed part, as the system does.
struct SidBlock {
    // The fixed part, zero-filled, followed by each SID that parsed, copied in order.
    std::vector<unsigned char> bytes;
    // The byte offset of each copied SID. Pointers are fixed up from these once the block lands in
    // the caller's buffer.
    std::vector<size_t> sid_at;
};

// SIDs that fail to parse are skipped, so sid_at may be shorter than sids. For example, a header
// of 8 bytes and two SIDs of 12 and 16 bytes give offsets 8 and 20 and 36 bytes in all.
SidBlock LayOut(size_t header, const std::vector<std::wstring>& sids) {
    SidBlock block;
    block.bytes.resize(header);
    for (const std::wstring& text : sids) {
        PSID sid = nullptr;
        if (!ConvertStringSidToSidW(text.c_str(), &sid)) continue;
        block.sid_at.push_back(block.bytes.size());
        const auto* raw = static_cast<const unsigned char*>(sid);
        block.bytes.insert(block.bytes.end(), raw, raw + GetLengthSid(sid));
        LocalFree(sid);
    }
    return block;
}

// Follows GetTokenInformation's size protocol. Whenever a kind is answered, needed gets the full
// size, and a buffer that is too small fails with ERROR_INSUFFICIENT_BUFFER. Callers that probe
// first and then retry behave as they would against the real call.
BOOL WINAPI FakeGetTokenInformation(HANDLE, TOKEN_INFORMATION_CLASS kind, LPVOID out, DWORD size, PDWORD needed) {
    SidBlock block;
    // With elevation unknown, TokenElevation falls through to the final else and fails with
    // ERROR_INVALID_PARAMETER. That failure is how this fake stands for a system without
    // elevation.
    if (kind == TokenElevation && fake_token->elevation_known) {
        block.bytes.resize(sizeof(TOKEN_ELEVATION));
        reinterpret_cast<TOKEN_ELEVATION*>(block.bytes.data())->TokenIsElevated = fake_token->elevated;
    } else if (kind == TokenUser) {
        block = LayOut(sizeof(TOKEN_USER), {fake_token->user});
        if (block.sid_at.empty()) {
            SetLastError(ERROR_NO_TOKEN);
            return FALSE;
        }
    } else if (kind == TokenGroups) {
        std::vector<std::wstring> sids;
        for (const auto& group : fake_token->groups) sids.push_back(group.first);
        // The fixed part holds the count and one SID_AND_ATTRIBUTES per group, so the SIDs start
        // after the whole array. With two groups on 64-bit that is 8 + 2 * 16 = 40 bytes.
        block = LayOut(offsetof(TOKEN_GROUPS, Groups) + sids.size() * sizeof(SID_AND_ATTRIBUTES), sids);
    } else {
        SetLastError(ERROR_INVALID_PARAMETER);
        return FALSE;
    }
    *needed = static_cast<DWORD>(block.bytes.size());
    if (size < block.bytes.size()) {
        SetLastError(ERROR_INSUFFICIENT_BUFFER);
        return FALSE;
    }
    auto* at = static_cast<unsigned char*>(out);
    std::copy(block.bytes.begin(), block.bytes.end(), at);
    // Pointers are set only after the copy, because they must point into the caller's buffer and
    // not into the local block. The user entry's attributes are left at 0.
    if (kind == TokenUser) reinterpret_cast<TOKEN_USER*>(at)->User = {at + block.sid_at[0], 0};
    if (kind == TokenGroups) {
        auto* groups = reinterpret_cast<TOKEN_GROUPS*>(at);
        groups->GroupCount = static_cast<DWORD>(block.sid_at.size());
        // Attributes are taken by the same index as the SID, so every group's SID must parse for
        // the pairs to line up.
        for (size_t i = 0; i < block.sid_at.size(); ++i)
            groups->Groups[i] = {at + block.sid_at[i], fake_token->groups[i].second};
    }
    return TRUE;
}

// Swaps the launcher's token-query table for the lifetime of the object. The constructor saves the
// real entry points and installs the fakes; the destructor restores them and clears fake_token.
// Each loop iteration thus gets a fresh token, and nothing carries into later tests. Copies are
// deleted because a copy would restore the saved table a second time.
class FakeTokenQueries {
public:
    explicit FakeTokenQueries(const FakeToken& token) : saved_(token_queries()) {
        fake_token = &token;
        // fake_token is set before the fakes are installed, so no query sees it null.
        token_queries() = {FakeOpenProcessToken, FakeGetTokenInformation};
    }
    ~FakeTokenQueries() {
        token_queries() = saved_;
        fake_token = nullptr;
    }
    FakeTokenQueries(const FakeTokenQueries&) = delete;
    FakeTokenQueries& operator=(const FakeTokenQueries&) = delete;

private:
    token_query_entry_points saved_;
};

// The owner named in what the native create of the run's folder is given;
// the create itself is refused, so that nothing is made.
std::wstring created_folder_owner;

// The marker (none) differs from OwnerOf's empty result, so a missing descriptor and a descriptor
// without an owner show apart in the expectation.
NTSTATUS NTAPI RecordingCreate(PHANDLE, ACCESS_MASK, POBJECT_ATTRIBUTES attributes, PIO_STATUS_BLOCK, PLARGE_INTEGER,
                               ULONG, ULONG, ULONG, ULONG, PVOID, ULONG) {
    created_folder_owner = attributes->SecurityDescriptor ? OwnerOf(attributes->SecurityDescriptor) : L"(none)";
    return static_cast<NTSTATUS>(0xC0000022);  // STATUS_ACCESS_DENIED
}

// The trustee is granted the folder and owns it, and the run's folder is
// created so.
TEST(FolderSecurity, TrusteeIsAdministratorsOnlyForAnElevatedTokenThatHoldsThemEnabled) {
    if (!has_protected_folder_security())
        GTEST_SKIP() << "AddAccessAllowedAceEx or SetSecurityDescriptorControl is missing";
    if (!nt_entry().nt_create_file) GTEST_SKIP() << "NtCreateFile is missing";
    const auto create = fs_fixtures::replace_entry(nt_entry().nt_create_file, &RecordingCreate);
    const std::wstring& admins = kAdministrators;
    // An arbitrary user SID. Only its text is compared.
    const std::wstring user = L"S-1-5-21-1004336348-1177238915-682003330-1001";
    const std::pair<std::wstring, DWORD> everyone = {L"S-1-1-0", SE_GROUP_MANDATORY | SE_GROUP_ENABLED};
    // Attributes that include SE_GROUP_ENABLED, the state the launcher must see before it picks
    // Administrators.
    constexpr DWORD kEnabled = SE_GROUP_ENABLED | SE_GROUP_ENABLED_BY_DEFAULT | SE_GROUP_OWNER;
    // Only the first case makes Administrators the trustee. Deny-only, merely mandatory, absent,
    // not elevated and elevation unknown all fall back to the user. The deny-only case also lists
    // Administrators first, so list order alone does not decide.
    const struct {
        const char* what;
        FakeToken token;
        std::wstring trustee;
    } cases[] = {
        {"elevated, Administrators enabled", {true, 1, {everyone, {admins, kEnabled}}, user}, admins},
        {"elevated, Administrators for deny only",
         {true, 1, {{admins, SE_GROUP_ENABLED | SE_GROUP_USE_FOR_DENY_ONLY}, everyone}, user},
         user},
        {"elevated, Administrators present but not enabled", {true, 1, {{admins, SE_GROUP_MANDATORY}}, user}, user},
        {"elevated, not an administrator", {true, 1, {everyone}, user}, user},
        {"not elevated", {true, 0, {everyone, {admins, kEnabled}}, user}, user},
        {"no elevation on the system", {false, 0, {everyone, {admins, kEnabled}}, user}, user},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        FakeTokenQueries fake(c.token);
        owner_and_system_security security;
        SECURITY_ATTRIBUTES* attributes = security.get_attributes(&security);
        ASSERT_NE(attributes, nullptr);
        const DaclView dacl = ViewDacl(attributes->lpSecurityDescriptor);
        EXPECT_EQ(dacl.allowed, RunFolderEntries(c.trustee));
        // trustee_is_administrators must agree with the descriptor's first entry.
        EXPECT_EQ(security.trustee_is_administrators(), c.trustee == admins);
        EXPECT_TRUE(dacl.is_protected);
        EXPECT_EQ(OwnerOf(attributes->lpSecurityDescriptor), c.trustee);

        // Cleared so that a case whose create is never reached shows an empty owner rather than
        // the previous case's.
        created_folder_owner.clear();
        system_folder_services services;
        // RecordingCreate refuses the create, so the run's folder is expected to be empty. What
        // matters is the owner the create was given.
        EXPECT_TRUE(temp_folder(services).empty());
        EXPECT_EQ(created_folder_owner, c.trustee);
    }
}

TEST(FolderSecurity, TokenWithoutAUserGivesNoDescriptor) {
    if (!has_protected_folder_security())
        GTEST_SKIP() << "AddAccessAllowedAceEx or SetSecurityDescriptorControl is missing";
    // The user is not a SID, so TokenUser queries fail, and get_attributes must then give null
    // rather than a descriptor without a trustee.
    FakeToken token{true, 0, {}, L"not a SID"};
    FakeTokenQueries fake(token);
    owner_and_system_security security;
    EXPECT_EQ(security.get_attributes(&security), nullptr);
}

// The launcher's real services make the folder in a temporary folder of the
// test's own.
class RunFolderSecurity : public testing::Test {
protected:
    // The names in one of the test's folders.
    static std::vector<std::string> EntriesOf(const std::string& folder) {
        // Lists names through FindFirstFileA over folder\*, skipping . and ... A folder that
        // cannot be listed yields one marker name, so a comparison with an empty list then fails.
        std::vector<std::string> names;
        WIN32_FIND_DATAA entry;
        const Windows::ScopedFindHandle listing(FindFirstFileA((folder + "\\*").c_str(), &entry));
        if (!listing) return {"<not listed>"};
        do {
            const std::string name = entry.cFileName;
            if (name != "." && name != "..") names.push_back(name);
        } while (FindNextFileA(listing.get(), &entry));
        return names;
    }

    // Creates the folder with default security and returns its path, so members can be initialized
    // from it in turn.
    static std::string Made(const std::string& folder) {
        EXPECT_TRUE(CreateDirectoryA(folder.c_str(), nullptr)) << folder;
        return folder;
    }

    // Member order matters. Members are initialized in declaration order, so scratch exists before
    // the folders made under it, and windows exists before windows\Temp.
    std::string scratch = fixtures::ScratchFolder();
    // The run's two places: the temporary folder, then the Windows folder's
    // Temp, both the test's own.
    std::string temp_path = Made(scratch + "\\temp");
    std::string windows = Made(scratch + "\\windows");
    std::string windows_temp = Made(windows + "\\Temp");
    fixtures::TemporaryFolderAt temp{temp_path};
    fs_fixtures::FakeMachine machine{fixtures::Widen(windows), FALSE};
};

TEST_F(RunFolderSecurity, OnlyTheOwnerAndSystemReachTheFolder) {
    system_folder_services services;
    temp_folder folder(services);
    ASSERT_FALSE(folder.empty());
    std::wstring path = folder.get()->system_path();
    ASSERT_EQ(path.compare(0, scratch.size(), fixtures::Widen(scratch)), 0) << "made in the test's own folder";
    // GetFileSecurityW is given the folder's own name, without the trailing backslash that
    // system_path carries.
    path.pop_back();  // the separator
    ReadBack read;
    ASSERT_TRUE(ReadFolderSecurity(path, read));
    ASSERT_TRUE(read.dacl.present);

    // What any system shows, Wine's mode bits included: no entry for anyone
    // but SYSTEM and the folder's owner, and the owner's limit.
    EXPECT_EQ(read.dacl.other_entries, 0);
    // Entries are checked one by one rather than as a list. Extra entries for SYSTEM or for the
    // owner still pass, and OWNER RIGHTS passes only with exactly READ_CONTROL.
    for (const Entry& entry : read.dacl.allowed) {
        const std::wstring& sid = std::get<0>(entry);
        EXPECT_TRUE(sid == kSystem || sid == read.owner ||
                    (sid == kOwnerRights && std::get<1>(entry) == READ_CONTROL))
            << std::string(sid.begin(), sid.end()) << " may reach it";
    }

    // The exact checks below need a system that keeps the descriptor it was given. The probe tests
    // that with a separate folder in the same scratch place.
    if (!FoldersKeepTheirDescriptor(scratch))
        GTEST_SKIP() << "CreateDirectoryW keeps no security descriptor here (Wine): GetFileSecurityW answers one "
                        "made from the Unix mode bits, unprotected and with the user in the token owner's place";
    EXPECT_TRUE(read.dacl.is_protected);
    // Both checks use the trustee derived from the real token.
    EXPECT_EQ(read.owner, ExpectedTrustee());
    EXPECT_EQ(read.dacl.allowed, RunFolderEntries(ExpectedTrustee()));
}

// Volumes that Wine cannot show (it answers a local disk that keeps
// descriptors), made from its answers through the entry-point table, for the
// folders below the refused places alone.
struct VolumeFake {
    const char* what;
    // File-system attribute bits removed from the real answer, for example FILE_PERSISTENT_ACLS
    // for a volume that keeps no descriptors.
    ULONG attributes_cleared;
    // Device characteristic bits added to the real answer.
    ULONG characteristics_added;
    NTSTATUS failure;  // 0: the query answers
    bool unc;          // the final path is a share's
};

// The case in force for the fakes, set on each iteration.
const VolumeFake* volume_fake = nullptr;
std::vector<std::wstring> refused_places;  // final paths, ending in '\'
// The real entry points, saved before the fakes are installed so that the fakes can call through
// to them.
decltype(nt_entry_points::nt_query_volume_information_file) real_volume_query = nullptr;
decltype(nt_entry_points::get_final_path_name_by_handle) real_final_path = nullptr;

// final_path_of_handle goes through the entry-point table, which holds FakeFinalPath during the
// test. The real entry is put in place around this call, so callers see the drive-letter form and
// FakeFinalPath does not reach itself.
bool final_path_of_real(HANDLE file, std::wstring& path) {
    const auto fake = fs_fixtures::replace_entry(nt_entry().get_final_path_name_by_handle, real_final_path);
    return final_path_of_handle(file, path);
}

bool in_refused_place(HANDLE file) {
    std::wstring path;
    if (!final_path_of_real(file, path)) return false;
    for (const std::wstring& place : refused_places)
        if (path.compare(0, place.size(), place) == 0) return true;
    return false;
}

// Handles outside refused places get the real answer unchanged. Inside them, a nonzero failure is
// returned without asking. Otherwise the real answer is taken and, only on success, bits are
// cleared from the attribute class or added to the device class.
NTSTATUS NTAPI FakeVolumeQuery(HANDLE file, PIO_STATUS_BLOCK block, PVOID out, ULONG size,
                               FS_INFORMATION_CLASS kind) {
    const bool refused = in_refused_place(file);
    if (refused && volume_fake->failure != 0) return volume_fake->failure;
    const NTSTATUS status = real_volume_query(file, block, out, size, kind);
    if (status < 0 || !refused) return status;
    if (kind == FileFsAttributeInformation)
        static_cast<FILE_FS_ATTRIBUTE_INFORMATION*>(out)->FileSystemAttributes &= ~volume_fake->attributes_cleared;
    if (kind == FileFsDeviceInformation)
        static_cast<FILE_FS_DEVICE_INFORMATION*>(out)->Characteristics |= volume_fake->characteristics_added;
    return status;
}

// The real answer, its drive made a share: \\?\C:\x becomes \\?\UNC\host\share\x.
DWORD WINAPI FakeFinalPath(HANDLE file, LPWSTR path, DWORD units, DWORD flags) {
    if (!volume_fake->unc || flags != 0 || !in_refused_place(file)) return real_final_path(file, path, units, flags);
    std::wstring drive_form;
    if (!final_path_of_real(file, drive_form)) return 0;
    // substr(6) drops exactly the six characters before the first backslash of the path proper, so
    // it needs the drive-letter form.
    const std::wstring share = L"\\\\?\\UNC\\host\\share" + drive_form.substr(6);  // after \\?\C:
    // The comparison uses >= because units must also hold the terminator.
    if (share.size() >= units) return static_cast<DWORD>(share.size() + 1);
    std::copy_n(share.c_str(), share.size() + 1, path);
    return static_cast<DWORD>(share.size());
}

// Opens the folder with FILE_FLAG_BACKUP_SEMANTICS, which CreateFileW needs for a directory.
// Returns its real final path with a backslash appended, the form that refused_places and the
// prefix comparisons expect. On failure it returns a marker that matches no place.
std::wstring FinalPathOf(const std::wstring& folder) {
    const Windows::ScopedHandle handle(CreateFileW(folder.c_str(), FILE_READ_ATTRIBUTES,
                                                   FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr, OPEN_EXISTING,
                                                   FILE_FLAG_BACKUP_SEMANTICS, nullptr));
    std::wstring path;
    return handle && final_path_of_real(handle.get(), path) ? path + L'\\' : L"<no final path>";
}

// An elevated run, whose folder keeps the user out, refuses a temporary
// folder on a volume that keeps no descriptors, a remote one and one that
// cannot be asked, removes the folder it made there, and takes the Windows
// folder's Temp; where that cannot serve either, the run has no folder.  A
// run without elevation takes the temporary folder.
TEST_F(RunFolderSecurity, ElevatedRunTakesTheWindowsTempWhereTheTemporaryFolderCannotKeepTheUserOut) {
    if (!has_protected_folder_security())
        GTEST_SKIP() << "AddAccessAllowedAceEx or SetSecurityDescriptorControl is missing";
    if (!nt_entry().nt_query_volume_information_file || !nt_entry().get_final_path_name_by_handle)
        GTEST_SKIP() << "NtQueryVolumeInformationFile or GetFinalPathNameByHandleW is missing";
    // The real entries must be saved before replace_entry swaps them, or the fakes would call
    // themselves.
    real_volume_query = nt_entry().nt_query_volume_information_file;
    real_final_path = nt_entry().get_final_path_name_by_handle;
    const auto query = fs_fixtures::replace_entry(nt_entry().nt_query_volume_information_file, &FakeVolumeQuery);
    const auto final_path = fs_fixtures::replace_entry(nt_entry().get_final_path_name_by_handle, &FakeFinalPath);
    const std::pair<std::wstring, DWORD> admins = {kAdministrators,
                                                   SE_GROUP_ENABLED | SE_GROUP_ENABLED_BY_DEFAULT | SE_GROUP_OWNER};
    // The first volume is left unaltered, and it is the only one where an elevated run keeps the
    // temporary folder. Every other volume refuses it.
    const VolumeFake volumes[] = {
        {"a local volume that keeps descriptors", 0, 0, 0, false},
        {"no descriptors kept", FILE_PERSISTENT_ACLS, 0, 0, false},
        {"a remote device", 0, 0x10 /* FILE_REMOTE_DEVICE */, 0, false},
        {"a share's final path", 0, 0, 0, true},
        {"the volume query fails", 0, 0, static_cast<NTSTATUS>(0xC0000010), false},
    };
    // These go through final_path_of_real, so FakeFinalPath is not reached while volume_fake is
    // still null.
    const std::wstring temp_place = FinalPathOf(fixtures::Widen(temp_path));
    const std::wstring windows_place = FinalPathOf(fixtures::Widen(windows_temp));
    for (const VolumeFake& volume : volumes) {
        // Each volume is tried with only the temporary folder refused and with both places
        // refused, each time elevated and not.
        for (const bool both_refused : {false, true}) {
            for (DWORD elevated : {1u, 0u}) {
                SCOPED_TRACE(std::string(volume.what) + (both_refused ? " in both places" : "") +
                             (elevated ? ", elevated" : ", not elevated"));
                volume_fake = &volume;
                refused_places = {temp_place};
                if (both_refused) refused_places.push_back(windows_place);
                // The real user's SID with Administrators enabled. Only elevation varies, and it
                // decides folder_must_keep_the_user_out.
                const FakeToken token{true, elevated, {admins}, TokenUserSid()};
                FakeTokenQueries fake(token);
                system_folder_services services;
                const bool guards = &volume == &volumes[0];
                // Without elevation, or on the plain volume, the run is served by the temporary
                // folder. Elevated and refused, it is served by the Windows Temp, or by nothing if
                // both places are refused. For example, with no descriptors kept in both places
                // and an elevated run, served is null and the folder must be empty.
                const std::wstring* served = !elevated || guards ? &temp_place
                                             : both_refused      ? nullptr
                                                                 : &windows_place;
                {
                    temp_folder folder(services);
                    EXPECT_EQ(services.folder_must_keep_the_user_out(), elevated != 0);
                    ASSERT_EQ(!folder.empty(), served != nullptr);
                    // A share's path, made up, cannot be opened to be told.
                    if (served && !volume.unc) {
                        const std::wstring own = FinalPathOf(folder.get()->system_path());
                        EXPECT_EQ(own.compare(0, served->size(), *served), 0) << testing::PrintToString(own);
                    }
                }
                // Checked after the inner scope has ended the temp_folder. A folder made and then
                // refused, and the one that was served, must both be gone.
                EXPECT_EQ(EntriesOf(temp_path), std::vector<std::string>()) << "a folder made stays";
                EXPECT_EQ(EntriesOf(windows_temp), std::vector<std::string>()) << "a folder made stays";
            }
        }
    }
    // Cleared so that nothing after this test points into its local array.
    volume_fake = nullptr;
    refused_places.clear();
}

// No folder is made with less than the security asked for.
TEST_F(RunFolderSecurity, NoFolderIsMadeWhenItsSecurityCannotBeBuilt) {
    if (!has_protected_folder_security())
        GTEST_SKIP() << "AddAccessAllowedAceEx or SetSecurityDescriptorControl is missing";
    // A failing TokenUser query stops the descriptor and, with it, any folder in either place.
    FakeToken token{true, 0, {}, L"not a SID"};
    FakeTokenQueries fake(token);
    system_folder_services services;
    EXPECT_TRUE(temp_folder(services).empty());
    EXPECT_EQ(EntriesOf(temp_path), std::vector<std::string>()) << "a folder was made";
    EXPECT_EQ(EntriesOf(windows_temp), std::vector<std::string>()) << "a folder was made";
}

}  // namespace
