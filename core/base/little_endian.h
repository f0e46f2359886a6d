// Little-endian fields of file formats and system records (the ZIP records,
// the message catalogue, reparse data, self-relative security descriptors),
// read byte by byte, without alignment, from bytes already known to be there.
#pragma once

#include <cstdint>

inline uint16_t read_le16(const unsigned char* at) { return static_cast<uint16_t>(at[0] | at[1] << 8); }

inline uint32_t read_le32(const unsigned char* at) {
    return static_cast<uint32_t>(at[0]) | static_cast<uint32_t>(at[1]) << 8 | static_cast<uint32_t>(at[2]) << 16 |
           static_cast<uint32_t>(at[3]) << 24;
}
