#include "launcher/readers/zip_name_index.h"

#include "launcher/readers/zip_records.h"

namespace {

unsigned char ascii_upper(unsigned char c) {
    return (c >= 'a' && c <= 'z') ? static_cast<unsigned char>(c - 'a' + 'A') : c;
}

// The key of a stored name; false for a name that no request can match: a
// requested '\' has become '/', and a request ends at its first zero unit.
bool stored_key(const unsigned char* name, uint16_t length, std::string& key) {
    key.resize(length);
    for (uint16_t i = 0; i < length; ++i) {
        if (name[i] == '\\' || name[i] == 0) return false;
        key[i] = static_cast<char>(ascii_upper(name[i]));
    }
    return true;
}

// The key of a requested name; false when it holds a unit above 0xFF, which
// no stored byte widens to.
bool requested_key(const wchar_t* name, std::string& key) {
    key.clear();
    for (; *name; ++name) {
        if (*name > 0xFF) return false;
        const unsigned char c = static_cast<unsigned char>(*name);
        key.push_back(static_cast<char>(c == '\\' ? '/' : ascii_upper(c)));
    }
    return true;
}

}  // namespace

zip_name_index::zip_name_index(const unsigned char* directory, uint32_t directory_size, uint32_t entry_count) {
    first_by_name_.reserve(entry_count);
    std::string key;
    uint64_t offset = 0;
    for (uint32_t remaining = entry_count; remaining > 0; --remaining) {
        zip_central_entry entry;
        if (!read_central_entry(directory, directory_size, offset, entry)) {
            stopped_at_damage_ = true;
            return;
        }
        // The first record of a name keeps it.
        if (stored_key(entry.name, entry.name_length, key))
            first_by_name_.emplace(key, zip_entry_position{static_cast<uint32_t>(offset), remaining});
        offset += entry.record_length;
    }
}

const zip_entry_position* zip_name_index::find(const wchar_t* requested) const {
    std::string key;
    if (!requested_key(requested ? requested : L"", key)) return nullptr;
    const auto found = first_by_name_.find(key);
    return found == first_by_name_.end() ? nullptr : &found->second;
}
