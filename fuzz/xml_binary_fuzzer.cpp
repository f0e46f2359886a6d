// The binary XML reader: every input is a document after its magic.
#include <cstdint>
#include <string>

#include "fuzz/xml_walk.h"
#include "tests/launcher/readers/memory_stream.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    memory_stream stream("BXML" + std::string(reinterpret_cast<const char*>(data), size));
    load_and_walk(&stream);
    return 0;
}
