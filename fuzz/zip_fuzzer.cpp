// The ZIP reader on any bytes after a control byte (fuzz/read_failure.h):
// the directory is listed, each member is found by its name, opened by
// iterator and by identifier and read to its end, and the manifest member is
// read as XML, as the launcher reads its package.
#include <algorithm>
#include <cstdint>
#include <memory>
#include <string>

#include "fuzz/read_failure.h"
#include "fuzz/xml_walk.h"
#include "launcher/readers/zip_file.h"
#include "tests/launcher/readers/memory_stream.h"

namespace {

// Bounds the work of one input (a small archive may inflate enormously).
constexpr uint64_t kMaxBytesPerInput = 8u << 20;
constexpr int kMaxMembers = 256;

uint64_t read_to_end(i_file& member, uint64_t budget) {
    static unsigned char block[16384];
    uint64_t total = 0;
    uint32_t got = 0;
    do {
        member.read(block, sizeof block, &got);
        total += got;
    } while (got > 0 && total < budget);
    return total;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size == 0) return 0;
    memory_stream stream(std::string(reinterpret_cast<const char*>(data) + 1, size - 1));
    fail_one_read(stream, data[0], size - 1);
    zip_file archive(&stream);
    if (archive.has_error()) return 0;

    uint64_t budget = kMaxBytesPerInput;
    file_object_ptr<i_dir::iterator> entries(archive.list_entries());
    for (int count = 0; entries && entries->is_ok() && count < kMaxMembers; entries->next(), ++count) {
        entries->size();
        entries->stored_size();
        file_object_ptr<i_dir::iterator> found(archive.find_by_name(entries->name()));
        file_object_ptr<i_file> member(archive.open_file_by_iterator(entries.get(), false));
        if (member) budget -= std::min(budget, read_to_end(*member, budget));
        std::unique_ptr<file_identifier> identifier(entries->identifier());
        file_object_ptr<i_file> again(archive.open_file_by_identifier(identifier.get(), false));
        if (again) budget -= std::min(budget, read_to_end(*again, budget));
    }

    file_object_ptr<i_dir> copy(archive.open_dir_by_name(L"."));
    file_object_ptr<i_file> manifest(archive.open_file_by_name(L"files_ext.xml", false));
    if (manifest) load_and_walk(manifest.get());
    return 0;
}
