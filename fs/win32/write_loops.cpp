/*
 * Implements the two write loops over a chunk_writer, which does each actual write. Both shrink
 * the chunk when a write is refused for its size, and end with a short count rather than an error.
 * Any other failure copies that write's error out and returns false. buffered_write halves down to
 * a single byte; sector_write keeps whole sectors and also backs off when the system runs short of
 * resources.
 */
#include "fs/win32/write_loops.h"

namespace {

// Errors after which a smaller chunk may still go through.
bool is_size_refusal(DWORD error) {
    switch (error) {
    case ERROR_ACCESS_DENIED:
    case ERROR_WRITE_PROTECT:
    case ERROR_HANDLE_DISK_FULL:
    case ERROR_INVALID_PARAMETER:
    case ERROR_DISK_FULL: return true;
    default: return false;
    }
}

bool is_resource_shortage(DWORD error) {
    return error == ERROR_NO_SYSTEM_RESOURCES || error == ERROR_WORKING_SET_QUOTA;
}

// Copies the write's error out; its false result lets callers end with `return failed(...)`.
bool failed(const chunk_writer::result& r, DWORD& error) {
    error = r.error;
    return false;
}

const unsigned char* advance(const void* at, DWORD by) { return static_cast<const unsigned char*>(at) + by; }

}  // namespace

bool buffered_write(chunk_writer& writer, const void* buffer, uint32_t length, uint32_t* written, DWORD& error) {
    *written = 0;
    uint32_t chunk = length;
    uint32_t remaining = length;
    const void* position = buffer;
    for (;;) {
        const chunk_writer::result r = writer.write(position, chunk);
        if (!r.ok && !is_size_refusal(r.error)) return failed(r, error);
        if (r.written == 0) {
            if (chunk < 2) return true;
            // Nothing written: halve, rounding up (5 becomes 3), until a chunk of one byte is
            // refused.
            chunk = (chunk + 1) / 2;
            continue;
        }
        *written += r.written;
        remaining -= r.written;
        // A partial write ends the loop with a short count.
        if (remaining == 0 || r.written != chunk) return true;
        position = advance(position, r.written);
        if (remaining <= chunk) chunk = (remaining + 1) / 2;
    }
}

bool sector_write(chunk_writer& writer, const void* buffer, uint32_t length, uint32_t sector_size,
                  uint32_t& largest_chunk, uint32_t* written, DWORD& error) {
    *written = 0;
    if (sector_size == 0) return true;  // no sector to write in
    uint32_t remaining = length;
    uint32_t chunk = length < largest_chunk ? length : largest_chunk;
    bool grown = false;
    const void* position = buffer;
    for (;;) {
        // Keeps whole sectors: with 512-byte sectors a chunk of 2304 becomes 2048.
        chunk -= chunk % sector_size;
        if (chunk == 0) return true;  // less than one sector left
        const chunk_writer::result r = writer.write(position, chunk);
        if (!r.ok && is_resource_shortage(r.error) && r.written == 0) {
            // Grows the working set at most once per call, then retries the same chunk.
            if (r.error == ERROR_WORKING_SET_QUOTA && !grown && writer.grow_working_set(chunk)) {
                grown = true;
                continue;
            }
            if (chunk <= sector_size) return failed(r, error);
            // Moves halfway toward one sector (4096 with 512 gives 2304, rounded at the loop top),
            // and lowers the caller's kept size for later writes.
            chunk = (chunk + sector_size) / 2;
            largest_chunk = chunk;
            continue;
        }
        if (!r.ok && !is_size_refusal(r.error)) return failed(r, error);
        if (r.written == 0) {
            if (chunk <= sector_size) return true;
            chunk = (chunk + sector_size) / 2;
            continue;
        }
        *written += r.written;
        remaining -= r.written;
        if (remaining < sector_size || r.written != chunk) return true;
        position = advance(position, r.written);
        if (chunk >= remaining) chunk = (sector_size + remaining) / 2;
    }
}
