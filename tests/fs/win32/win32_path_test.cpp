#include "fs/win32/win32_path.h"

#include <gtest/gtest.h>

namespace {

struct resolution {
    const wchar_t* base;
    const wchar_t* path;
    const wchar_t* expected;  // null: the resolution fails
};

const resolution resolutions[] = {
    {L"C:\\dir\\", L"file.txt", L"C:\\dir\\file.txt\\"},
    {L"C:\\dir\\", L"..\\x", L"C:\\x\\"},
    {L"C:\\dir\\", L"\\x", L"C:\\x\\"},
    {L"C:\\dir\\", L"D:x", L"D:\\x\\"},
    {L"C:\\dir\\", L"c:x", L"C:\\dir\\x\\"},
    {L"C:\\dir\\", L"c:", L"C:\\dir\\"},
    {L"C:\\dir\\", L"d:\\y", L"D:\\y\\"},
    {L"C:\\dir\\", L"/a//b/", L"C:\\a\\b\\"},
    {L"C:\\dir\\", L"name. .  ", L"C:\\dir\\name\\"},
    {L"C:\\dir\\", L"...", nullptr},
    {L"C:\\dir\\", L" ", nullptr},
    {L"C:\\dir\\", L"x\\a:b", nullptr},
    {L"C:\\dir\\", L"a?", nullptr},
    {L"C:\\dir\\", L"a\x01", nullptr},
    {L"C:\\dir\\", L"x\\a|b\\..", nullptr},
    {L"C:\\", L"..", L""},
    {L"C:\\", L"..\\..\\..", L""},
    {L"", L".", L""},
    {L"", L"..", L""},
    {L"", L"name", nullptr},
    {L"", L"\\x", nullptr},
    {L"", L"", nullptr},
    {L"C:\\dir\\", L"", nullptr},
    {L"", L"C:\\..", L""},
    {L"", L"c:\\Temp\\", L"C:\\Temp\\"},
    {L"\\\\srv\\share\\a\\", L"\\b", L"\\\\srv\\share\\b\\"},
    {L"\\\\srv\\share\\", L"..", L"\\\\srv\\"},
    {L"\\\\srv\\", L"..", L""},
    {L"\\\\srv\\", L"\\x", nullptr},
    {L"", L"\\\\srv", L"\\\\srv\\"},
    {L"", L"\\\\", nullptr},
    {L"", L"//", nullptr},
    {L"", L"\\\\?\\C:\\a", L"C:\\a\\"},
    {L"", L"\\\\?\\c:", L"C:\\"},
    {L"", L"\\\\?\\UNC\\srv\\sh", L"\\\\srv\\sh\\"},
    {L"", L"\\\\?\\unc/srv/sh", L"\\\\srv\\sh\\"},
    {L"", L"\\\\?\\Volume{x}\\a", L"\\\\?\\Volume{x}\\a\\"},
    {L"\\\\?\\Volume{x}\\a\\", L"\\b", L"\\\\?\\Volume{x}\\b\\"},
    {L"", L"\\\\?\\", nullptr},
    // The long form keeps names as they stand.
    {L"", L"\\\\?\\C:\\d\\trail.", L"C:\\d\\trail.\\"},
    {L"", L"\\\\?\\c:\\d\\a...\\b \\..\\...", L"C:\\d\\a...\\...\\"},
    {L"", L"\\\\?\\UNC\\srv\\sh\\x. ", L"\\\\srv\\sh\\x. \\"},
    {L"", L"\\\\?\\Volume{x}\\a.", L"\\\\?\\Volume{x}\\a.\\"},
    {L"C:\\d\\a.\\", L"b.", L"C:\\d\\a.\\b\\"},
};

TEST(ResolvePath, Table) {
    for (const resolution& c : resolutions) {
        std::wstring out = L"unchanged";
        const bool ok = resolve_path(c.base, out, c.path);
        if (c.expected) {
            EXPECT_TRUE(ok) << "base " << testing::PrintToString(std::wstring(c.base)) << " path "
                            << testing::PrintToString(std::wstring(c.path));
            EXPECT_EQ(out, c.expected);
        } else {
            EXPECT_FALSE(ok) << "base " << testing::PrintToString(std::wstring(c.base)) << " path "
                             << testing::PrintToString(std::wstring(c.path));
            EXPECT_EQ(out, L"unchanged");
        }
    }
}

TEST(ResolvePath, LongFormOfAResolvedPath) {
    const struct {
        const wchar_t* path;
        const wchar_t* expected;
    } cases[] = {
        {L"C:\\d\\trail.", L"\\\\?\\C:\\d\\trail."},
        {L"\\\\srv\\sh\\x", L"\\\\?\\UNC\\srv\\sh\\x"},
        {L"\\\\?\\Volume{x}\\a", L"\\\\?\\Volume{x}\\a"},
        {L"", L""},
    };
    for (const auto& c : cases) {
        std::wstring path = c.path;
        to_long_path_form(path);
        EXPECT_EQ(path, c.expected);
        // Resolved again, it names the same entry.
        std::wstring resolved;
        if (*c.path) {
            EXPECT_TRUE(resolve_path(L"", resolved, path.c_str()));
            EXPECT_EQ(resolved, std::wstring(c.path) + L"\\");
        }
    }
}

// What a call that applies the name rules and MAX_PATH gets: a path they
// would leave alone as it stands, any other in the long form.
TEST(ResolvePath, FormForACallThatAppliesTheNameRules) {
    const std::wstring near_limit = L"C:\\" + std::wstring(MAX_PATH - 5, L'a') + L"\\";  // MAX_PATH - 1 units
    const std::wstring at_limit = near_limit + L"b";
    const struct {
        std::wstring resolved;
        std::wstring expected;
    } cases[] = {
        {L"C:\\Temp\\A0\\", L"C:\\Temp\\A0\\"},
        {L"C:\\Temp\\A0\\bin\\a.exe", L"C:\\Temp\\A0\\bin\\a.exe"},
        {L"\\\\srv\\sh\\A0\\", L"\\\\srv\\sh\\A0\\"},
        {L"C:\\t.\\A0\\", L"\\\\?\\C:\\t.\\A0\\"},
        {L"C:\\t \\A0\\", L"\\\\?\\C:\\t \\A0\\"},
        {L"C:\\t\\a.", L"\\\\?\\C:\\t\\a."},
        {L"\\\\srv\\sh\\t.\\", L"\\\\?\\UNC\\srv\\sh\\t.\\"},
        {L"C:\\t.x\\.a\\", L"C:\\t.x\\.a\\"},
        {near_limit, near_limit},
        {at_limit, L"\\\\?\\" + at_limit},
        // A DOS device name, in any case, before the first dot and without
        // the blanks that end it there, names the device.
        {L"C:\\t\\nul.exe", L"\\\\?\\C:\\t\\nul.exe"},
        {L"C:\\t\\aux.tar.gz", L"\\\\?\\C:\\t\\aux.tar.gz"},
        {L"C:\\t\\Com1.txt", L"\\\\?\\C:\\t\\Com1.txt"},
        {L"C:\\t\\nul .txt", L"\\\\?\\C:\\t\\nul .txt"},
        {L"C:\\t\\PRN", L"\\\\?\\C:\\t\\PRN"},
        {L"C:\\t\\con.exe", L"\\\\?\\C:\\t\\con.exe"},
        {L"C:\\t\\lpt9.exe", L"\\\\?\\C:\\t\\lpt9.exe"},
        {L"C:\\t\\COM\u00b9.exe", L"\\\\?\\C:\\t\\COM\u00b9.exe"},
        {L"C:\\t\\lpt\u00b2", L"\\\\?\\C:\\t\\lpt\u00b2"},
        {L"C:\\t\\Com\u00b3.txt", L"\\\\?\\C:\\t\\Com\u00b3.txt"},
        {L"C:\\t\\CONIN$", L"\\\\?\\C:\\t\\CONIN$"},
        {L"C:\\t\\conout$.exe", L"\\\\?\\C:\\t\\conout$.exe"},
        {L"C:\\t\\com0.exe", L"\\\\?\\C:\\t\\com0.exe"},
        {L"C:\\t\\LPT0", L"\\\\?\\C:\\t\\LPT0"},
        // The last name of a folder's path is the folder's own.
        {L"C:\\t\\aux\\", L"\\\\?\\C:\\t\\aux\\"},
        // Near misses name files.
        {L"C:\\t\\nul1.exe", L"C:\\t\\nul1.exe"},
        {L"C:\\t\\con-x.exe", L"C:\\t\\con-x.exe"},
        {L"C:\\t\\comx.exe", L"C:\\t\\comx.exe"},
        {L"C:\\t\\auxiliary.txt", L"C:\\t\\auxiliary.txt"},
        // The system looks for a device in the last name alone.
        {L"C:\\aux\\A0\\", L"C:\\aux\\A0\\"},
        {L"\\\\srv\\sh\\Nul\\a.exe", L"\\\\srv\\sh\\Nul\\a.exe"},
        {L"C:\\t\\lpt10.exe", L"C:\\t\\lpt10.exe"},
        {L"C:\\t\\a.nul", L"C:\\t\\a.nul"},
        {L"C:\\t\\conin.exe", L"C:\\t\\conin.exe"},
        {L"C:\\t\\com\u2074.exe", L"C:\\t\\com\u2074.exe"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(win32_call_form(c.resolved), c.expected) << testing::PrintToString(c.resolved);
}

TEST(ResolvePath, ComponentLengthBound) {
    std::wstring out;
    const std::wstring longest(255, L'a');
    EXPECT_TRUE(resolve_path(L"C:\\", out, longest.c_str()));
    EXPECT_EQ(out, L"C:\\" + longest + L"\\");
    EXPECT_TRUE(resolve_path(L"C:\\", out, (longest + L"...").c_str()));
    EXPECT_FALSE(resolve_path(L"C:\\", out, (longest + L"a").c_str()));
    EXPECT_FALSE(resolve_path(L"C:\\", out, nullptr));
}

TEST(EntryName, Table) {
    struct {
        const wchar_t* name;
        bool drive_form;
        bool valid;
    } const cases[] = {
        {L"a.", false, true},   {L"file.txt", false, true}, {L". .", false, false},  {L"..", false, false},
        {L"", false, false},    {L"a\\b", false, false},    {L"a/b", false, false},  {L"a*b", false, false},
        {L"c:", false, false},  {L"a\x1f", false, false},   {nullptr, false, false}, {L"c:", true, true},
        {L"Z:", true, true},    {L"c:\\", true, false},     {L"1:", true, false},    {L"c", true, false},
        {nullptr, true, false},
    };
    for (const auto& c : cases)
        EXPECT_EQ(is_valid_entry_name(c.name, c.drive_form), c.valid)
            << (c.name ? testing::PrintToString(std::wstring(c.name)) : "null") << " drive form " << c.drive_form;
}

FILETIME filetime(uint64_t units) {
    FILETIME t;
    t.dwLowDateTime = static_cast<DWORD>(units);
    t.dwHighDateTime = static_cast<DWORD>(units >> 32);
    return t;
}

uint64_t units(FILETIME t) { return static_cast<uint64_t>(t.dwHighDateTime) << 32 | t.dwLowDateTime; }

TEST(FileTime, ConversionEdges) {
    EXPECT_EQ(filetime_to_ms(filetime(0)), 0);
    EXPECT_EQ(units(ms_to_filetime(0)), 0u);
    EXPECT_EQ(units(ms_to_filetime(1)), 116444736000010000ULL);
    EXPECT_EQ(filetime_to_ms(filetime(116444736000010000ULL)), 1);
    // Before 1970 the time is negative; a round trip keeps it.
    EXPECT_EQ(filetime_to_ms(ms_to_filetime(-86400000)), -86400000);
    EXPECT_EQ(filetime_to_ms(ms_to_filetime(1700000000123)), 1700000000123);
}

TEST(FileTime, FatUnsetTimeFollowsTheZoneBias) {
    TIME_ZONE_INFORMATION zone{};
    zone.Bias = 60;
    zone.StandardBias = 0;
    zone.DaylightBias = -60;
    EXPECT_EQ(fat_unset_filetime(TIME_ZONE_ID_STANDARD, zone), 119600100000000000ULL);
    EXPECT_EQ(fat_unset_filetime(TIME_ZONE_ID_DAYLIGHT, zone), 119600064000000000ULL);
    EXPECT_EQ(fat_unset_filetime(TIME_ZONE_ID_UNKNOWN, zone), 119600100000000000ULL);
    EXPECT_EQ(fat_unset_filetime(TIME_ZONE_ID_INVALID, zone), 119600064000000000ULL);
}

TEST(FileTime, FatUnsetTimeOfThisMachineReadsAsNoTime) {
    TIME_ZONE_INFORMATION zone{};
    const DWORD answer = GetTimeZoneInformation(&zone);
    EXPECT_EQ(filetime_to_ms(filetime(fat_unset_filetime(answer, zone))), 0);
}

TEST(DriveKind, Table) {
    EXPECT_EQ(drive_type_to_kind(DRIVE_REMOVABLE), 130);
    EXPECT_EQ(drive_type_to_kind(DRIVE_FIXED), 131);
    EXPECT_EQ(drive_type_to_kind(DRIVE_REMOTE), 132);
    EXPECT_EQ(drive_type_to_kind(DRIVE_CDROM), 133);
    EXPECT_EQ(drive_type_to_kind(DRIVE_RAMDISK), 136);
    EXPECT_EQ(drive_type_to_kind(DRIVE_NO_ROOT_DIR), 137);
    EXPECT_EQ(drive_type_to_kind(DRIVE_UNKNOWN), 137);
}

}  // namespace
