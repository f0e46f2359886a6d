// The directory change watcher: the one service behind every change
// subscription of the Win32 folders (i_dir::watch, i_dir::rearm_watch).
//
// Subscriptions live in groups of 63 slots.  Each group has one worker
// thread that waits on the group's armed change-notification handles plus
// one control event, which keeps every wait within the system's limit of 64
// objects.  When a handle is signalled, the worker opens a fresh folder
// object for the changed folder, hands it to the subscriber's callback and
// deletes it afterwards.  The slot then stays unarmed until re-armed,
// usually from inside the callback through the fresh folder, which carries
// the subscription's cookie for that purpose.  When no fresh folder can be
// made, the change is lost: the worker re-arms the slot itself, and a loss
// for want of memory is reported by the subscription's next re-arm or
// watch.
//
// A subscription is named by its cookie, 63 * group + slot + 1 (0 = none).
// Groups and their workers are made on demand and all destroyed together
// when the process's last subscription ends; the next one starts again at
// cookie 1.
#pragma once

#include <atomic>
#include <cstdint>

#include "platform/win32.h"

class file_object;
class i_dir;

// A subscriber to folder changes, supplied by the caller.  It is reference
// counted (interlocked): the creator holds the first reference, the service
// adds one while it stores or uses the callback, and the object deletes
// itself when the last one is released.
class dir_change_callback {
public:
    // Called on a worker thread with a new object for the changed folder,
    // which belongs to the service and is deleted after the call.
    virtual void on_change(i_dir* folder) = 0;
    virtual ~dir_change_callback() = default;

    void add_ref() { references_.fetch_add(1); }
    void release() {
        if (references_.fetch_sub(1) == 1) delete this;
    }
    int32_t references() const { return references_.load(); }

protected:
    dir_change_callback() = default;
    dir_change_callback(const dir_change_callback&) = delete;
    dir_change_callback& operator=(const dir_change_callback&) = delete;

private:
    std::atomic<int32_t> references_{1};
};

// The cookie of the subscription that a folder object belongs to, 0 when
// none.  Folders that subscribe through this service derive from it: the
// fresh object of a delivery carries the cookie, so that its rearm_watch and
// watch(nullptr) act on the subscription.
class watch_cookie_holder {
public:
    uint32_t watch_cookie() const { return watch_cookie_; }
    void set_watch_cookie(uint32_t cookie) { watch_cookie_ = cookie; }

protected:
    uint32_t watch_cookie_ = 0;
};

// Whether a change was lost for want of memory since a folder of the
// subscription last reported one.  Its owner guards it.
class lost_change_flag {
public:
    void mark() { lost_ = true; }
    // Stores out of memory at `site` in `folder` when a change was lost,
    // which is then reported; answers whether it stored it.
    bool report(file_object& folder, uint32_t site, uint32_t module_id);

private:
    bool lost_ = false;
};

// Subscribes, replaces or unsubscribes, and answers the cookie that the
// folder keeps (0 after unsubscribing or on failure):
//   - cookie 0 with a handle, folder and callback: a new subscription;
//   - a cookie, no handle, a folder and a callback: the subscription's
//     folder and callback are replaced (0 when the cookie names none);
//   - a cookie and anything else: the subscription ends.
// The service owns every handle passed in (a FindFirstChangeNotification
// handle): it closes each one it does not keep.  It opens the fresh folders
// (".") through an object of its own for the subscribed folder, made here;
// the folder's objects are watch_cookie_holders.
uint32_t watch_update(uint32_t cookie, HANDLE handle, i_dir* folder, dir_change_callback* callback);

// Puts the subscription's handle back into its worker's wait list and asks
// the system for the next change.  Nothing for 0, an unknown cookie, an
// ended subscription or one that is still armed.
void watch_rearm(uint32_t cookie);

// Takes out the subscription's lost change, for the folder's re-arm or watch
// to report; none for 0, an unknown cookie or an ended subscription.
lost_change_flag watch_take_lost_change(uint32_t cookie);

// A snapshot of the service, for tests and diagnostics.
struct watch_service_state {
    uint32_t groups;      // groups in the list
    uint32_t workers;     // groups whose worker thread runs
    uint32_t subscribed;  // slots in use, including ended ones a delivery still holds
};
watch_service_state watch_state();
