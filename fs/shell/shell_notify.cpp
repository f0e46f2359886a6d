#include "fs/shell/shell_notify.h"

#include <new>

#include "core/base/init_order.h"
#include "core/base/scoped_handle.h"
#include "core/sync/sync.h"
#include "core/sync/thread.h"
#include "fs/shell/shell_com.h"
#include "fs/shell/shell_globals.h"
#include "fs/shell/shell_library.h"
#include "fs/shell/shell_sites.h"
#include "fs/watch/change_watcher.h"

namespace {

constexpr uint32_t kLocationBase = 0x5e190000;

enum Site : uint32_t {
    kWatchNoRegister = kLocationBase + 1,
    kWatchNoEvent,
    kWatchNoThread,
    kWatchNoWindow,
    kWatchNoMemory,
    kWatchRegister,
    kWatchNoMessage,
    kWatchLostChange,
    kRearmLostChange,
};

constexpr UINT kFirstMessage = WM_USER;
// The window's private range ends here; WM_APP and the registered messages
// follow.
constexpr UINT kLastMessage = WM_APP - 1;
constexpr uint32_t kMessageCount = kLastMessage - kFirstMessage + 1;
// Changes of folders that are not watched themselves (a subfolder whose
// contents changed) that a callback may hold: a receiver that never re-arms
// cannot make its list grow without end.  A watched folder has at most one
// change pending and is never dropped.
constexpr int32_t kUnwatchedPending = 64;
constexpr LONG kAllEvents = 0x7FFFFFFF;
constexpr char kWindowClass[] = "ShellNotificationProxy";

// Guarded by the notification lock, except `delivering`, which only the
// notification thread touches.
struct notification_state {
    // The registrations by message number, the first at kFirstMessage, with
    // their callbacks beside them: a callback's node is found by one scan
    // of a contiguous table, not a walk through scattered nodes.
    shell_registration* nodes[kMessageCount];
    dir_change_callback* callbacks[kMessageCount];
    uint32_t lowest_free;      // a slot; none below it is free
    uint32_t highest_message;  // the highest number ever handed out, 0 before the first
    HWND window;
    HANDLE thread;
    DWORD thread_id;
    ATOM window_class;
    bool delivering;
} state;

// Deleted at exit only when no notification thread can take it again: one
// that outlived the exit's wait is still in a callback, and takes it when
// the callback returns.
union notification_lock_holder {
    notification_lock_holder() : section() {}
    ~notification_lock_holder() {
        if (!state.thread) section.~CriticalSection();
    }
    Common::CriticalSection section;
};

// Its own stage: the shell folder's globals, whose root may be watched,
// unsubscribe through it at exit.
notification_lock_holder notification_lock INIT_STAGE(InitOrder::FileSystemLocks);

// Holds the notification lock until the scope ends, whichever way it is
// left; a delivery lets it go around each callback.
class lock_scope {
public:
    lock_scope() { enter(); }
    ~lock_scope() {
        if (held_) leave();
    }
    lock_scope(const lock_scope&) = delete;
    lock_scope& operator=(const lock_scope&) = delete;

    void enter() {
        notification_lock.section.Enter();
        held_ = true;
    }
    void leave() {
        held_ = false;
        notification_lock.section.Leave();
    }

private:
    bool held_ = false;
};

template <class Entry>
void free_entries(Entry* entry) {
    while (entry) {
        Entry* next = entry->next;
        delete entry;
        entry = next;
    }
}

// Under the lock: whether the folder is registered with the shell under the
// node's message.
bool is_watched(const shell_registration* node, const item_id_bytes& list) {
    for (const shell_watched_folder* folder = node->watched; folder; folder = folder->next) {
        if (same_item_ids(win32_shell_dir::as_list(folder->list), win32_shell_dir::as_list(list))) return true;
    }
    return false;
}

// Under the lock: the folder's list among the node's watched folders; false
// when memory runs out.
bool add_watched(shell_registration* node, const item_id_bytes& list) {
    try {
        node->watched = new shell_watched_folder{list, node->watched};
        return true;
    } catch (const std::bad_alloc&) {
        return false;
    }
}

// Under the lock: takes the entry that a folder added out of the node's
// watched folders.  It holds the folder's own bytes, so no shell comparison
// (which may read the registry) is needed to find it.
void forget_watched(shell_registration* node, const item_id_bytes& list) {
    for (shell_watched_folder** link = &node->watched; *link; link = &(*link)->next) {
        shell_watched_folder* folder = *link;
        if (folder->list != list) continue;
        *link = folder->next;
        delete folder;
        return;
    }
}

uint32_t slot_of(uint32_t message) { return message - kFirstMessage; }

// The slots below the highest number ever handed out.
uint32_t slots_in_use() { return state.highest_message < kFirstMessage ? 0 : slot_of(state.highest_message) + 1; }

// Under the lock: gives back one count, freeing the node at 0.
void release_registration(shell_registration* node) {
    if (--node->count > 0) return;
    const uint32_t slot = slot_of(node->message);
    state.nodes[slot] = nullptr;
    state.callbacks[slot] = nullptr;
    if (slot < state.lowest_free) state.lowest_free = slot;
    free_entries(node->pending);
    free_entries(node->watched);
    node->callback->release();
    delete node;
}

// Under the lock: the callback's node, made with the lowest free message
// number when there is none; null when every number is taken (`exhausted`)
// or memory runs out.
shell_registration* registration_for(dir_change_callback* callback, bool& exhausted) {
    exhausted = false;
    const uint32_t used = slots_in_use();
    for (uint32_t slot = 0; slot < used; ++slot) {
        if (state.callbacks[slot] == callback) return state.nodes[slot];
    }
    uint32_t slot = state.lowest_free;
    while (slot < kMessageCount && state.nodes[slot]) ++slot;
    state.lowest_free = slot;
    if (slot == kMessageCount) {
        exhausted = true;
        return nullptr;
    }
    const uint32_t message = kFirstMessage + slot;
    auto* made = new (std::nothrow) shell_registration{message, callback, nullptr, nullptr, 0, {}};
    if (!made) return nullptr;
    callback->add_ref();
    state.nodes[slot] = made;
    state.callbacks[slot] = callback;
    state.lowest_free = slot + 1;
    if (message > state.highest_message) state.highest_message = message;
    return made;
}

shell_registration* registration_with_message(UINT message) {
    if (message < kFirstMessage || message > kLastMessage) return nullptr;
    return state.nodes[slot_of(message)];
}

// The folder that a change concerns: the parent of an item that appeared,
// was renamed or updated, the item itself for a folder whose contents or
// medium changed.
bool changed_folder(LONG event, const ITEMIDLIST* item, item_id_bytes& folder) {
    const uint32_t size = item_id_list_size(item);
    switch (static_cast<uint32_t>(event)) {
    case SHCNE_RENAMEITEM:
    case SHCNE_CREATE:
    case SHCNE_DELETE:  // a deleted item is gone: its folder is what changed
    case SHCNE_MKDIR:
    case SHCNE_RMDIR:
    case SHCNE_DRIVEADD:
    case SHCNE_UPDATEITEM:
    case SHCNE_DRIVEADDGUI:
    case SHCNE_RENAMEFOLDER: {
        const size_t parent = reinterpret_cast<const BYTE*>(last_item_id(item)) - reinterpret_cast<const BYTE*>(item);
        folder.assign(reinterpret_cast<const char*>(item), parent);
        folder.append(2, '\0');
        return true;
    }
    case SHCNE_MEDIAINSERTED:
    case SHCNE_MEDIAREMOVED:
    case SHCNE_DRIVEREMOVED:
    case SHCNE_UPDATEDIR: folder.assign(reinterpret_cast<const char*>(item), size); return true;
    default: return false;
    }
}

// Under the lock: queues the change unless the folder already waits or was
// delivered and not yet re-armed (changes merge per folder), or the folder
// is not watched and the node holds all such changes it may.  A change
// that memory cannot hold is lost, and the node says so.
void queue_change(shell_registration* node, item_id_bytes&& folder) {
    shell_pending_change** link = &node->pending;
    int32_t unwatched = 0;
    for (; *link; link = &(*link)->next) {
        if (same_item_ids(win32_shell_dir::as_list((*link)->list), win32_shell_dir::as_list(folder))) return;
        if (!(*link)->watched) ++unwatched;
    }
    const bool watched = is_watched(node, folder);
    if (!watched && unwatched >= kUnwatchedPending) return;
    *link = new (std::nothrow) shell_pending_change{std::move(folder), false, watched, nullptr};
    if (!*link) node->lost_change.mark();
}

// The item pair and event of one notification; the shell's lock on them,
// when it handed them out under one, is held for the object's life.
class notified_change {
public:
    notified_change(WPARAM wparam, LPARAM lparam) {
        if (!shell_calls.SHChangeNotification_Lock) {
            items_ = reinterpret_cast<PIDLIST_ABSOLUTE*>(wparam);
            event_ = static_cast<LONG>(lparam);
            return;
        }
        locked_ = shell_calls.SHChangeNotification_Lock(reinterpret_cast<HANDLE>(wparam), static_cast<DWORD>(lparam),
                                                        &items_, &event_);
        if (!locked_) items_ = nullptr;
    }
    ~notified_change() {
        if (locked_ && shell_calls.SHChangeNotification_Unlock) shell_calls.SHChangeNotification_Unlock(locked_);
    }
    notified_change(const notified_change&) = delete;
    notified_change& operator=(const notified_change&) = delete;

    // The folder that the change concerns; false for none.
    bool folder(item_id_bytes& out) const { return items_ && items_[0] && changed_folder(event_, items_[0], out); }

private:
    PIDLIST_ABSOLUTE* items_ = nullptr;
    LONG event_ = 0;
    HANDLE locked_ = nullptr;
};

// Under the lock: queues the folder that the notification concerns; false
// when it concerns none.  A change whose folder memory cannot hold is lost,
// and the node says so.
bool queue_notification(shell_registration* node, WPARAM wparam, LPARAM lparam) {
    item_id_bytes folder;
    try {
        if (!notified_change(wparam, lparam).folder(folder)) return false;
    } catch (const std::bad_alloc&) {
        node->lost_change.mark();
        return true;
    }
    queue_change(node, std::move(folder));
    return true;
}

// Under the lock: drops a change whose folder could not be opened, so that
// the next change of that folder is reported (no receiver got a folder to
// re-arm).
void drop_change(shell_registration* node, const shell_pending_change* change) {
    for (shell_pending_change** link = &node->pending; *link; link = &(*link)->next) {
        if (*link == change) {
            *link = change->next;
            delete change;
            return;
        }
    }
}

shell_pending_change* first_waiting(shell_registration*& owner) {
    const uint32_t used = slots_in_use();
    for (uint32_t slot = 0; slot < used; ++slot) {
        shell_registration* node = state.nodes[slot];
        if (!node) continue;
        for (shell_pending_change* change = node->pending; change; change = change->next) {
            if (!change->delivered) {
                owner = node;
                return change;
            }
        }
    }
    return nullptr;
}

IShellFolder* bind_changed_folder(const item_id_bytes& list) {
    IShellFolder* desktop = shell_desktop_folder();
    if (!desktop) return nullptr;
    const ITEMIDLIST* ids = win32_shell_dir::as_list(list);
    if (ids->mkid.cb == 0) {
        desktop->AddRef();
        return desktop;
    }
    IShellFolder* folder = nullptr;
    if (FAILED(bind_shell_folder(desktop, ids, __uuidof(IShellFolder), reinterpret_cast<void**>(&folder))))
        return nullptr;
    return folder;
}

enum class delivery { made, not_opened, no_memory };

// A temporary folder of the node for a delivery, taking over `folder`; null
// (the reference given back) when memory runs out.
win32_shell_dir* new_changed_folder(IShellFolder* folder, const item_id_bytes& list, shell_registration* node) {
    try {
        return new win32_shell_dir(folder, win32_shell_dir::as_list(list), node);
    } catch (const std::bad_alloc&) {
        safe_release(folder);
        return nullptr;
    }
}

class delivering_scope {
public:
    delivering_scope() { state.delivering = true; }
    ~delivering_scope() { state.delivering = false; }
    delivering_scope(const delivering_scope&) = delete;
    delivering_scope& operator=(const delivering_scope&) = delete;
};

// Outside the lock: hands the changed folder to the node's callback.  The
// temporary folder's destructor unsubscribes it, which gives back the
// count taken for the delivery; when none is made, the caller gives it.
delivery hand_out(shell_registration* node, const item_id_bytes& list) {
    IShellFolder* folder = bind_changed_folder(list);
    if (!folder) return delivery::not_opened;
    file_object_ptr<win32_shell_dir> changed(new_changed_folder(folder, list, node));
    if (!changed) return delivery::no_memory;
    const delivering_scope delivering;
    // Nothing may unwind through the system's dispatch of the message.
    try {
        node->callback->on_change(changed.get());
    } catch (...) {
    }
    return delivery::made;
}

delivery copy_list(const item_id_bytes& from, item_id_bytes& to) {
    try {
        to = from;
        return delivery::made;
    } catch (const std::bad_alloc&) {
        return delivery::no_memory;
    }
}

// Under the lock, which it lets go around each callback.  Hands out every
// waiting change, one callback at a time; changes that the callbacks' own
// message pumping queues are picked up by the same loop.
void deliver_waiting(lock_scope& locked) {
    shell_registration* node = nullptr;
    while (shell_pending_change* change = first_waiting(node)) {
        ++node->count;
        change->delivered = true;
        item_id_bytes list;
        delivery outcome = copy_list(change->list, list);
        if (outcome == delivery::made) {
            locked.leave();
            outcome = hand_out(node, list);
            locked.enter();
        }
        if (outcome == delivery::made) continue;
        if (outcome == delivery::no_memory) node->lost_change.mark();
        drop_change(node, change);
        release_registration(node);
    }
}

LRESULT on_notification(HWND window, UINT message, WPARAM wparam, LPARAM lparam) {
    lock_scope locked;
    if (message > state.highest_message) {
        locked.leave();
        return DefWindowProcA(window, message, wparam, lparam);
    }
    shell_registration* node = registration_with_message(message);
    if (node && queue_notification(node, wparam, lparam) && !state.delivering) deliver_waiting(locked);
    return 0;
}

LRESULT CALLBACK notification_window_procedure(HWND window, UINT message, WPARAM wparam, LPARAM lparam) {
    if (message == WM_DESTROY) PostQuitMessage(0);  // the exit closes the window to end the thread
    if (message < kFirstMessage) return DefWindowProcA(window, message, wparam, lparam);
    return on_notification(window, message, wparam, lparam);
}

// Answers the failing call's error when the window cannot be made: the
// thread's exit code, which the starter reports as the cause.
unsigned notification_loop(HANDLE ready) {
    const HINSTANCE module = GetModuleHandleA(nullptr);
    if (!state.window_class) {
        WNDCLASSEXA window_class{};
        window_class.cbSize = sizeof window_class;
        window_class.lpfnWndProc = notification_window_procedure;
        window_class.hInstance = module;
        window_class.lpszClassName = kWindowClass;
        state.window_class = RegisterClassExA(&window_class);
        if (!state.window_class) return GetLastError();
    }
    const HWND window = CreateWindowExA(0, MAKEINTRESOURCEA(state.window_class), nullptr, 0, 0, 0, 0, 0, nullptr,
                                        nullptr, module, nullptr);
    if (!window) return GetLastError();
    state.window = window;
    SetEvent(static_cast<HANDLE>(ready));
    MSG message;
    for (BOOL got; (got = GetMessageA(&message, nullptr, 0, 0)) != 0;) {
        if (got == -1) continue;
        TranslateMessage(&message);
        DispatchMessageA(&message);
    }
    return 0;
}

// The thread has an apartment of its own: its temporary folders are made
// and released inside it, before it ends.
unsigned __stdcall notification_thread(void* ready) {
    const bool com = shell_calls.CoInitialize && SUCCEEDED(shell_calls.CoInitialize(nullptr));
    const unsigned result = notification_loop(static_cast<HANDLE>(ready));
    if (com) shell_calls.CoUninitialize();
    return result;
}

// Under the lock: starts the thread and waits until its window exists or
// it has ended; the failure is stored in `target`.
bool start_notification_thread(file_object& target) {
    const Windows::ScopedHandle ready(CreateEventA(nullptr, TRUE, FALSE, nullptr));
    if (!ready) {
        const DWORD system_error = GetLastError();
        target.store_error(kWatchNoEvent, kShellModuleId, Common::OpenError);
        target.last_error.SetWin32Cause(static_cast<int32_t>(system_error));
        return false;
    }
    unsigned thread_id = 0;
    Windows::ScopedHandle thread(reinterpret_cast<HANDLE>(
        Common::TheThreadStartCalls.BeginThread(nullptr, 0, notification_thread, ready.get(), 0, &thread_id)));
    if (!thread) {
        target.store_error(kWatchNoThread, kShellModuleId, Common::OpenError);
        return false;
    }
    state.thread = thread.get();
    state.thread_id = thread_id;
    const HANDLE waits[] = {ready.get(), thread.get()};
    const DWORD woken = WaitForMultipleObjects(2, waits, FALSE, INFINITE);
    if (woken == WAIT_OBJECT_0) {
        thread.release();  // the state's until stop_shell_notifications
        return true;
    }
    state.thread = nullptr;
    DWORD exit_code = 0;
    GetExitCodeThread(thread.get(), &exit_code);
    target.store_error(kWatchNoWindow, kShellModuleId, Common::OpenError);
    if (exit_code != 0) target.last_error.SetWin32Cause(static_cast<int32_t>(exit_code));
    return false;
}

}  // namespace

DWORD notification_stop_patience = 5000;

bool stop_shell_notifications() {
    if (!state.thread) return true;
    // Called on the thread itself (an exit from a callback), it never comes
    // back to what it used.
    if (GetCurrentThreadId() != state.thread_id) {
        PostMessageA(state.window, WM_CLOSE, 0, 0);
        if (WaitForSingleObject(state.thread, notification_stop_patience) != WAIT_OBJECT_0) return false;
    }
    const Windows::ScopedHandle ended(state.thread);
    state.thread = nullptr;
    state.window = nullptr;
    return true;
}

void win32_shell_dir::watch(dir_change_callback* callback) {
    if (registration_) {
        lock_scope locked;
        if (registration_->callback == callback) {
            if (!registration_->lost_change.report(*this, kWatchLostChange, kShellModuleId)) clear_error();
            return;
        }
        // A temporary folder of a delivery was never registered.
        if (registration_id_) forget_watched(registration_, absolute_);
        release_registration(registration_);
        registration_ = nullptr;
    }
    if (registration_id_) {
        if (shell_calls.SHChangeNotifyDeregister) shell_calls.SHChangeNotifyDeregister(registration_id_);
        registration_id_ = 0;
    }
    if (!callback) {
        clear_error();
        return;
    }
    // Without the registration call the shell cannot be asked at all.
    if (!shell_calls.SHChangeNotifyRegister) {
        store_error(kWatchNoRegister, kShellModuleId, Common::NotSupported);
        return;
    }
    shell_registration* node;
    HWND window;
    {
        lock_scope locked;
        if (!state.window && !start_notification_thread(*this)) return;
        bool exhausted = false;
        node = registration_for(callback, exhausted);
        if (!node) {
            if (exhausted)
                store_error(kWatchNoMessage, kShellModuleId, Common::OpenError);
            else
                store_error(kWatchNoMemory, kShellModuleId, Common::OutOfMemory);
            return;
        }
        ++node->count;
        if (!add_watched(node, absolute_)) {
            release_registration(node);
            store_error(kWatchNoMemory, kShellModuleId, Common::OutOfMemory);
            return;
        }
        registration_ = node;
        window = state.window;
    }
    SHChangeNotifyEntry entry{absolute_list(), FALSE};
    int sources = SHCNRF_InterruptLevel | SHCNRF_ShellLevel;
    if (shell_calls.SHChangeNotification_Lock) sources |= SHCNRF_NewDelivery;
    registration_id_ = shell_calls.SHChangeNotifyRegister(window, sources, kAllEvents, node->message, 1, &entry);
    if (registration_id_) {
        clear_error();
        return;
    }
    lock_scope locked;
    forget_watched(node, absolute_);
    release_registration(node);
    registration_ = nullptr;
    store_error(kWatchRegister, kShellModuleId, Common::OpenError);
}

void win32_shell_dir::rearm_watch() {
    if (!registration_) return;
    lock_scope locked;
    registration_->lost_change.report(*this, kRearmLostChange, kShellModuleId);
    for (shell_pending_change** link = &registration_->pending; *link; link = &(*link)->next) {
        shell_pending_change* change = *link;
        if (!same_item_ids(as_list(change->list), absolute_list())) continue;
        if (change->delivered) {
            *link = change->next;
            delete change;
        }
        return;
    }
}
