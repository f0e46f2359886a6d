// The message catalogue loader on any bytes, served by the resource hook,
// then every entry read to its end as UTF-16 and as 8-bit text, as the
// catalogue's readers do.
#include <cstdint>
#include <cstring>
#include <memory>
#include <string>

#include "core/base/message_table.h"
#include "launcher/catalogue.h"
#include "launcher/package.h"
#include "tests/launcher/readers/memory_stream.h"

namespace {

std::string current_input;

si_file* open_input(const char*) { return new memory_stream(current_input); }

size_t wide_length(const unsigned char* text) {
    size_t units = 0;
    while (text[2 * units] != 0 || text[2 * units + 1] != 0) ++units;
    return units;
}

}  // namespace

resource_opener const open_resource_hook = open_input;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    current_input.assign(reinterpret_cast<const char*>(data), size);
    const void* table[message_table_size] = {};
    std::unique_ptr<char[]> block;
    if (!load_message_catalogue(message_catalogue_name, table, message_table_size, block)) return 0;
    size_t units = 0;
    for (const void* entry : table) {
        const char* text = static_cast<const char*>(entry);
        units += std::strlen(text);
        units += wide_length(reinterpret_cast<const unsigned char*>(text));
    }
    if (units == SIZE_MAX) __builtin_trap();  // keeps the reads
    return 0;
}
