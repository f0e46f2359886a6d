#include "launcher/program_start.h"

#include <vector>

#include "core/api/layer.h"
#include "core/base/scoped_handle.h"

// The 32-bit product hands the system the 68-byte record.
static_assert(sizeof(void*) != 4 || sizeof(STARTUPINFOW) == 68, "STARTUPINFOW layout");

namespace {

// Waits for the process and reads its exit code; the system error code
// takes its place when either fails.
uint32_t wait_for_exit_code(HANDLE process) {
    if (!wait_serving_sent_messages(process)) return GetLastError();
    DWORD exit_code = 0;
    if (!GetExitCodeProcess(process, &exit_code)) return GetLastError();
    return exit_code;
}

}  // namespace

bool wait_serving_sent_messages(HANDLE handle) {
    for (;;) {
        const DWORD result = MsgWaitForMultipleObjects(1, &handle, FALSE, INFINITE, QS_SENDMESSAGE);
        if (result == WAIT_OBJECT_0) return true;
        if (result != WAIT_OBJECT_0 + 1) return false;
        // Peeking delivers the sent messages; posted ones stay queued.
        MSG message;
        PeekMessageW(&message, nullptr, 0, 0, PM_NOREMOVE | PM_QS_SENDMESSAGE);
    }
}

uint32_t layer_program_runner::run(const program_start& start) {
    // CreateProcessW may write into the command line, so it gets a copy.
    std::vector<wchar_t> command_line(start.command_line.begin(), start.command_line.end());
    command_line.push_back(L'\0');
    STARTUPINFOW startup = {};
    startup.cb = sizeof(startup);
    PROCESS_INFORMATION process = {};
    if (!Windows::TheLayer->CreateProcess(start.application.c_str(), command_line.data(), nullptr, nullptr, FALSE,
                                          NORMAL_PRIORITY_CLASS, nullptr, start.folder.c_str(), &startup, &process)) {
        return GetLastError();
    }
    // The process's handle closes first, then its thread's.
    const Windows::ScopedHandle thread(process.hThread);
    const Windows::ScopedHandle process_handle(process.hProcess);
    return wait_for_exit_code(process_handle.get());
}
