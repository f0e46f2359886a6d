// Starting the package's programs through the API layer and waiting for
// them.
#pragma once

#include "launcher/services.h"
#include "platform/win32.h"

// Waits without a time limit until `handle` is signalled, meanwhile
// dispatching the messages that other threads and processes send to this
// thread: its hidden top-level window would otherwise block any child that
// broadcasts with SendMessage until the child itself gave up.  False when
// the wait failed (GetLastError tells why).
bool wait_serving_sent_messages(HANDLE handle);

// The real runner: CreateProcess through Windows::TheLayer with the
// program's path as application name (so that no other file is searched
// for), normal priority, no inherited handles, the launcher's environment
// and the folder as working directory.
class layer_program_runner : public program_runner {
public:
    uint32_t run(const program_start& start) override;
};
