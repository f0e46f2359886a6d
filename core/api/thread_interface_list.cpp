#include "core/api/thread_interface_list.h"

namespace Windows {

// Made and deleted by the start-up (core/startup/startup.cpp).
ThreadInterfaceList* TheThreadInterfaceList = nullptr;

ThreadInterfaceList::ThreadInterfaceList() : tlsIndex_(TlsAlloc()) {}

ThreadInterfaceList::~ThreadInterfaceList() {
    TlsFree(tlsIndex_);
    for (IUnknown** cell : cells_) {
        if (*cell) {
            (*cell)->Release();
            *cell = nullptr;
        }
        delete cell;
    }
}

}  // namespace Windows
