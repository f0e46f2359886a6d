// Defaults of the file interfaces: the not-supported locks keep an error
// that is already pending, and the sized operations of a random-access file
// are built on its seeks.
#include "fs/interfaces/file_object.h"

namespace {

constexpr uint32_t kModuleId = 0xd18a9c75;
constexpr uint32_t kLocationBase = 0x5c3e0000;
constexpr uint32_t kUnlockNotSupported = kLocationBase + 1;
constexpr uint32_t kLockSharedNotSupported = kLocationBase + 2;
constexpr uint32_t kLockExclusiveNotSupported = kLocationBase + 3;
constexpr uint32_t kReadExactShort = kLocationBase + 4;

}  // namespace

void raccess_file::unlock(uint64_t, uint64_t) {
    store_error_if_none(kUnlockNotSupported, kModuleId, Common::NotSupported);
}

void raccess_file::rewind() { seek_from_begin(0); }

uint64_t raccess_file::size() {
    // The seeks run whatever is pending, so a failure is a record that the
    // seek itself stored.
    const Common::ErrorRecord* before = last_error.Record();
    const int64_t position = seek_from_current(0);
    if (last_error.Record() != before && has_error()) return 0;
    const int64_t end = seek_from_end(0);
    const bool measured = last_error.Record() == before || !has_error();
    seek_from_begin(position);
    return measured ? static_cast<uint64_t>(end) : 0;
}

void ri_file::lock_shared(uint64_t, uint64_t, bool) {
    store_error_if_none(kLockSharedNotSupported, kModuleId, Common::NotSupported);
}

void ro_file::lock_exclusive(uint64_t, uint64_t, bool) {
    store_error_if_none(kLockExclusiveNotSupported, kModuleId, Common::NotSupported);
}

uint32_t i_file::read_full(void* buffer, uint32_t n) {
    auto* into = static_cast<uint8_t*>(buffer);
    uint32_t total = 0;
    while (total < n && !has_error()) {
        uint32_t got = 0;
        read(into + total, n - total, &got);
        if (got == 0 || got > n - total) break;
        total += got;
    }
    return total;
}

void i_file::read_exact(void* buffer, uint32_t n) {
    const uint32_t got = read_full(buffer, n);
    if (has_error()) return;
    if (got != n) store_error(kReadExactShort, kModuleId, Common::EndOfFile);
}
