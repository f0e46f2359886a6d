#include "core/api/layer_9x.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <functional>
#include <iterator>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "core/api/ansi_text.h"
#include "core/api/entry_points.h"
#include "core/api/layer_9x_calls.h"
#include "core/api/reboot_rename.h"
#include "tests/support/bytes.h"
#include "tests/support/rename_list.h"
#include "tests/support/test_paths.h"

namespace {

using Windows::Layer9x;

using fixtures::Widen;

// The tests run with the ANSI code page 1252, where U+00E9 is the byte 0xE9.
// On a system of the 9x family they use the layer that start-up chose.
class Layer9xTest : public ::testing::Test {
protected:
    void SetUp() override {
        if (GetACP() != 1252) GTEST_SKIP() << "GetACP: the cases are written for code page 1252";
    }
    Layer9x direct;
    Layer9x& layer = Windows::IsWin9x() ? dynamic_cast<Layer9x&>(*Windows::TheLayer) : direct;
};

TEST(CreateLayerForVersionTest, HighBitPicksThe9xFlavour) {
    const struct {
        DWORD version;
        bool win9x;
    } cases[] = {{0x80000000, true}, {0xC0000A04, true}, {0x7FFFFFFF, false}, {0x1DB10106, false}};
    for (const auto& c : cases) {
        std::unique_ptr<Windows::LayerNT> made(Windows::CreateLayerForVersion(c.version));
        EXPECT_EQ(dynamic_cast<Layer9x*>(made.get()) != nullptr, c.win9x) << std::hex << c.version;
    }
}

TEST_F(Layer9xTest, NarrowCopyKeepsNullAndConvertsThroughTheAnsiCodePage) {
    EXPECT_EQ(Windows::NarrowCopy(nullptr), nullptr);
    const std::unique_ptr<char[]> empty = Windows::NarrowCopy(L"");
    ASSERT_NE(empty, nullptr);
    EXPECT_EQ(empty[0], 0);
    // A character that the code page lacks becomes its default character.
    EXPECT_STREQ(Windows::NarrowCopy(L"caf\u00e9 \u4e2d").get(), "caf\xe9 ?");
    EXPECT_STREQ(Windows::WidenCopy("caf\xe9").get(), L"caf\u00e9");
    EXPECT_EQ(Windows::WidenCopy(nullptr), nullptr);
}

TEST_F(Layer9xTest, BoundedConversionsStopAtTheFirstNulOrTheCount) {
    char narrow[8];
    std::memset(narrow, 'x', sizeof narrow);
    EXPECT_EQ(Windows::NarrowInto(L"ab\0cd", 5, narrow, 8), 3);
    EXPECT_EQ(std::string(narrow, 4), std::string("ab\0x", 4));
    std::memset(narrow, 'x', sizeof narrow);
    EXPECT_EQ(Windows::NarrowInto(L"abcdef", 3, narrow, 8), 3);
    EXPECT_EQ(std::string(narrow, 4), "abcx");

    // A text without a terminator is read no further than its count.
    const char unterminated[3] = {'a', 'b', 'c'};
    wchar_t wide[6];
    std::wmemset(wide, L'y', 6);
    EXPECT_EQ(Windows::WidenInto(unterminated, 3, wide, 6), 3);
    EXPECT_EQ(std::wstring(wide, 4), L"abcy");
    EXPECT_EQ(Windows::WidenInto("ab\0c", 4, wide, 6), 3);
    EXPECT_EQ(std::wstring(wide, 3), std::wstring(L"ab\0", 3));
}

TEST_F(Layer9xTest, TextIntoACallerBufferAnswersAsTheWideFunction) {
    wchar_t expected[MAX_PATH], actual[MAX_PATH];
    const DWORD length = GetTempPathW(MAX_PATH, expected);
    ASSERT_GT(length, 0u);
    EXPECT_EQ(layer.GetTempPath(MAX_PATH, actual), length);
    EXPECT_STREQ(actual, expected);
    // A size query writes nothing.
    actual[0] = L'#';
    EXPECT_GT(layer.GetTempPath(0, actual), 0u);
    EXPECT_EQ(actual[0], L'#');

    // The terminator is converted also where the ANSI count leaves it out.
    std::wmemset(actual, L'#', MAX_PATH);
    const DWORD moduleLength = layer.GetModuleFileName(nullptr, actual, MAX_PATH);
    ASSERT_EQ(moduleLength, GetModuleFileNameW(nullptr, expected, MAX_PATH));
    EXPECT_EQ(actual[moduleLength], 0);
    EXPECT_STREQ(actual, expected);

    const DWORD directoryLength = GetCurrentDirectoryW(MAX_PATH, expected);
    ASSERT_GT(directoryLength, 0u);
    EXPECT_EQ(layer.GetCurrentDirectory(MAX_PATH, actual), directoryLength);
    EXPECT_STREQ(actual, expected);
    // A buffer too small gets nothing and the answer is the room needed.
    wchar_t small[3] = {L'#', L'#', L'#'};
    EXPECT_EQ(layer.GetCurrentDirectory(3, small), directoryLength + 1);
    EXPECT_EQ(std::wstring(small, 3), L"###");
}

TEST_F(Layer9xTest, GetLocaleInfoSizeQueryAnswersTheUnitsAndWritesNothing) {
    wchar_t buffer[4] = {L'#'};
    const int required = GetLocaleInfoW(LOCALE_USER_DEFAULT, LOCALE_SLONGDATE, nullptr, 0);
    ASSERT_GT(required, 0);
    EXPECT_EQ(layer.GetLocaleInfo(LOCALE_USER_DEFAULT, LOCALE_SLONGDATE, buffer, 0), required);
    EXPECT_EQ(buffer[0], L'#');
    wchar_t expected[80], actual[80];
    GetLocaleInfoW(LOCALE_USER_DEFAULT, LOCALE_SLONGDATE, expected, 80);
    EXPECT_EQ(layer.GetLocaleInfo(LOCALE_USER_DEFAULT, LOCALE_SLONGDATE, actual, 80), required);
    EXPECT_STREQ(actual, expected);
}

TEST_F(Layer9xTest, FormatsAnswerAsTheWideFunctions) {
    SYSTEMTIME time = {2024, 3, 2, 5, 14, 7, 9, 0};
    NUMBERFMTW format = {2, 1, 3, const_cast<wchar_t*>(L","), const_cast<wchar_t*>(L"\u00a0"), 1};
    // Wine's ANSI number format answers its size query with too little,
    // which the layer's size query outgrows.
    const struct {
        const char* what;
        std::function<int(wchar_t*, int)> nine;
        std::function<int(wchar_t*, int)> wide;
    } cases[] = {
        {"GetTimeFormatA",
         [&](wchar_t* b, int n) { return layer.GetTimeFormat(0x409, 0, &time, L"hh:mm:ss tt", b, n); },
         [&](wchar_t* b, int n) { return GetTimeFormatW(0x409, 0, &time, L"hh:mm:ss tt", b, n); }},
        {"GetDateFormatA",
         [&](wchar_t* b, int n) { return layer.GetDateFormat(0x407, DATE_LONGDATE, &time, nullptr, b, n); },
         [&](wchar_t* b, int n) { return GetDateFormatW(0x407, DATE_LONGDATE, &time, nullptr, b, n); }},
        {"GetNumberFormatA",
         [&](wchar_t* b, int n) { return layer.GetNumberFormat(0x409, 0, L"-1234567.891", &format, b, n); },
         [&](wchar_t* b, int n) { return GetNumberFormatW(0x409, 0, L"-1234567.891", &format, b, n); }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        wchar_t expected[80], actual[80];
        const int units = c.wide(expected, 80);
        ASSERT_GT(units, 0);
        EXPECT_EQ(c.nine(actual, 80), units);
        EXPECT_STREQ(actual, expected);
        EXPECT_EQ(c.nine(nullptr, 0), c.wide(nullptr, 0));
    }
}

TEST_F(Layer9xTest, LogicalDriveStringsFillTheWholeList) {
    wchar_t expected[128], actual[128];
    std::wmemset(actual, L'#', 128);
    const DWORD length = GetLogicalDriveStringsW(128, expected);
    ASSERT_GT(length, 0u);
    EXPECT_EQ(layer.GetLogicalDriveStrings(128, actual), length);
    // Every drive root and the closing empty string.
    EXPECT_EQ(std::wstring(actual, length + 1), std::wstring(expected, length + 1));
}

TEST_F(Layer9xTest, FullPathNamePointsTheFilePartIntoTheCallerBuffer) {
    wchar_t buffer[MAX_PATH];
    wchar_t* filePart = nullptr;
    EXPECT_EQ(layer.GetFullPathName(L"C:\\d\u00e9r\\file.txt", MAX_PATH, buffer, &filePart), 15u);
    EXPECT_STREQ(buffer, L"C:\\d\u00e9r\\file.txt");
    EXPECT_EQ(filePart, buffer + 7);
    EXPECT_EQ(layer.GetFullPathName(L"C:\\dir\\", MAX_PATH, buffer, &filePart), 7u);
    EXPECT_EQ(filePart, nullptr);
}

TEST_F(Layer9xTest, MoveFileExMovesOrFailsButNeverPretends) {
    const std::string folder = fixtures::ScratchFolder();
    ASSERT_TRUE(fixtures::WriteFile(folder + "\\a.txt", "a"));
    ASSERT_TRUE(fixtures::WriteFile(folder + "\\c.txt", "c"));
    const std::wstring a = Widen(folder + "\\a.txt"), b = Widen(folder + "\\b.txt"), c = Widen(folder + "\\c.txt");
    EXPECT_TRUE(layer.MoveFileEx(a.c_str(), b.c_str(), MOVEFILE_REPLACE_EXISTING | MOVEFILE_COPY_ALLOWED));
    EXPECT_FALSE(fixtures::Exists(a));
    EXPECT_TRUE(fixtures::Exists(b));

    // What MoveFile cannot do fails, and both files stay.
    const DWORD unsupported[] = {MOVEFILE_REPLACE_EXISTING, MOVEFILE_CREATE_HARDLINK, MOVEFILE_FAIL_IF_NOT_TRACKABLE};
    for (const DWORD flags : unsupported) {
        SetLastError(0);
        EXPECT_FALSE(layer.MoveFileEx(b.c_str(), c.c_str(), flags)) << flags;
        EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_CALL_NOT_IMPLEMENTED)) << flags;
        EXPECT_TRUE(fixtures::Exists(b));
        EXPECT_TRUE(fixtures::Exists(c));
    }
}

TEST_F(Layer9xTest, MoveFileExAtRebootAddsToTheRenameList) {
    const std::string folder = fixtures::ScratchFolder();
    ASSERT_TRUE(fixtures::WriteFile(folder + "\\old file.txt", "a"));
    ASSERT_TRUE(fixtures::WriteFile(folder + "\\new file.txt", "b"));
    const std::wstring from = Widen(folder + "\\old file.txt"), to = Widen(folder + "\\new file.txt");
    char shortFrom[MAX_PATH], shortTo[MAX_PATH];
    ASSERT_GT(GetShortPathNameA((folder + "\\old file.txt").c_str(), shortFrom, MAX_PATH), 0u);
    ASSERT_GT(GetShortPathNameA((folder + "\\new file.txt").c_str(), shortTo, MAX_PATH), 0u);

    const fixtures::SavedRenameList saved;
    const std::vector<std::string> before = fixtures::RenameLines();
    // Without MOVEFILE_REPLACE_EXISTING an existing target stays.
    SetLastError(0);
    EXPECT_FALSE(layer.MoveFileEx(from.c_str(), to.c_str(), MOVEFILE_DELAY_UNTIL_REBOOT));
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_ALREADY_EXISTS));
    EXPECT_EQ(fixtures::RenameLines(), before);
    EXPECT_TRUE(layer.MoveFileEx(from.c_str(), to.c_str(), MOVEFILE_DELAY_UNTIL_REBOOT | MOVEFILE_REPLACE_EXISTING));
    EXPECT_TRUE(layer.MoveFileEx(to.c_str(), nullptr, MOVEFILE_DELAY_UNTIL_REBOOT));
    std::vector<std::string> expected = before;
    expected.push_back(std::string(shortTo) + "=" + shortFrom);
    expected.push_back(std::string("NUL=") + shortTo);
    EXPECT_EQ(fixtures::RenameLines(), expected);
    EXPECT_TRUE(fixtures::Exists(from));

    SetLastError(0);
    EXPECT_FALSE(layer.MoveFileEx(Widen(folder + "\\missing").c_str(), nullptr, MOVEFILE_DELAY_UNTIL_REBOOT));
    EXPECT_NE(GetLastError(), 0u);
    EXPECT_EQ(fixtures::RenameLines(), expected);
}

// Files "PREFIXi.txt" in `folder`, i below `count`, and the lines that
// their deletions at the next start add to the rename list.
struct FilesToDelete {
    FilesToDelete(const std::string& folder, const std::string& prefix, int count) {
        for (int i = 0; i < count; ++i) {
            const std::string path = folder + "\\" + prefix + std::to_string(i) + ".txt";
            EXPECT_TRUE(fixtures::WriteFile(path, "x"));
            char shortPath[MAX_PATH] = {};
            EXPECT_GT(GetShortPathNameA(path.c_str(), shortPath, MAX_PATH), 0u);
            paths.push_back(Widen(path));
            lines.push_back(std::string("NUL=") + shortPath);
        }
    }
    std::vector<std::wstring> paths;
    std::vector<std::string> lines;
};

// The rename list holds every line of `added`, and besides them only the
// lines of `before`.
void ExpectListHolds(const std::vector<std::string>& before, const std::vector<std::vector<std::string>>& added) {
    const std::vector<std::string> lines = fixtures::RenameLines();
    size_t count = before.size();
    std::vector<std::string> missing;
    for (const std::vector<std::string>& group : added) {
        count += group.size();
        for (const std::string& line : group)
            if (std::find(lines.begin(), lines.end(), line) == lines.end()) missing.push_back(line);
    }
    EXPECT_TRUE(missing.empty()) << missing.size() << " lines missing, among them " << missing.front();
    EXPECT_EQ(lines.size(), count);
}

// The list through replacements of its profile calls.
class RenameListTest : public Layer9xTest {
protected:
    void SetUp() override {
        Layer9xTest::SetUp();
        calls = Windows::RenameListFunctions;
    }
    void TearDown() override { Windows::RenameListFunctions = calls; }

    static std::string ListFile() {
        char folder[MAX_PATH] = {};
        EXPECT_GT(GetWindowsDirectoryA(folder, MAX_PATH), 0u);
        return std::string(folder) + "\\wininit.ini";
    }

    Windows::RenameListCalls calls{};
};

constexpr int kRequestsAtOnce = 40;

// A read that takes its time, so that requests at once meet between the
// read and the write.
DWORD WINAPI SlowRead(LPCSTR section, LPSTR buffer, DWORD size, LPCSTR file) {
    const DWORD length = GetPrivateProfileSectionA(section, buffer, size, file);
    Sleep(2);
    return length;
}

// Every request adds a line although the list is read and written back
// whole: requests at once take turns.
TEST_F(RenameListTest, RequestsFromThreadsAtOnceAllReachTheList) {
    const std::string folder = fixtures::ScratchFolder();
    const FilesToDelete first(folder, "a", kRequestsAtOnce), second(folder, "b", kRequestsAtOnce);
    const fixtures::SavedRenameList saved;
    const std::vector<std::string> before = fixtures::RenameLines();
    Windows::RenameListFunctions.readSection = SlowRead;
    const auto deleteAll = [&](const FilesToDelete& files) {
        for (const std::wstring& path : files.paths)
            EXPECT_TRUE(layer.MoveFileEx(path.c_str(), nullptr, MOVEFILE_DELAY_UNTIL_REBOOT));
    };
    std::thread one(deleteAll, std::cref(first)), two(deleteAll, std::cref(second));
    one.join();
    two.join();
    ExpectListHolds(before, {first.lines, second.lines});
}

TEST_F(RenameListTest, RequestsFromProcessesAtOnceAllReachTheList) {
    const std::string folder = fixtures::ScratchFolder();
    const FilesToDelete first(folder, "a", kRequestsAtOnce), second(folder, "b", kRequestsAtOnce);
    const fixtures::SavedRenameList saved;
    const std::vector<std::string> before = fixtures::RenameLines();
    // Both start suspended and are let go together.
    PROCESS_INFORMATION writers[2] = {};
    const char* prefixes[2] = {"a", "b"};
    for (int i = 0; i < 2; ++i) {
        std::string commandLine =
            "rename_list_writer \"" + folder + "\" " + prefixes[i] + " " + std::to_string(kRequestsAtOnce);
        STARTUPINFOA startup = {};
        startup.cb = sizeof startup;
        ASSERT_TRUE(CreateProcessA(fixtures::RenameListWriterPath().c_str(), commandLine.data(), nullptr, nullptr,
                                   FALSE, CREATE_SUSPENDED, nullptr, nullptr, &startup, &writers[i]));
    }
    for (PROCESS_INFORMATION& writer : writers) ResumeThread(writer.hThread);
    for (PROCESS_INFORMATION& writer : writers) EXPECT_EQ(fixtures::WaitForExitCode(writer), 0u);
    ExpectListHolds(before, {first.lines, second.lines});
}

// A read that fails.
DWORD WINAPI FailedRead(LPCSTR, LPSTR buffer, DWORD size, LPCSTR) {
    if (size > 0) buffer[0] = 0;
    SetLastError(ERROR_SHARING_VIOLATION);
    return 0;
}

// The 9x family's read of a section of more than 32767 characters, of which
// it reads no more than that.
DWORD WINAPI ReadOfALongSection(LPCSTR, LPSTR buffer, DWORD size, LPCSTR) {
    const std::string line(39, 'x');
    std::string section;
    while (section.size() < 40000) section += line + '\0';
    const DWORD room = std::min<DWORD>(size, 32767);
    if (section.size() + 1 <= room) {
        std::memcpy(buffer, section.data(), section.size() + 1);
        return static_cast<DWORD>(section.size());
    }
    std::memcpy(buffer, section.data(), room - 2);
    buffer[room - 2] = buffer[room - 1] = 0;
    return room - 2;
}

TEST_F(RenameListTest, AListNotReadWholeIsLeftAsItWas) {
    const std::string folder = fixtures::ScratchFolder();
    const FilesToDelete files(folder, "a", 1);
    const fixtures::SavedRenameList saved;
    // A list with a line already there, so that there is something to lose.
    ASSERT_TRUE(layer.MoveFileEx(files.paths[0].c_str(), nullptr, MOVEFILE_DELAY_UNTIL_REBOOT));
    std::string before;
    ASSERT_TRUE(fixtures::ReadFile(ListFile(), before));
    const struct {
        const char* what;
        decltype(Windows::RenameListCalls::readSection) read;
        DWORD error;
    } cases[] = {{"failed", FailedRead, ERROR_SHARING_VIOLATION},
                 {"cut at 32767", ReadOfALongSection, ERROR_MORE_DATA}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        Windows::RenameListFunctions.readSection = c.read;
        SetLastError(0);
        EXPECT_FALSE(layer.MoveFileEx(files.paths[0].c_str(), nullptr, MOVEFILE_DELAY_UNTIL_REBOOT));
        EXPECT_EQ(GetLastError(), c.error);
        std::string after;
        EXPECT_TRUE(fixtures::ReadFile(ListFile(), after));
        EXPECT_EQ(after, before);
    }
}

// A name whose ANSI form is another name (the default character '?', which
// is also a wildcard, or a look-alike) never reaches the ANSI function.
TEST_F(Layer9xTest, NamesThatDoNotSurviveTheCodePageAreRefused) {
    const std::string folder = fixtures::ScratchFolder();
    ASSERT_TRUE(fixtures::WriteFile(folder + "\\xa.txt", "a"));
    const std::wstring wideFolder = Widen(folder);
    const std::wstring lossy = wideFolder + L"\\x\u4e2d.txt";
    const std::wstring lookAlike = wideFolder + L"\\\uff0e\uff0e\uff3cout.txt";
    WIN32_FIND_DATAW data;
    for (const std::wstring& name : {lossy, lookAlike}) {
        SCOPED_TRACE(testing::Message() << name.size());
        SetLastError(0);
        EXPECT_EQ(layer.FindFirstFile(name.c_str(), &data), INVALID_HANDLE_VALUE);
        EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_NAME));
        EXPECT_EQ(layer.CreateFile(name.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_NEW, 0, nullptr),
                  INVALID_HANDLE_VALUE);
        EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_NAME));
        EXPECT_FALSE(layer.DeleteFile(name.c_str()));
        EXPECT_FALSE(layer.MoveFile((wideFolder + L"\\xa.txt").c_str(), name.c_str()));
        EXPECT_EQ(layer.GetFileAttributes(name.c_str()), INVALID_FILE_ATTRIBUTES);
        EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_NAME));
    }
    EXPECT_TRUE(fixtures::Exists(wideFolder + L"\\xa.txt"));
    EXPECT_FALSE(fixtures::Exists(wideFolder + L"\\out.txt"));
    EXPECT_FALSE(fixtures::Exists(wideFolder + L"\\..\\out.txt"));

    std::wstring commandLine = L"probe \u4e2d";
    STARTUPINFOW startup = {};
    startup.cb = sizeof startup;
    PROCESS_INFORMATION process = {};
    EXPECT_FALSE(layer.CreateProcess(Widen(fixtures::ChildProbePath()).c_str(), commandLine.data(), nullptr, nullptr,
                                     FALSE, 0, nullptr, nullptr, &startup, &process));
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_NAME));
    // No key gives a character that the code page lacks; its '?' would.
    EXPECT_EQ(layer.VkKeyScan(L'\u4e2d'), -1);
    EXPECT_EQ(layer.VkKeyScan(L'a'), VkKeyScanW(L'a'));
    // Text that names nothing is converted as before.
    EXPECT_STREQ(Windows::NarrowCopy(L"\u4e2d").get(), "?");
}

// The child probe's version resource (tests/support/child_probe.rc).
class Layer9xVersionTest : public Layer9xTest {
protected:
    void SetUp() override {
        Layer9xTest::SetUp();
        if (IsSkipped()) return;
        const Windows::OptionalEntryPoints& wide = Windows::EntryPoints;
        if (!wide.GetFileVersionInfoSizeW || !wide.GetFileVersionInfoW || !wide.VerQueryValueW)
            GTEST_SKIP() << "GetFileVersionInfoW: the wide calls to compare with are missing";
        const DWORD size = wide.GetFileVersionInfoSizeW(program.c_str(), nullptr);
        ASSERT_GT(size, 0u);
        expected.resize(size);
        ASSERT_TRUE(wide.GetFileVersionInfoW(program.c_str(), 0, size, expected.data()));
    }
    const std::wstring program = Widen(fixtures::ChildProbePath());
    std::vector<char> expected;
};

// String values come out as wide text, binary ones as they are, each as the
// wide function gives it; every text stays where it was handed out.
TEST_F(Layer9xVersionTest, ValuesAnswerAsTheWideFunction) {
    const DWORD size = layer.GetFileVersionInfoSize(program.c_str(), nullptr);
    ASSERT_GT(size, 0u);
    std::vector<char> block(size);
    ASSERT_TRUE(layer.GetFileVersionInfo(program.c_str(), 0, size, block.data()));
    const struct {
        const wchar_t* subBlock;
        bool text;
    } cases[] = {
        {L"\\", false},
        {L"\\VarFileInfo\\Translation", false},
        {L"\\StringFileInfo\\040904E4\\FileDescription", true},
        {L"\\StringFileInfo\\040904e4\\FileVersion", true},
        {L"\\StringFileInfo\\040904E4\\Comments", true},
    };
    std::vector<std::wstring> handedOut;
    std::vector<const wchar_t*> where;
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << c.subBlock);
        void* wanted = nullptr;
        UINT wantedLength = 0;
        ASSERT_TRUE(Windows::EntryPoints.VerQueryValueW(expected.data(), c.subBlock, &wanted, &wantedLength));
        void* value = nullptr;
        UINT length = 0;
        ASSERT_TRUE(layer.VerQueryValue(block.data(), c.subBlock, &value, &length));
        EXPECT_EQ(length, wantedLength);
        const size_t bytes = c.text ? length * sizeof(wchar_t) : length;
        EXPECT_GE(static_cast<char*>(value), block.data());
        EXPECT_LE(static_cast<char*>(value) + bytes, block.data() + size);
        if (!c.text) {
            EXPECT_EQ(std::memcmp(value, wanted, std::min(length, wantedLength)), 0);
            continue;
        }
        const std::wstring text(static_cast<const wchar_t*>(value));
        EXPECT_EQ(text, static_cast<const wchar_t*>(wanted));
        handedOut.push_back(text);
        where.push_back(static_cast<const wchar_t*>(value));
    }
    ASSERT_EQ(handedOut.size(), 3u);
    EXPECT_EQ(handedOut[0], L"Child probe caf\u00e9 \u20ac");
    for (size_t i = 0; i < handedOut.size(); ++i) EXPECT_EQ(where[i], handedOut[i]);
}

TEST_F(Layer9xVersionTest, ABlockWithoutRoomOrFromElsewhereIsRefused) {
    const DWORD size = layer.GetFileVersionInfoSize(program.c_str(), nullptr);
    ASSERT_GT(size, 0u);
    std::vector<char> block(size);
    SetLastError(0);
    EXPECT_FALSE(layer.GetFileVersionInfo(program.c_str(), 0, 8, block.data()));
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INSUFFICIENT_BUFFER));
    void* value = nullptr;
    UINT length = 0;
    EXPECT_FALSE(layer.VerQueryValue(expected.data(), L"\\StringFileInfo\\040904E4\\FileVersion", &value, &length));
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_DATA));
}

// A name whose ANSI form names another file (here the child probe, through
// look-alikes of "..\") never reaches the ANSI functions.
TEST_F(Layer9xVersionTest, NamesThatDoNotSurviveTheCodePageAreRefused) {
    const std::string folder = fixtures::ScratchFolder();
    ASSERT_TRUE(CopyFileA(fixtures::ChildProbePath().c_str(), (folder + "\\probe.exe").c_str(), FALSE));
    ASSERT_TRUE(CreateDirectoryA((folder + "\\sub").c_str(), nullptr));
    const std::wstring lookAlike = Widen(folder) + L"\\sub\\\uff0e\uff0e\uff3cprobe.exe";
    const std::wstring lossy = Widen(folder) + L"\\probe\u4e2d.exe";
    char block[4096];
    for (const std::wstring& name : {lookAlike, lossy}) {
        SCOPED_TRACE(testing::Message() << name.size());
        SetLastError(0);
        EXPECT_EQ(layer.GetFileVersionInfoSize(name.c_str(), nullptr), 0u);
        EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_NAME));
        SetLastError(0);
        EXPECT_FALSE(layer.GetFileVersionInfo(name.c_str(), 0, sizeof block, block));
        EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_NAME));
    }
}

TEST_F(Layer9xTest, FilesAndTheirListingGoThroughAnsiNames) {
    const std::wstring folder = Widen(fixtures::ScratchFolder());
    const std::wstring name = folder + L"\\caf\u00e9.txt";
    const HANDLE file = layer.CreateFile(name.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_NEW, 0, nullptr);
    ASSERT_NE(file, INVALID_HANDLE_VALUE);
    CloseHandle(file);
    EXPECT_NE(GetFileAttributesW(name.c_str()), INVALID_FILE_ATTRIBUTES);
    ASSERT_TRUE(layer.CreateDirectory((folder + L"\\sub").c_str(), nullptr));

    std::vector<std::wstring> names;
    WIN32_FIND_DATAW data;
    const HANDLE find = layer.FindFirstFile((folder + L"\\*").c_str(), &data);
    ASSERT_NE(find, INVALID_HANDLE_VALUE);
    do names.push_back(data.cFileName);
    while (layer.FindNextFile(find, &data));
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_NO_MORE_FILES));
    FindClose(find);
    EXPECT_NE(std::find(names.begin(), names.end(), L"caf\u00e9.txt"), names.end());
    EXPECT_NE(std::find(names.begin(), names.end(), L"sub"), names.end());

    EXPECT_TRUE(layer.DeleteFile(name.c_str()));
    EXPECT_TRUE(layer.RemoveDirectory((folder + L"\\sub").c_str()));
    EXPECT_EQ(layer.FindFirstFile((folder + L"\\*.txt").c_str(), &data), INVALID_HANDLE_VALUE);
}

TEST_F(Layer9xTest, RegisterClassExPassesAnAtomUnchanged) {
    const ATOM name = GlobalAddAtomA("NineAtomClass");
    ASSERT_NE(name, 0);
    WNDCLASSEXW windowClass = {};
    windowClass.cbSize = sizeof windowClass;
    windowClass.lpfnWndProc = DefWindowProcW;
    windowClass.hInstance = GetModuleHandleW(nullptr);
    windowClass.lpszClassName = MAKEINTATOM(name);
    const ATOM registered = layer.RegisterClassEx(&windowClass);
    GlobalDeleteAtom(name);
    if (registered == 0 && GetLastError() == ERROR_CANNOT_FIND_WND_CLASS)
        GTEST_SKIP() << "RegisterClassExA: global atoms are not class names here";
    ASSERT_NE(registered, 0);
    WNDCLASSEXA found = {};
    found.cbSize = sizeof found;
    EXPECT_TRUE(GetClassInfoExA(windowClass.hInstance, "NineAtomClass", &found));
    UnregisterClassA(reinterpret_cast<LPCSTR>(static_cast<ULONG_PTR>(registered)), windowClass.hInstance);
}

class Layer9xRegistryTest : public Layer9xTest {
protected:
    void SetUp() override {
        Layer9xTest::SetUp();
        if (IsSkipped()) return;
        ASSERT_EQ(layer.RegCreateKeyEx(HKEY_CURRENT_USER, keyName.c_str(), 0, nullptr, 0, KEY_ALL_ACCESS, nullptr,
                                       &key, nullptr),
                  ERROR_SUCCESS);
    }
    void TearDown() override {
        if (key) RegCloseKey(key);
        layer.RegDeleteKey(HKEY_CURRENT_USER, keyName.c_str());
    }
    void SetString(const wchar_t* name, const wchar_t* text) {
        SetText(name, REG_SZ, std::wstring(text, std::wcslen(text) + 1));
    }
    // `text` with its terminators.
    void SetText(const wchar_t* name, DWORD type, const std::wstring& text) {
        ASSERT_EQ(layer.RegSetValueEx(key, name, 0, type, reinterpret_cast<const BYTE*>(text.data()),
                                      static_cast<DWORD>(text.size() * sizeof(wchar_t))),
                  ERROR_SUCCESS);
    }
    std::string StoredBytes(const char* name) {
        char stored[64];
        DWORD bytes = sizeof stored;
        EXPECT_EQ(RegQueryValueExA(key, name, nullptr, nullptr, reinterpret_cast<BYTE*>(stored), &bytes),
                  ERROR_SUCCESS);
        return std::string(stored, bytes);
    }

    // A key of its own for each test: the test programs run side by side.
    const std::wstring keyName =
        L"Software\\NineLayerTest." + Widen(testing::UnitTest::GetInstance()->current_test_info()->name());
    HKEY key = nullptr;
};

TEST_F(Layer9xRegistryTest, StringValuesAreStoredInAnsiAndReadBackWide) {
    SetString(L"n\u00e9", L"caf\u00e9");
    char stored[16];
    DWORD storedBytes = sizeof stored;
    ASSERT_EQ(RegQueryValueExA(key, "n\xe9", nullptr, nullptr, reinterpret_cast<BYTE*>(stored), &storedBytes),
              ERROR_SUCCESS);
    EXPECT_EQ(std::string(stored, storedBytes), std::string("caf\xe9\0", 5));

    DWORD type = 0, bytes = 0;
    EXPECT_EQ(layer.RegQueryValueEx(key, L"n\u00e9", nullptr, &type, nullptr, &bytes), ERROR_SUCCESS);
    EXPECT_EQ(type, static_cast<DWORD>(REG_SZ));
    EXPECT_EQ(bytes, 10u);
    wchar_t text[8] = {};
    bytes = sizeof text;
    EXPECT_EQ(layer.RegQueryValueEx(key, L"n\u00e9", nullptr, nullptr, reinterpret_cast<BYTE*>(text), &bytes),
              ERROR_SUCCESS);
    EXPECT_EQ(bytes, 10u);
    EXPECT_STREQ(text, L"caf\u00e9");

    // A buffer that the wide text would overrun is left untouched.
    wchar_t small[4] = {L'#', L'#', L'#', L'#'};
    bytes = sizeof small;
    EXPECT_EQ(layer.RegQueryValueEx(key, L"n\u00e9", nullptr, nullptr, reinterpret_cast<BYTE*>(small), &bytes),
              ERROR_MORE_DATA);
    EXPECT_EQ(bytes, 10u);
    EXPECT_EQ(std::wstring(small, 4), L"####");
}

TEST_F(Layer9xRegistryTest, EveryTextTypeIsConvertedBothWays) {
    const struct {
        DWORD type;
        std::wstring wide;  // with its terminators
        std::string ansi;
    } cases[] = {
        {REG_SZ, std::wstring(L"caf\u00e9\0", 5), std::string("caf\xe9\0", 5)},
        {REG_EXPAND_SZ, std::wstring(L"%TEMP%\\\u00e9\0", 9), std::string("%TEMP%\\\xe9\0", 9)},
        {REG_MULTI_SZ, std::wstring(L"\u00e9a\0b\0\0", 6),
         std::string("\xe9"
                     "a\0b\0\0",
                     6)},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.type);
        SetText(L"text", c.type, c.wide);
        EXPECT_EQ(StoredBytes("text"), c.ansi);
        const DWORD wideBytes = static_cast<DWORD>(c.wide.size() * sizeof(wchar_t));

        wchar_t data[16];
        DWORD type = 0, bytes = sizeof data;
        EXPECT_EQ(layer.RegQueryValueEx(key, L"text", nullptr, &type, reinterpret_cast<BYTE*>(data), &bytes),
                  ERROR_SUCCESS);
        EXPECT_EQ(type, c.type);
        EXPECT_EQ(bytes, wideBytes);
        EXPECT_EQ(std::wstring(data, c.wide.size()), c.wide);

        wchar_t name[8];
        DWORD nameUnits = 8;
        bytes = sizeof data;
        EXPECT_EQ(layer.RegEnumValue(key, 0, name, &nameUnits, nullptr, &type, reinterpret_cast<BYTE*>(data), &bytes),
                  ERROR_SUCCESS);
        EXPECT_EQ(bytes, wideBytes);
        EXPECT_EQ(std::wstring(data, c.wide.size()), c.wide);

        // Room for the ANSI bytes but not for the wide ones: the system's
        // answer, and the buffer stays as it was.
        wchar_t small[8];
        std::wmemset(small, L'#', 8);
        bytes = static_cast<DWORD>(c.ansi.size());
        nameUnits = 8;
        EXPECT_EQ(
            layer.RegEnumValue(key, 0, name, &nameUnits, nullptr, nullptr, reinterpret_cast<BYTE*>(small), &bytes),
            ERROR_MORE_DATA);
        EXPECT_EQ(bytes, wideBytes);
        EXPECT_EQ(std::wstring(small, 8), std::wstring(8, L'#'));
    }
}

TEST_F(Layer9xRegistryTest, AZeroSizeBufferAnswersTheSizeNeeded) {
    const DWORD number = 42;
    ASSERT_EQ(layer.RegSetValueEx(key, L"n", 0, REG_DWORD, reinterpret_cast<const BYTE*>(&number), sizeof number),
              ERROR_SUCCESS);
    SetString(L"s", L"abc");
    const struct {
        const wchar_t* name;
        DWORD needed;
    } cases[] = {{L"n", 4}, {L"s", 8}};
    for (const auto& c : cases) {
        BYTE data[1] = {0x5A};
        DWORD bytes = 0;
        EXPECT_EQ(layer.RegQueryValueEx(key, c.name, nullptr, nullptr, data, &bytes), ERROR_MORE_DATA) << c.name;
        EXPECT_EQ(bytes, c.needed) << c.name;
        EXPECT_EQ(data[0], 0x5A);
    }
}

TEST_F(Layer9xRegistryTest, KeyAndValueNamesThatDoNotSurviveTheCodePageAreRefused) {
    HKEY sub = nullptr;
    EXPECT_EQ(layer.RegCreateKeyEx(key, L"k\u4e2d", 0, nullptr, 0, KEY_ALL_ACCESS, nullptr, &sub, nullptr),
              ERROR_INVALID_NAME);
    EXPECT_EQ(RegOpenKeyExA(key, "k?", 0, KEY_READ, &sub), ERROR_FILE_NOT_FOUND);
    const DWORD number = 1;
    EXPECT_EQ(layer.RegSetValueEx(key, L"v\u4e2d", 0, REG_DWORD, reinterpret_cast<const BYTE*>(&number), 4),
              ERROR_INVALID_NAME);
    EXPECT_EQ(RegQueryValueExA(key, "v?", nullptr, nullptr, nullptr, nullptr), ERROR_FILE_NOT_FOUND);
    SetString(L"v?", L"other");
    EXPECT_EQ(layer.RegDeleteValue(key, L"v\u4e2d"), ERROR_INVALID_NAME);
    EXPECT_EQ(layer.RegQueryValueEx(key, L"v\u4e2d", nullptr, nullptr, nullptr, nullptr), ERROR_INVALID_NAME);
    EXPECT_EQ(layer.RegDeleteKey(key, L"k\u4e2d"), ERROR_INVALID_NAME);
}

TEST_F(Layer9xRegistryTest, EnumerationsWidenNamesAndData) {
    SetString(L"v\u00e9", L"abc");
    HKEY sub = nullptr;
    ASSERT_EQ(layer.RegCreateKeyEx(key, L"k\u00e9", 0, nullptr, 0, KEY_ALL_ACCESS, nullptr, &sub, nullptr),
              ERROR_SUCCESS);
    RegCloseKey(sub);

    wchar_t name[16];
    DWORD nameUnits = 16;
    EXPECT_EQ(layer.RegEnumKeyEx(key, 0, name, &nameUnits, nullptr, nullptr, nullptr, nullptr), ERROR_SUCCESS);
    EXPECT_STREQ(name, L"k\u00e9");
    EXPECT_EQ(nameUnits, 2u);

    wchar_t data[8];
    DWORD type = 0, bytes = sizeof data;
    nameUnits = 16;
    EXPECT_EQ(layer.RegEnumValue(key, 0, name, &nameUnits, nullptr, &type, reinterpret_cast<BYTE*>(data), &bytes),
              ERROR_SUCCESS);
    EXPECT_STREQ(name, L"v\u00e9");
    EXPECT_EQ(type, static_cast<DWORD>(REG_SZ));
    EXPECT_EQ(bytes, 8u);
    EXPECT_STREQ(data, L"abc");

    EXPECT_EQ(layer.RegDeleteKey(key, L"k\u00e9"), ERROR_SUCCESS);
}

TEST_F(Layer9xTest, FormatMessageConvertsAPatternAndNeverFillsInserts) {
    const DWORD fromString = FORMAT_MESSAGE_FROM_STRING;
    wchar_t buffer[32];
    std::wmemset(buffer, L'#', 32);
    EXPECT_EQ(
        layer.FormatMessage(fromString | FORMAT_MESSAGE_IGNORE_INSERTS, L"caf\u00e9 %1", 0, 0, buffer, 32, nullptr),
        7u);
    EXPECT_STREQ(buffer, L"caf\u00e9 %1");
    EXPECT_EQ(layer.FormatMessage(fromString, L"no inserts", 0, 0, buffer, 32, nullptr), 10u);
    EXPECT_STREQ(buffer, L"no inserts");

    // Inserts would be read through the null list, or as ANSI text.
    SetLastError(0);
    EXPECT_EQ(layer.FormatMessage(fromString, L"file %1", 0, 0, buffer, 32, nullptr), 0u);
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_PARAMETER));
    DWORD_PTR inserts[] = {reinterpret_cast<DWORD_PTR>(L"a.txt")};
    EXPECT_EQ(layer.FormatMessage(fromString | FORMAT_MESSAGE_ARGUMENT_ARRAY, L"file %1", 0, 0, buffer, 32,
                                  reinterpret_cast<va_list*>(inserts)),
              0u);
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_CALL_NOT_IMPLEMENTED));

    // A buffer without room for the terminator fails and is left alone.
    wchar_t small[10];
    std::wmemset(small, L'#', 10);
    EXPECT_EQ(layer.FormatMessage(fromString, L"no inserts", 0, 0, small, 10, nullptr), 0u);
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INSUFFICIENT_BUFFER));
    EXPECT_EQ(std::wstring(small, 10), std::wstring(10, L'#'));
}

TEST_F(Layer9xTest, FormatMessageAllocatesAWideBlockWhenAsked) {
    wchar_t* allocated = nullptr;
    const DWORD flags = FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS;
    const DWORD length = layer.FormatMessage(flags | FORMAT_MESSAGE_ALLOCATE_BUFFER, nullptr, ERROR_FILE_NOT_FOUND, 0,
                                             reinterpret_cast<LPWSTR>(&allocated), 0, nullptr);
    ASSERT_GT(length, 0u);
    ASSERT_NE(allocated, nullptr);
    wchar_t expected[256], buffer[256];
    ASSERT_GT(FormatMessageW(flags, nullptr, ERROR_FILE_NOT_FOUND, 0, expected, 256, nullptr), 0u);
    EXPECT_STREQ(allocated, expected);
    LocalFree(allocated);
    EXPECT_EQ(layer.FormatMessage(flags, nullptr, ERROR_FILE_NOT_FOUND, 0, buffer, 256, nullptr), length);
    EXPECT_STREQ(buffer, expected);
}

TEST_F(Layer9xTest, CreateProcessStartsTheChildWithAnsiTexts) {
    const std::string folder = fixtures::ScratchFolder();
    const fixtures::ChildProbeRecord record(folder + "\\record.txt");
    const std::wstring program = Widen(fixtures::ChildProbePath());
    std::wstring commandLine = L"probe caf\u00e9 exit=4";
    STARTUPINFOW startup = {};
    startup.cb = sizeof startup;
    startup.lpTitle = const_cast<wchar_t*>(L"nine");
    PROCESS_INFORMATION process = {};
    const std::wstring wideFolder = Widen(folder);
    ASSERT_TRUE(layer.CreateProcess(program.c_str(), commandLine.data(), nullptr, nullptr, FALSE, 0, nullptr,
                                    wideFolder.c_str(), &startup, &process));
    EXPECT_EQ(fixtures::WaitForExitCode(process), 4u);
    EXPECT_EQ(startup.cb, sizeof startup);
    const std::string recorded = record.Read();
    EXPECT_EQ(recorded.substr(0, recorded.find('\t')), "probe caf\xc3\xa9 exit=4");
}

TEST_F(Layer9xTest, StartupInfoTextsStayValid) {
    STARTUPINFOW first = {}, second = {};
    layer.GetStartupInfo(&first);
    layer.GetStartupInfo(&second);
    EXPECT_EQ(first.cb, sizeof first);
    EXPECT_EQ(first.lpReserved, nullptr);
    EXPECT_EQ(first.lpTitle, second.lpTitle);
    STARTUPINFOA ansi = {};
    GetStartupInfoA(&ansi);
    if (ansi.lpTitle) {
        EXPECT_STREQ(first.lpTitle, Windows::WidenCopy(ansi.lpTitle).get());
    }
    EXPECT_EQ(first.dwFlags, ansi.dwFlags);
}

// The 9x layer over fakes of the ANSI calls whose answers a test must
// choose; the table is put back after each test.
class Layer9xCallsTest : public ::testing::Test {
protected:
    void TearDown() override { Windows::Layer9xFunctions = saved_; }
    Layer9x layer;

private:
    const Windows::Layer9xCalls saved_ = Windows::Layer9xFunctions;
};

NOTIFYICONDATAA reachedIcon;

BOOL WINAPI RecordNotifyIcon(DWORD, PNOTIFYICONDATAA data) {
    reachedIcon = *data;
    return TRUE;
}

// A first-version structure read past its end would reach the page that
// follows it, which is not accessible.
TEST_F(Layer9xCallsTest, NotifyIconReadsAFirstVersionStructureNoFurtherThanItsSize) {
    Windows::Layer9xFunctions.notifyIcon = &RecordNotifyIcon;
    SYSTEM_INFO system;
    GetSystemInfo(&system);
    const DWORD page = system.dwPageSize;
    char* region = static_cast<char*>(VirtualAlloc(nullptr, 2 * page, MEM_RESERVE | MEM_COMMIT, PAGE_READWRITE));
    ASSERT_NE(region, nullptr);
    DWORD previous;
    ASSERT_TRUE(VirtualProtect(region + page, page, PAGE_NOACCESS, &previous));
    auto* data = reinterpret_cast<NOTIFYICONDATAW*>(region + page - NOTIFYICONDATAW_V1_SIZE);
    data->cbSize = NOTIFYICONDATAW_V1_SIZE;
    data->hWnd = reinterpret_cast<HWND>(0x1234);
    data->uID = 7;
    data->uFlags = NIF_TIP | NIF_MESSAGE | NIF_INFO;
    data->uCallbackMessage = WM_APP;
    std::wcscpy(data->szTip, L"first");
    reachedIcon = NOTIFYICONDATAA{};
    EXPECT_TRUE(layer.Shell_NotifyIconAnsi(NIM_MODIFY, data));
    EXPECT_EQ(reachedIcon.cbSize, static_cast<DWORD>(NOTIFYICONDATAA_V2_SIZE));
    EXPECT_EQ(reachedIcon.hWnd, data->hWnd);
    EXPECT_EQ(reachedIcon.uID, 7u);
    EXPECT_EQ(reachedIcon.uFlags, data->uFlags);
    EXPECT_EQ(reachedIcon.uCallbackMessage, static_cast<UINT>(WM_APP));
    EXPECT_STREQ(reachedIcon.szTip, "first");
    EXPECT_EQ(reachedIcon.dwStateMask, 0u);
    EXPECT_STREQ(reachedIcon.szInfo, "");
    VirtualFree(region, 0, MEM_RELEASE);
}

TEST_F(Layer9xCallsTest, NotifyIconTakesTheSecondVersionWholeAndRefusesLessThanTheFirst) {
    Windows::Layer9xFunctions.notifyIcon = &RecordNotifyIcon;
    NOTIFYICONDATAW data = {};
    data.cbSize = NOTIFYICONDATAW_V2_SIZE;
    data.uFlags = NIF_INFO | NIF_STATE;
    data.dwState = data.dwStateMask = NIS_HIDDEN;
    data.uTimeout = 5000;
    data.dwInfoFlags = NIIF_WARNING;
    std::wcscpy(data.szInfo, L"info");
    std::wcscpy(data.szInfoTitle, L"title");
    reachedIcon = NOTIFYICONDATAA{};
    EXPECT_TRUE(layer.Shell_NotifyIconAnsi(NIM_MODIFY, &data));
    EXPECT_EQ(reachedIcon.dwState, static_cast<DWORD>(NIS_HIDDEN));
    EXPECT_EQ(reachedIcon.dwStateMask, static_cast<DWORD>(NIS_HIDDEN));
    EXPECT_EQ(reachedIcon.uTimeout, 5000u);
    EXPECT_EQ(reachedIcon.dwInfoFlags, static_cast<DWORD>(NIIF_WARNING));
    EXPECT_STREQ(reachedIcon.szInfo, "info");
    EXPECT_STREQ(reachedIcon.szInfoTitle, "title");

    reachedIcon = NOTIFYICONDATAA{};
    data.cbSize = NOTIFYICONDATAW_V1_SIZE - 1;
    SetLastError(0);
    EXPECT_FALSE(layer.Shell_NotifyIconAnsi(NIM_MODIFY, &data));
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_PARAMETER));
    EXPECT_EQ(reachedIcon.cbSize, 0u);
}

// A value that a first read finds as a text of 20 bytes and every read
// after it as 16 bytes of binary data: rewritten between the layer's reads.
int valueReads = 0;

LONG RetypedValue(DWORD* type, BYTE* data, DWORD* bytes) {
    const bool first = valueReads++ == 0;
    const DWORD needed = first ? 20 : 16;
    if (type) *type = first ? REG_SZ : REG_BINARY;
    const bool fits = !data || *bytes >= needed;
    *bytes = needed;
    if (!fits) return ERROR_MORE_DATA;
    if (data) std::memset(data, first ? 'a' : 0xB1, needed);
    if (data && first) data[needed - 1] = 0;
    return ERROR_SUCCESS;
}

LONG WINAPI QueryRetypedValue(HKEY, LPCSTR, LPDWORD, LPDWORD type, LPBYTE data, LPDWORD bytes) {
    return RetypedValue(type, data, bytes);
}

LONG WINAPI EnumerateRetypedValue(HKEY, DWORD, LPSTR name, LPDWORD nameBytes, LPDWORD, LPDWORD type, LPBYTE data,
                                  LPDWORD bytes) {
    std::strcpy(name, "v");
    *nameBytes = 1;
    return RetypedValue(type, data, bytes);
}

TEST_F(Layer9xCallsTest, ARegistryValueRetypedBetweenTheReadsStaysOutOfTheBuffer) {
    Windows::Layer9xFunctions.regQueryValueEx = &QueryRetypedValue;
    Windows::Layer9xFunctions.regEnumValue = &EnumerateRetypedValue;
    const struct {
        const char* what;
        std::function<LONG(DWORD*, BYTE*, DWORD*)> read;
    } cases[] = {
        {"query",
         [&](DWORD* t, BYTE* d, DWORD* n) { return layer.RegQueryValueEx(nullptr, L"v", nullptr, t, d, n); }},
        {"enumeration",
         [&](DWORD* t, BYTE* d, DWORD* n) {
             wchar_t name[8];
             DWORD units = 8;
             return layer.RegEnumValue(nullptr, 0, name, &units, nullptr, t, d, n);
         }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        valueReads = 0;
        // An 8-byte buffer in a larger block, which shows any byte written.
        BYTE block[32];
        std::memset(block, 0x5A, sizeof block);
        DWORD type = 0, bytes = 8;
        EXPECT_EQ(c.read(&type, block, &bytes), ERROR_MORE_DATA);
        EXPECT_EQ(valueReads, 2);
        EXPECT_EQ(type, static_cast<DWORD>(REG_BINARY));
        EXPECT_EQ(bytes, 16u);
        EXPECT_EQ(std::string(reinterpret_cast<char*>(block), sizeof block), std::string(sizeof block, '\x5A'));
    }
}

UINT WINAPI ShiftJis() { return 932; }

// Answers as on code page 932: the text is 1, U+FF0C, 234, U+FF0E, 5, nine
// bytes and the NUL for seven units and the NUL.  Its size query answers
// `numberSizeShortfall` bytes too little, as Wine's does.
int numberSizeShortfall = 0;

int WINAPI FullWidthNumber(LCID, DWORD, LPCSTR, const NUMBERFMTA*, LPSTR text, int size) {
    static const char number[] =
        "1\x81\x43"
        "234\x81\x44"
        "5";
    const int needed = sizeof number;
    if (size == 0) return needed - numberSizeShortfall;
    if (size < needed) {
        SetLastError(ERROR_INSUFFICIENT_BUFFER);
        return 0;
    }
    std::memcpy(text, number, needed);
    return needed;
}

// The dialog's choice, in code page 932, with its offsets in bytes, and the
// caller's flags that ask for it.
struct DialogChoice {
    std::string file;
    WORD fileOffset;
    WORD extension;
    DWORD flags;
};
const DialogChoice* dialogChoice = nullptr;

BOOL WINAPI ChooseFromTheTest(LPOPENFILENAMEA dialog) {
    if (dialog->nMaxFile < dialogChoice->file.size()) return FALSE;
    std::memcpy(dialog->lpstrFile, dialogChoice->file.data(), dialogChoice->file.size());
    dialog->nFileOffset = dialogChoice->fileOffset;
    dialog->nFileExtension = dialogChoice->extension;
    return TRUE;
}

class Layer9xDoubleByteTest : public Layer9xCallsTest {
protected:
    void SetUp() override {
        if (!IsValidCodePage(932)) GTEST_SKIP() << "IsValidCodePage: no code page 932";
        Windows::Layer9xFunctions.codePage = &ShiftJis;
    }
};

TEST_F(Layer9xDoubleByteTest, NumberFormatAnswersUnitsToTheSizeQueryAsToTheSizedCall) {
    Windows::Layer9xFunctions.getNumberFormat = &FullWidthNumber;
    for (int shortfall : {0, 3}) {
        SCOPED_TRACE(shortfall);
        numberSizeShortfall = shortfall;
        const int size = layer.GetNumberFormat(0x411, 0, L"1234.5", nullptr, nullptr, 0);
        ASSERT_EQ(size, 8);
        std::vector<wchar_t> text(size, L'#');
        EXPECT_EQ(layer.GetNumberFormat(0x411, 0, L"1234.5", nullptr, text.data(), size), size);
        EXPECT_STREQ(text.data(), L"1\uff0c234\uff0e5");
        // One unit short gets nothing, as from the wide function.
        SetLastError(0);
        EXPECT_EQ(layer.GetNumberFormat(0x411, 0, L"1234.5", nullptr, text.data(), size - 1), 0);
        EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INSUFFICIENT_BUFFER));
    }
    numberSizeShortfall = 0;
}

// C:\U+65E5U+672C\a.txt, alone and as a multi-selection of a.txt and b.txt.
TEST_F(Layer9xDoubleByteTest, FileDialogsCountOffsetsInUnitsOfTheWideText) {
    Windows::Layer9xFunctions.getOpenFileName = &ChooseFromTheTest;
    Windows::Layer9xFunctions.getSaveFileName = &ChooseFromTheTest;
    const struct {
        DialogChoice choice;
        std::wstring file;
        WORD fileOffset;
        WORD extension;
    } cases[] = {
        {{std::string("C:\\\x93\xfa\x96\x7b\\a.txt", 14), 8, 10, 0},
         std::wstring(L"C:\\\u65e5\u672c\\a.txt", 12),
         6,
         8},
        {{std::string("C:\\\x93\xfa\x96\x7b\0a.txt\0b.txt\0", 21), 8, 0, OFN_ALLOWMULTISELECT},
         std::wstring(L"C:\\\u65e5\u672c\0a.txt\0b.txt\0", 19),
         6,
         0},
    };
    const struct {
        const char* what;
        std::function<BOOL(LPOPENFILENAMEW)> run;
    } dialogs[] = {
        {"open", [&](LPOPENFILENAMEW d) { return layer.GetOpenFileName(d); }},
        {"save", [&](LPOPENFILENAMEW d) { return layer.GetSaveFileName(d); }},
    };
    for (const auto& c : cases) {
        for (const auto& dialog : dialogs) {
            SCOPED_TRACE(std::string(dialog.what) + (c.choice.flags ? ", several" : ", one"));
            dialogChoice = &c.choice;
            // Filled, so that every NUL compared is one that the layer wrote.
            wchar_t file[MAX_PATH];
            std::fill(std::begin(file), std::end(file), L'#');
            file[0] = 0;
            OPENFILENAMEW request = {};
            request.lStructSize = sizeof request;
            request.Flags = c.choice.flags;
            request.lpstrFile = file;
            request.nMaxFile = MAX_PATH;
            ASSERT_TRUE(dialog.run(&request));
            EXPECT_EQ(std::wstring(file, c.file.size()), c.file);
            EXPECT_EQ(request.nFileOffset, c.fileOffset);
            EXPECT_EQ(request.nFileExtension, c.extension);
        }
    }
}

// The caller's count is of characters: a selection of more bytes that fits
// them is taken, one of more characters gets FALSE, the buffer untouched.
TEST_F(Layer9xDoubleByteTest, FileDialogsTakeASelectionThatFitsTheCallersCharacters) {
    Windows::Layer9xFunctions.getOpenFileName = &ChooseFromTheTest;
    const struct {
        const char* what;
        DialogChoice choice;
        std::wstring file;  // empty for a selection refused
    } cases[] = {
        {"more bytes",
         {std::string("C:\\\x93\xfa\x96\x7b\\a.txt", 14), 8, 10, 0},
         std::wstring(L"C:\\\u65e5\u672c\\a.txt", 12)},
        {"more characters", {std::string("C:\\abcdefgh\\a.txt", 18), 12, 14, 0}, std::wstring()},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        dialogChoice = &c.choice;
        wchar_t file[12];
        std::fill(std::begin(file), std::end(file), L'#');
        file[0] = 0;
        OPENFILENAMEW request = {};
        request.lStructSize = sizeof request;
        request.lpstrFile = file;
        request.nMaxFile = 12;
        EXPECT_EQ(layer.GetOpenFileName(&request), !c.file.empty());
        const std::wstring untouched = std::wstring(1, L'\0') + std::wstring(11, L'#');
        EXPECT_EQ(std::wstring(file, 12), c.file.empty() ? untouched : c.file);
    }
}

// A console that takes the first `consoleRoom` bytes of a write.
DWORD consoleRoom = 0;
std::string consoleBytes;

BOOL WINAPI TakeFromTheWrite(HANDLE, const VOID* buffer, DWORD bytes, LPDWORD written, LPVOID) {
    *written = std::min(bytes, consoleRoom);
    consoleBytes.assign(static_cast<const char*>(buffer), *written);
    return TRUE;
}

// U+65E5 U+672C 'a', five bytes in code page 932: the count is of the
// characters whose bytes the console took.
TEST_F(Layer9xDoubleByteTest, WriteConsoleCountsTheUnitsWritten) {
    Windows::Layer9xFunctions.consoleOutputCodePage = &ShiftJis;
    Windows::Layer9xFunctions.writeConsole = &TakeFromTheWrite;
    const struct {
        DWORD room;
        DWORD units;
    } cases[] = {{5, 3}, {4, 2}, {3, 1}, {1, 0}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.room);
        consoleRoom = c.room;
        DWORD written = 99;
        EXPECT_TRUE(layer.WriteConsole(nullptr, L"\u65e5\u672ca", 3, &written, nullptr));
        EXPECT_EQ(written, c.units);
        EXPECT_EQ(consoleBytes, std::string("\x93\xfa\x96\x7b"
                                            "a",
                                            c.room));
    }
}

// U+65E5 U+672C in code page 932: bytes that the ANSI functions of code
// page 1252 keep as they are, so that the layer reads them as that text.
const char kNihon932[] = "\x93\xfa\x96\x7b";
const wchar_t kNihon[] = L"\u65e5\u672c";

// The real ANSI functions, whose texts the layer reads in code page 932.
class Layer9xDoubleByteTextTest : public Layer9xDoubleByteTest {
protected:
    void SetUp() override {
        if (GetACP() != 1252) GTEST_SKIP() << "GetACP: the bytes of code page 932 stay as they are on 1252";
        Layer9xDoubleByteTest::SetUp();
    }
};

// A text that the layer writes for its caller.  A size query answers its
// units with the terminator; a buffer of those gets it whole, the answer
// counting the terminator when `answersTerminator`; one unit fewer stays
// as it was, the answer `shortAnswer`.
struct TextOut {
    const char* what;
    std::wstring text;
    std::function<int(wchar_t*, int)> call;
    bool answersTerminator;
};

void ExpectUnitsOut(const TextOut& c, int shortAnswer) {
    SCOPED_TRACE(c.what);
    const int units = static_cast<int>(c.text.size());
    EXPECT_EQ(c.call(nullptr, 0), units + 1);
    std::vector<wchar_t> buffer(units + 1, L'#');
    EXPECT_EQ(c.call(buffer.data(), units + 1), units + (c.answersTerminator ? 1 : 0));
    EXPECT_EQ(std::wstring(buffer.data()), c.text);
    std::fill(buffer.begin(), buffer.end(), L'#');
    EXPECT_EQ(c.call(buffer.data(), units), shortAnswer);
    EXPECT_EQ(std::wstring(buffer.data(), units), std::wstring(units, L'#'));
}

// The ANSI functions write the Japanese locale's texts in its code page,
// 932.
TEST_F(Layer9xDoubleByteTextTest, FormatsAnswerUnitsWrittenAndToTheSizeQuery) {
    SYSTEMTIME time = {2024, 3, 2, 5, 14, 7, 9, 0};
    const auto wideText = [](std::function<int(wchar_t*, int)> wide) {
        wchar_t text[80];
        return std::wstring(text, std::max(wide(text, 80), 1) - 1);
    };
    const TextOut cases[] = {
        {"locale", wideText([](wchar_t* b, int n) { return GetLocaleInfoW(0x411, LOCALE_SLONGDATE, b, n); }),
         [&](wchar_t* b, int n) { return layer.GetLocaleInfo(0x411, LOCALE_SLONGDATE, b, n); }, true},
        {"time", wideText([&](wchar_t* b, int n) { return GetTimeFormatW(0x411, 0, &time, L"tt hh:mm", b, n); }),
         [&](wchar_t* b, int n) { return layer.GetTimeFormat(0x411, 0, &time, L"tt hh:mm", b, n); }, true},
        {"date",
         wideText([&](wchar_t* b, int n) { return GetDateFormatW(0x411, DATE_LONGDATE, &time, nullptr, b, n); }),
         [&](wchar_t* b, int n) { return layer.GetDateFormat(0x411, DATE_LONGDATE, &time, nullptr, b, n); }, true},
    };
    for (const TextOut& c : cases) {
        ASSERT_NE(c.text.find_first_of(L"\u5e74\u5348"), std::wstring::npos) << c.what;  // a year or a half day
        SetLastError(0);
        ExpectUnitsOut(c, 0);
        EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INSUFFICIENT_BUFFER)) << c.what;
    }
}

// Restores the current folder when it ends.
class CurrentFolderKept {
public:
    CurrentFolderKept() { GetCurrentDirectoryA(MAX_PATH, folder_); }
    ~CurrentFolderKept() { SetCurrentDirectoryA(folder_); }

private:
    char folder_[MAX_PATH] = {};
};

// A folder of the scratch folder named U+65E5 U+672C, and its wide path.
struct DoubleByteFolder {
    DoubleByteFolder() : scratch(fixtures::ScratchFolder()), ansi(scratch + "\\" + kNihon932) {
        EXPECT_TRUE(CreateDirectoryA(ansi.c_str(), nullptr));
    }
    std::string scratch, ansi;
    std::wstring wide = Widen(scratch) + L"\\" + kNihon;
};

TEST_F(Layer9xDoubleByteTextTest, PathsAndTheEnvironmentAnswerUnits) {
    const DoubleByteFolder folder;
    const fixtures::TemporaryFolderAt temp(folder.ansi + "\\");
    const CurrentFolderKept kept;
    ASSERT_TRUE(SetCurrentDirectoryA(folder.ansi.c_str()));
    const TextOut cases[] = {
        {"temporary folder", folder.wide + L"\\", [&](wchar_t* b, int n) { return layer.GetTempPath(n, b); }, false},
        {"variable", folder.wide + L"\\",
         [&](wchar_t* b, int n) { return layer.GetEnvironmentVariable(L"TMP", b, n); }, false},
        {"current folder", folder.wide, [&](wchar_t* b, int n) { return layer.GetCurrentDirectory(n, b); }, false},
        {"full path", folder.wide + L"\\a.txt",
         [&](wchar_t* b, int n) { return layer.GetFullPathName(L"a.txt", n, b, nullptr); }, false},
        {"expanded", folder.wide + L"\\a.txt",
         [&](wchar_t* b, int n) { return layer.ExpandEnvironmentStrings(L"%TMP%a.txt", b, n); }, true},
    };
    for (const TextOut& c : cases) ExpectUnitsOut(c, static_cast<int>(c.text.size()) + 1);

    wchar_t path[MAX_PATH];
    wchar_t* filePart = nullptr;
    ASSERT_GT(layer.GetFullPathName(L"a.txt", MAX_PATH, path, &filePart), 0u);
    EXPECT_EQ(filePart, path + folder.wide.size() + 1);
}

// The texts that the layer converts outside the counted reads: a message,
// find data, a temporary file's name.
TEST_F(Layer9xDoubleByteTextTest, EveryConversionIsInTheLayersCodePage) {
    const DoubleByteFolder folder;
    wchar_t message[8];
    EXPECT_EQ(layer.FormatMessage(FORMAT_MESSAGE_FROM_STRING, kNihon, 0, 0, message, 8, nullptr), 2u);
    EXPECT_STREQ(message, kNihon);

    WIN32_FIND_DATAW found = {};
    const HANDLE find = layer.FindFirstFile(folder.wide.c_str(), &found);
    ASSERT_NE(find, INVALID_HANDLE_VALUE);
    FindClose(find);
    EXPECT_STREQ(found.cFileName, kNihon);

    wchar_t name[MAX_PATH];
    const std::wstring start = folder.wide + L"\\\u65e5";
    ASSERT_NE(layer.GetTempFileName(folder.wide.c_str(), L"\u65e5", 1, name), 0u);
    EXPECT_EQ(std::wstring(name).substr(0, start.size()), start);
}

// A name longer than the caller's buffer is cut to its units and ended
// with a terminator.
TEST_F(Layer9xDoubleByteTextTest, NamesAreCutToTheCallersUnits) {
    const DoubleByteFolder folder;
    const std::string program = folder.ansi + "\\probe.exe";
    ASSERT_TRUE(CopyFileA(fixtures::ChildProbePath().c_str(), program.c_str(), FALSE));
    const HMODULE module = LoadLibraryExA(program.c_str(), nullptr, DONT_RESOLVE_DLL_REFERENCES);
    ASSERT_NE(module, nullptr);
    const UINT format = RegisterClipboardFormatA((std::string("Nine") + kNihon932).c_str());
    ASSERT_NE(format, 0u);
    const struct {
        const char* what;
        std::wstring name;
        std::function<int(wchar_t*, int)> call;
        bool answersCount;  // for a name cut, else the units before the terminator
    } cases[] = {
        {"module", folder.wide + L"\\probe.exe",
         [&](wchar_t* b, int n) { return layer.GetModuleFileName(module, b, n); }, true},
        {"clipboard format", std::wstring(L"Nine") + kNihon,
         [&](wchar_t* b, int n) { return layer.GetClipboardFormatName(format, b, n); }, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        const int units = static_cast<int>(c.name.size());
        std::vector<wchar_t> buffer(units + 1, L'#');
        EXPECT_EQ(c.call(buffer.data(), units + 1), units);
        EXPECT_EQ(std::wstring(buffer.data()), c.name);
        std::fill(buffer.begin(), buffer.end(), L'#');
        EXPECT_EQ(c.call(buffer.data(), units - 1), c.answersCount ? units - 1 : units - 2);
        EXPECT_EQ(std::wstring(buffer.data()), c.name.substr(0, units - 2));
    }
    SetLastError(0);
    wchar_t cut[4];
    EXPECT_EQ(layer.GetModuleFileName(module, cut, 4), 4u);
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INSUFFICIENT_BUFFER));
    FreeLibrary(module);
}

// The user's and the computer's names as code page 932 has them; each
// answers its size as the ANSI function does, in bytes.
BOOL WINAPI UserNameNihon(LPSTR name, LPDWORD size) {
    const DWORD needed = sizeof kNihon932;
    const bool fits = *size >= needed;
    *size = needed;
    if (!fits) {
        SetLastError(ERROR_INSUFFICIENT_BUFFER);
        return FALSE;
    }
    std::memcpy(name, kNihon932, needed);
    return TRUE;
}

BOOL WINAPI ComputerNameNihon(LPSTR name, LPDWORD size) {
    const DWORD needed = sizeof kNihon932;
    if (*size < needed) {
        *size = needed;
        SetLastError(ERROR_BUFFER_OVERFLOW);
        return FALSE;
    }
    std::memcpy(name, kNihon932, needed);
    *size = needed - 1;
    return TRUE;
}

TEST_F(Layer9xDoubleByteTest, UserAndComputerNamesAnswerUnits) {
    Windows::Layer9xFunctions.getUserName = &UserNameNihon;
    Windows::Layer9xFunctions.getComputerName = &ComputerNameNihon;
    const struct {
        const char* what;
        std::function<BOOL(wchar_t*, DWORD*)> call;
        DWORD written;  // the count when the name fits
        DWORD tooSmall;
    } cases[] = {
        {"user", [&](wchar_t* b, DWORD* n) { return layer.GetUserName(b, n); }, 3, ERROR_INSUFFICIENT_BUFFER},
        {"computer", [&](wchar_t* b, DWORD* n) { return layer.GetComputerName(b, n); }, 2, ERROR_BUFFER_OVERFLOW},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        wchar_t name[3] = {L'#', L'#', L'#'};
        for (DWORD room : {0u, 2u}) {
            DWORD count = room;
            SetLastError(0);
            EXPECT_FALSE(c.call(name, &count));
            EXPECT_EQ(GetLastError(), c.tooSmall);
            EXPECT_EQ(count, 3u);
            EXPECT_EQ(std::wstring(name, 3), L"###");
        }
        DWORD count = 3;
        EXPECT_TRUE(c.call(name, &count));
        EXPECT_EQ(count, c.written);
        EXPECT_STREQ(name, kNihon);
    }
}

// Names are counted in units, text data in the bytes of their wide form.
TEST_F(Layer9xDoubleByteTextTest, RegistryAnswersUnitsOfNamesAndWideBytesOfTexts) {
    const std::string keyName = "Software\\NineLayerTest.DoubleByte";
    const std::string subName = std::string("k") + kNihon932;
    HKEY key = nullptr, sub = nullptr;
    ASSERT_EQ(
        RegCreateKeyExA(HKEY_CURRENT_USER, keyName.c_str(), 0, nullptr, 0, KEY_ALL_ACCESS, nullptr, &key, nullptr),
        ERROR_SUCCESS);
    ASSERT_EQ(RegCreateKeyExA(key, subName.c_str(), 0, nullptr, 0, KEY_ALL_ACCESS, nullptr, &sub, nullptr),
              ERROR_SUCCESS);
    const BYTE* text = reinterpret_cast<const BYTE*>(kNihon932);
    EXPECT_EQ(RegSetValueExA(key, nullptr, 0, REG_SZ, text, sizeof kNihon932), ERROR_SUCCESS);
    EXPECT_EQ(RegSetValueExA(sub, (std::string("v") + kNihon932).c_str(), 0, REG_SZ, text, sizeof kNihon932),
              ERROR_SUCCESS);
    const DWORD wideBytes = sizeof kNihon;

    wchar_t name[4];
    DWORD units = 4;
    EXPECT_EQ(layer.RegEnumKeyEx(key, 0, name, &units, nullptr, nullptr, nullptr, nullptr), ERROR_SUCCESS);
    EXPECT_EQ(units, 3u);
    EXPECT_EQ(std::wstring(name), std::wstring(L"k") + kNihon);
    wchar_t data[3];
    DWORD bytes = sizeof data;
    units = 4;
    EXPECT_EQ(layer.RegEnumValue(sub, 0, name, &units, nullptr, nullptr, reinterpret_cast<BYTE*>(data), &bytes),
              ERROR_SUCCESS);
    EXPECT_EQ(units, 3u);
    EXPECT_EQ(std::wstring(name), std::wstring(L"v") + kNihon);
    EXPECT_EQ(bytes, wideBytes);
    EXPECT_STREQ(data, kNihon);

    bytes = 0;
    EXPECT_EQ(layer.RegQueryValueEx(key, nullptr, nullptr, nullptr, nullptr, &bytes), ERROR_SUCCESS);
    EXPECT_EQ(bytes, wideBytes);
    wchar_t small[2] = {L'#', L'#'};
    bytes = sizeof small;
    EXPECT_EQ(layer.RegQueryValueEx(key, nullptr, nullptr, nullptr, reinterpret_cast<BYTE*>(small), &bytes),
              ERROR_MORE_DATA);
    EXPECT_EQ(bytes, wideBytes);
    EXPECT_EQ(std::wstring(small, 2), L"##");
    bytes = sizeof data;
    EXPECT_EQ(layer.RegQueryValueEx(key, nullptr, nullptr, nullptr, reinterpret_cast<BYTE*>(data), &bytes),
              ERROR_SUCCESS);
    EXPECT_EQ(bytes, wideBytes);
    EXPECT_STREQ(data, kNihon);

    RegCloseKey(sub);
    RegDeleteKeyA(key, subName.c_str());
    RegCloseKey(key);
    RegDeleteKeyA(HKEY_CURRENT_USER, keyName.c_str());
}

}  // namespace
