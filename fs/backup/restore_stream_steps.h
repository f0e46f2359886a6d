// The steps of a restore, one per sub-stream kind, and the comparison of a
// backup stream with the entry on disk.
#pragma once

#include <cstdint>
#include <vector>

#include "core/base/error.h"
#include "fs/backup/backup_stream_support.h"
#include "fs/interfaces/file_object.h"

// Sub-stream 2 through BackupWrite.  The first piece that cannot be written
// ends the loop with its failure, as does a sub-stream that ends inside a
// record.  Records that would reach beyond the entry (hard links, stream
// names that are not plain stream names) end the loop with a restore
// failure.
Common::Error write_backup_stream(FileHandle& handle, const wchar_t* path, i_file& source, BackupContext& context,
                                  bool process_security);
// Sub-stream 3 through the raw import of encrypted entries.
Common::Error import_raw_encrypted(const wchar_t* path, bool folder, i_file& source, BackupContext& context);
// Sub-stream 4 written to the open entry.
Common::Error import_plain_data(FileHandle& handle, i_file& source, BackupContext& context);
// Volumes without compression count as success.
Common::Error set_compression(FileHandle& handle, bool compressed);

// Whether the entry at `path` already holds what `source` holds, with or
// without its security records.
bool compare_with_disk(i_file& source, const wchar_t* path);
// The entry's BackupRead stream in default chunks handed to `sink`.
Common::Error read_backup_chunks(HANDLE handle, file_backup_stream& sink, BackupContext& context,
                                 bool process_security);

// A sink that compares the chunks handed to it with the bytes of a source
// and stops the producer (cancelled) at the first difference.
class BackupStreamsComparator : public file_backup_stream {
public:
    explicit BackupStreamsComparator(i_file* source) : source(source) {}
    ~BackupStreamsComparator() override { delete cache; }

    void put_chunk(raw_data* chunk) override;
    // For a second pass over the same source: the bytes that the first pass
    // took from it are compared again before the source is read further.
    void restart();
    // Whether the source has nothing left beyond what was compared.
    bool source_exhausted();

    i_file* source;
    bool equal = true;
    raw_data* cache = nullptr;
    uint32_t chunks_received = 0;

private:
    // Fills `into` with `length` bytes: replayed ones first, then the source.
    uint32_t take_source_bytes(uint8_t* into, uint32_t length);

    std::vector<uint8_t> first_taken_;
    std::vector<uint8_t> replay_;
    size_t replay_at_ = 0;
};
