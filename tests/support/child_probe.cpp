// A child program for launcher tests.  It appends one line to the file named
// by the environment variable CHILD_PROBE_RECORD: its command line, a tab and
// its working folder (UTF-8).  It exits with the number given by an argument
// "exit=N" (0 without one).  With the argument "rename-folder" it leaves its
// working folder for the one above and tries to rename the folder it left,
// as another process of the same user could; it then exits with the
// rename's error (0 when it succeeded, after putting the folder back).  An
// argument "leave" makes it leave entries in its working folder that only
// an exact and forceful removal deletes.  Its version resource
// (child_probe.rc) serves the tests of the version-information calls.
#include "platform/win32.h"

#include <cstdio>
#include <cstdlib>
#include <cwchar>
#include <string>

namespace {

std::string Utf8(const wchar_t* text) {
    int size = WideCharToMultiByte(CP_UTF8, 0, text, -1, nullptr, 0, nullptr, nullptr);
    std::string out(size > 0 ? size - 1 : 0, '\0');
    if (size > 1) WideCharToMultiByte(CP_UTF8, 0, text, -1, out.data(), size, nullptr, nullptr);
    return out;
}

void Record(const wchar_t* command_line) {
    wchar_t record_path[MAX_PATH];
    if (!GetEnvironmentVariableW(L"CHILD_PROBE_RECORD", record_path, MAX_PATH)) return;
    wchar_t folder[MAX_PATH] = L"";
    GetCurrentDirectoryW(MAX_PATH, folder);
    std::FILE* out = _wfopen(record_path, L"ab");
    if (!out) return;
    std::fprintf(out, "%s\t%s\n", Utf8(command_line).c_str(), Utf8(folder).c_str());
    std::fclose(out);
}

// 0 when the working folder could be renamed (it is renamed back), else the
// system's error.
int RenameWorkingFolder() {
    wchar_t folder[MAX_PATH] = L"";
    const DWORD length = GetCurrentDirectoryW(MAX_PATH, folder);
    if (length == 0 || length >= MAX_PATH) return static_cast<int>(GetLastError());
    // A process's own working folder is held by the system on Windows.
    if (!SetCurrentDirectoryW(L"..")) return static_cast<int>(GetLastError());
    const std::wstring moved = std::wstring(folder) + L".moved";
    if (!MoveFileW(folder, moved.c_str())) return static_cast<int>(GetLastError());
    MoveFileW(moved.c_str(), folder);
    return 0;
}

bool MakeFile(const std::wstring& path, DWORD attributes) {
    HANDLE file = CreateFileW(path.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_NEW, attributes, nullptr);
    if (file == INVALID_HANDLE_VALUE) return false;
    CloseHandle(file);
    return true;
}

// A read-only file, and through the long form, which keeps a name's
// trailing dots and blanks, a file "trail." and a folder "a..." that holds a
// read-only file "inner ".  0 when all are made, else the system's error.
int LeaveEntries() {
    wchar_t folder[MAX_PATH];
    const DWORD length = GetCurrentDirectoryW(MAX_PATH, folder);
    if (length == 0 || length >= MAX_PATH) return static_cast<int>(GetLastError());
    std::wstring base = std::wstring(L"\\\\?\\") + folder;
    if (base.back() != L'\\') base += L'\\';
    const bool made = MakeFile(base + L"read-only.txt", FILE_ATTRIBUTE_READONLY) &&
                      MakeFile(base + L"trail.", FILE_ATTRIBUTE_NORMAL) &&
                      CreateDirectoryW((base + L"a...").c_str(), nullptr) &&
                      MakeFile(base + L"a...\\inner ", FILE_ATTRIBUTE_READONLY);
    return made ? 0 : static_cast<int>(GetLastError());
}

}  // namespace

int main() {
    const wchar_t* command_line = GetCommandLineW();
    Record(command_line);
    int argc = 0;
    wchar_t** argv = CommandLineToArgvW(command_line, &argc);
    int code = 0;
    for (int i = 1; argv && i < argc; ++i) {
        if (std::wcsncmp(argv[i], L"exit=", 5) == 0) code = std::wcstol(argv[i] + 5, nullptr, 10);
        if (std::wcscmp(argv[i], L"rename-folder") == 0) code = RenameWorkingFolder();
        if (std::wcscmp(argv[i], L"leave") == 0) code = LeaveEntries();
    }
    LocalFree(argv);
    return code;
}
