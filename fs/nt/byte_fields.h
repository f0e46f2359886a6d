// Little-endian fields of the system's variable-length records (reparse
// data, self-relative security descriptors), read without alignment.
#pragma once

#include <cstdint>
#include <cstring>

inline uint16_t read_u16(const unsigned char* at) {
    uint16_t value;
    std::memcpy(&value, at, sizeof value);
    return value;
}

inline uint32_t read_u32(const unsigned char* at) {
    uint32_t value;
    std::memcpy(&value, at, sizeof value);
    return value;
}
