/*
 * Files over an owned Win32 handle: each operation first returns while an error is pending (the
 * seeks excepted), calls the system and, on failure, stores a record pairing one Site value with
 * kModuleId and the call's name. Writes go through the shared loops of write_loops.h, with
 * handle_writer adapting the handle and the working set to them. control dispatches request codes,
 * setting each answer to its empty value before the pending-error test, and hands unknown codes to
 * rio_file. get_disk_offset combines volume sizes, the current position and the file's first
 * retrieval extent to name a sector. win32_nocache_file changes only write, to whole-sector
 * chunks.
 */
#include "fs/win32/win32_file.h"

#include <cstddef>
#include <cstdlib>
#include <cstring>

#include "fs/interfaces/fs_errors.h"
#include "fs/win32/nt_native.h"
#include "fs/win32/win32_path.h"
#include "fs/win32/write_loops.h"

namespace {

// Every record this file stores carries this module id beside one of the Site values below.
constexpr uint32_t kModuleId = 0x7ceb2cdc;
constexpr uint32_t kLocationBase = 0x5e200000;

// Consecutive from kLocationBase + 1, one per failing call, so a record tells which call failed;
// appending new sites keeps the earlier values unchanged.
enum Site : uint32_t {
    kRead = kLocationBase + 1,
    kWrite,
    kWriteNoCache,
    kFlush,
    kSeek,
    kSetEndOfFile,
    kLock,
    kUnlock,
    kDiskOffsetNoEntryPoints,
    kDiskOffsetVolume,
    kDiskOffsetOutside,
    kDiskOffsetRetrieval,
    kRangesFailed,
    kFileTimes,
    kCompression,
};

// Offsets 0, 8, 16 and 24 as read by read_first_extent: the 4-byte extent count padded to 8, then
// three 8-byte values.
constexpr DWORD kRetrievalPointersSize = 32;  // the header and one extent
// The unit of query_allocated_ranges' buffer capacity and of its answer size.
constexpr uint32_t kRangeSize = sizeof(FILE_ALLOCATED_RANGE_BUFFER);

// The handle's WriteFile and the process's working set, for the write loops.
class handle_writer : public chunk_writer {
public:
    explicit handle_writer(HANDLE handle) : handle_(handle) {}

    // The error code is taken right after WriteFile, before any other call can replace it, and is
    // 0 when the write succeeded.
    result write(const void* data, DWORD length) override {
        DWORD n = 0;
        const bool ok = WriteFile(handle_, data, length, &n, nullptr) != 0;
        return {ok, n, ok ? 0 : GetLastError()};
    }

    // Raises both the minimum and the maximum by `bytes`; false when either system call fails.
    bool grow_working_set(DWORD bytes) override {
        const HANDLE process = GetCurrentProcess();
        SIZE_T minimum = 0, maximum = 0;
        return GetProcessWorkingSetSize(process, &minimum, &maximum) &&
               SetProcessWorkingSetSize(process, minimum + bytes, maximum + bytes);
    }

private:
    HANDLE handle_;
};

// Only the offset fields are filled; the structure serves LockFileEx and UnlockFileEx, e.g. offset
// 0x100000010 gives Offset 0x10 and OffsetHigh 1.
OVERLAPPED overlapped_at(uint64_t offset) {
    OVERLAPPED at{};
    at.Offset = static_cast<DWORD>(offset);
    at.OffsetHigh = static_cast<DWORD>(offset >> 32);
    return at;
}

DWORD low_part(uint64_t value) { return static_cast<DWORD>(value); }
DWORD high_part(uint64_t value) { return static_cast<DWORD>(value >> 32); }

// The layout of FSCTL_GET_RETRIEVAL_POINTERS' answer with its first extent.
struct first_extent {
    DWORD extent_count;
    LONGLONG starting_vcn;
    LONGLONG next_vcn;
    LONGLONG lcn;  // -1 for a range that holds no clusters (sparse)
};

// memcpy at fixed offsets reads the values from a plain byte array without relying on its
// alignment; bytes 4 to 7 are padding and skipped.
first_extent read_first_extent(const unsigned char* answer) {
    first_extent e;
    std::memcpy(&e.extent_count, answer, 4);
    std::memcpy(&e.starting_vcn, answer + 8, 8);
    std::memcpy(&e.next_vcn, answer + 16, 8);
    std::memcpy(&e.lcn, answer + 24, 8);
    return e;
}

// Whether file-system requests go through NtFsControlFile: only on NT 4.0
// and earlier, decided once per process.
bool use_nt_fs_control() {
    static int decided;  // 0 not yet, 1 NtFsControlFile, 2 DeviceIoControl
    if (decided == 0) {
        const nt_entry_points& nt = nt_entry();
        // GetVersion keeps the major version in its low byte and sets bit 31 outside NT, so the
        // mask yields at most 4 only for NT 4.0 or earlier.
        const bool old_nt = (GetVersion() & 0x800000FF) <= 4;
        // Both entry points must exist, because device_io_control calls the first and converts its
        // status with the second; otherwise DeviceIoControl is used.
        decided = old_nt && nt.nt_fs_control_file && nt.rtl_nt_status_to_dos_error ? 1 : 2;
    }
    return decided == 1;
}

// Tests the device-type field of a CTL_CODE value; type 9 is FILE_DEVICE_FILE_SYSTEM, e.g.
// FSCTL_GET_RETRIEVAL_POINTERS is 0x90073.
bool is_file_system_control(uint32_t code) { return (code & 0xFFFF0000) == 0x90000; }

}  // namespace

win32_file::win32_file(HANDLE handle) : handle_(handle) {}

void win32_file::store_system_error(uint32_t location_id, const char* label, uint32_t default_code) {
    last_error = last_error_record(location_id, kModuleId, label, default_code);
}

// *got is zeroed first, so a caller reads 0 also when a pending error skips the read.
void win32_file::read(void* buffer, uint32_t length, uint32_t* got) {
    *got = 0;
    if (has_error()) return;
    DWORD n = 0;
    if (ReadFile(handle(), buffer, length, &n, nullptr))
        *got = n;
    else
        store_system_error(kRead, "ReadFile", Common::ReadError);
}

void win32_file::write(const void* buffer, uint32_t length, uint32_t* written) {
    *written = 0;
    if (has_error()) return;
    handle_writer writer(handle());
    DWORD failure = 0;
    // The loop reports its failing code through `failure`; SetLastError puts it back so
    // store_system_error, which reads GetLastError, records that code.
    if (!buffered_write(writer, buffer, length, written, failure)) {
        SetLastError(failure);
        store_system_error(kWrite, "WriteFile", Common::WriteError);
    }
}

void win32_file::flush() {
    if (has_error()) return;
    if (!FlushFileBuffers(handle())) store_system_error(kFlush, "FlushFileBuffers", Common::WriteError);
}

int64_t win32_file::seek(int64_t offset, DWORD method) {
    // The high half goes in through `high` and comes back as the high half of the new position.
    LONG high = static_cast<LONG>(high_part(static_cast<uint64_t>(offset)));
    // A position whose low half is 0xFFFFFFFF answers INVALID_SET_FILE_POINTER
    // too; only a set last error tells a failure apart.
    SetLastError(NO_ERROR);
    const DWORD low =
        SetFilePointer(handle(), static_cast<LONG>(low_part(static_cast<uint64_t>(offset))), &high, method);
    if (low == INVALID_SET_FILE_POINTER && GetLastError() != NO_ERROR) {
        store_system_error(kSeek, "SetFilePointer", Common::SeekError);
        return 0;
    }
    // The cast through DWORD stops the high half from sign-extending: high 1 and low 0x10 give
    // 0x100000010.
    return static_cast<int64_t>(static_cast<uint64_t>(static_cast<DWORD>(high)) << 32 | low);
}

int64_t win32_file::seek_from_begin(int64_t offset) { return seek(offset, FILE_BEGIN); }
int64_t win32_file::seek_from_current(int64_t offset) { return seek(offset, FILE_CURRENT); }
int64_t win32_file::seek_from_end(int64_t offset) { return seek(offset, FILE_END); }

void win32_file::set_end_of_file(int64_t position) {
    if (has_error()) return;
    // A failed seek stores its error; the second test keeps SetEndOfFile from cutting the file at
    // the old position.
    seek_from_begin(position);
    if (has_error()) return;
    if (!SetEndOfFile(handle())) store_system_error(kSetEndOfFile, "SetEndOfFile", Common::WriteError);
}

void win32_file::lock(uint64_t offset, uint64_t length, DWORD flags) {
    if (has_error()) return;
    OVERLAPPED at = overlapped_at(offset);
    if (!LockFileEx(handle(), flags, 0, low_part(length), high_part(length), &at))
        store_system_error(kLock, "LockFileEx", Common::LockFailed);
}

void win32_file::lock_shared(uint64_t offset, uint64_t length, bool wait) {
    // Flags 0 ask for a shared lock that waits until it is granted.
    lock(offset, length, wait ? 0 : LOCKFILE_FAIL_IMMEDIATELY);
}

void win32_file::lock_exclusive(uint64_t offset, uint64_t length, bool wait) {
    lock(offset, length, LOCKFILE_EXCLUSIVE_LOCK | (wait ? 0 : LOCKFILE_FAIL_IMMEDIATELY));
}

void win32_file::unlock(uint64_t offset, uint64_t length) {
    if (has_error()) return;
    OVERLAPPED at = overlapped_at(offset);
    if (!UnlockFileEx(handle(), 0, low_part(length), high_part(length), &at))
        store_system_error(kUnlock, "UnlockFileEx", Common::LockFailed);
}

void win32_file::control(control_request& request) {
    // The answers are set before the pending-error test, so that a caller
    // never reads a value left over from before as an answer.
    switch (request.code) {
    case control_code::get_disk_offset: {
        auto& r = static_cast<disk_offset_request&>(request);
        r.sector = 0;
        r.valid = 0;
        if (is_ok()) get_disk_offset(r);
        return;
    }
    case control_code::device_io_control: {
        auto& r = static_cast<device_io_control_request&>(request);
        r.bytes_returned = 0;
        r.win32_error = ERROR_INVALID_HANDLE;  // the file is unusable until its error is taken
        if (is_ok()) device_io_control(r);
        return;
    }
    case control_code::query_allocated_ranges: {
        auto& r = static_cast<allocated_ranges_request&>(request);
        r.result = nullptr;
        // On a pending error result stays null.
        if (is_ok()) r.result = query_allocated_ranges(r.start, r.length);
        return;
    }
    case control_code::set_file_times:
        if (is_ok()) set_file_times(static_cast<const file_times_request&>(request));
        return;
    case control_code::set_compression:
        // set_compression_state answers Common::NoError on success, so this assignment also clears
        // the slot then.
        if (is_ok())
            last_error = set_compression_state(handle(), static_cast<compression_request&>(request).compress);
        return;
    default: rio_file::control(request);
    }
}

void win32_file::get_disk_offset(disk_offset_request& request) {
    const nt_entry_points& nt = nt_entry();
    // The status-to-error conversion is needed as well as the query, for reporting a failed
    // status.
    if (!nt.nt_query_volume_information_file || !nt.rtl_nt_status_to_dos_error) {
        store_error(kDiskOffsetNoEntryPoints, kModuleId, Common::NotSupported);
        return;
    }
    IO_STATUS_BLOCK status_block{};
    FILE_FS_SIZE_INFORMATION volume{};
    const NTSTATUS status =
        nt.nt_query_volume_information_file(handle(), &status_block, &volume, sizeof volume, FileFsSizeInformation);
    if (status != 0) {
        SetLastError(nt.rtl_nt_status_to_dos_error(status));
        store_system_error(kDiskOffsetVolume, "NtQueryVolumeInformationFile", Common::NotSupported);
        return;
    }
    // Moving by 0 from the current position only reads it; a failed read leaves its own error
    // stored.
    const int64_t position = seek_from_current(0);
    if (has_error()) return;
    const int64_t bytes_per_sector = volume.BytesPerSector;
    const int64_t sectors_per_cluster = volume.SectorsPerAllocationUnit;
    // A volume that reports no sector or cluster size has no sector to name.
    if (bytes_per_sector == 0 || sectors_per_cluster == 0 || position < 0 || position % bytes_per_sector != 0) {
        store_error(kDiskOffsetOutside, kModuleId, Common::EndOfFile);
        return;
    }
    // E.g. position 8192, 512 bytes per sector, 8 sectors per cluster: sector 16, virtual cluster
    // 2, the input of the retrieval request.
    const int64_t sector = position / bytes_per_sector;
    int64_t cluster = sector / sectors_per_cluster;
    unsigned char answer[kRetrievalPointersSize] = {};
    DWORD returned = 0;
    // ERROR_MORE_DATA means further extents did not fit; the first one is still in the buffer, so
    // it counts as success.
    if (!nt.device_io_control(handle(), FSCTL_GET_RETRIEVAL_POINTERS, &cluster, sizeof cluster, answer, sizeof answer,
                              &returned, nullptr) &&
        GetLastError() != ERROR_MORE_DATA) {
        store_system_error(kDiskOffsetRetrieval, "FSCTL_GET_RETRIEVAL_POINTERS", Common::EndOfFile);
        return;
    }
    const first_extent extent = read_first_extent(answer);
    // The answer must hold a whole extent that contains the cluster and is allocated; a sparse
    // range (lcn -1) has no sector.
    if (returned < kRetrievalPointersSize || extent.extent_count == 0 || cluster < extent.starting_vcn ||
        cluster >= extent.next_vcn || extent.lcn < 0) {
        store_error(kDiskOffsetOutside, kModuleId, Common::EndOfFile);
        return;
    }
    // Cluster offset within the extent plus its first logical cluster, back to sectors: lcn 1000,
    // starting_vcn 0, cluster 2 and sector 16 give 1002 * 8 + 0 = 8016.
    request.sector =
        (extent.lcn - extent.starting_vcn + cluster) * sectors_per_cluster + sector % sectors_per_cluster;
    request.valid = 1;
}

void win32_file::device_io_control(device_io_control_request& r) {
    const nt_entry_points& nt = nt_entry();
    // Only file-system codes on old NT take NtFsControlFile; every other case goes through
    // DeviceIoControl below.
    if (is_file_system_control(r.io_control_code) && use_nt_fs_control()) {
        IO_STATUS_BLOCK status_block{};
        const NTSTATUS status =
            nt.nt_fs_control_file(handle(), nullptr, nullptr, nullptr, &status_block, r.io_control_code,
                                  const_cast<void*>(r.input), r.input_size, r.output, r.output_size);
        // The error is converted from the status whatever it is, and the byte count comes from the
        // status block.
        r.win32_error = nt.rtl_nt_status_to_dos_error(status);
        r.bytes_returned = static_cast<uint32_t>(status_block.Information);
        return;
    }
    DWORD returned = 0;
    if (nt.device_io_control(handle(), r.io_control_code, const_cast<void*>(r.input), r.input_size, r.output,
                             r.output_size, &returned, nullptr)) {
        r.bytes_returned = returned;
        r.win32_error = 0;
    } else {
        r.bytes_returned = 0;
        r.win32_error = GetLastError();
    }
}

allocated_range_list* win32_file::query_allocated_ranges(int64_t offset, int64_t length) {
    FILE_ALLOCATED_RANGE_BUFFER query{};
    query.FileOffset.QuadPart = offset;
    query.Length.QuadPart = length;
    // Capacity in ranges: 1, then 4, 16, 64... Each round frees the old buffer and repeats the
    // whole query.
    DWORD capacity = 1;
    void* buffer = nullptr;
    DWORD returned = 0;
    bool ok = false;
    // The answer's size is not known before: grow until it fits.
    for (;;) {
        std::free(buffer);
        // When capacity times kRangeSize would overflow a DWORD, buffer stays null and the loop
        // ends with ok false.
        buffer = capacity <= MAXDWORD / kRangeSize ? std::malloc(capacity * kRangeSize) : nullptr;
        if (!buffer) break;
        ok = nt_entry().device_io_control(handle(), FSCTL_QUERY_ALLOCATED_RANGES, &query, sizeof query, buffer,
                                          capacity * kRangeSize, &returned, nullptr) != 0;
        if (ok || GetLastError() != ERROR_MORE_DATA) break;
        capacity *= 4;
    }
    allocated_range_list* list = nullptr;
    // The answer must be whole ranges; room for at least one range is allocated, so the ranges[1]
    // member exists even for an empty answer.
    if (ok && returned % kRangeSize == 0)
        list = static_cast<allocated_range_list*>(
            std::malloc(offsetof(allocated_range_list, ranges) + (returned ? returned : kRangeSize)));
    if (list) {
        list->count = returned / kRangeSize;
        std::memcpy(list->ranges, buffer, returned);
        // Success clears the slot; any failure, whether memory or the query, stores NotSupported.
        clear_error();
    } else {
        store_error(kRangesFailed, kModuleId, Common::NotSupported);
    }
    std::free(buffer);
    return list;
}

void win32_file::set_file_times(const file_times_request& r) {
    const FILETIME write_time = ms_to_filetime(r.last_write_time);
    const FILETIME creation = ms_to_filetime(r.creation_time);
    const FILETIME access = ms_to_filetime(r.last_access_time);
    // SetFileTime takes creation, access, write, an order unlike the request's; a zero FILETIME
    // from ms_to_filetime(0) leaves that time unchanged.
    if (!SetFileTime(handle(), &creation, &access, &write_time))
        store_system_error(kFileTimes, "SetFileTime", Common::WriteError);
}

Common::Error set_compression_state(HANDLE handle, bool compress) {
    // Default format compresses, NONE uncompresses.
    USHORT state = compress ? COMPRESSION_FORMAT_DEFAULT : COMPRESSION_FORMAT_NONE;
    DWORD returned = 0;
    if (nt_entry().device_io_control(handle, FSCTL_SET_COMPRESSION, &state, sizeof state, nullptr, 0, &returned,
                                     nullptr))
        return Common::NoError;
    // The record is returned, not stored; the caller decides where it goes.
    return last_error_record(kCompression, kModuleId, "FSCTL_SET_COMPRESSION", Common::NotSupported);
}

// largest_chunk_ starts at the largest uint32_t value and lives as long as the file, across its
// writes.
win32_nocache_file::win32_nocache_file(HANDLE handle, uint32_t sector_size)
    : win32_file(handle), sector_size_(sector_size), largest_chunk_(0xFFFFFFFF) {}

void win32_nocache_file::write(const void* buffer, uint32_t length, uint32_t* written) {
    *written = 0;
    if (has_error()) return;
    handle_writer writer(handle());
    DWORD failure = 0;
    // Writes in chunks of whole `sector_size_` sectors; SetLastError restores the loop's code for
    // the stored record, as in win32_file::write.
    if (!sector_write(writer, buffer, length, sector_size_, largest_chunk_, written, failure)) {
        SetLastError(failure);
        store_system_error(kWriteNoCache, "WriteFileNoCache", Common::WriteError);
    }
}
