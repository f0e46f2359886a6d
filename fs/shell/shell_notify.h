// Shell change notifications of the shell folder.
//
// The shell reports changes as window messages, so one thread of this
// library owns a hidden window of class "ShellNotificationProxy".  Each
// distinct callback gets a registration with its own message number (from
// WM_USER up, the lowest free one), and every folder watched with that
// callback is registered with the shell under that number.  A change is
// reduced to the folder concerned and queued once per folder and callback;
// it is handed to the callback as a temporary shell folder on the
// notification thread, and that folder is not reported again until the
// receiver re-arms it (i_dir::rearm_watch).  The thread runs until exit.
#pragma once

#include <cstdint>

#include "fs/shell/shell_dir.h"
#include "fs/watch/change_watcher.h"

// How long stop_shell_notifications waits for the thread, in milliseconds;
// a test shortens it.
extern DWORD notification_stop_patience;

// Ends the notification thread (closing its window) and waits a while for
// it.  Run at exit, before the globals that the thread uses go.  False when
// the thread is still running after the wait (a callback that does not
// return): it may still reach every shell object, and a later call waits
// again.
bool stop_shell_notifications();

// A changed folder waiting for, or already handed to, its callback.
struct shell_pending_change {
    item_id_bytes list;  // absolute, terminator included
    bool delivered;
    bool watched;  // the folder was registered with the shell when it changed
    shell_pending_change* next;
};

// A folder registered with the shell under a node's message.
struct shell_watched_folder {
    item_id_bytes list;  // absolute, terminator included
    shell_watched_folder* next;
};

// One per distinct callback, found by its message number.  It lives while folders are registered with it or
// deliveries run, and holds a reference to its callback for that long.
struct shell_registration {
    uint32_t message;
    dir_change_callback* callback;
    shell_pending_change* pending;
    shell_watched_folder* watched;
    int32_t count;  // registered folders plus deliveries in progress
    // The callback's changes lost for want of memory, until a folder of
    // this node reports them.
    lost_change_flag lost_change;
};
