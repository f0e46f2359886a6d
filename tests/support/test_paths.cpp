#include "tests/support/test_paths.h"

#include <gtest/gtest.h>

#include "platform/win32.h"
#include "tests/support/bytes.h"

namespace fixtures {

bool Exists(const std::wstring& path) { return GetFileAttributesW(path.c_str()) != INVALID_FILE_ATTRIBUTES; }

ChildProbeRecord::ChildProbeRecord(std::string path) : path_(std::move(path)) {
    EXPECT_TRUE(SetEnvironmentVariableA("CHILD_PROBE_RECORD", path_.c_str()));
}

ChildProbeRecord::~ChildProbeRecord() { SetEnvironmentVariableA("CHILD_PROBE_RECORD", nullptr); }

std::string ChildProbeRecord::Read() const {
    std::string text;
    ReadFile(path_, text);
    return text;
}

TemporaryFolderAt::TemporaryFolderAt(const std::string& folder) {
    EXPECT_TRUE(SetEnvironmentVariableA("TMP", folder.c_str()));
    EXPECT_TRUE(SetEnvironmentVariableA("TEMP", folder.c_str()));
}

TemporaryFolderAt::~TemporaryFolderAt() {
    SetEnvironmentVariableA("TMP", nullptr);
    SetEnvironmentVariableA("TEMP", nullptr);
}

uint32_t WaitForExitCode(PROCESS_INFORMATION& process) {
    DWORD code = STILL_ACTIVE;
    if (WaitForSingleObject(process.hProcess, 60000) == WAIT_OBJECT_0) GetExitCodeProcess(process.hProcess, &code);
    CloseHandle(process.hThread);
    CloseHandle(process.hProcess);
    return code;
}

namespace {

// Deletes a folder tree; used only on folders that tests made themselves.
// Paths of the long form reach names that end in a dot or a blank.
void RemoveTree(const std::wstring& folder) {
    WIN32_FIND_DATAW entry;
    HANDLE find = FindFirstFileW((folder + L"\\*").c_str(), &entry);
    if (find != INVALID_HANDLE_VALUE) {
        do {
            const std::wstring name = entry.cFileName;
            if (name == L"." || name == L"..") continue;
            const std::wstring path = folder + L"\\" + name;
            SetFileAttributesW(path.c_str(), FILE_ATTRIBUTE_NORMAL);
            if ((entry.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) &&
                !(entry.dwFileAttributes & FILE_ATTRIBUTE_REPARSE_POINT))
                RemoveTree(path);
            else if (entry.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY)
                RemoveDirectoryW(path.c_str());
            else
                DeleteFileW(path.c_str());
        } while (FindNextFileW(find, &entry));
        FindClose(find);
    }
    RemoveDirectoryW(folder.c_str());
}

}  // namespace

std::string WindowsPath(std::string path) {
    for (char& c : path)
        if (c == '/') c = '\\';
    return path;
}

std::string ChildProbePath() { return WindowsPath(TEST_CHILD_PROBE); }
std::string RenameListWriterPath() { return WindowsPath(TEST_RENAME_LIST_WRITER); }
std::string MessageCataloguePath() { return WindowsPath(TEST_MESSAGE_CATALOGUE); }

std::string ScratchFolder() {
    const testing::TestInfo* test = testing::UnitTest::GetInstance()->current_test_info();
    std::string name = test ? std::string(test->test_suite_name()) + "." + test->name() : "scratch";
    for (char& c : name)
        if (c == '/' || c == '\\' || c == ':') c = '_';
    const std::string root = WindowsPath(TEST_SCRATCH_ROOT);
    CreateDirectoryA(root.c_str(), nullptr);
    const std::string folder = root + "\\" + name;
    RemoveTree(L"\\\\?\\" + Widen(folder));
    CreateDirectoryA(folder.c_str(), nullptr);
    return folder;
}

}  // namespace fixtures
