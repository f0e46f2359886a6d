// Files over a Win32 file handle: every file that a Win32 folder opens or
// creates, and the unbuffered variant that writes whole sectors.
//
// A file keeps its error: every operation does nothing while one is pending,
// except the seeks (and rewind and size, built on them), which run regardless
// and replace the error only when they fail.
#pragma once

#include <cstdint>

#include "core/base/error.h"
#include "core/base/scoped_handle.h"
#include "fs/interfaces/file_object.h"
#include "platform/win32.h"

// "GSEC": the volume sector under the file's current position.
struct disk_offset_request : control_request {
    uint32_t unused;
    int64_t sector;  // valid when `valid` is 1
    uint8_t valid;
};

// "WIOC": a device or file-system control on the file's handle.  The file's
// error slot is never touched; the outcome is in the record.
struct device_io_control_request : control_request {
    uint32_t io_control_code;
    const void* input;
    uint32_t input_size;
    void* output;
    uint32_t output_size;
    uint32_t bytes_returned;
    uint32_t win32_error;  // 0 on success
};

// The answer of "ALCM": one heap block, freed by the caller with std::free.
struct allocated_range_list {
    uint32_t count;
    FILE_ALLOCATED_RANGE_BUFFER ranges[1];  // `count` of them
};

// "ALCM": the allocated ranges of [start, start + length).
struct allocated_ranges_request : control_request {
    uint32_t unused;
    int64_t start;
    int64_t length;
    allocated_range_list* result;  // null on failure
};

// "SFTM": times in milliseconds since 1970-01-01 UTC; 0 leaves one as it is.
struct file_times_request : control_request {
    uint32_t unused;
    int64_t last_write_time;
    int64_t creation_time;
    int64_t last_access_time;
};

// "CMPR".
struct compression_request : control_request {
    uint8_t compress;  // non-zero compress, 0 uncompress
};

class win32_file : public rio_file {
public:
    // Takes ownership of an open handle.
    explicit win32_file(HANDLE handle);

    void read(void* buffer, uint32_t length, uint32_t* got) override;
    void write(const void* buffer, uint32_t length, uint32_t* written) override;
    void flush() override;
    int64_t seek_from_begin(int64_t offset) override;
    int64_t seek_from_current(int64_t offset) override;
    int64_t seek_from_end(int64_t offset) override;
    void unlock(uint64_t offset, uint64_t length) override;
    void lock_shared(uint64_t offset, uint64_t length, bool wait) override;
    void set_end_of_file(int64_t position) override;
    void lock_exclusive(uint64_t offset, uint64_t length, bool wait) override;
    void control(control_request& request) override;

    allocated_range_list* query_allocated_ranges(int64_t offset, int64_t length);

protected:
    HANDLE handle() const { return handle_.get(); }
    // Stores the record of a failed call named `label`, from GetLastError().
    void store_system_error(uint32_t location_id, const char* label, uint32_t default_code);

private:
    int64_t seek(int64_t offset, DWORD method);
    void lock(uint64_t offset, uint64_t length, DWORD flags);
    void get_disk_offset(disk_offset_request& request);
    void device_io_control(device_io_control_request& request);
    void set_file_times(const file_times_request& request);

    Windows::ScopedHandle handle_;
};

// A file opened without system buffering: writes go in whole sectors.
class win32_nocache_file : public win32_file {
public:
    win32_nocache_file(HANDLE handle, uint32_t sector_size);

    void write(const void* buffer, uint32_t length, uint32_t* written) override;

private:
    uint32_t sector_size_;
    uint32_t largest_chunk_;  // only shrinks, when the system runs short
};

// The body of "CMPR".
Common::Error set_compression_state(HANDLE handle, bool compress);
