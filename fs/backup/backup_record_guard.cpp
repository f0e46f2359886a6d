/*
 * Follows each record of a BackupWrite stream through three states kept across calls: header bytes
 * are gathered into header_, the name is checked two bytes at a time as UTF-16 units, then the
 * data is skipped by count. Pieces may split a record anywhere; once a record is refused, refused_
 * stays set and each later call passes nothing.
 */
#include "fs/backup/backup_record_guard.h"

#include <algorithm>

bool backup_record_guard::name_unit_allowed(uint16_t unit) const {
    // name_done_ is 1 only while the first unit is checked, and that unit must be the colon; later
    // units may be anything but a path separator.
    if (name_done_ == 1) return unit == L':';
    return unit != L'\\' && unit != L'/';
}

uint32_t backup_record_guard::accept(const uint8_t* bytes, uint32_t length) {
    if (refused_) return 0;
    uint32_t record_start = 0;
    uint32_t at = 0;
    while (at < length) {
        if (data_left_ > 0) {
            const uint32_t step = static_cast<uint32_t>(std::min<uint64_t>(data_left_, length - at));
            data_left_ -= step;
            at += step;
        } else if (name_left_ > 0) {
            const uint8_t byte = bytes[at++];
            if (name_done_ % 2 == 0) {
                name_low_byte_ = byte;
            } else if (!name_unit_allowed(static_cast<uint16_t>(name_low_byte_ | byte << 8))) {
                refused_ = true;
                return record_start;
            }
            ++name_done_;
            if (--name_left_ == 0) data_left_ = static_cast<uint64_t>(backup_record::parse(header_).size);
        } else {
            if (header_filled_ == 0) record_start = at;
            header_[header_filled_++] = bytes[at++];
            if (header_filled_ < backup_record::header_size) continue;
            header_filled_ = 0;
            const backup_record::header record = backup_record::parse(header_);
            if (record.id == backup_record::link || record.size < 0 || record.name_size % 2 != 0) {
                refused_ = true;
                return record_start;
            }
            name_left_ = record.name_size;
            name_done_ = 0;
            if (name_left_ == 0) data_left_ = static_cast<uint64_t>(record.size);
        }
    }
    return length;
}
