/*
 * Tests the Windows layer's start-up order and its wrappers around system functions. Globals built
 * at chosen init stages record whether the entry-point table and TheLayer already exist, and
 * StartUpOrderTest checks what they saw. Most wrapper tests call the wide system function directly
 * and compare its answer with TheLayer's. AbsentEntryPointTest blanks Windows::EntryPoints for
 * each test and restores it afterwards, so each wrapper must either fall back to another call or
 * fail with ERROR_CALL_NOT_IMPLEMENTED. The SID tests check SidToString's text for built,
 * well-known and longest SIDs, and check its refusals.
 */
#include "core/api/layer.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "core/api/entry_points.h"
#include "core/api/layer_9x.h"
#include "core/api/sid_text.h"
#include "core/base/error.h"
#include "core/base/init_order.h"
#include "tests/support/bytes.h"
#include "tests/support/test_paths.h"

namespace {

using Windows::TheLayer;

using fixtures::Widen;

// What the core's globals looked like when a global of a given stage was
// built: later stages must find the earlier ones in place, whatever the link
// order of the translation units.
struct StartUpView {
    // True when the GetNativeSystemInfo slot of the entry-point table was already filled.
    bool entryPoints = false;
    bool layer = false;
};

// Takes its snapshot in the constructor, so what it records is the state of the globals at the
// moment its own init stage runs.
struct StartUpProbe {
    explicit StartUpProbe(StartUpView& view) {
        view.entryPoints = Windows::EntryPoints.GetNativeSystemInfo != nullptr;
        view.layer = Windows::TheLayer != nullptr;
    }
};

// With constant default member values these are constant-initialised, so they hold false before
// any probe writes into them, whatever stage the probe runs in.
StartUpView betweenEntryPointsAndLayer, atCatalogue;
// Runs one stage after the entry points, so the table should be filled while TheLayer is still
// null.
StartUpProbe probeBeforeLayer INIT_STAGE(InitOrder::EntryPoints + 1)(betweenEntryPointsAndLayer);
StartUpProbe probeAtCatalogue INIT_STAGE(InitOrder::Catalogue)(atCatalogue);

// Together the expectations place the layer's construction after stage EntryPoints + 1 and no
// later than Catalogue.
TEST(StartUpOrderTest, StagesRunInTheirOrder) {
    EXPECT_TRUE(betweenEntryPointsAndLayer.entryPoints);
    EXPECT_FALSE(betweenEntryPointsAndLayer.layer);
    EXPECT_TRUE(atCatalogue.entryPoints);
    EXPECT_TRUE(atCatalogue.layer);
}

TEST(LayerTest, ExistsAfterStartUpAsTheNtFlavour) {
    ASSERT_NE(TheLayer, nullptr);
    // Wine is of the NT family.
    EXPECT_EQ(dynamic_cast<Windows::Layer9x*>(TheLayer), nullptr);
    // The expected answers follow the top bit: both values that have it set count as 9x, and both
    // that lack it do not.
    const struct {
        DWORD version;
        bool win9x;
    } versions[] = {{0x80000000, true}, {0xC0000A04, true}, {0x7FFFFFFF, false}, {0x1DB10106, false}};
    for (const auto& v : versions) EXPECT_EQ(Windows::IsWin9xVersion(v.version), v.win9x) << std::hex << v.version;
}

TEST(LayerTest, GetTempPathAnswersAsTheWideFunction) {
    wchar_t expected[MAX_PATH + 1], actual[MAX_PATH + 1];
    // On success this is the length without the terminator.
    const DWORD expectedLength = GetTempPathW(MAX_PATH + 1, expected);
    ASSERT_GT(expectedLength, 0u);
    EXPECT_EQ(TheLayer->GetTempPath(MAX_PATH + 1, actual), expectedLength);
    EXPECT_EQ(std::wstring(actual), std::wstring(expected));
    // With size 0 and no buffer, both calls report the size needed, terminator included.
    EXPECT_EQ(TheLayer->GetTempPath(0, nullptr), GetTempPathW(0, nullptr));  // the size query
}

TEST(LayerTest, GetLocaleInfoAnswersAsTheWideFunction) {
    for (LCTYPE type : {LCTYPE{LOCALE_SDECIMAL}, LCTYPE{LOCALE_STHOUSAND}, LCTYPE{LOCALE_SGROUPING}}) {
        wchar_t expected[16], actual[16];
        // For GetLocaleInfoW the returned count includes the terminator, and 16 characters hold
        // these short separator and grouping values.
        const int expectedLength = GetLocaleInfoW(LOCALE_USER_DEFAULT, type, expected, 16);
        ASSERT_GT(expectedLength, 0);
        EXPECT_EQ(TheLayer->GetLocaleInfo(LOCALE_USER_DEFAULT, type, actual, 16), expectedLength);
        EXPECT_EQ(std::wstring(actual), std::wstring(expected));
        // A null buffer with size 0 is a size query, and it must give the same count as the filled
        // call.
        EXPECT_EQ(TheLayer->GetLocaleInfo(LOCALE_USER_DEFAULT, type, nullptr, 0), expectedLength);
    }
    // Cleared first so that a stale error code cannot satisfy the check below.
    SetLastError(0);
    EXPECT_EQ(TheLayer->GetLocaleInfo(LOCALE_USER_DEFAULT, LOCALE_SDECIMAL, nullptr, -1), 0);
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_PARAMETER));
}

TEST(LayerTest, CreateProcessStartsTheChildInTheGivenFolder) {
    const std::string folder = fixtures::ScratchFolder();
    const fixtures::ChildProbeRecord record(folder + "\\record.txt");
    const std::wstring program = Widen(fixtures::ChildProbePath());
    // Kept in a writable buffer, since the wide function may write into the command line it is
    // given.
    std::wstring commandLine = L"probe first exit=9";
    STARTUPINFOW startup = {};
    startup.cb = sizeof startup;
    PROCESS_INFORMATION process = {};
    const std::wstring wideFolder = Widen(folder);
    ASSERT_TRUE(TheLayer->CreateProcess(program.c_str(), commandLine.data(), nullptr, nullptr, FALSE, 0, nullptr,
                                        wideFolder.c_str(), &startup, &process));
    EXPECT_EQ(fixtures::WaitForExitCode(process), 9u);
    // The record is expected to hold the command line, a tab and the child's working folder, so it
    // shows that the folder argument reached the child.
    EXPECT_EQ(record.Read(), "probe first exit=9\t" + folder + "\n");

    // The startup and process structures are reused; a path that does not exist must fail with
    // ERROR_FILE_NOT_FOUND.
    SetLastError(0);
    std::wstring missing = L"missing";
    EXPECT_FALSE(TheLayer->CreateProcess((wideFolder + L"\\missing.exe").c_str(), missing.data(), nullptr, nullptr,
                                         FALSE, 0, nullptr, nullptr, &startup, &process));
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_FILE_NOT_FOUND));
}

TEST(EntryPointTest, LookupSearchesLoadedLibrariesOnly) {
    EXPECT_NE(Windows::LookupLoadedEntryPoint("kernel32", "GetNativeSystemInfo"), nullptr);
    EXPECT_EQ(Windows::LookupLoadedEntryPoint("kernel32", "NoSuchFunctionAnywhere"), nullptr);
    // A library that is not loaded yields null instead of being loaded, and the next line checks
    // that it is still absent.
    EXPECT_EQ(Windows::LookupLoadedEntryPoint("notloadedlibrary", "GetNativeSystemInfo"), nullptr);
    EXPECT_EQ(GetModuleHandleA("notloadedlibrary"), nullptr);  // and nothing was loaded
    // The start-up lookup found what this process has.
    EXPECT_NE(Windows::EntryPoints.GetNativeSystemInfo, nullptr);
    EXPECT_NE(Windows::EntryPoints.RegDeleteKeyExW, nullptr);
}

// The program does not import the version library: its entry points come
// from the system folder's copy, which the lookup loads by its full path.
TEST(EntryPointTest, VersionLibraryComesFromTheSystemFolder) {
    char folder[MAX_PATH];
    const UINT length = GetSystemDirectoryA(folder, MAX_PATH);
    ASSERT_GT(length, 0u);
    const std::string systemCopy = std::string(folder, length) + "\\version.dll";
    // A lookup by full path only succeeds if the module in this process was loaded from the system
    // folder.
    const HMODULE expected = GetModuleHandleA(systemCopy.c_str());
    ASSERT_NE(expected, nullptr);
    for (void* entry : {reinterpret_cast<void*>(Windows::EntryPoints.VerQueryValueW),
                        reinterpret_cast<void*>(Windows::EntryPoints.GetFileVersionInfoSizeW),
                        reinterpret_cast<void*>(Windows::EntryPoints.GetFileVersionInfoW)}) {
        ASSERT_NE(entry, nullptr);
        HMODULE module = nullptr;
        // Maps each function address back to its module; UNCHANGED_REFCOUNT keeps the test from
        // holding a reference to the library.
        ASSERT_TRUE(
            GetModuleHandleExA(GET_MODULE_HANDLE_EX_FLAG_FROM_ADDRESS | GET_MODULE_HANDLE_EX_FLAG_UNCHANGED_REFCOUNT,
                               static_cast<LPCSTR>(entry), &module));
        EXPECT_EQ(module, expected);
    }
    EXPECT_EQ(Windows::LookupSystemEntryPoint("version", "NoSuchFunctionAnywhere"), nullptr);
    EXPECT_EQ(Windows::LookupSystemEntryPoint("nosuchsystemlibrary", "VerQueryValueW"), nullptr);
    // A name that the system folder's path has no room for is refused.
    EXPECT_EQ(Windows::LoadSystemLibrary(std::string(2 * MAX_PATH, 'a').c_str()), nullptr);

    // Both flavours reach the library's functions.
    const std::wstring kernel = fixtures::Widen(std::string(folder, length) + "\\kernel32.dll");
    // A local 9x-flavour layer, reached through its LayerNT base the same way as TheLayer.
    Windows::Layer9x ansi;
    for (Windows::LayerNT* layer :
         {static_cast<Windows::LayerNT*>(TheLayer), static_cast<Windows::LayerNT*>(&ansi)}) {
        DWORD handle = 0;
        SetLastError(0);
        // The last error is streamed so that a failure shows why the size query returned 0.
        EXPECT_GT(layer->GetFileVersionInfoSize(kernel.c_str(), &handle), 0u) << GetLastError();
    }
}

// Every optional entry point absent, as on a system that lacks them all.
class AbsentEntryPointTest : public testing::Test {
protected:
    // Value-initialising the table leaves every optional entry point null.
    void SetUp() override { Windows::EntryPoints = Windows::OptionalEntryPoints{}; }
    void TearDown() override { Windows::EntryPoints = saved_; }

    // The call answered `failure` and said that the function is missing.
    template <typename Result>
    static void ExpectNotImplemented(Result result, Result failure, const char* operation) {
        EXPECT_EQ(result, failure) << operation;
        EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_CALL_NOT_IMPLEMENTED)) << operation;
        SetLastError(0);
    }

private:
    // Copied when gtest builds the fixture, before SetUp, so it holds the start-up table that
    // TearDown puts back.
    Windows::OptionalEntryPoints saved_ = Windows::EntryPoints;
};

TEST_F(AbsentEntryPointTest, OperationsWithoutFallbackAnswerNotImplemented) {
    Windows::LayerNT& layer = *TheLayer;
    wchar_t text[MAX_PATH];
    SHFILEINFOW info = {};
    PROCESSENTRY32W process = {};
    MODULEENTRY32W module = {};
    DWORD handle = 0, count = 0;
    void* pointer = nullptr;
    PCREDENTIALW credential = nullptr;
    PCREDENTIALW* credentials = nullptr;
    LPWSTR marshaled = nullptr;
    CRED_MARSHAL_TYPE type;
    UINT length = 0;
    SetLastError(0);
    // None of these wrappers has a fallback: each must return its failure value and set
    // ERROR_CALL_NOT_IMPLEMENTED, whatever its arguments.
    ExpectNotImplemented<DWORD_PTR>(layer.SHGetFileInfo(L"C:\\", 0, &info, sizeof info, 0), 0, "SHGetFileInfo");
    ExpectNotImplemented<BOOL>(layer.SHGetPathFromIDList(nullptr, text), FALSE, "SHGetPathFromIDList");
    ExpectNotImplemented<BOOL>(layer.Shell_NotifyIcon(NIM_ADD, nullptr), FALSE, "Shell_NotifyIcon");
    ExpectNotImplemented<BOOL>(layer.Process32First(nullptr, &process), FALSE, "Process32First");
    ExpectNotImplemented<BOOL>(layer.Process32Next(nullptr, &process), FALSE, "Process32Next");
    ExpectNotImplemented<BOOL>(layer.Module32First(nullptr, &module), FALSE, "Module32First");
    ExpectNotImplemented<DWORD>(layer.GetFileVersionInfoSize(L"x.dll", &handle), 0, "GetFileVersionInfoSize");
    ExpectNotImplemented<BOOL>(layer.GetFileVersionInfo(L"x.dll", 0, 0, nullptr), FALSE, "GetFileVersionInfo");
    ExpectNotImplemented<BOOL>(layer.VerQueryValue(text, L"\\", &pointer, &length), FALSE, "VerQueryValue");
    ExpectNotImplemented<BOOL>(layer.CredWrite(nullptr, 0), FALSE, "CredWrite");
    ExpectNotImplemented<BOOL>(layer.CredRead(L"t", 1, 0, &credential), FALSE, "CredRead");
    ExpectNotImplemented<BOOL>(layer.CredDelete(L"t", 1, 0), FALSE, "CredDelete");
    ExpectNotImplemented<BOOL>(layer.CredEnumerate(nullptr, 0, &count, &credentials), FALSE, "CredEnumerate");
    ExpectNotImplemented<BOOL>(layer.CredMarshalCredential(CertCredential, nullptr, &marshaled), FALSE,
                               "CredMarshalCredential");
    ExpectNotImplemented<BOOL>(layer.CredUnmarshalCredential(L"x", &type, &pointer), FALSE,
                               "CredUnmarshalCredential");
    // CredFree returns nothing, so only the error code it sets can be checked.
    layer.CredFree(nullptr);
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_CALL_NOT_IMPLEMENTED));
}

TEST_F(AbsentEntryPointTest, RedirectionPairAnswersFalseAndLeavesTheOutArgument) {
    // A marker value that the failed call must leave unchanged.
    void* old = reinterpret_cast<void*>(0x1234);
    EXPECT_FALSE(TheLayer->Wow64DisableWow64FsRedirection(&old));
    EXPECT_EQ(old, reinterpret_cast<void*>(0x1234));
    // Reverting without its entry point also fails.
    EXPECT_FALSE(TheLayer->Wow64RevertWow64FsRedirection(old));
}

TEST_F(AbsentEntryPointTest, NativeSystemInfoFallsBackToSystemInfo) {
    SYSTEM_INFO expected = {}, actual = {};
    GetSystemInfo(&expected);
    // With no GetNativeSystemInfo in the table, the layer's answer must match GetSystemInfo field
    // for field.
    TheLayer->GetNativeSystemInfo(&actual);
    EXPECT_EQ(actual.dwPageSize, expected.dwPageSize);
    EXPECT_EQ(actual.dwNumberOfProcessors, expected.dwNumberOfProcessors);
    EXPECT_EQ(actual.wProcessorArchitecture, expected.wProcessorArchitecture);
}

// The fallback goes through the layer's own RegDeleteKey, so a flavour's
// conversion of it applies.
class RecordingLayer : public Windows::LayerNT {
public:
    // Records the sub-key it was asked for, then delegates, so the test can see that the fallback
    // went through this override.
    LONG RegDeleteKey(HKEY key, LPCWSTR subKey) override {
        deleted = subKey;
        return LayerNT::RegDeleteKey(key, subKey);
    }
    std::wstring deleted;
};

TEST_F(AbsentEntryPointTest, RegDeleteKeyExFallsBackToRegDeleteKey) {
    const wchar_t* key = L"Software\\CoreLayerTestKey";
    HKEY created = nullptr;
    // The key is created first so that the fallback has something to delete.
    ASSERT_EQ(RegCreateKeyExW(HKEY_CURRENT_USER, key, 0, nullptr, 0, KEY_ALL_ACCESS, nullptr, &created, nullptr),
              ERROR_SUCCESS);
    RegCloseKey(created);
    RecordingLayer layer;
    // KEY_WOW64_64KEY is passed, yet with no RegDeleteKeyExW the call must still reach
    // RegDeleteKey and succeed.
    EXPECT_EQ(layer.RegDeleteKeyEx(HKEY_CURRENT_USER, key, KEY_WOW64_64KEY, 0), ERROR_SUCCESS);
    EXPECT_EQ(layer.deleted, key);
    HKEY opened = nullptr;
    // The key being gone shows that the delegated deletion really ran.
    EXPECT_EQ(RegOpenKeyExW(HKEY_CURRENT_USER, key, 0, KEY_READ, &opened), ERROR_FILE_NOT_FOUND);
}

// A SID built from an authority and up to eight sub-authorities.
struct TestSid {
    PSID sid = nullptr;
    // AllocateAndInitializeSid always takes eight sub-authorities; the count n says how many of
    // them are used, and the rest are passed as zero.
    TestSid(SID_IDENTIFIER_AUTHORITY authority, std::initializer_list<DWORD> subs) {
        DWORD s[8] = {};
        int n = 0;
        for (DWORD sub : subs) s[n++] = sub;
        // On failure sid stays null, which the callers check before using it.
        AllocateAndInitializeSid(&authority, static_cast<BYTE>(n), s[0], s[1], s[2], s[3], s[4], s[5], s[6], s[7],
                                 &sid);
    }
    ~TestSid() { FreeSid(sid); }
};

// Returns a marker text on failure, so the failure shows up as a mismatch in the caller's
// comparison.
std::wstring SidText(PSID sid) {
    wchar_t text[Windows::SidTextCapacity];
    if (!Windows::SidToString(text, sid)) return L"<failed>";
    return text;
}

// The expected texts show two forms: an authority whose top two bytes are zero prints in decimal,
// so 0x12345678 gives 305419896, and any other prints as 0x and twelve hex digits.
TEST(SidToStringTest, WritesWellKnownAndBuiltSids) {
    const struct {
        SID_IDENTIFIER_AUTHORITY authority;
        std::initializer_list<DWORD> subs;
        const wchar_t* text;
    } cases[] = {
        {SECURITY_NT_AUTHORITY, {SECURITY_LOCAL_SYSTEM_RID}, L"S-1-5-18"},
        {SECURITY_NT_AUTHORITY, {21, 1000}, L"S-1-5-21-1000"},
        {SECURITY_NT_AUTHORITY, {SECURITY_BUILTIN_DOMAIN_RID, DOMAIN_ALIAS_RID_ADMINS}, L"S-1-5-32-544"},
        {SECURITY_WORLD_SID_AUTHORITY, {SECURITY_WORLD_RID}, L"S-1-1-0"},
        {{{0, 0, 0x12, 0x34, 0x56, 0x78}}, {4294967295u}, L"S-1-305419896-4294967295"},
        {{{1, 2, 3, 4, 0xAB, 0xCD}}, {7}, L"S-1-0x01020304abcd-7"},
        {{{0, 0xFF, 0, 0, 0, 0}}, {}, L"S-1-0x00ff00000000"},
    };
    for (const auto& c : cases) {
        TestSid sid(c.authority, c.subs);
        ASSERT_NE(sid.sid, nullptr);
        EXPECT_EQ(SidText(sid.sid), c.text);
    }
    TestSid system(SECURITY_NT_AUTHORITY, {SECURITY_LOCAL_SYSTEM_RID});
    BYTE wellKnown[SECURITY_MAX_SID_SIZE];
    DWORD size = sizeof wellKnown;
    // A SID written into a plain buffer by CreateWellKnownSid, not allocated by
    // AllocateAndInitializeSid, must give the same text.
    ASSERT_TRUE(CreateWellKnownSid(WinLocalSystemSid, nullptr, wellKnown, &size));
    EXPECT_EQ(SidText(wellKnown), L"S-1-5-18");
}

TEST(SidToStringTest, LongestSidFitsTheCapacity) {
    // Fifteen sub-authorities of ten digits each after the longest authority.
    // Written by hand: Wine's InitializeSid refuses the fifteenth.
    SID_IDENTIFIER_AUTHORITY authority = {{0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF}};
    // The SID layout: revision, sub-authority count, six authority bytes, then four bytes for each
    // sub-authority, which makes 8 + 60 bytes for fifteen of them.
    alignas(DWORD) BYTE storage[SECURITY_MAX_SID_SIZE] = {SID_REVISION, SID_MAX_SUB_AUTHORITIES};
    std::memcpy(storage + 2, authority.Value, 6);
    // Every sub-authority byte is 0xFF, so each one prints as 4294967295.
    std::memset(storage + 8, 0xFF, 4 * SID_MAX_SUB_AUTHORITIES);
    PSID sid = storage;
    ASSERT_TRUE(IsValidSid(sid));
    const std::wstring text = SidText(sid);
    std::wstring expected = L"S-1-0xffffffffffff";
    for (int i = 0; i < 15; ++i) expected += L"-4294967295";
    EXPECT_EQ(text, expected);
    // "S-1-0xffffffffffff" has 18 characters and fifteen "-4294967295" add 165, which makes 183;
    // the capacity must exceed this to leave room for the terminator.
    EXPECT_LT(text.size(), static_cast<size_t>(Windows::SidTextCapacity));
}

TEST(SidToStringTest, RefusesMissingOrInvalidArguments) {
    TestSid valid(SECURITY_NT_AUTHORITY, {SECURITY_LOCAL_SYSTEM_RID});
    // The remaining bytes are zero; only the revision makes this SID invalid.
    BYTE invalid[16] = {9, 1};  // revision 9
    wchar_t text[Windows::SidTextCapacity];
    const struct {
        wchar_t* out;
        PSID sid;
    } cases[] = {{text, nullptr}, {nullptr, valid.sid}, {text, invalid}};
    for (const auto& c : cases) {
        SetLastError(0);
        EXPECT_FALSE(Windows::SidToString(c.out, c.sid));
        EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_PARAMETER));
    }
}

}  // namespace
