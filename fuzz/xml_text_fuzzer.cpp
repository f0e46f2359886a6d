// The XML reader on any bytes, read in pieces of varying size: the first
// byte chooses the longest read the stream delivers.
#include <cstdint>
#include <string>

#include "fuzz/xml_walk.h"
#include "tests/launcher/readers/memory_stream.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size == 0) return 0;
    memory_stream stream(std::string(reinterpret_cast<const char*>(data) + 1, size - 1));
    stream.limit_reads_to(data[0] < 0x80 ? UINT32_MAX : data[0] - 0x7F);
    load_and_walk(&stream);
    return 0;
}
