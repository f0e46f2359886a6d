/*
 * Opens a ZIP archive found at the tail of a random-access stream and serves it as a folder. The
 * constructor scans backwards for the end record, checks it, and copies the central directory into
 * memory shared with every copy of the archive. Iterators, identifiers and members all locate an
 * entry by its byte offset in that copy plus a count of entries left, so any of them can be handed
 * back to an open or a find. Each operation leaves its outcome in the archive's error slot: an
 * error on failure, and a cleared slot on most successes. Lookups by name build a shared index on
 * first use.
 */
#include "launcher/readers/zip_file.h"

#include <algorithm>
#include <cwchar>
#include <new>

#include "launcher/readers/zip_name_index.h"
#include "launcher/readers/zip_records.h"

namespace {

// The end record is searched for in chunks that step back 4 bytes less than
// their length, so that a signature across a chunk boundary is still found.
constexpr uint32_t search_chunk = 1024;
constexpr uint32_t search_step = search_chunk - 4;
// Positions examined reach back to the stream's size - 65,535: an end record
// with a comment of up to 65,513 bytes is found.
constexpr uint64_t search_reach = 65517;

}  // namespace

// Held through a shared_ptr by the archive and every copy of it, so the directory bytes and the
// index built later into names live until the last copy goes; bytes holds exactly directory_size_
// bytes.
struct zip_file::shared_directory {
    std::unique_ptr<unsigned char[]> bytes;
    std::unique_ptr<zip_name_index> names;  // made by the first lookup by name
};

void store_stream_error(file_object& target, ri_file& stream, uint32_t location) {
    Common::Error error(location, zip_module_id, Common::ReadError);
    error.SetCause(stream.take_error());
    target.last_error = error;
}

// All the work happens in load(), so callers must test the error slot: after a failed load
// directory_ is null and listings and lookups refuse.
zip_file::zip_file(ri_file* stream) : stream_(stream) { load(); }

zip_file::zip_file(const zip_file& source)
    : stream_(source.stream_),
      base_offset_(source.base_offset_),
      entry_count_(source.entry_count_),
      directory_size_(source.directory_size_),
      directory_(source.directory_) {
    // The error slot is assigned here because this constructor does not copy the base object,
    // which is therefore default-constructed.
    last_error = source.last_error;
}

zip_file::~zip_file() = default;

const unsigned char* zip_file::directory() const { return directory_ ? directory_->bytes.get() : nullptr; }

// ---------------------------------------------------------------------------
// Loading.

// Answers the stream position of the end record nearest the stream's end,
// 0 when there is none within reach (a signature at position 0 is never
// taken: no archive fits in front of it).
uint64_t zip_file::find_end_of_central_directory() {
    const uint64_t size = stream_->size();
    const uint64_t end = size > 18 ? size - 18 : 0;
    // end lies 4 bytes past size - 22, the last position an end record can start at, because every
    // examined position needs 4 readable bytes and each chunk ends at end; capping reach at end -
    // 1 keeps end - back at 1 or more. Example: a 100,000-byte stream gives end 99,982 and reach
    // 65,517, and its first chunk is read from 98,958, covering positions 98,958 to 99,978.
    const uint64_t reach = end > 0 ? std::min(end - 1, search_reach) : 0;
    // Streams of 23 bytes or fewer fail here, since no record fits past position 0.
    if (reach <= 4) {
        store_error(zip_site_search_not_found, zip_module_id, Common::FileCorrupted);
        return 0;
    }
    unsigned char chunk[search_chunk];
    for (uint64_t back = 4; back < reach;) {
        back = std::min(back + search_step, reach);
        const uint32_t count = static_cast<uint32_t>(std::min<uint64_t>(back, search_chunk));
        stream_->seek_from_begin(static_cast<int64_t>(end - back));
        stream_->read_exact(chunk, count);
        if (stream_->has_error()) {
            store_stream_error(*this, *stream_, zip_site_search_read);
            return 0;
        }
        // count bytes hold count - 3 four-byte windows; they are scanned from the last down, so
        // the signature nearest the stream's end wins.
        for (uint32_t at = count - 3; at-- > 0;) {
            if (read_le32(chunk + at) == zip_end_record_signature) {
                clear_error();
                return end - back + at;
            }
        }
    }
    store_error(zip_site_search_not_found, zip_module_id, Common::FileCorrupted);
    return 0;
}

void zip_file::load() {
    const uint64_t end_record = find_end_of_central_directory();
    if (end_record == 0) return;

    unsigned char record[zip_end_record_size];
    stream_->seek_from_begin(static_cast<int64_t>(end_record));
    stream_->read_exact(record, zip_end_record_size);
    if (stream_->has_error()) {
        store_stream_error(*this, *stream_, zip_site_end_record_read);
        return;
    }
    // The directory offset at 16 counts from the archive's start, not from the stream's; entries
    // on this disk sit at 8.
    const uint16_t total = read_le16(record + 10);
    const uint32_t size = read_le32(record + 12);
    const uint32_t offset = read_le32(record + 16);
    // Both disk numbers must be 0 and this disk must hold every entry, which refuses multi-disk
    // archives.
    const bool single_disk =
        read_le16(record + 4) == 0 && read_le16(record + 6) == 0 && read_le16(record + 8) == total;
    // The directory ends right before the end record, so its size and offset
    // place the archive's start; both must fit in front of the record.
    if (!single_disk || total == 0 || end_record < static_cast<uint64_t>(size) + offset) {
        store_error(zip_site_end_record_check, zip_module_id, Common::FileCorrupted);
        return;
    }
    entry_count_ = total;
    directory_size_ = size;
    // Example: a 5,000-byte program followed by an archive whose end record gives offset 900 and
    // size 78 has its record at 5,978, so the base is 5,978 - 78 - 900 = 5,000, and member offsets
    // are added to it.
    base_offset_ = static_cast<int64_t>(end_record - size - offset);

    // directory_ is set only after the bytes are read, so every failure below leaves the archive
    // without a directory.
    std::shared_ptr<shared_directory> loaded;
    try {
        loaded = std::make_shared<shared_directory>();
        loaded->bytes.reset(new unsigned char[size]);
    } catch (const std::bad_alloc&) {
        store_error(zip_site_directory_memory, zip_module_id, Common::OutOfMemory);
        return;
    }
    stream_->seek_from_begin(static_cast<int64_t>(end_record - size));
    stream_->read_exact(loaded->bytes.get(), size);
    if (stream_->has_error()) {
        store_stream_error(*this, *stream_, zip_site_directory_read);
        return;
    }
    directory_ = std::move(loaded);
}

// ---------------------------------------------------------------------------
// Members and listings.

i_file* zip_file::open_member(uint64_t record_offset) {
    zip_central_entry entry;
    // read_central_entry also refuses a null directory, so an archive that failed to load answers
    // every open with a corrupted-file error.
    if (!read_central_entry(directory(), directory_size_, record_offset, entry)) {
        store_error(zip_site_open_bad_record, zip_module_id, Common::FileCorrupted);
        return nullptr;
    }
    // The member is returned even when its constructor stored an error, and the archive's slot is
    // cleared anyway, so the caller must test the member.
    file_in_zip* member = new (std::nothrow) file_in_zip(*this, entry);
    if (!member) {
        store_error(zip_site_member_memory, zip_module_id, Common::OutOfMemory);
        return nullptr;
    }
    clear_error();
    return member;
}

zip_iterator* zip_file::new_iterator(uint32_t record_offset, uint32_t remaining) {
    zip_iterator* entries = new (std::nothrow) zip_iterator(*this, record_offset, remaining);
    if (!entries) {
        store_error(zip_site_find_memory, zip_module_id, Common::OutOfMemory);
        return nullptr;
    }
    // An iterator without room for its first name is no iterator.
    if (entries->has_error() && entries->last_error.Code() == Common::OutOfMemory) {
        last_error = entries->take_error();
        delete entries;
        return nullptr;
    }
    clear_error();
    return entries;
}

zip_iterator* zip_file::list_members() {
    if (!directory_) {
        store_error(zip_site_no_directory, zip_module_id, Common::FileCorrupted);
        return nullptr;
    }
    // A listing starts at directory offset 0 with every entry still ahead.
    return new_iterator(0, entry_count_);
}

zip_file* zip_file::copy_archive() {
    zip_file* copy = new (std::nothrow) zip_file(*this);
    if (!copy) {
        store_error(zip_site_copy_memory, zip_module_id, Common::OutOfMemory);
        return nullptr;
    }
    clear_error();
    return copy;
}

i_file* zip_file::open_file_by_identifier(const file_identifier* identifier, bool /*shared*/) {
    // dynamic_cast yields null both for a null pointer and for another reader's identifier, and
    // both are refused.
    const auto* member = dynamic_cast<const zip_identifier*>(identifier);
    if (!member) {
        store_error(zip_site_open_null_identifier, zip_module_id, Common::OpenError);
        return nullptr;
    }
    return open_member(member->record_offset);
}

i_file* zip_file::open_file_by_iterator(iterator* entry, bool /*shared*/) {
    auto* member = dynamic_cast<zip_iterator*>(entry);
    // An iterator past its end or at a damaged record is refused rather than opened at its stale
    // offset.
    if (!member || member->has_error()) {
        store_error(zip_site_open_bad_iterator, zip_module_id, Common::OpenError);
        return nullptr;
    }
    return open_member(member->record_offset());
}

i_file* zip_file::open_file_by_name(const wchar_t* name, bool shared) {
    file_object_ptr<iterator> found(find_by_name(name));
    // When the lookup fails, its error stays in the slot.
    return found ? open_file_by_iterator(found.get(), shared) : nullptr;
}

i_dir* zip_file::open_dir_by_identifier(const file_identifier*) {
    store_error(zip_site_dir_by_identifier, zip_module_id, Common::NotSupported);
    return nullptr;
}

i_dir* zip_file::open_dir_by_iterator(iterator*) {
    store_error(zip_site_dir_by_iterator, zip_module_id, Common::NotSupported);
    return nullptr;
}

i_dir* zip_file::open_dir_by_name(const wchar_t* path) {
    // A null path and every name but "." are refused.
    if (path && std::wcscmp(path, L".") == 0) return copy_archive();
    store_error(zip_site_dir_by_name, zip_module_id, Common::NotSupported);
    return nullptr;
}

// Each call hands back a new copy of the archive, never this object.
i_dir* zip_file::open_path_parent(const wchar_t** /*path*/) { return copy_archive(); }

i_dir::iterator* zip_file::find_by_identifier(const file_identifier* identifier) {
    const auto* member = dynamic_cast<const zip_identifier*>(identifier);
    if (!member) {
        store_error(zip_site_find_null_identifier, zip_module_id, Common::FileNotFound);
        return nullptr;
    }
    // The identifier's offset and count rebuild the iterator it came from; the offset is checked
    // against the directory again when the first entry loads.
    return new_iterator(member->record_offset, member->remaining);
}

const zip_name_index* zip_file::name_index() {
    // directory_ must be non-null here, which find_by_name checks first. After a failed build
    // names stays null, so the next lookup tries again; a built index serves every copy.
    if (!directory_->names) {
        try {
            directory_->names.reset(new zip_name_index(directory_->bytes.get(), directory_size_, entry_count_));
        } catch (const std::bad_alloc&) {
            store_error(zip_site_find_memory, zip_module_id, Common::OutOfMemory);
        }
    }
    return directory_->names.get();
}

i_dir::iterator* zip_file::find_by_name(const wchar_t* name) {
    if (!directory_) {
        store_error(zip_site_no_directory, zip_module_id, Common::FileCorrupted);
        return nullptr;
    }
    const zip_name_index* names = name_index();
    // The memory error is already in the slot.
    if (!names) return nullptr;
    // The lookup's key is a copy of the name.
    return reporting_out_of_memory(zip_site_find_memory, zip_module_id, [&]() -> i_dir::iterator* {
        // names->find may throw std::bad_alloc, hence the wrapper given the memory site.
        if (const zip_entry_position* found = names->find(name))
            return new_iterator(found->record_offset, found->remaining);
        // What a listing would have ended with: a damaged record, or the end.
        if (names->stopped_at_damage()) {
            store_error(zip_site_iterator_bad_record, zip_module_id, Common::FileCorrupted);
        } else {
            // A name no stored name can match, such as one with a unit above 0xFF, also ends here
            // with end-of-file.
            store_error(zip_site_iterator_end, zip_module_id, Common::EndOfFile);
        }
        return nullptr;
    });
}

i_dir::iterator* zip_file::list_entries() { return list_members(); }

i_dir::iterator* zip_file::self_entry() {
    store_error(zip_site_self_entry, zip_module_id, Common::NotSupported);
    return nullptr;
}

// Only this very object answers 0; a copy, though it shares the directory, answers 2.
int zip_file::relation_to(const i_dir* other) { return other == this ? 0 : 2; }

int zip_file::compare_identifiers(const file_identifier* a, const file_identifier* b) {
    const auto* first = dynamic_cast<const zip_identifier*>(a);
    const auto* second = dynamic_cast<const zip_identifier*>(b);
    // Only two identifiers of this reader naming the same record with the same count are equal;
    // anything else, null included, gives 1, so no ordering is defined.
    const bool same =
        first && second && first->record_offset == second->record_offset && first->remaining == second->remaining;
    return same ? 0 : 1;
}
