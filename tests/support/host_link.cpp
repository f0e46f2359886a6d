#include "tests/support/host_link.h"

#include <utility>
#include <vector>

#include "platform/win32.h"

namespace fixtures {

namespace {

// Wine's own exports for the names of the host; both answer heap blocks.
using unix_name_call = char*(CDECL*)(const wchar_t* dos_path);
using dos_name_call = wchar_t*(CDECL*)(const char* unix_path);

template <typename Call>
Call WineExport(const char* name) {
    const FARPROC address = GetProcAddress(GetModuleHandleA("kernel32.dll"), name);
    return reinterpret_cast<Call>(reinterpret_cast<void (*)()>(address));
}

std::string UnixName(const std::string& path) {
    const auto call = WineExport<unix_name_call>("wine_get_unix_file_name");
    if (!call) return "";
    char* name = call(std::wstring(path.begin(), path.end()).c_str());
    if (!name) return "";
    std::string result = name;
    HeapFree(GetProcessHeap(), 0, name);
    return result;
}

std::wstring DosName(const char* unix_path) {
    const auto call = WineExport<dos_name_call>("wine_get_dos_file_name");
    if (!call) return L"";
    wchar_t* name = call(unix_path);
    if (!name) return L"";
    std::wstring result = name;
    HeapFree(GetProcessHeap(), 0, name);
    return result;
}

// Starts a program of the host.  Wine hands back no process for it, so the
// caller waits for what it does; and no thread either: the thread's field
// holds whatever value it likes (seen: the value of this process's standard
// output handle), which is no handle of ours to close.
bool StartHostProgram(const char* program, const std::vector<std::string>& arguments) {
    const std::wstring application = DosName(program);
    if (application.empty()) return false;
    std::wstring command_line = L"\"" + application + L"\"";
    for (const std::string& argument : arguments)
        command_line += L" \"" + std::wstring(argument.begin(), argument.end()) + L"\"";
    STARTUPINFOW startup{};
    startup.cb = sizeof startup;
    PROCESS_INFORMATION process{};
    if (!CreateProcessW(application.c_str(), &command_line[0], nullptr, nullptr, FALSE, 0, nullptr, nullptr, &startup,
                        &process))
        return false;
    if (process.hProcess) {
        CloseHandle(process.hThread);
        CloseHandle(process.hProcess);
    }
    return true;
}

bool IdentityOf(const std::string& path, BY_HANDLE_FILE_INFORMATION& information) {
    HANDLE handle = CreateFileA(path.c_str(), 0, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                                OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr);
    if (handle == INVALID_HANDLE_VALUE) return false;
    const bool read = GetFileInformationByHandle(handle, &information) != 0;
    CloseHandle(handle);
    return read;
}

bool SameEntry(const std::string& a, const std::string& b) {
    BY_HANDLE_FILE_INFORMATION first;
    BY_HANDLE_FILE_INFORMATION second;
    return IdentityOf(a, first) && IdentityOf(b, second) &&
           first.dwVolumeSerialNumber == second.dwVolumeSerialNumber &&
           first.nFileIndexHigh == second.nFileIndexHigh && first.nFileIndexLow == second.nFileIndexLow;
}

template <typename Done>
bool WaitUntil(Done done) {
    for (int tries = 0; tries < 200; ++tries) {
        if (done()) return true;
        Sleep(50);
    }
    return false;
}

}  // namespace

HostLink::HostLink(std::string link) : link_(std::move(link)) {}

HostLink::~HostLink() {
    const std::string unix_link = UnixName(link_);
    if (unix_link.empty() || !StartHostProgram("/bin/rm", {"-f", unix_link})) return;
    // A link that leads nowhere is not shown either.
    WaitUntil([&] { return GetFileAttributesA(link_.c_str()) == INVALID_FILE_ATTRIBUTES; });
}

bool HostLink::PointAt(const std::string& target) {
    const std::string unix_link = UnixName(link_);
    const std::string unix_target = UnixName(target);
    if (unix_link.empty() || unix_target.empty()) return false;
    if (!StartHostProgram("/bin/ln", {"-sfn", unix_target, unix_link})) return false;
    return WaitUntil([&] { return SameEntry(link_, target); });
}

}  // namespace fixtures
