// the_identifier's shared blob: one block of count, data pointer, the name
// with its terminator, then the raw bytes.
#include "fs/interfaces/identifier.h"

#include <atomic>
#include <cstddef>
#include <cstring>
#include <cwchar>
#include <new>

struct the_identifier::blob {
    std::atomic<int32_t> count;
    const void* data;
    uint32_t length;  // of the raw bytes
    // The name follows the header; name_units is its first unit.
    wchar_t name_units[1];
};

namespace {

// Stands for every empty name.  Its count starts at 1 and every holder adds
// its own reference first, so it never reaches 0 and is never freed.
the_identifier::blob empty_blob{{1}, nullptr, 0, {0}};

the_identifier::blob* share(the_identifier::blob* shared) {
    shared->count.fetch_add(1, std::memory_order_relaxed);
    return shared;
}

// Null when the sizes overflow or memory runs out.
the_identifier::blob* allocate_blob(const wchar_t* name, const void* data, uint32_t length) {
    const size_t units = std::wcslen(name) + 1;
    const size_t header = offsetof(the_identifier::blob, name_units);
    if (units > (SIZE_MAX - header) / sizeof(wchar_t)) return nullptr;
    const size_t name_end = header + units * sizeof(wchar_t);
    if (length > SIZE_MAX - name_end) return nullptr;
    const size_t total =
        name_end + length < sizeof(the_identifier::blob) ? sizeof(the_identifier::blob) : name_end + length;

    void* block = ::operator new(total, std::nothrow);
    if (!block) return nullptr;
    auto* made = new (block) the_identifier::blob{{1}, nullptr, 0, {0}};
    std::memcpy(made->name_units, name, units * sizeof(wchar_t));
    if (length != 0) {
        unsigned char* raw = static_cast<unsigned char*>(block) + name_end;
        std::memcpy(raw, data, length);
        made->data = raw;
        made->length = length;
    }
    return made;
}

}  // namespace

the_identifier::the_identifier(const wchar_t* name, const void* data, uint32_t length) : blob_(nullptr) {
    if (!name) name = L"";
    if (*name != 0 || length != 0) blob_ = allocate_blob(name, data, length);
    if (!blob_) blob_ = share(&empty_blob);
}

the_identifier::the_identifier(blob& shared) : blob_(share(&shared)) {}

the_identifier::~the_identifier() {
    if (blob_->count.fetch_sub(1, std::memory_order_acq_rel) == 1) {
        blob_->~blob();
        ::operator delete(blob_);
    }
}

the_identifier* the_identifier::clone() const { return new (std::nothrow) the_identifier(*blob_); }

the_identifier* the_identifier::make(const wchar_t* name, const void* data, uint32_t length) {
    auto* made = new (std::nothrow) the_identifier(name, data, length);
    const bool holds_something = (name && *name) || length != 0;
    if (made && holds_something && made->blob_ == &empty_blob) {
        delete made;
        return nullptr;
    }
    return made;
}

const wchar_t* the_identifier::name() const { return blob_->name_units; }

const void* the_identifier::data() const { return blob_->data; }

uint32_t the_identifier::data_size() const { return blob_->length; }
