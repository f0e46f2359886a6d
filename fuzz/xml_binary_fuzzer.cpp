// The binary XML reader: every input is a control byte
// (fuzz/read_failure.h) and a document after its magic.
#include <cstdint>
#include <string>

#include "fuzz/read_failure.h"
#include "fuzz/xml_walk.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size == 0) return 0;
    const std::string document = "BXML" + std::string(reinterpret_cast<const char*>(data) + 1, size - 1);
    memory_stream stream(document);
    fail_one_read(stream, data[0], document.size());
    load_and_walk(&stream);
    return 0;
}
