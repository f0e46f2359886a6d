// The restore of one entry from a container made from the input, into an
// entry held in memory by the system calls of fuzz/native/platform/win32.h.
// Those calls act as the system does where it matters for safety:
// BackupWrite reads its stream record by record, so a hard link record or a
// stream name that leaves the entry writes another file; a reparse record
// makes the entry a link, and an open of the entry that does not ask for
// the link itself reaches the link's target.  Both trap, as does any write
// after the restore was handed a record that it must refuse.
//   byte 0    the entry before the restore (bits 0-1: none, file, read-only
//             file, folder), no_security (bit 2), keep_times (bit 3), the
//             progress object's answer (bits 4-5; "stop" after four
//             questions), a remote drive (bit 6),
//             no progress object (bit 7)
//   byte 1    opens with the security rights refused (bit 0), every open
//             for writing refused (bit 1), BackupWrite refusing security
//             records (bit 2), the container ending with a read error
//             (bit 3), sub-streams handing out at most 7 bytes a read (bit 4)
//   then      sub-streams: a kind byte, a 16-bit little-endian length and
//             that many bytes, as far as the input goes
#include <algorithm>
#include <cstdint>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "fs/backup/restore_stream.h"
#include "fs/backup/restore_stream_steps.h"
#include "fs/win32/nt_native.h"
#include "fs/win32/win32_path.h"

namespace {

const wchar_t kEntry[] = L"C:\\target\\entry";
constexpr uint32_t kHeaderSize = 20;
constexpr uint32_t kLinkRecord = 5;
constexpr uint32_t kAlternateData = 4;
constexpr uint32_t kSecurityData = 3;
constexpr uint32_t kReparseData = 8;

struct control_bits {
    uint8_t entry = 0;
    uint8_t system = 0;
};
control_bits settings;

// The entry on the "disk".
struct entry_state {
    bool exists = false;
    bool folder = false;
    bool link = false;  // holds a reparse point that leads elsewhere
    DWORD attributes = 0;
    std::string data;
    std::string backup_stream;  // what BackupWrite was given, for BackupRead
};
entry_state entry;
DWORD last_error = 0;

// Set once the restore was handed, and read, a record that it must refuse.
bool refusal_reached = false;

[[noreturn]] void fail(const char*) { __builtin_trap(); }

void no_write_after_refusal() {
    if (refusal_reached) fail("written after a refused record");
}

// What the system's BackupWrite makes of its stream, one context.
class write_stream {
public:
    // False for bytes the system refuses (a malformed header).
    bool feed(const uint8_t* bytes, uint32_t length) {
        for (uint32_t at = 0; at < length; ++at) {
            if (data_left_ > 0) {
                if (id_ == BACKUP_DATA) entry.data += static_cast<char>(bytes[at]);
                --data_left_;
            } else if (name_left_ > 0) {
                name_ += static_cast<char>(bytes[at]);
                if (--name_left_ == 0 && !begin_data()) return false;
            } else {
                header_[filled_++] = bytes[at];
                if (filled_ == kHeaderSize && !begin_record()) return false;
            }
        }
        return true;
    }

private:
    bool begin_record() {
        filled_ = 0;
        int64_t size;
        std::memcpy(&id_, header_, 4);
        std::memcpy(&size, header_ + 8, 8);
        std::memcpy(&name_left_, header_ + 16, 4);
        if (size < 0 || name_left_ % 2 != 0) return false;
        size_ = static_cast<uint64_t>(size);
        name_.clear();
        return name_left_ > 0 || begin_data();
    }

    // The record's name is whole: where its data goes.
    bool begin_data() {
        if (id_ == kLinkRecord) fail("a hard link names another file");
        if (id_ == kAlternateData) {
            // No name is the entry's own data; a name is one of its streams
            // only when it is ":name".
            bool plain = name_.empty() || (name_[0] == ':' && name_[1] == 0);
            for (size_t unit = 0; unit + 1 < name_.size(); unit += 2) {
                const char16_t c = static_cast<char16_t>(static_cast<uint8_t>(name_[unit]) |
                                                         static_cast<uint8_t>(name_[unit + 1]) << 8);
                if (c == u'\\' || c == u'/') plain = false;
            }
            if (!plain) fail("a stream name that leaves the entry");
        }
        if (id_ == kReparseData && size_ > 0) entry.link = true;
        data_left_ = size_;
        return true;
    }

    uint8_t header_[kHeaderSize] = {};
    uint32_t filled_ = 0;
    uint32_t id_ = 0;
    uint64_t size_ = 0;
    uint32_t name_left_ = 0;
    std::string name_;
    uint64_t data_left_ = 0;
};

// A handle on the entry, or on what its link leads to.
struct handle_state {
    bool outside = false;
    bool writable = false;
    size_t backup_read_at = 0;
};

HANDLE handle_of(handle_state* state) { return static_cast<HANDLE>(state); }
handle_state& state_of(HANDLE handle) {
    if (!handle || handle == INVALID_HANDLE_VALUE) fail("a call on no handle");
    return *static_cast<handle_state*>(handle);
}

bool is_entry(LPCWSTR path) { return path && std::wcscmp(path, kEntry) == 0; }

// The memory stream of one sub-stream; it notes when the restore has read
// a record that it must refuse.
class sub_stream : public i_file {
public:
    sub_stream(std::string bytes, size_t refused_end) : bytes_(std::move(bytes)), refused_end_(refused_end) {}
    ~sub_stream() override {
        if (at_ >= refused_end_) refusal_reached = true;
    }
    void read(void* buffer, uint32_t length, uint32_t* got) override {
        *got = 0;
        if (has_error()) return;
        const size_t piece = settings.system & 0x10 ? 7 : bytes_.size();
        const size_t n = std::min({static_cast<size_t>(length), piece, bytes_.size() - at_});
        if (n) std::memcpy(buffer, bytes_.data() + at_, n);
        at_ += n;
        *got = static_cast<uint32_t>(n);
    }

private:
    std::string bytes_;
    size_t refused_end_;
    size_t at_ = 0;
};

// Where the first record that must be refused ends its header and name in
// a BackupWrite stream (SIZE_MAX when there is none): a link, a name of odd
// size, a negative size, or an alternate data stream not named ":name".
size_t refused_record_end(const std::string& stream) {
    size_t at = 0;
    while (stream.size() - at >= kHeaderSize) {
        uint32_t id, name_size;
        int64_t size;
        std::memcpy(&id, stream.data() + at, 4);
        std::memcpy(&size, stream.data() + at + 8, 8);
        std::memcpy(&name_size, stream.data() + at + 16, 4);
        if (id == kLinkRecord || size < 0 || name_size % 2 != 0) return at + kHeaderSize;
        if (stream.size() - at - kHeaderSize < name_size) return SIZE_MAX;
        const std::string name = stream.substr(at + kHeaderSize, name_size);
        bool plain = name_size == 0 || (name[0] == ':' && name[1] == 0);
        for (size_t unit = 0; unit + 1 < name.size(); unit += 2)
            if ((name[unit] == '\\' || name[unit] == '/') && name[unit + 1] == 0) plain = false;
        if (!plain) return at + kHeaderSize + name_size;
        at += kHeaderSize + name_size;
        if (static_cast<uint64_t>(size) > stream.size() - at) return SIZE_MAX;
        at += static_cast<size_t>(size);
    }
    return SIZE_MAX;
}

class container : public restore_container {
public:
    container(const uint8_t* data, size_t size) : data_(data), size_(size) {}
    i_file* next_sub_stream(uint8_t* kind) override {
        if (size_ - at_ < 3) {
            store_error(1, 0x7E570000, settings.system & 8 ? Common::ReadError : Common::EndOfFile);
            return nullptr;
        }
        *kind = data_[at_];
        const size_t length = std::min<size_t>(data_[at_ + 1] | data_[at_ + 2] << 8, size_ - at_ - 3);
        std::string bytes(reinterpret_cast<const char*>(data_) + at_ + 3, length);
        at_ += 3 + length;
        const size_t refused_end =
            *kind == backup_sub_stream_kind::backup_data ? refused_record_end(bytes) : SIZE_MAX;
        return new sub_stream(std::move(bytes), refused_end);
    }

private:
    const uint8_t* data_;
    size_t size_;
    size_t at_ = 0;
};

class progress : public backup_progress {
public:
    void report(uint64_t) override {}
    bool is_cancelled() override { return false; }
    // The chosen answer, until a retry has been asked for a few times.
    uint32_t ask(uint32_t, const wchar_t*) override {
        return ++asked > 4 ? backup_answer::stop : (settings.entry >> 4) & 3;
    }
    int asked = 0;
};

BOOL WINAPI control_device(HANDLE handle, DWORD, LPVOID, DWORD, LPVOID, DWORD, LPDWORD, LPOVERLAPPED) {
    if (state_of(handle).outside) fail("compression set on another file");
    return TRUE;
}

}  // namespace

// ---------------------------------------------------------------------------
// The system's calls.

DWORD WINAPI GetLastError() { return last_error; }
void WINAPI SetLastError(DWORD error) { last_error = error; }

DWORD WINAPI GetFileAttributesW(LPCWSTR path) {
    if (!is_entry(path) || !entry.exists) {
        last_error = ERROR_FILE_NOT_FOUND;
        return INVALID_FILE_ATTRIBUTES;
    }
    return entry.attributes;
}

BOOL WINAPI SetFileAttributesW(LPCWSTR path, DWORD attributes) {
    if (!is_entry(path) || !entry.exists) {
        last_error = ERROR_FILE_NOT_FOUND;
        return FALSE;
    }
    entry.attributes = attributes;
    return TRUE;
}

BOOL WINAPI CreateDirectoryW(LPCWSTR path, LPSECURITY_ATTRIBUTES) {
    if (!is_entry(path)) fail("a folder made elsewhere");
    if (entry.exists) {
        last_error = ERROR_ALREADY_EXISTS;
        return FALSE;
    }
    no_write_after_refusal();
    entry.exists = entry.folder = true;
    entry.attributes = FILE_ATTRIBUTE_DIRECTORY;
    return TRUE;
}

HANDLE WINAPI CreateFileW(LPCWSTR path, DWORD access, DWORD, LPSECURITY_ATTRIBUTES, DWORD disposition, DWORD flags,
                          HANDLE) {
    if (!is_entry(path)) fail("a file opened elsewhere");
    const bool writing = (access & (GENERIC_WRITE | WRITE_DAC | WRITE_OWNER | FILE_WRITE_ATTRIBUTES)) != 0;
    if ((writing && (settings.system & 2)) || ((access & (WRITE_DAC | WRITE_OWNER)) && (settings.system & 1))) {
        last_error = ERROR_ACCESS_DENIED;
        return INVALID_HANDLE_VALUE;
    }
    if (!entry.exists && disposition == OPEN_EXISTING) {
        last_error = ERROR_FILE_NOT_FOUND;
        return INVALID_HANDLE_VALUE;
    }
    if (entry.folder && !(flags & FILE_FLAG_BACKUP_SEMANTICS)) {
        last_error = ERROR_ACCESS_DENIED;
        return INVALID_HANDLE_VALUE;
    }
    auto* state = new handle_state{entry.link && !(flags & FILE_FLAG_OPEN_REPARSE_POINT), writing, 0};
    if (writing) no_write_after_refusal();
    if (disposition == CREATE_ALWAYS) {
        if (state->outside) fail("a file truncated through the entry's link");
        if (!entry.folder) entry.data.clear();
        entry.exists = true;
    }
    return handle_of(state);
}

BOOL WINAPI CloseHandle(HANDLE handle) {
    delete &state_of(handle);
    return TRUE;
}

BOOL WINAPI DeleteFileW(LPCWSTR path) {
    if (!is_entry(path)) fail("a file deleted elsewhere");
    if (!entry.exists || entry.folder) {
        last_error = ERROR_FILE_NOT_FOUND;
        return FALSE;
    }
    entry = entry_state();
    return TRUE;
}

BOOL WINAPI RemoveDirectoryW(LPCWSTR path) {
    if (!is_entry(path)) fail("a folder removed elsewhere");
    if (!entry.exists || !entry.folder) {
        last_error = ERROR_FILE_NOT_FOUND;
        return FALSE;
    }
    entry = entry_state();
    return TRUE;
}

BOOL WINAPI WriteFile(HANDLE handle, LPCVOID buffer, DWORD length, LPDWORD written, LPOVERLAPPED) {
    handle_state& state = state_of(handle);
    if (state.outside) fail("plain data written through the entry's link");
    if (!state.writable) {
        last_error = ERROR_ACCESS_DENIED;
        return FALSE;
    }
    if (length > 0) no_write_after_refusal();
    entry.data.append(static_cast<const char*>(buffer), length);
    *written = length;
    return TRUE;
}

BOOL WINAPI GetFileTime(HANDLE handle, FILETIME* creation, FILETIME*, FILETIME* last_write) {
    state_of(handle);
    if (creation) *creation = FILETIME{};
    if (last_write) *last_write = FILETIME{};
    return TRUE;
}

BOOL WINAPI SetFileTime(HANDLE handle, const FILETIME*, const FILETIME*, const FILETIME*) {
    handle_state& state = state_of(handle);
    if (state.outside) fail("times set on another file");
    no_write_after_refusal();
    return TRUE;
}

UINT WINAPI GetDriveTypeW(LPCWSTR) { return settings.entry & 0x40 ? DRIVE_REMOTE : DRIVE_FIXED; }

BOOL WINAPI BackupWrite(HANDLE handle, LPBYTE buffer, DWORD length, LPDWORD written, BOOL abort, BOOL security,
                        LPVOID* context) {
    handle_state& state = state_of(handle);
    if (abort) {
        delete static_cast<write_stream*>(*context);
        *context = nullptr;
        return TRUE;
    }
    if (length == 0) return TRUE;
    if (state.outside) fail("backup data written through the entry's link");
    no_write_after_refusal();
    if (!state.writable) {
        last_error = ERROR_ACCESS_DENIED;
        return FALSE;
    }
    if ((settings.system & 4) && security) {
        // Refuses the piece when it would reach a security record.
        for (DWORD at = 0; at + 4 <= length; ++at) {
            uint32_t id;
            std::memcpy(&id, buffer + at, 4);
            if (id == kSecurityData) {
                last_error = ERROR_ACCESS_DENIED;
                return FALSE;
            }
        }
    }
    if (!*context) *context = new write_stream;
    entry.backup_stream.append(reinterpret_cast<const char*>(buffer), length);
    if (!static_cast<write_stream*>(*context)->feed(buffer, length)) {
        last_error = ERROR_INVALID_DATA;
        return FALSE;
    }
    *written = length;
    return TRUE;
}

BOOL WINAPI BackupRead(HANDLE handle, LPBYTE buffer, DWORD length, LPDWORD read, BOOL abort, BOOL, LPVOID* context) {
    if (abort) {
        *context = nullptr;
        return TRUE;
    }
    handle_state& state = state_of(handle);
    const size_t n = std::min<size_t>(length, entry.backup_stream.size() - state.backup_read_at);
    std::memcpy(buffer, entry.backup_stream.data() + state.backup_read_at, n);
    state.backup_read_at += n;
    *read = static_cast<DWORD>(n);
    *context = &state;
    last_error = 0;
    return TRUE;
}

BOOL WINAPI BackupSeek(HANDLE, DWORD, DWORD, LPDWORD, LPDWORD, LPVOID*) { return FALSE; }

HANDLE WINAPI GetCurrentProcess() { return nullptr; }
BOOL WINAPI OpenProcessToken(HANDLE, DWORD, HANDLE*) {
    last_error = ERROR_ACCESS_DENIED;
    return FALSE;
}
BOOL WINAPI LookupPrivilegeValueA(LPCSTR, LPCSTR, LUID*) { return FALSE; }
BOOL WINAPI AdjustTokenPrivileges(HANDLE, BOOL, TOKEN_PRIVILEGES*, DWORD, TOKEN_PRIVILEGES*, LPDWORD) {
    return FALSE;
}

// No library loaded: no raw access to encrypted entries, no DecryptFileW.
HMODULE WINAPI GetModuleHandleA(LPCSTR) { return nullptr; }
FARPROC WINAPI GetProcAddress(HMODULE, LPCSTR) { return nullptr; }

nt_entry_points& nt_entry() {
    static nt_entry_points table = [] {
        nt_entry_points t{};
        t.device_io_control = control_device;
        return t;
    }();
    return table;
}

wow64_redirection_guard::wow64_redirection_guard() : active_(false), old_value_(nullptr) {}
wow64_redirection_guard::~wow64_redirection_guard() {
    if (active_ || old_value_) fail("no redirection to switch off natively");
}

// Milliseconds since 1970 and 100-nanosecond units since 1601.
FILETIME ms_to_filetime(int64_t ms) {
    const uint64_t units = (static_cast<uint64_t>(ms) + 11644473600000u) * 10000u;
    return FILETIME{static_cast<DWORD>(units), static_cast<DWORD>(units >> 32)};
}

int64_t filetime_to_ms(FILETIME time) {
    const uint64_t units = static_cast<uint64_t>(time.dwHighDateTime) << 32 | time.dwLowDateTime;
    return static_cast<int64_t>(units / 10000u) - 11644473600000;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < 2) return 0;
    settings = {data[0], data[1]};
    entry = entry_state();
    refusal_reached = false;
    switch (settings.entry & 3) {
    case 1: entry = {true, false, false, 0, "old", ""}; break;
    case 2: entry = {true, false, false, FILE_ATTRIBUTE_READONLY, "old", ""}; break;
    case 3: entry = {true, true, false, FILE_ATTRIBUTE_DIRECTORY, "", ""}; break;
    default: break;
    }

    container source(data + 2, size - 2);
    progress answers;
    backup_parameters parameters{};
    parameters.container.restore = &source;
    parameters.progress = settings.entry & 0x80 ? nullptr : &answers;
    parameters.flags =
        (settings.entry & 4 ? backup_flags::no_security : 0) | (settings.entry & 8 ? backup_flags::keep_times : 0);
    const Common::Error error = restore_item(kEntry, parameters);
    if (refusal_reached && !error.IsError()) fail("a refused record ended in success");
    return 0;
}
