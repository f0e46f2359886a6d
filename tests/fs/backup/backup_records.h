// BackupRead streams built record by record, for the tests and the
// fuzzer's seeds.
#pragma once

#include <cstdint>
#include <string>

#include "fs/backup/backup_stream_support.h"
#include "tests/support/bytes.h"

namespace backup_fakes {

// One BackupRead record: the 20-byte header, the UTF-16 name, the data.
inline std::string Record(uint32_t id, const std::string& data, const std::wstring& name = L"") {
    std::string out;
    fixtures::PutU32(out, id);
    fixtures::PutU32(out, 0);
    const uint64_t size = data.size();
    fixtures::PutU32(out, static_cast<uint32_t>(size));
    fixtures::PutU32(out, static_cast<uint32_t>(size >> 32));
    fixtures::PutU32(out, static_cast<uint32_t>(name.size() * 2));
    for (wchar_t unit : name) fixtures::PutU16(out, static_cast<uint16_t>(unit));
    return out + data;
}

// A sparse block: the 8-byte offset, then the block's bytes.
inline std::string SparseRecord(uint64_t offset, const std::string& bytes) {
    std::string data;
    fixtures::PutU32(data, static_cast<uint32_t>(offset));
    fixtures::PutU32(data, static_cast<uint32_t>(offset >> 32));
    return Record(backup_record::sparse_block, data + bytes);
}

}  // namespace backup_fakes
