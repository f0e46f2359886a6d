// The write loops of the Win32 files, apart from the handle they write to.
//
// By design a medium that is short of room, write protected or refusing a
// size does not fail the write: the loops try smaller chunks and end with
// fewer bytes written than asked and no error pending.  Callers compare the
// count (the stream copy reports a short write as a write failure).
#pragma once

#include <cstdint>

#include "platform/win32.h"

// One WriteFile and the working-set growth of the sector write.
class chunk_writer {
public:
    struct result {
        bool ok;
        DWORD written;
        DWORD error;  // GetLastError() when not ok
    };
    virtual result write(const void* data, DWORD length) = 0;
    // Raises the process's working set minimum and maximum by `bytes`.
    virtual bool grow_working_set(DWORD bytes) = 0;

protected:
    ~chunk_writer() = default;
};

// Both answer true when the loop ended normally (possibly short), false when
// a write failed; `error` then holds that write's system error.
bool buffered_write(chunk_writer& writer, const void* buffer, uint32_t length, uint32_t* written, DWORD& error);

// Writes whole sectors only; a tail shorter than one sector stays unwritten.
// `largest_chunk` is lowered when the system runs short of resources and
// kept by the caller for later writes.
bool sector_write(chunk_writer& writer, const void* buffer, uint32_t length, uint32_t sector_size,
                  uint32_t& largest_chunk, uint32_t* written, DWORD& error);
