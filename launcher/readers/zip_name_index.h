// The member names of a central directory, folded as the archive's lookup
// compares them, each with the first record that bears it: a lookup by name
// takes the same time whatever the member count.
#pragma once

#include <cstdint>
#include <string>
#include <unordered_map>

// Where an entry lies, as an iterator positioned on it holds it.
struct zip_entry_position {
    uint32_t record_offset;
    uint32_t remaining;  // entries from this one to the last, this one included
};

class zip_name_index {
public:
    // Walks the records in directory order as a listing does, up to the
    // entry count or the first record that does not lie wholly inside the
    // directory.  Throws std::bad_alloc when memory runs out.
    zip_name_index(const unsigned char* directory, uint32_t directory_size, uint32_t entry_count);

    // The first entry in directory order whose name matches `requested`:
    // ASCII letters fold to upper case on both sides, '\' in the request
    // counts as '/', and a stored name that holds a '\' (or a zero byte)
    // never matches.  Null when none does.  Throws std::bad_alloc when
    // memory runs out.
    const zip_entry_position* find(const wchar_t* requested) const;

    // True when the walk stopped at a damaged record rather than after the
    // last entry: a name not found may lie behind it.
    bool stopped_at_damage() const { return stopped_at_damage_; }

private:
    std::unordered_map<std::string, zip_entry_position> first_by_name_;
    bool stopped_at_damage_ = false;
};
