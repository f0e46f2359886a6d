// Entry identifiers: clonable references to one entry of the folder that made
// them.  What an identifier holds is the producing class's business; it is
// only ever handed back to that folder's operations.
#pragma once

#include <cstdint>

class file_identifier {
public:
    virtual ~file_identifier() = default;
    // A new identifier for the same entry, owned by the caller; null when
    // memory runs out.
    virtual file_identifier* clone() const = 0;

protected:
    file_identifier() = default;
    file_identifier(const file_identifier&) = default;
    file_identifier& operator=(const file_identifier&) = default;
};

// The identifier of the Win32 and shell folders: a counted, immutable blob
// holding the entry's name and optional raw bytes (the shell folder keeps an
// item-id list there).  Clones share the blob.
class the_identifier : public file_identifier {
public:
    // A null name counts as empty.  When the blob cannot be allocated the
    // identifier falls back to the shared empty one.
    explicit the_identifier(const wchar_t* name, const void* data = nullptr, uint32_t length = 0);
    ~the_identifier() override;

    the_identifier(const the_identifier&) = delete;
    the_identifier& operator=(const the_identifier&) = delete;

    the_identifier* clone() const override;
    // A new identifier, owned by the caller; null when memory runs out,
    // where the constructor would fall back to the empty one.
    static the_identifier* make(const wchar_t* name, const void* data = nullptr, uint32_t length = 0);

    const wchar_t* name() const;
    const void* data() const;  // null when there are no raw bytes
    uint32_t data_size() const;

    struct blob;

private:
    explicit the_identifier(blob& shared);

    blob* blob_;
};
