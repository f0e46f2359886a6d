#include "fs/watch/change_watcher.h"

#include <new>
#include <utility>

#include "core/base/error.h"
#include "core/base/scoped_handle.h"
#include "core/sync/mutex.h"
#include "core/sync/sync.h"
#include "fs/interfaces/file_object.h"

namespace {

constexpr uint32_t kSlotsPerGroup = 63;  // plus the control event: the system's limit of 64 waits

struct watch_entry {
    bool armed = false;  // in the worker's wait list
    // Null: a free slot.  INVALID_HANDLE_VALUE: the subscription ended while
    // a delivery still holds the slot.  The owner closes neither.
    Windows::ScopedChangeHandle handle;
    // The service's own object for the subscribed folder: the worker opens
    // the fresh folders through it, never through the subscriber's, whose
    // error slot belongs to the subscriber's thread.
    i_dir* folder = nullptr;
    dir_change_callback* callback = nullptr;  // one reference held
    uint32_t uses = 0;                        // the subscription plus each delivery in progress
    lost_change_flag lost_change;

    bool is_free() const { return handle.get() == nullptr; }
    bool is_live() const { return static_cast<bool>(handle); }
};

// Whoever holds the semaphore may read or change the slots: the worker holds
// it except while it runs a callback or yields to a pausing thread.
struct watch_group {
    explicit watch_group(uint32_t first) : first_cookie(first) {}

    watch_group* next = nullptr;
    uint32_t used = 0;   // slots that are not free
    uint32_t armed = 0;  // armed slots
    watch_entry slots[kSlotsPerGroup];
    Common::Semaphore semaphore{1};
    Windows::ScopedHandle control_event;  // manual reset; asks the worker to yield
    Windows::ScopedHandle thread;         // null while no worker runs
    uint32_t thread_id = 0;
    bool stop = false;
    // The cookie of slot 0.  The worker names a delivery by it rather than by
    // reading the subscriber's folder, which is not ours to read and may not
    // hold its cookie yet when the first change comes in.
    const uint32_t first_cookie;
};

// Serialises every update and re-arm and the end of each delivery.  It is
// recursive because callbacks re-arm or unsubscribe from the worker thread.
// Lock order: this lock, then a group's semaphore.
Common::RecursiveMutex service_lock;
watch_group* first_group = nullptr;
uint32_t subscribed_total = 0;

struct slot_ref {
    watch_group* group;
    uint32_t index;
};

// A second object for the same folder; null with the reason in the folder's
// slot.
i_dir* same_folder(i_dir& folder) { return folder.open_dir_by_name(L"."); }

// The cookie that an object of a watched folder carries.
watch_cookie_holder* cookie_of(i_dir* folder) { return dynamic_cast<watch_cookie_holder*>(folder); }

// The group and slot that a cookie names; a null group when the list ends
// first.
slot_ref find_slot(uint32_t cookie) {
    uint32_t n = cookie - 1;
    watch_group* group = first_group;
    while (group && n >= kSlotsPerGroup) {
        n -= kSlotsPerGroup;
        group = group->next;
    }
    return {group, n};
}

bool on_worker(const watch_group& group) { return group.thread && GetCurrentThreadId() == group.thread_id; }

unsigned __stdcall worker_main(void* argument);

void start_worker(watch_group& group) {
    if (!group.control_event) {
        group.control_event.reset(CreateEventW(nullptr, TRUE, FALSE, nullptr));
        // Without its event the worker could never be paused; the slots stay
        // armed and a later resume tries again.
        if (!group.control_event) return;
    }
    unsigned id = 0;
    const uintptr_t thread = _beginthreadex(nullptr, 0, worker_main, &group, 0, &id);
    if (!thread) return;
    group.thread.reset(reinterpret_cast<HANDLE>(thread));
    group.thread_id = id;
}

// Before a slot is changed.  Callers hold the service lock.
void pause_worker(watch_group& group) {
    if (!group.thread || on_worker(group)) return;
    SetEvent(group.control_event.get());
    group.semaphore.Wait();
    ResetEvent(group.control_event.get());
}

// After a slot was changed; starts the worker once the group has an armed
// slot.
void resume_worker(watch_group& group) {
    if (group.thread) {
        if (!on_worker(group)) group.semaphore.Release();
        return;
    }
    if (group.armed != 0) start_worker(group);
}

// Puts the slot back into the wait list and asks the system for the next
// change.  With the worker paused, or on it.
void arm_slot(watch_group& group, watch_entry& slot) {
    slot.armed = true;
    ++group.armed;
    FindNextChangeNotification(slot.handle.get());
}

// Lets a pausing thread in and takes the slots back.
void yield_slots(watch_group& group) {
    group.semaphore.Release();
    group.semaphore.Wait();
}

watch_group* new_group(uint32_t first_cookie) {
    auto* group = new (std::nothrow) watch_group(first_cookie);
    if (group && !group->semaphore.Handle()) {
        // A group without its semaphore would let the worker and the
        // callers change the slots at once.
        delete group;
        return nullptr;
    }
    return group;
}

// The index of the new slot, or -1 with the handle closed.
int add_slot(watch_group& group, Windows::ScopedChangeHandle handle, i_dir* folder, dir_change_callback* callback) {
    uint32_t index = 0;
    while (index < kSlotsPerGroup && !group.slots[index].is_free()) ++index;
    if (index == kSlotsPerGroup) return -1;
    pause_worker(group);
    callback->add_ref();
    watch_entry& slot = group.slots[index];
    slot.handle = std::move(handle);
    slot.armed = true;
    slot.folder = folder;
    slot.callback = callback;
    slot.uses = 1;
    ++group.used;
    ++group.armed;
    ++subscribed_total;
    resume_worker(group);
    return static_cast<int>(index);
}

// Every change of a slot, armed or not, is made with the worker paused: the
// worker reads the folder and callback of a slot it has just disarmed until
// it has counted its delivery in.
void remove_slot(watch_group& group, uint32_t index) {
    watch_entry& slot = group.slots[index];
    if (slot.is_free()) return;
    pause_worker(group);
    if (slot.armed) {
        --group.armed;
        slot.armed = false;
    }
    dir_change_callback* released = nullptr;
    i_dir* released_folder = nullptr;
    // A live handle is closed either way: with the slot cleared or marked ended.
    if (--slot.uses == 0) {
        released = slot.callback;
        released_folder = slot.folder;
        slot = watch_entry{};
        --group.used;
        --subscribed_total;
    } else {
        slot.handle.reset(INVALID_HANDLE_VALUE);  // the delivery in progress finishes the removal
    }
    resume_worker(group);
    // The subscriber's destructor may run here: not with the slots held.
    if (released) released->release();
    delete released_folder;
}

uint32_t replace_subscriber(slot_ref where, uint32_t cookie, i_dir* folder, dir_change_callback* callback) {
    watch_group& group = *where.group;
    watch_entry& slot = group.slots[where.index];
    if (slot.is_free()) return 0;
    // The folder named by a cookie is the subscribed one: without memory for
    // a new object the service keeps its own.
    i_dir* own = same_folder(*folder);
    callback->add_ref();
    pause_worker(group);
    i_dir* old_folder = own ? slot.folder : nullptr;
    if (own) slot.folder = own;
    dir_change_callback* old = slot.callback;
    slot.callback = callback;
    resume_worker(group);
    old->release();
    delete old_folder;
    return cookie;
}

// The ending worker frees its group; one without a worker is freed here.
// The group is no longer in the list.
void destroy_group(watch_group& group) {
    if (!group.thread) {
        delete &group;
        return;
    }
    const bool by_worker = on_worker(group);
    if (!by_worker) pause_worker(group);
    const Windows::ScopedHandle thread(std::move(group.thread));  // leaves the group's null
    group.stop = true;
    if (!by_worker) {
        group.semaphore.Release();  // from here on the group is the worker's to free
        // The worker may be ending a delivery, which takes the service lock:
        // it is waited for with the lock left.  A caller that holds the lock
        // more deeply (a callback's destructor run by an update) cannot leave
        // it, and lets the worker end on its own.
        if (service_lock.Recursion() == 1) {
            service_lock.Unlock();
            WaitForSingleObject(thread.get(), INFINITE);
            service_lock.Lock();
        }
    }
}

void destroy_all_groups() {
    watch_group* group = first_group;
    first_group = nullptr;
    while (group) {
        watch_group* next = group->next;
        destroy_group(*group);
        group = next;
    }
}

uint32_t subscribe(Windows::ScopedChangeHandle handle, i_dir* folder, dir_change_callback* callback) {
    if (!handle || !folder || !callback) return 0;
    i_dir* own = same_folder(*folder);
    if (!own) return 0;
    Common::MutexGuard guard(&service_lock);
    uint32_t first_cookie = 1;
    watch_group** link = &first_group;
    while (*link && (*link)->used == kSlotsPerGroup) {
        first_cookie += kSlotsPerGroup;
        link = &(*link)->next;
    }
    if (!*link) {
        *link = new_group(first_cookie);
        if (!*link) {
            delete own;
            return 0;
        }
    }
    const int index = add_slot(**link, std::move(handle), own, callback);
    if (index < 0) {
        delete own;
        return 0;
    }
    return first_cookie + static_cast<uint32_t>(index);
}

// Disarms the signalled slot, opens a fresh folder object for it and, when
// that works, counts the delivery in and lets the slots go for the callback.
// Answers the fresh folder, or null with the slot armed again and the slots
// still held.
i_dir* begin_delivery(watch_group& group, uint32_t index) {
    watch_entry& slot = group.slots[index];
    --group.armed;
    slot.armed = false;
    i_dir* fresh = same_folder(*slot.folder);
    watch_cookie_holder* cookie = cookie_of(fresh);
    if (!cookie) {
        // The change is lost.  No callback gets a folder to re-arm through,
        // so the slot is re-armed here; a loss for want of memory waits for
        // the subscription's next re-arm or watch to report it.
        if (slot.folder->last_error.Code() == Common::OutOfMemory) slot.lost_change.mark();
        delete fresh;
        arm_slot(group, slot);
        return nullptr;
    }
    ++slot.uses;
    // With the cookie, rearm_watch and watch(nullptr) on the fresh object act
    // on this subscription.
    cookie->set_watch_cookie(group.first_cookie + index);
    return fresh;
}

void end_delivery(watch_group& group, uint32_t index, i_dir* fresh) {
    Common::MutexGuard guard(&service_lock);
    group.semaphore.Wait();
    watch_entry& slot = group.slots[index];
    watch_cookie_holder* cookie = cookie_of(fresh);
    if (cookie->watch_cookie() == group.first_cookie + index && slot.uses > 1) {
        --slot.uses;
        cookie->set_watch_cookie(0);
    }
    // Still holding the cookie, the fresh object is the last holder: its
    // destructor finishes a removal made during the delivery.
    delete fresh;
}

void deliver(watch_group& group, uint32_t index) {
    watch_entry& slot = group.slots[index];
    dir_change_callback* callback = slot.callback;
    callback->add_ref();
    i_dir* fresh = begin_delivery(group, index);
    if (!fresh) {
        callback->release();
        yield_slots(group);
        return;
    }
    group.semaphore.Release();
    callback->on_change(fresh);
    callback->release();
    end_delivery(group, index, fresh);
}

// Waits for the control event or an armed handle; answers the signalled
// slot, or -1 for the control event or a failed wait.
int wait_for_change(watch_group& group) {
    HANDLE waits[kSlotsPerGroup + 1];
    uint32_t slot_of_wait[kSlotsPerGroup + 1];
    DWORD count = 0;
    waits[count++] = group.control_event.get();
    for (uint32_t index = 0; index < kSlotsPerGroup; ++index) {
        if (!group.slots[index].armed) continue;
        slot_of_wait[count] = index;
        waits[count++] = group.slots[index].handle.get();
    }
    const DWORD result = WaitForMultipleObjects(count, waits, FALSE, INFINITE);
    if (result > WAIT_OBJECT_0 && result < WAIT_OBJECT_0 + count) return static_cast<int>(slot_of_wait[result]);
    return -1;
}

unsigned __stdcall worker_main(void* argument) {
    auto* group = static_cast<watch_group*>(argument);
    group->semaphore.Wait();
    while (!group->stop) {
        const int index = wait_for_change(*group);
        if (index < 0)
            yield_slots(*group);
        else
            deliver(*group, static_cast<uint32_t>(index));
    }
    delete group;
    return 0;
}

// Runs `change` on the live slot that the cookie names, with its worker
// paused; nothing for 0, an unknown cookie or an ended subscription.
template <class Change>
void change_live_slot(uint32_t cookie, Change change) {
    if (cookie == 0) return;
    Common::MutexGuard guard(&service_lock);
    const slot_ref where = find_slot(cookie);
    if (!where.group) return;
    watch_group& group = *where.group;
    watch_entry& slot = group.slots[where.index];
    if (!slot.is_live()) return;
    pause_worker(group);
    change(group, slot);
    resume_worker(group);
}

}  // namespace

bool lost_change_flag::report(file_object& folder, uint32_t site, uint32_t module_id) {
    if (!lost_) return false;
    lost_ = false;
    folder.store_error(site, module_id, Common::OutOfMemory);
    return true;
}

uint32_t watch_update(uint32_t cookie, HANDLE handle, i_dir* folder, dir_change_callback* callback) {
    // The handle is the service's from here on: closed unless a slot takes it.
    Windows::ScopedChangeHandle owned(handle);
    if (cookie == 0) return subscribe(std::move(owned), folder, callback);
    Common::MutexGuard guard(&service_lock);
    const slot_ref where = find_slot(cookie);
    if (!where.group) return 0;
    if (!handle && folder && callback) return replace_subscriber(where, cookie, folder, callback);
    remove_slot(*where.group, where.index);
    if (subscribed_total == 0) destroy_all_groups();
    return 0;
}

void watch_rearm(uint32_t cookie) {
    change_live_slot(cookie, [](watch_group& group, watch_entry& slot) {
        if (!slot.armed) arm_slot(group, slot);
    });
}

lost_change_flag watch_take_lost_change(uint32_t cookie) {
    lost_change_flag taken;
    change_live_slot(cookie, [&](watch_group&, watch_entry& slot) { taken = std::exchange(slot.lost_change, {}); });
    return taken;
}

watch_service_state watch_state() {
    Common::MutexGuard guard(&service_lock);
    watch_service_state state{0, 0, subscribed_total};
    for (const watch_group* group = first_group; group; group = group->next) {
        ++state.groups;
        if (group->thread) ++state.workers;
    }
    return state;
}
