/*
 * Reads one archive member. The constructor checks the local header against the central record,
 * finds where the data begins and, for deflated members, sets zlib up for raw deflate data. Each
 * read seeks the shared stream itself, takes stored bytes directly or inflates them from a 32 KB
 * input block, and keeps a running CRC-32 of what it delivered. Counters of bytes left bound every
 * read, and once an error is stored every later read does nothing.
 */
#include <zlib.h>

#include <algorithm>
#include <new>

#include "launcher/readers/zip_file.h"
#include "launcher/readers/zip_records.h"

namespace {

constexpr uint16_t method_stored = 0;
constexpr uint16_t method_deflated = 8;
// Bit 3 of the general flags: the local header's CRC and sizes may be zero, with the real values
// after the data.
constexpr uint16_t flag_sizes_after_data = 0x0008;
// Compressed data is read in blocks of this size.
constexpr uint32_t input_block = 32768;

}  // namespace

file_in_zip::file_in_zip(zip_file& archive, const zip_central_entry& entry)
    : archive_(archive),
      method_(entry.method),
      expected_crc_(entry.crc32),
      expected_compressed_size_(entry.compressed_size),
      local_header_position_(archive.base_offset() + entry.local_header_offset),
      compressed_left_(entry.compressed_size),
      uncompressed_left_(entry.uncompressed_size),
      size_(entry.uncompressed_size) {
    // A member whose header check fails gets no inflater; its reads stop at the stored error
    // before using one.
    if (check_local_header() && method_ == method_deflated) start_inflate();
}

file_in_zip::~file_in_zip() {
    // inflater_ is non-null only after inflateInit2 succeeded, since start_inflate resets it
    // otherwise, so inflateEnd only sees an initialized stream.
    if (inflater_) inflateEnd(inflater_.get());
}

bool file_in_zip::check_local_header() {
    if (method_ != method_stored && method_ != method_deflated) {
        store_error_if_none(zip_site_member_method, zip_module_id, Common::NotSupported);
        return false;
    }
    ri_file& stream = *archive_.stream();
    unsigned char header[zip_local_header_size];
    stream.seek_from_begin(local_header_position_);
    stream.read_exact(header, zip_local_header_size);
    if (stream.has_error()) {
        store_stream_error(*this, stream, zip_site_local_header_read);
        return false;
    }
    bool matches = read_le32(header) == zip_local_header_signature && read_le16(header + 8) == method_;
    // With sizes after the data, the local CRC and sizes are not compared; the central record's
    // values are used either way.
    if (!(read_le16(header + 6) & flag_sizes_after_data)) {
        matches = matches && read_le32(header + 14) == expected_crc_ &&
                  read_le32(header + 18) == expected_compressed_size_ && read_le32(header + 22) == size_;
    }
    if (!matches) {
        store_error_if_none(zip_site_local_header_mismatch, zip_module_id, Common::FileCorrupted);
        return false;
    }
    // The local name and extra field lengths come from this header, since they may differ from the
    // central record's.
    data_position_ = local_header_position_ + zip_local_header_size + read_le16(header + 26) + read_le16(header + 28);
    return true;
}

bool file_in_zip::start_inflate() {
    // Value-initialization leaves zalloc, zfree and opaque null, so zlib uses its default
    // allocator, and avail_in 0, so the first read fetches input.
    inflater_.reset(new (std::nothrow) z_stream_s());
    input_.reset(new (std::nothrow) unsigned char[input_block]);
    // Negative window bits: raw deflate data, without a zlib header.
    if (!inflater_ || !input_ || inflateInit2(inflater_.get(), -MAX_WBITS) != Z_OK) {
        inflater_.reset();
        store_error_if_none(zip_site_inflate_start, zip_module_id, Common::OutOfMemory);
        return false;
    }
    return true;
}

void file_in_zip::read(void* buffer, uint32_t length, uint32_t* got) {
    *got = 0;
    if (length == 0 || has_error()) return;
    // A member of size 0 reaches here on its first read, so its CRC is still checked, against 0.
    if (uncompressed_left_ == 0) {
        check_crc();
        return;
    }
    const uint32_t wanted = std::min(length, uncompressed_left_);
    const uint32_t delivered =
        method_ == method_deflated ? read_deflated(buffer, wanted) : read_stored(buffer, wanted);
    // A stream that ends early, or deflate data that ends before the stated size, delivers nothing
    // and is taken as corruption.
    if (delivered == 0) {
        store_error_if_none(zip_site_member_no_progress, zip_module_id, Common::FileCorrupted);
        return;
    }
    *got = delivered;
    uncompressed_left_ -= delivered;
    // crc_ starts at 0, zlib's initial value, and is extended over each delivered block in order.
    crc_ = static_cast<uint32_t>(crc32(crc_, static_cast<const Bytef*>(buffer), delivered));
    if (uncompressed_left_ == 0) check_crc();
}

void file_in_zip::rewind() { store_error_if_none(zip_site_member_rewind, zip_module_id, Common::NotSupported); }

void file_in_zip::check_crc() {
    if (crc_ != expected_crc_) store_error_if_none(zip_site_member_crc, zip_module_id, Common::FileCorrupted);
}

// Seeks the shared stream to this member's own position first, so that
// several readers of the archive may take turns.
uint32_t file_in_zip::read_stream_at(int64_t position, void* buffer, uint32_t length) {
    ri_file& stream = *archive_.stream();
    stream.seek_from_begin(position);
    uint32_t count = 0;
    stream.read(buffer, length, &count);
    if (stream.has_error()) {
        store_stream_error(*this, stream, zip_site_member_read);
        return 0;
    }
    // The count is capped at length in case the stream reports more than was asked.
    return std::min(count, length);
}

uint32_t file_in_zip::read_stored(void* buffer, uint32_t wanted) {
    // A short read advances the position and the counter by what was actually read.
    const uint32_t count = read_stream_at(data_position_, buffer, std::min(wanted, compressed_left_));
    data_position_ += count;
    compressed_left_ -= count;
    return count;
}

uint32_t file_in_zip::read_deflated(void* buffer, uint32_t wanted) {
    z_stream_s& inflater = *inflater_;
    inflater.next_out = static_cast<Bytef*>(buffer);
    inflater.avail_out = wanted;
    while (inflater.avail_out > 0) {
        // Input is fetched only once zlib has used up the previous block, so one block may feed
        // several reads.
        if (inflater.avail_in == 0 && compressed_left_ > 0) {
            const uint32_t count =
                read_stream_at(data_position_, input_.get(), std::min(input_block, compressed_left_));
            if (has_error()) break;
            data_position_ += count;
            compressed_left_ -= count;
            inflater.next_in = input_.get();
            inflater.avail_in = count;
        }
        // Stream end, damaged data and no room for progress all end the
        // loop; what was inflated so far is delivered.
        if (inflate(&inflater, Z_SYNC_FLUSH) != Z_OK) break;
    }
    return wanted - inflater.avail_out;
}
