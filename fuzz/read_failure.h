// The control byte in front of some fuzzers' inputs: with its top bit set,
// the stream's reads that touch the byte at (low seven bits / 128) of the
// stream's length fail with a read error.
#pragma once

#include <cstdint>

#include "tests/launcher/readers/memory_stream.h"

inline void fail_one_read(memory_stream& stream, uint8_t control, size_t length) {
    if (!(control & 0x80)) return;
    const uint64_t at = (control & 0x7F) * static_cast<uint64_t>(length) / 128;
    stream.fail_reads_in(at, at + 1);
}
