// The guard of a restore against the records of an untrusted backup stream.
#pragma once

#include <cstdint>

#include "fs/backup/backup_stream_support.h"

// Follows the records of a BackupWrite stream as it passes in pieces and
// finds the first one that would write beyond the entry: a hard link
// (whose data names another file) or a named stream whose name is not a
// plain ":name" stream name.
class backup_record_guard {
public:
    // How many bytes of the piece may pass: all of them, or up to the start
    // of the refused record (0 when it began in an earlier piece).
    uint32_t accept(const uint8_t* bytes, uint32_t length);
    bool refused() const { return refused_; }
    // Whether every record that began has come whole.
    bool complete() const { return header_filled_ == 0 && name_left_ == 0 && data_left_ == 0; }

private:
    bool name_unit_allowed(uint16_t unit) const;

    uint8_t header_[backup_record::header_size] = {};
    uint32_t header_filled_ = 0;
    uint32_t name_left_ = 0;
    uint32_t name_done_ = 0;
    uint8_t name_low_byte_ = 0;
    uint64_t data_left_ = 0;
    bool refused_ = false;
};
