// The UTF-8 decoder of the binary XML reader.
#pragma once

#include <cstdint>
#include <string>

namespace Common {

// Replaces out with the decoding of at most `count` bytes of data, ending at
// the first NUL.  One-, two- and three-byte forms only; every byte that does
// not begin a valid sequence becomes '?' on its own.  True when no byte had
// to be replaced.  No byte at or beyond `count` is read.
bool Utf8ToWide(std::wstring& out, const unsigned char* data, uint32_t count);

}  // namespace Common
