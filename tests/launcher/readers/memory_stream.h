// A random-access stream over bytes in memory for the reader tests, with the
// Win32 file's error rules: reads do nothing while an error is pending, seeks
// always run.  It can fail the reads that touch a chosen range and cut reads
// short, and it counts its reads.
#pragma once

#include <algorithm>
#include <cstring>
#include <string>

#include "fs/interfaces/file_object.h"

class memory_stream : public ri_file {
public:
    explicit memory_stream(std::string bytes) : bytes_(std::move(bytes)) {}

    // Reads that touch [begin, end) fail with a read error.
    void fail_reads_in(uint64_t begin, uint64_t end) {
        fail_begin_ = begin;
        fail_end_ = end;
    }
    // No read delivers more than this many bytes.
    void limit_reads_to(uint32_t count) { read_limit_ = count; }
    int reads() const { return reads_; }

    void read(void* buffer, uint32_t length, uint32_t* got) override {
        *got = 0;
        if (has_error()) return;
        ++reads_;
        const uint64_t available = position_ < bytes_.size() ? bytes_.size() - position_ : 0;
        const uint32_t count = static_cast<uint32_t>(std::min<uint64_t>({length, available, read_limit_}));
        if (count > 0 && position_ < fail_end_ && position_ + count > fail_begin_) {
            store_error(1, 0x7E570000, Common::ReadError);
            return;
        }
        std::memcpy(buffer, bytes_.data() + position_, count);
        position_ += count;
        *got = count;
    }
    int64_t seek_from_begin(int64_t offset) override {
        position_ = offset < 0 ? 0 : static_cast<uint64_t>(offset);
        return offset < 0 ? 0 : offset;
    }
    int64_t seek_from_current(int64_t offset) override {
        return seek_from_begin(static_cast<int64_t>(position_) + offset);
    }
    int64_t seek_from_end(int64_t offset) override {
        return seek_from_begin(static_cast<int64_t>(bytes_.size()) + offset);
    }

private:
    std::string bytes_;
    uint64_t position_ = 0;
    uint64_t fail_begin_ = 0;
    uint64_t fail_end_ = 0;
    uint64_t read_limit_ = UINT32_MAX;
    int reads_ = 0;
};
