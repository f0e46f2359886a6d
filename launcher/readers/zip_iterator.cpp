/*
 * Walks the central directory copy record by record: each record's length, read from its own
 * header, gives the offset of the next, and remaining counts down to the last entry. Errors stick:
 * once one is stored, next does nothing and the accessors answer null or zero.
 */
#include <new>

#include "launcher/readers/zip_file.h"
#include "launcher/readers/zip_records.h"

zip_iterator::zip_iterator(const zip_file& archive, uint32_t record_offset, uint32_t remaining)
    : archive_(archive), record_offset_(record_offset), remaining_(remaining) {
    // A failure leaves its error in the slot; new_iterator discards the iterator only for a memory
    // error.
    load_entry(record_offset);
}

bool zip_iterator::load_entry(uint64_t offset) {
    zip_central_entry entry;
    if (!read_central_entry(archive_.directory(), archive_.directory_size(), offset, entry)) {
        store_error_if_none(zip_site_iterator_bad_record, zip_module_id, Common::FileCorrupted);
        return false;
    }
    record_offset_ = static_cast<uint32_t>(offset);  // inside the directory, so it fits
    record_length_ = entry.record_length;
    compressed_size_ = entry.compressed_size;
    uncompressed_size_ = entry.uncompressed_size;
    try {
        name_.assign(entry.name, entry.name + entry.name_length);  // each byte widened to one unit
    } catch (const std::bad_alloc&) {
        store_error_if_none(zip_site_iterator_name_memory, zip_module_id, Common::OutOfMemory);
        return false;
    }
    return true;
}

void zip_iterator::next() {
    if (has_error()) return;
    // A count of 1 or less means the current entry is the last, so the walk ends without reading
    // past the counted entries.
    if (remaining_ <= 1) {
        store_error_if_none(zip_site_iterator_end, zip_module_id, Common::EndOfFile);
        return;
    }
    // The sum is taken in 64 bits so it cannot wrap back to an earlier offset before it is
    // checked; remaining_ drops only once the next entry has loaded.
    if (load_entry(static_cast<uint64_t>(record_offset_) + record_length_)) --remaining_;
}

file_identifier* zip_iterator::identifier() {
    if (has_error()) return nullptr;
    return new (std::nothrow) zip_identifier(record_offset_, remaining_);
}

uint64_t zip_iterator::size() { return has_error() ? 0 : uncompressed_size_; }

uint64_t zip_iterator::stored_size() { return has_error() ? 0 : compressed_size_; }

zip_identifier* zip_identifier::clone() const { return new (std::nothrow) zip_identifier(*this); }
