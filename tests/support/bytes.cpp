/*
 * Reads and writes whole files in binary mode through the C library, each call reporting success
 * or failure as a bool.
 */
#include "tests/support/bytes.h"

#include <cstdio>

namespace fixtures {

bool WriteFile(const std::string& path, const std::string& bytes) {
    std::FILE* file = std::fopen(path.c_str(), "wb");
    if (!file) return false;
    const bool written = std::fwrite(bytes.data(), 1, bytes.size(), file) == bytes.size();
    // The close result counts too, since buffered bytes are flushed at close and a failed flush
    // must also give false.
    return std::fclose(file) == 0 && written;
}

bool ReadFile(const std::string& path, std::string& bytes) {
    std::FILE* file = std::fopen(path.c_str(), "rb");
    if (!file) return false;
    bytes.clear();
    char chunk[65536];
    size_t got;
    while ((got = std::fread(chunk, 1, sizeof chunk, file)) > 0) bytes.append(chunk, got);
    const bool ok = !std::ferror(file);
    std::fclose(file);
    return ok;
}

}  // namespace fixtures
