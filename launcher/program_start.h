// Starting the package's programs through the API layer and waiting for
// them.
#pragma once

#include "launcher/services.h"
#include "platform/win32.h"

// Waits without a time limit until `handle` is signalled, meanwhile
// dispatching the messages that other threads and processes send to this
// thread's windows.  The run makes no window on this thread, so nothing is
// sent to it: the wait gives the thread a message queue, but only thread
// messages could be posted there, and they stay queued.  The wait serves a
// window that code on this thread comes to make, as the locale options make
// a hidden top-level one at their first use: every broadcast goes to it, a
// child that broadcasts with SendMessage waits until each top-level window's
// thread has answered, and with a plain wait here the child and the launcher
// would wait for each other for good.  False when the wait failed
// (GetLastError tells why).
bool wait_serving_sent_messages(HANDLE handle);

// The real runner: CreateProcess through Windows::TheLayer with the
// program's path as application name (so that no other file is searched
// for), normal priority, no inherited handles, the launcher's environment
// and the folder as working directory.
class layer_program_runner : public program_runner {
public:
    uint32_t run(const program_start& start) override;
};
