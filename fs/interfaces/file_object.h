// The file-system object model: every folder, file, folder iterator and
// stream is a file_object, and capabilities are composed from small
// interfaces that all share file_object as a virtual base, so that an object
// has exactly one error slot whatever mix of faces it implements.
//
// No operation throws.  Failures are error records stored in the object's
// slot, by two rules:
//   - folder operations never look at their own slot; they run and then
//     replace it (Common::NoError on success), and their not-supported
//     defaults replace whatever was pending;
//   - files and iterators keep their error: their operations do nothing
//     while one is pending, and their not-supported defaults (and
//     file_object::control) store only when nothing is pending.
// Callers take the pending error out with take_error().
//
// Letters in an interface name say what it promises: i read, o write,
// s sized, r random access (seek and locks).  Every object returned by an
// operation (folder, file, iterator, identifier) belongs to the caller.
#pragma once

#include <cstdint>
#include <new>
#include <string>
#include <type_traits>

#include "core/base/error.h"
#include "fs/interfaces/control.h"
#include "fs/interfaces/identifier.h"
#include "platform/win32.h"

class dir_change_callback;  // a subscriber to folder changes, supplied by the caller
struct security_provider;   // caller-supplied security; null means the default
class win32_nocache_file;

class file_object {
public:
    virtual ~file_object() = default;

    // Answers the request or, for a code it does not know, stores
    // not-supported when no error is pending.  Subclasses that know codes
    // pass the others to their base's control.
    virtual void control(control_request& request);

    // The pending error (possibly null); the slot is left cleared.
    Common::Error take_error();
    bool is_ok() const;
    bool has_error() const { return !is_ok(); }

    // Replaces the pending error with a new record (the folder rule).
    void store_error(uint32_t location_id, uint32_t module_id, uint32_t code);
    // Stores a new record only when nothing is pending (the file rule).
    void store_error_if_none(uint32_t location_id, uint32_t module_id, uint32_t code);
    void clear_error() { last_error = Common::NoError; }

    Common::Error last_error;

    // Runs the body of an operation that reports through the slot: memory
    // that runs out on the way (a path string, a buffer) becomes out of
    // memory in the slot and the operation's empty answer, never an
    // exception.
    template <class Body>
    auto reporting_out_of_memory(uint32_t location_id, uint32_t module_id, Body body) -> decltype(body()) {
        try {
            return body();
        } catch (const std::bad_alloc&) {
            store_error(location_id, module_id, Common::OutOfMemory);
            if constexpr (!std::is_void_v<decltype(body())>) return decltype(body()){};
        }
    }

protected:
    file_object() = default;
    file_object(const file_object&) = delete;
    file_object& operator=(const file_object&) = delete;
};

// ---------------------------------------------------------------------------
// Files.  sized_file and raccess_file are shared virtually so that a
// read-write file has one position and one size whichever face it is used
// through.

class sized_file : public virtual file_object {
public:
    virtual void rewind() = 0;
    virtual uint64_t size() = 0;
};

class raccess_file : public virtual sized_file {
public:
    // Each answers the new position.
    virtual int64_t seek_from_begin(int64_t offset) = 0;
    virtual int64_t seek_from_current(int64_t offset) = 0;
    virtual int64_t seek_from_end(int64_t offset) = 0;
    virtual void unlock(uint64_t offset, uint64_t length);

    void rewind() override;
    // Measured by seeking to the end and back to where the file stood; 0
    // (the position untouched) when that position cannot be told.
    uint64_t size() override;
};

class i_file : public virtual file_object {
public:
    // Reads up to length bytes; *got is 0 at the end.
    virtual void read(void* buffer, uint32_t length, uint32_t* got) = 0;

    // Reads until n bytes have come, the stream ends (a read of 0 bytes) or
    // an error is pending; answers the bytes read.  A stream may hand out
    // fewer bytes than asked long before its end.
    uint32_t read_full(void* buffer, uint32_t n);
    // Reads exactly n bytes: a stream that ends first, without an error of
    // its own, leaves end-of-file in the slot.  Callers test the slot
    // afterwards.
    void read_exact(void* buffer, uint32_t n);
};

class o_file : public virtual file_object {
public:
    virtual void write(const void* buffer, uint32_t length, uint32_t* written) = 0;
    virtual void flush() {}
};

class si_file : public i_file, public virtual sized_file {};

class ri_file : public si_file, public virtual raccess_file {
public:
    virtual void lock_shared(uint64_t offset, uint64_t length, bool wait);
};

class ro_file : public o_file, public virtual raccess_file {
public:
    virtual void set_end_of_file(int64_t position) = 0;
    virtual void lock_exclusive(uint64_t offset, uint64_t length, bool wait);
};

class rio_file : public ri_file, public ro_file {};

// ---------------------------------------------------------------------------
// Folders.

// Entry kinds: values below 128 are files, 128 and above folders or
// folder-like places.  Some are also the ids of i_dir::open_special_dir.
namespace entry_kind {
constexpr int file = 0;
constexpr int file_symlink = 5;
constexpr int shell_link = 6;
constexpr int dir = 128;
constexpr int removable_drive = 130;
constexpr int fixed_drive = 131;
constexpr int remote_drive = 132;
constexpr int cdrom_drive = 133;
constexpr int ram_drive = 136;
constexpr int unknown_drive = 137;
constexpr int computer = 138;
constexpr int network = 139;
constexpr int server = 141;
constexpr int share = 142;
constexpr int common_app_data = 143;
constexpr int app_data = 144;
constexpr int local_app_data = 145;
constexpr int documents = 147;
constexpr int desktop = 148;
constexpr int temp = 149;
constexpr int junction = 150;
constexpr int dir_symlink = 151;

constexpr bool is_file(int kind) { return kind < dir; }
}  // namespace entry_kind

class i_dir;

// Where an entry finally lives: a folder and the entry's identifier in it,
// both owned by the caller (either may be null).
struct dir_entry_location {
    i_dir* folder;
    file_identifier* identifier;
};

class i_dir : public virtual file_object {
public:
    class iterator;

    virtual i_file* open_file_by_identifier(const file_identifier* identifier, bool shared) = 0;
    virtual i_file* open_file_by_iterator(iterator* entry, bool shared) = 0;
    virtual i_file* open_file_by_name(const wchar_t* name, bool shared) = 0;
    virtual i_dir* open_dir_by_identifier(const file_identifier* identifier) = 0;
    virtual i_dir* open_dir_by_iterator(iterator* entry) = 0;
    // "." opens a second object for the same folder.
    virtual i_dir* open_dir_by_name(const wchar_t* path) = 0;
    // Opens the folder part of *path and advances *path to its last
    // component.
    virtual i_dir* open_path_parent(const wchar_t** path) = 0;
    virtual i_dir* system_dir() { return nullptr; }
    virtual i_dir* open_special_dir(int kind);
    virtual iterator* find_by_identifier(const file_identifier* identifier) = 0;
    virtual iterator* find_by_name(const wchar_t* name) = 0;
    virtual iterator* list_entries() = 0;
    // This folder as an entry of its parent.
    virtual iterator* self_entry() = 0;
    // The folder's file-system path ending in '\', owned by the folder.
    virtual const wchar_t* system_path() const { return nullptr; }
    // 0 the same folder, 1 other lies inside this one, 2 unrelated or null.
    virtual int relation_to(const i_dir* other) = 0;
    virtual int compare_identifiers(const file_identifier* a, const file_identifier* b) = 0;
    virtual int volume_kind() { return entry_kind::unknown_drive; }
    virtual void disk_space(uint64_t* total, uint64_t* total_free, uint64_t* available);
    virtual void volume_label(wchar_t* buffer, int size);
    virtual bool is_separator(wchar_t c) const { return c == L'/' || c == L'\\'; }
    virtual wchar_t separator() const { return L'\\'; }
    virtual bool is_win32_backed() const { return false; }
    // Subscribes to change notifications; null unsubscribes.
    virtual void watch(dir_change_callback* callback);
    // Asks for the next change after one was delivered.
    virtual void rearm_watch() {}
    virtual dir_entry_location resolve_link(const file_identifier* identifier, int flags);
    virtual const ITEMIDLIST* item_id_list(const file_identifier*, bool /*relative*/) { return nullptr; }
    virtual dir_entry_location open_item_parent(const ITEMIDLIST* /*absolute*/) { return {nullptr, nullptr}; }
    virtual IShellFolder* shell_folder() { return nullptr; }

    // Folders answer no code of their own here: not-supported, replacing
    // whatever was pending.
    void control(control_request& request) override;
};

// The folder-entry iterator: positioned on one entry at a time; past the
// last one its error becomes end-of-file.  While an error is pending the
// accessors answer empty values.  The reserved slots keep their places and
// answer the same constants in every class.
class i_dir::iterator : public virtual file_object {
public:
    virtual void next() = 0;
    virtual file_identifier* identifier() = 0;
    virtual const wchar_t* name() = 0;
    virtual const wchar_t* short_name() { return nullptr; }
    virtual const wchar_t* display_name() { return name(); }
    virtual const void* reserved_5() { return nullptr; }
    virtual uint64_t size() = 0;
    virtual uint64_t stored_size() { return size(); }
    virtual int kind() = 0;
    // Times are milliseconds since 1970-01-01 UTC, 0 when not available.
    virtual int64_t last_write_time() { return 0; }
    virtual int64_t reserved_time() { return 0; }
    virtual int64_t creation_time() { return 0; }
    virtual int64_t last_access_time() { return 0; }
    // Win32 attributes, 0xFFFFFFFF when not available.
    virtual uint32_t attributes() { return 0xFFFFFFFF; }
    virtual uint32_t reserved_14() { return 0xFFFFFFFF; }
    virtual bool is_hidden() { return false; }
    virtual uint32_t reserved_16() { return 0xFFFFFFFF; }
    virtual uint32_t reserved_17() { return 0xFFFFFFFF; }
    // Owner SID in its S-1-... form.
    virtual const wchar_t* owner() { return nullptr; }
    virtual uint32_t link_count() { return 1; }
    virtual const void* reserved_20() { return nullptr; }
    virtual const void* reserved_21() { return nullptr; }
    // 0 not a folder, 1 no subfolders or cannot tell, 2 may have subfolders.
    virtual int subfolder_hint() { return 1; }
    virtual uint64_t file_index() { return 0; }
    // Target of a junction or symbolic link.
    virtual const wchar_t* reparse_target() { return nullptr; }
};

// si_dir and ri_dir add no operation; each only has its own
// not-supported site for special folders.
class si_dir : public i_dir {
public:
    i_dir* open_special_dir(int kind) override;
};

class ri_dir : public si_dir {
public:
    i_dir* open_special_dir(int kind) override;
};

class o_dir : public virtual file_object {
public:
    virtual o_file* open_write_by_name(const wchar_t* name, bool shared) = 0;
    virtual void delete_file(const wchar_t* name) = 0;
    virtual void move(const wchar_t* existing, const wchar_t* new_name) = 0;
    virtual void create_hard_link(const wchar_t* new_name, const wchar_t* existing);
    // By design no folder reads the last two arguments: they keep slot 4 of
    // the o_dir face in the shape that its callers pass.
    virtual void create_junction(const wchar_t* name, const wchar_t* target, uintptr_t, uintptr_t);
    virtual void create_dir(const wchar_t* name, security_provider* security) = 0;
    // "." removes the folder itself.
    virtual void remove_dir(const wchar_t* name) = 0;
    virtual void set_security(const wchar_t* name, security_provider* security);
    virtual void set_attributes(const wchar_t* name, uint32_t attributes);
    virtual void reserved_9(uintptr_t, uintptr_t);
    virtual void reserved_10(uintptr_t, uintptr_t, uintptr_t);
    virtual void reserved_11(uintptr_t, uintptr_t, uintptr_t, uintptr_t, uintptr_t);
    // Creates or truncates.
    virtual o_file* create_file(const wchar_t* name, bool shared, security_provider* security) = 0;
    virtual o_dir* open_dir_by_name(const wchar_t* path) = 0;
    virtual o_dir* open_path_parent(const wchar_t** path) = 0;

    void control(control_request& request) override;
};

class ro_dir : public o_dir {};

// A folder that is read and written: a ri_dir and a ro_dir at once.
//
// The diamond over file_object is settled here.  Both faces have
// operations of the same name and arguments (open_dir_by_name,
// open_path_parent, create_file) that answer their own face's type, and
// C++ lets one declaration override them all only with a return type that
// converts to every face's: so rio_dir declares them once, answering
// rio_dir* and rio_file*.  A folder implements each of them once, and a call
// through either face gets the same object converted to that face (null
// stays null).  control is overridden by both faces and so must be settled
// here too; both faces' rule is the same, so it is the read face's.
class rio_dir : public ri_dir, public ro_dir {
public:
    i_dir* system_dir() override { return open_dir_by_name(L"."); }
    i_dir* open_special_dir(int kind) override;

    rio_dir* open_dir_by_name(const wchar_t* path) override = 0;
    rio_dir* open_path_parent(const wchar_t** path) override = 0;

    virtual ro_file* open_write_by_identifier(const file_identifier* identifier, bool shared) = 0;
    virtual ro_file* open_write_by_iterator(iterator* entry, bool shared) = 0;
    virtual rio_file* open_read_write_by_identifier(const file_identifier* identifier, bool shared) = 0;
    virtual rio_file* open_read_write_by_iterator(iterator* entry, bool shared) = 0;
    virtual rio_file* open_read_write_by_name(const wchar_t* name, bool shared) = 0;
    // Creates or truncates.
    rio_file* create_file(const wchar_t* name, bool shared, security_provider* security) override = 0;

    void control(control_request& request) override { i_dir::control(request); }
};

class nocache_dir : public virtual file_object {
public:
    virtual win32_nocache_file* create_nocache_file(const wchar_t* name) = 0;
    virtual uint32_t sector_size() = 0;  // bytes per sector of the folder's volume
};

// The split of open_path_parent_by_name: the text of *path up to and
// including its last '/', '\' or ':' ("." for a plain name) and what follows.
// False, with the reason in the folder's slot, for no path and when memory
// runs out.
bool split_path_parent(file_object& folder, const wchar_t* const* path, std::wstring& parent, const wchar_t*& last);

// The parent split of the Win32 and shell folders, built only on
// open_dir_by_name: opens the text up to and including the last '/', '\' or
// ':' and advances *path past it; a plain name opens ".".  On failure *path
// is left as it was.  Answers the folder's own open_dir_by_name type.
template <class Folder>
auto open_path_parent_by_name(Folder& folder, const wchar_t** path) -> decltype(folder.open_dir_by_name(L"")) {
    std::wstring parent;
    const wchar_t* last = nullptr;
    if (!split_path_parent(folder, path, parent, last)) return nullptr;
    auto opened = folder.open_dir_by_name(parent.c_str());
    if (opened) *path = last;
    return opened;
}

// ---------------------------------------------------------------------------

// The owning pointer to any face of a library object: deletes it through its
// file_object part (the virtual destructor).
template <class Face = file_object>
class file_object_ptr {
public:
    file_object_ptr() noexcept = default;
    explicit file_object_ptr(Face* object) noexcept : object_(object) {}
    file_object_ptr(file_object_ptr&& other) noexcept : object_(other.release()) {}
    ~file_object_ptr() { destroy(object_); }

    file_object_ptr(const file_object_ptr&) = delete;
    file_object_ptr& operator=(const file_object_ptr&) = delete;
    file_object_ptr& operator=(file_object_ptr&& other) noexcept {
        reset(other.release());
        return *this;
    }

    // Deletes the held object first, unless it is the new one.
    void reset(Face* object = nullptr) noexcept {
        if (object_ != object) destroy(object_);
        object_ = object;
    }
    Face* release() noexcept {
        Face* object = object_;
        object_ = nullptr;
        return object;
    }

    Face* get() const noexcept { return object_; }
    Face* operator->() const noexcept { return object_; }
    Face& operator*() const noexcept { return *object_; }
    explicit operator bool() const noexcept { return object_ != nullptr; }

private:
    static void destroy(Face* object) noexcept { delete static_cast<file_object*>(object); }

    Face* object_ = nullptr;
};
