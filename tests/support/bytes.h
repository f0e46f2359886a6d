// Little-endian byte building and reading for fixtures, and whole-file I/O.
#pragma once

#include <cstdint>
#include <string>

namespace fixtures {

inline void PutU16(std::string& out, uint16_t v) {
    out.push_back(static_cast<char>(v & 0xFF));
    out.push_back(static_cast<char>(v >> 8));
}

inline void PutU32(std::string& out, uint32_t v) {
    PutU16(out, static_cast<uint16_t>(v & 0xFFFF));
    PutU16(out, static_cast<uint16_t>(v >> 16));
}

inline uint16_t GetU16(const std::string& in, size_t at) {
    return static_cast<uint16_t>(static_cast<unsigned char>(in.at(at)) | static_cast<unsigned char>(in.at(at + 1))
                                                                             << 8);
}

inline uint32_t GetU32(const std::string& in, size_t at) {
    uint32_t v = 0;
    for (int i = 3; i >= 0; --i) v = (v << 8) | static_cast<unsigned char>(in.at(at + i));
    return v;
}

// Whole-file helpers over the C library (paths in UTF-8 or plain ASCII).
bool WriteFile(const std::string& path, const std::string& bytes);
bool ReadFile(const std::string& path, std::string& bytes);

}  // namespace fixtures
