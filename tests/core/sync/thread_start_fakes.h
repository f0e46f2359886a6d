// Thread-start calls under which every new thread starts but skips its
// entry: the creator seems to impersonate (its token is the process token),
// and only the creator may take that identity.
#pragma once

#include "core/sync/thread.h"
#include "platform/win32.h"

namespace fixtures {

// Installs the calls for the object's life; the creator is the thread that
// makes the object.
class ThreadsSkipTheirEntry {
public:
    ThreadsSkipTheirEntry() : saved_(Common::TheThreadStartCalls) {
        creator_ = GetCurrentThreadId();
        Common::TheThreadStartCalls.OpenThreadToken = OpenProcessTokenInstead;
        Common::TheThreadStartCalls.RevertToSelf = KeepIdentity;
        Common::TheThreadStartCalls.ImpersonateLoggedOnUser = CreatorOnly;
    }
    ~ThreadsSkipTheirEntry() { Common::TheThreadStartCalls = saved_; }
    ThreadsSkipTheirEntry(const ThreadsSkipTheirEntry&) = delete;
    ThreadsSkipTheirEntry& operator=(const ThreadsSkipTheirEntry&) = delete;

private:
    static BOOL WINAPI OpenProcessTokenInstead(HANDLE, DWORD access, BOOL, HANDLE* token) {
        return OpenProcessToken(GetCurrentProcess(), access, token);
    }
    // The creator's identity stays the process's own: nothing to drop or to
    // take back.
    static BOOL WINAPI KeepIdentity() { return TRUE; }
    static BOOL WINAPI CreatorOnly(HANDLE) {
        if (GetCurrentThreadId() == creator_) return TRUE;
        SetLastError(ERROR_ACCESS_DENIED);
        return FALSE;
    }

    static inline DWORD creator_ = 0;
    Common::ThreadStartCalls saved_;
};

}  // namespace fixtures
