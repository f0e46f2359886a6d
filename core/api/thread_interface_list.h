#pragma once

#include <list>

#include "core/sync/sync.h"
#include "platform/win32.h"

namespace Windows {

// A process-wide thread-local slot and a list of COM interface pointers,
// created near the end of start-up (InitOrder::ThreadInterfaceList) and
// destroyed at exit, when every interface still listed is released.
class ThreadInterfaceList {
public:
    ThreadInterfaceList();
    ~ThreadInterfaceList();
    ThreadInterfaceList(const ThreadInterfaceList&) = delete;
    ThreadInterfaceList& operator=(const ThreadInterfaceList&) = delete;

    DWORD TlsIndex() const { return tlsIndex_; }

private:
    DWORD tlsIndex_;
    std::list<IUnknown**> cells_;  // each cell allocated on its own
    Common::CriticalSection section_;
};

extern ThreadInterfaceList* TheThreadInterfaceList;

}  // namespace Windows
