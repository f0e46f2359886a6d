// Shared by the backup and restore tests: containers, sinks and a progress
// object in memory, BackupRead streams built record by record, and stand-ins
// for the system's backup calls (which not every system implements).  The
// fakes can trickle (short reads), fail a chosen read or write and answer
// anything from the progress object, to reach every failure path.
#pragma once

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <deque>
#include <string>
#include <utility>
#include <vector>

#include "fs/backup/backup_stream.h"
#include "fs/backup/backup_stream_support.h"
#include "tests/fs/backup/backup_records.h"
#include "tests/fs/win32_fixtures.h"

namespace backup_fakes {

constexpr uint32_t kFakeModuleId = 0x66616b65;
constexpr uint32_t kSecurityRecord = 3;  // BACKUP_SECURITY_DATA

inline std::string Bytes(const void* data, size_t size) { return std::string(static_cast<const char*>(data), size); }

// The sub-streams that a container received, in order, with their chunks.
struct received_sub_stream {
    uint32_t kind;
    std::vector<std::string> chunks;
    std::string joined() const {
        std::string all;
        for (const auto& chunk : chunks) all += chunk;
        return all;
    }
};

class memory_sink : public file_backup_stream {
public:
    memory_sink(received_sub_stream& target, int fail_after) : target_(target), fail_after_(fail_after) {}

    void put_chunk(raw_data* chunk) override {
        target_.chunks.push_back(Bytes(chunk->data(), chunk->length));
        delete chunk;
        if (fail_after_ >= 0 && static_cast<int>(target_.chunks.size()) > fail_after_)
            store_error(1, kFakeModuleId, Common::DiskFull);
    }

private:
    received_sub_stream& target_;
    int fail_after_;
};

class memory_backup_container : public backup_container {
public:
    file_backup_stream* open_sub_stream(uint32_t kind) override {
        if (kind == refuse_kind) {
            store_error(2, kFakeModuleId, Common::AccessDenied);
            return nullptr;
        }
        received.push_back({kind, {}});
        return new memory_sink(received.back(), kind == failing_sink_kind ? sink_fail_after : -1);
    }

    std::vector<uint32_t> kinds() const {
        std::vector<uint32_t> all;
        for (const auto& sub : received) all.push_back(sub.kind);
        return all;
    }
    const received_sub_stream* find(uint32_t kind) const {
        for (const auto& sub : received) {
            if (sub.kind == kind) return &sub;
        }
        return nullptr;
    }

    std::deque<received_sub_stream> received;  // stable addresses for the sinks
    uint32_t refuse_kind = 0;
    uint32_t failing_sink_kind = 0;
    int sink_fail_after = 0;
};

// A readable stream over bytes; at the end it answers 0 bytes.  It hands
// out at most `piece` bytes per read (a stream that trickles, as a pipe or
// a network container does), and fails with a read error once `fail_at`
// bytes have gone out.
class memory_stream : public i_file {
public:
    static constexpr size_t whole = static_cast<size_t>(-1);

    explicit memory_stream(std::string bytes, size_t piece = whole, size_t fail_at = whole)
        : bytes_(std::move(bytes)), piece_(piece), fail_at_(fail_at) {}
    void read(void* buffer, uint32_t length, uint32_t* got) override {
        *got = 0;
        if (has_error()) return;
        if (at_ >= fail_at_) {
            store_error(4, kFakeModuleId, Common::ReadError);
            return;
        }
        const size_t n = std::min({static_cast<size_t>(length), piece_, bytes_.size() - at_, fail_at_ - at_});
        if (n) std::memcpy(buffer, bytes_.data() + at_, n);
        at_ += n;
        *got = static_cast<uint32_t>(n);
        if (at_ == bytes_.size() && mark_end) store_error(5, kFakeModuleId, Common::EndOfFile);
    }

    // The read that reaches the end, and every one after it, leaves end of
    // file in the slot beside what it delivered.
    bool mark_end = false;

private:
    std::string bytes_;
    size_t piece_;
    size_t fail_at_;
    size_t at_ = 0;
};

class memory_restore_container : public restore_container {
public:
    void add(uint8_t kind, std::string bytes) { items_.emplace_back(kind, std::move(bytes)); }
    void add_attributes(uint32_t attributes) { add(1, Bytes(&attributes, 4)); }
    void add_times(int64_t last_write, int64_t creation) { add(5, Bytes(&last_write, 8) + Bytes(&creation, 8)); }

    i_file* next_sub_stream(uint8_t* kind) override {
        if (items_.empty()) {
            if (end_code) store_error(3, kFakeModuleId, end_code);
            return nullptr;
        }
        *kind = items_.front().first;
        const size_t fail_at = *kind == failing_kind ? fail_at_byte : memory_stream::whole;
        auto* stream = new memory_stream(items_.front().second, piece, fail_at);
        stream->mark_end = mark_end;
        items_.pop_front();
        ++handed_out;
        return stream;
    }

    uint32_t end_code = Common::EndOfFile;
    int handed_out = 0;
    size_t piece = memory_stream::whole;  // the most that one read hands out
    bool mark_end = false;                // the sub-streams say end of file with their last bytes
    uint8_t failing_kind = 0;             // its sub-stream fails with a read error
    size_t fail_at_byte = 0;              // after this many bytes

private:
    std::deque<std::pair<uint8_t, std::string>> items_;
};

class recording_progress : public backup_progress {
public:
    void report(uint64_t bytes_done) override { reports.push_back(bytes_done); }
    bool is_cancelled() override { return ++cancel_checks > cancel_after; }
    uint32_t ask(uint32_t question, const wchar_t* path) override {
        questions.push_back(path);
        EXPECT_EQ(question, 0u);
        return answer;
    }

    std::vector<uint64_t> reports;
    std::vector<std::wstring> questions;
    int cancel_checks = 0;
    int cancel_after = 1 << 30;
    uint32_t answer = backup_answer::with_security;
};

// ---------------------------------------------------------------------------
// The system's backup calls, served from memory.  BackupRead hands out
// `with_security` or `without_security` as the caller asks; BackupWrite
// keeps what it is given and can refuse the security information.

struct fake_system {
    std::string with_security;
    std::string without_security;
    size_t read_at = 0;
    int read_releases = 0;
    DWORD read_failure = 0;                       // BackupRead fails with it at once when set
    size_t read_piece = static_cast<size_t>(-1);  // the most that one BackupRead hands out

    std::string written;
    int write_calls = 0;
    int failing_write_call = 0;  // this BackupWrite call (1 = the first) fails
    int write_releases = 0;
    int denials = 0;  // writes with security refused (access denied) before one passes
    std::vector<bool> security_flags;

    static fake_system*& current() {
        static fake_system* active = nullptr;
        return active;
    }

    static BOOL WINAPI Read(HANDLE, LPBYTE buffer, DWORD length, LPDWORD got, BOOL abort, BOOL security,
                            LPVOID* context) {
        fake_system& self = *current();
        if (abort) {
            ++self.read_releases;
            *context = nullptr;
            return TRUE;
        }
        *got = 0;
        if (self.read_failure) {
            SetLastError(self.read_failure);
            return FALSE;
        }
        // A new context reads the stream from its start.
        if (!*context) self.read_at = 0;
        *context = &self;
        const std::string& stream = security ? self.with_security : self.without_security;
        const size_t n = std::min(
            {static_cast<size_t>(length), self.read_piece, stream.size() - std::min(self.read_at, stream.size())});
        if (n) std::memcpy(buffer, stream.data() + self.read_at, n);
        self.read_at += n;
        *got = static_cast<DWORD>(n);
        return TRUE;
    }

    // Opens of the entry that ask for the rights to write its security are
    // refused when `refuse_security_rights` is set.
    bool refuse_security_rights = false;
    std::vector<DWORD> open_flags;  // of every open, in order

    static HANDLE WINAPI CreateFile(LPCWSTR path, DWORD access, DWORD share, LPSECURITY_ATTRIBUTES attributes,
                                    DWORD disposition, DWORD flags, HANDLE model) {
        fake_system* self = current();
        if (self) self->open_flags.push_back(flags);
        if (self && self->refuse_security_rights && (access & (WRITE_DAC | WRITE_OWNER))) {
            SetLastError(ERROR_ACCESS_DENIED);
            return INVALID_HANDLE_VALUE;
        }
        return CreateFileW(path, access, share, attributes, disposition, flags, model);
    }

    static BOOL WINAPI Seek(HANDLE, DWORD low, DWORD high, LPDWORD moved_low, LPDWORD moved_high, LPVOID*) {
        fake_system& self = *current();
        const uint64_t wanted = (static_cast<uint64_t>(high) << 32) | low;
        const uint64_t left = self.with_security.size() - self.read_at;
        const uint64_t moved = std::min(wanted, left);
        self.read_at += static_cast<size_t>(moved);
        *moved_low = static_cast<DWORD>(moved);
        *moved_high = static_cast<DWORD>(moved >> 32);
        return moved == wanted;
    }

    static BOOL WINAPI Write(HANDLE, LPBYTE buffer, DWORD length, LPDWORD written, BOOL abort, BOOL security,
                             LPVOID* context) {
        fake_system& self = *current();
        if (abort) {
            ++self.write_releases;
            *context = nullptr;
            return TRUE;
        }
        ++self.write_calls;
        self.security_flags.push_back(security != FALSE);
        if (self.write_calls == self.failing_write_call) {
            SetLastError(ERROR_WRITE_FAULT);
            return FALSE;
        }
        if (self.denials > 0 && security) {
            --self.denials;
            SetLastError(ERROR_ACCESS_DENIED);
            return FALSE;
        }
        *context = &self;
        self.written.append(reinterpret_cast<const char*>(buffer), length);
        *written = length;
        return TRUE;
    }
};

// Puts the fake system calls in place for the scope.
class fake_backup_calls {
public:
    explicit fake_backup_calls(fake_system& system)
        : create_(fs_fixtures::replace_entry(backup_entry().create_file, &fake_system::CreateFile)),
          read_(fs_fixtures::replace_entry(backup_entry().backup_read, &fake_system::Read)),
          seek_(fs_fixtures::replace_entry(backup_entry().backup_seek, &fake_system::Seek)),
          write_(fs_fixtures::replace_entry(backup_entry().backup_write, &fake_system::Write)) {
        fake_system::current() = &system;
    }
    ~fake_backup_calls() { fake_system::current() = nullptr; }

private:
    fs_fixtures::replaced_entry<decltype(backup_entry_points::create_file)> create_;
    fs_fixtures::replaced_entry<decltype(backup_entry_points::backup_read)> read_;
    fs_fixtures::replaced_entry<decltype(backup_entry_points::backup_seek)> seek_;
    fs_fixtures::replaced_entry<decltype(backup_entry_points::backup_write)> write_;
};

inline uint64_t HintsOf(const Common::Error& error) {
    return error.Record() ? error.Record()->routines->GetIntField(error.Record(), "Hints") : 0;
}

inline std::wstring PathOf(const Common::Error& error) {
    const wchar_t* path = error.Record() ? error.Record()->routines->GetWideField(error.Record(), "Path") : nullptr;
    return path ? path : L"";
}

}  // namespace backup_fakes
