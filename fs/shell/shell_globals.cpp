#include "fs/shell/shell_globals.h"

#include <atomic>
#include <new>

#include "core/base/init_order.h"
#include "core/base/scoped_handle.h"
#include "core/sync/mutex.h"
#include "fs/shell/item_ids.h"
#include "fs/shell/shell_com.h"
#include "fs/shell/shell_dir.h"
#include "fs/shell/shell_library.h"
#include "fs/shell/shell_notify.h"

namespace {

// Guards the making and the release of the shell objects.  Usable in its
// zero state, as the first use may come from another subsystem's
// initialiser; in the locks' stage so that it outlives the objects.
Common::RecursiveMutex globals_lock INIT_STAGE(InitOrder::FileSystemLocks);

// The process-wide shell objects.  Constant-initialised: the first use may
// come from another subsystem's initialiser.
struct shell_globals {
    bool entry_points_bound;
    bool ole_initialised;
    DWORD ole_thread;  // OLE is uninitialised on the thread that initialised it
    IMalloc* allocator;
    IShellFolder* desktop;
    // Published once the objects it stands on are made.
    std::atomic<win32_shell_dir*> root;

    ~shell_globals() { release_shell_globals(); }
};
shell_globals globals INIT_STAGE(InitOrder::FileSystem);

// A new object of the desktop folder; null when memory runs out.
win32_shell_dir* new_desktop_dir() {
    globals.desktop->AddRef();
    auto* made =
        new (std::nothrow) win32_shell_dir(globals.desktop, win32_shell_dir::as_list(empty_item_id_list()), nullptr);
    if (!made) safe_release(globals.desktop);
    return made;
}

// The root's path is asked at once: the root is shared by every thread,
// and its cache is then never written again.
win32_shell_dir* new_shared_root() {
    win32_shell_dir* made = new_desktop_dir();
    try {
        if (made) made->system_path();
        return made;
    } catch (const std::bad_alloc&) {
        delete made;
        return nullptr;
    }
}

void make_root() {
    if (!globals.entry_points_bound) {
        bind_shell_entry_points();
        globals.entry_points_bound = true;
    }
    if (!globals.ole_initialised && shell_calls.OleInitialize) {
        // Only a successful call is balanced by OleUninitialize at exit.
        globals.ole_initialised = SUCCEEDED(shell_calls.OleInitialize(nullptr));
        globals.ole_thread = GetCurrentThreadId();
    }
    if (!globals.allocator && FAILED(SHGetMalloc(&globals.allocator))) globals.allocator = nullptr;
    if (!globals.desktop && FAILED(SHGetDesktopFolder(&globals.desktop))) globals.desktop = nullptr;
    if (!globals.allocator || !globals.desktop) return;
    globals.root.store(new_shared_root(), std::memory_order_release);
}

}  // namespace

win32_shell_dir* shell_root_dir() {
    if (win32_shell_dir* root = globals.root.load(std::memory_order_acquire)) return root;
    // The set-up runs as the process: a client's impersonation could deny
    // the shell what it needs for good.
    Windows::ScopedHandle token;
    if (OpenThreadToken(GetCurrentThread(), TOKEN_QUERY | TOKEN_IMPERSONATE | TOKEN_DUPLICATE, TRUE, token.receive()))
        RevertToSelf();
    else
        token.release();
    {
        // Two first uses at once make one root: the second finds the first's.
        Common::MutexGuard locked(&globals_lock);
        if (!globals.root.load(std::memory_order_acquire)) make_root();
    }
    // Going on as the process identity would hand the caller rights it does
    // not have.
    if (token && !SetThreadToken(nullptr, token.get())) ExitThread(0);
    return globals.root.load(std::memory_order_acquire);
}

i_dir* new_shell_root_dir() { return shell_root_dir() ? new_desktop_dir() : nullptr; }

void release_shell_globals() {
    Common::MutexGuard locked(&globals_lock);
    // Its thread binds through the desktop folder and frees through the
    // allocator; one still in a callback after the wait may use any of them,
    // so they all stay (a leak at exit, never a use after free).
    if (!stop_shell_notifications()) return;
    delete globals.root.exchange(nullptr);
    if (globals.desktop) safe_release(globals.desktop);
    globals.desktop = nullptr;
    if (globals.allocator) globals.allocator->Release();
    globals.allocator = nullptr;
    if (globals.ole_initialised && globals.ole_thread == GetCurrentThreadId() && shell_calls.OleUninitialize)
        shell_calls.OleUninitialize();
    globals.ole_initialised = false;
}

IMalloc* shell_allocator() { return globals.allocator; }

void free_shell_memory(void* block) {
    if (block && globals.allocator) globals.allocator->Free(block);
}

IShellFolder* shell_desktop_folder() { return globals.desktop; }
