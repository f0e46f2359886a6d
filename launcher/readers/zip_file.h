// Read-only access to a ZIP archive lying anywhere in a random-access stream
// (behind a program image, for example), through the file-system library's
// interfaces: the archive is a folder, its members are files.
//
// Stored and deflated members only; no ZIP64, no multi-disk archives, no
// decryption.  The central directory is loaded once and kept in memory, and
// every record of it is checked against the loaded bytes before it is read;
// it is indexed by name on the first lookup.
// All objects made from one archive share its stream and seek it before each
// read, so they may be used alternately, but from one thread only.
#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "fs/interfaces/file_object.h"

struct z_stream_s;
struct zip_central_entry;
class zip_iterator;
class zip_name_index;

class zip_file : public si_dir {
public:
    // Loads the archive; the error slot tells whether that succeeded.  The
    // stream is not owned and must outlive the archive and everything made
    // from it.
    explicit zip_file(ri_file* stream);
    // A second archive over the same stream with the source's pending
    // error.  It shares the source's directory and name index, which
    // nothing changes once they are made.
    zip_file(const zip_file& source);
    ~zip_file() override;

    i_file* open_file_by_identifier(const file_identifier* identifier, bool shared) override;
    i_file* open_file_by_iterator(iterator* entry, bool shared) override;
    i_file* open_file_by_name(const wchar_t* name, bool shared) override;
    i_dir* open_dir_by_identifier(const file_identifier* identifier) override;
    i_dir* open_dir_by_iterator(iterator* entry) override;
    // Only "." is a folder: a copy of the archive.
    i_dir* open_dir_by_name(const wchar_t* path) override;
    // Member names keep their '/': the parent is always the archive itself,
    // and *path is left as it is.
    i_dir* open_path_parent(const wchar_t** path) override;
    iterator* find_by_identifier(const file_identifier* identifier) override;
    // The first member in directory order whose name matches, ignoring the
    // case of ASCII letters, with '\' in `name` matching '/' (see
    // zip_name_index).
    iterator* find_by_name(const wchar_t* name) override;
    iterator* list_entries() override;
    iterator* self_entry() override;
    int relation_to(const i_dir* other) override;
    int compare_identifiers(const file_identifier* a, const file_identifier* b) override;

    // The stream position of the archive's start.
    virtual int64_t base_offset() const { return base_offset_; }

    ri_file* stream() const { return stream_; }
    const unsigned char* directory() const;
    uint32_t directory_size() const { return directory_size_; }

private:
    uint64_t find_end_of_central_directory();
    void load();
    i_file* open_member(uint64_t record_offset);
    zip_iterator* new_iterator(uint32_t record_offset, uint32_t remaining);
    zip_iterator* list_members();
    zip_file* copy_archive();
    const zip_name_index* name_index();

    struct shared_directory;

    ri_file* stream_;
    int64_t base_offset_ = 0;
    uint32_t entry_count_ = 0;
    uint32_t directory_size_ = 0;
    std::shared_ptr<shared_directory> directory_;  // null when the archive could not be loaded
};

// Lists the members in directory order.  Past the last one, or at a record
// that does not lie wholly inside the directory, it holds an error
// (end-of-file or corrupted) and its accessors answer empty values; the name
// stays the last one loaded.
class zip_iterator : public i_dir::iterator {
public:
    zip_iterator(const zip_file& archive, uint32_t record_offset, uint32_t remaining);

    void next() override;
    file_identifier* identifier() override;
    const wchar_t* name() override { return name_.c_str(); }
    uint64_t size() override;
    uint64_t stored_size() override;
    int kind() override { return entry_kind::file; }

    const std::wstring& current_name() const { return name_; }
    uint32_t record_offset() const { return record_offset_; }
    // Entries from the current one to the last, the current one included.
    uint32_t remaining() const { return remaining_; }

private:
    // Moves to the record at `offset`; false, with the error stored, when it
    // does not lie wholly inside the directory.
    bool load_entry(uint64_t offset);

    const zip_file& archive_;
    uint32_t record_offset_;
    uint32_t remaining_;
    uint32_t record_length_ = 0;
    uint32_t compressed_size_ = 0;
    uint32_t uncompressed_size_ = 0;
    std::wstring name_;
};

// Names one member by its record, as an iterator positioned on it does; it
// holds no reference to the archive.
class zip_identifier : public file_identifier {
public:
    zip_identifier(uint32_t record_offset, uint32_t remaining) : record_offset(record_offset), remaining(remaining) {}
    zip_identifier* clone() const override;

    const uint32_t record_offset;
    const uint32_t remaining;
};

// One member, read once from front to back in blocks.  Its CRC-32 is
// compared as soon as its last byte is delivered, so a reader that takes
// exactly the member's size still gets damaged data refused.  Failures of
// the shared stream are taken out of it and kept here as the cause of the
// member's own error, so that other members still read.
class file_in_zip : public si_file {
public:
    // Checks the member's local header; a failure stays in the member's
    // slot, and every read then does nothing.
    file_in_zip(zip_file& archive, const zip_central_entry& entry);
    ~file_in_zip() override;

    void read(void* buffer, uint32_t length, uint32_t* got) override;
    // Not supported: a member is read once.
    void rewind() override;
    uint64_t size() override { return size_; }

private:
    bool check_local_header();
    bool start_inflate();
    uint32_t read_stored(void* buffer, uint32_t wanted);
    uint32_t read_deflated(void* buffer, uint32_t wanted);
    uint32_t read_stream_at(int64_t position, void* buffer, uint32_t length);
    void check_crc();

    zip_file& archive_;
    uint16_t method_ = 0;
    uint32_t expected_crc_ = 0;
    uint32_t expected_compressed_size_ = 0;
    int64_t local_header_position_ = 0;
    int64_t data_position_ = 0;
    uint32_t crc_ = 0;
    uint32_t compressed_left_ = 0;
    uint32_t uncompressed_left_ = 0;
    uint64_t size_ = 0;
    std::unique_ptr<z_stream_s> inflater_;  // deflated members only
    std::unique_ptr<unsigned char[]> input_;
};
