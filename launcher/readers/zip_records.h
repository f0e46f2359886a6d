// The ZIP records that the reader uses, read only from bytes known to be
// there, and the raise sites of the reader's errors.
#pragma once

#include <cstdint>

#include "core/base/little_endian.h"

class file_object;
class ri_file;

constexpr uint32_t zip_module_id = 0x86137B9D;

// Location ids of the reader's raise sites: one per site, close together.
enum zip_site : uint32_t {
    zip_site_base = 0x7B90,
    zip_site_search_read,
    zip_site_search_not_found,
    zip_site_end_record_read,
    zip_site_end_record_check,
    zip_site_directory_memory,
    zip_site_directory_read,
    zip_site_no_directory,
    zip_site_copy_memory,
    zip_site_open_null_identifier,
    zip_site_open_bad_iterator,
    zip_site_open_bad_record,
    zip_site_member_memory,
    zip_site_dir_by_identifier,
    zip_site_dir_by_iterator,
    zip_site_dir_by_name,
    zip_site_self_entry,
    zip_site_find_null_identifier,
    zip_site_find_memory,
    zip_site_iterator_end,
    zip_site_iterator_bad_record,
    zip_site_member_method,
    zip_site_local_header_read,
    zip_site_local_header_mismatch,
    zip_site_inflate_start,
    zip_site_member_read,
    zip_site_member_crc,
    zip_site_member_no_progress,
    zip_site_member_rewind,
    zip_site_iterator_name_memory,
};

constexpr uint32_t zip_end_record_signature = 0x06054B50;
constexpr uint32_t zip_local_header_signature = 0x04034B50;
constexpr uint32_t zip_end_record_size = 22;
constexpr uint32_t zip_central_header_size = 46;
constexpr uint32_t zip_local_header_size = 30;

// The fields of one central directory record that the reader uses.
struct zip_central_entry {
    uint16_t method;
    uint32_t crc32;
    uint32_t compressed_size;
    uint32_t uncompressed_size;
    uint32_t local_header_offset;
    const unsigned char* name;  // inside the directory copy
    uint16_t name_length;
    uint32_t record_length;  // header, name, extra field and comment
};

// Reads the record at `offset` of a directory copy.  False, with nothing
// read, unless the whole record (its variable parts included) lies inside
// the copy.
inline bool read_central_entry(const unsigned char* directory, uint32_t directory_size, uint64_t offset,
                               zip_central_entry& entry) {
    if (!directory || offset > directory_size || directory_size - offset < zip_central_header_size) return false;
    const unsigned char* record = directory + offset;
    const uint32_t record_length =
        zip_central_header_size + read_le16(record + 28) + read_le16(record + 30) + read_le16(record + 32);
    if (directory_size - offset < record_length) return false;
    entry.method = read_le16(record + 10);
    entry.crc32 = read_le32(record + 16);
    entry.compressed_size = read_le32(record + 20);
    entry.uncompressed_size = read_le32(record + 24);
    entry.local_header_offset = read_le32(record + 42);
    entry.name = record + zip_central_header_size;
    entry.name_length = read_le16(record + 28);
    entry.record_length = record_length;
    return true;
}

// Stores a read error in `target` with the stream's own error, taken out of
// the shared stream, as its cause: the stream stays usable for the archive's
// other readers.
void store_stream_error(file_object& target, ri_file& stream, uint32_t location);
