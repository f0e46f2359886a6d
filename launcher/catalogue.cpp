/*
 * Reads the header, the offset array and the text block in file order, checking the stream after
 * each read, and writes the table only after everything has been read, so any failure returns
 * false with the table untouched.
 */
#include "launcher/catalogue.h"

#include <algorithm>
#include <new>
#include <vector>

#include "core/base/little_endian.h"
#include "launcher/package.h"

bool load_message_catalogue(const char* name, const void** table, uint32_t count,
                            std::unique_ptr<char[]>& block_holder) {
    file_object_ptr<si_file> stream(open_resource_hook(name));
    if (!stream) return false;

    unsigned char header[8];
    stream->read_exact(header, sizeof header);
    if (stream->has_error() || read_le32(header) != count) return false;
    const uint32_t text_size = read_le32(header + 4);

    std::vector<unsigned char> offsets(size_t{count} * 4);
    stream->read_exact(offsets.data(), static_cast<uint32_t>(offsets.size()));
    if (stream->has_error()) return false;

    // A text size that the file cannot hold fails before the block is made.
    const uint64_t file_size = stream->size();
    if (stream->has_error() || file_size < sizeof header + offsets.size() + uint64_t{text_size}) return false;
    // Keeps text_size plus the zero tail within uint32_t, so the allocation size below cannot
    // wrap.
    if (text_size > UINT32_MAX - message_zero_tail) return false;
    // The value-initialising () zeroes the tail, which ends any text that runs to the block's end.
    block_holder.reset(new (std::nothrow) char[text_size + message_zero_tail]());
    if (!block_holder) return false;
    stream->read_exact(block_holder.get(), text_size);
    if (stream->has_error()) return false;

    // An offset outside the block empties only its own entry.
    for (uint32_t i = 0; i < count; ++i)
        table[i] = block_holder.get() + std::min(read_le32(&offsets[4 * i]), text_size);
    return true;
}
