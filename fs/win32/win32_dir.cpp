/*
 * Implements the Win32 folder object: opening files and subfolders by name, listing entry or
 * identifier, watching for changes, special folders and control requests. It also holds the
 * iterators over drive letters, a share and the computer root. Most opens funnel into open_file
 * with different access and disposition, and folders come from open_dir_by_name. Each public
 * operation ends by clearing the error or storing one, with a site number and a module id that
 * point to where it failed. Shell and root objects come through the process-wide system_hooks,
 * which stay null until set. Iterators mark the end of a listing with an EndOfFile error.
 */
#include "fs/win32/win32_dir.h"

#include <new>

#include "core/base/scoped_handle.h"

#include "fs/watch/change_watcher.h"
#include "fs/win32/win32_file.h"
#include "fs/win32/win32_path.h"

namespace {

// Each failure site is a distinct number above its base. It is stored with the module id so that a
// reported error points to one place in this file.
constexpr uint32_t kModuleId = 0xc1c09b38;
constexpr uint32_t kLocationBase = 0x3c900000;
constexpr uint32_t kWindowsDirModuleId = 0xa7f4fd5a;
constexpr uint32_t kWindowsDirLocationBase = 0x3ca00000;

// Sites count up from kLocationBase + 1. New sites go at the end so that existing numbers stay
// put.
enum Site : uint32_t {
    kOpenNoEntry = kLocationBase + 1,
    kFileNoMemory,
    kNoCacheRefused,
    kNoCacheNoMemory,
    kSpecialNoShell,
    kSpecialNotServed,
    kControlNotSupported,
    kLetterEnd,
    kLetterPosition,
    kRootEnd,
    kOpenDirNoEntry,
    kWatchRoot,
    kWatchRefused,
    kSpecialNoShellPath,
    kSpecialNoMemory,
    kWatchLostChange,
    kRearmLostChange,
};

// windows_dir's sites count from their own base under their own module id.
enum WindowsDirSite : uint32_t {
    kOpenDirNoIdentifier = kWindowsDirLocationBase + 1,
};

constexpr uint32_t kShareModuleId = 0x23B85D65;
constexpr uint32_t kShareNextNotSupported = 0x62000001;

// The position a letter iterator starts from, so that its first next() lands on the first present
// drive.
constexpr wchar_t kBeforeFirstDrive = L'A' - 1;

// Writers never let others write: shared allows others to read only, and unshared allows no one.
// Unshared readers still let others read, and shared readers also let others write and delete.
DWORD share_mode(DWORD access, bool shared) {
    if (access & GENERIC_WRITE) return shared ? FILE_SHARE_READ : 0;
    return shared ? FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE : FILE_SHARE_READ;
}

// A null entry, or one holding an error, names nothing to open.
bool usable_entry(i_dir::iterator* entry) { return entry && entry->is_ok(); }

// The application-data folders are the shell's to name; their paths are
// opened from the computer root so that they resolve the same from any
// folder.  The shell is asked through a root of this call's own: the
// process-wide one is shared by every thread.
i_dir* open_shell_special_dir(win32_dir& folder, int kind) {
    // A null hook means there is no shell, which is reported as an open error.
    file_object_ptr<i_dir> shell(system_hooks.new_shell_root_dir ? system_hooks.new_shell_root_dir() : nullptr);
    if (!shell) {
        folder.store_error(kSpecialNoShell, kModuleId, Common::OpenError);
        return nullptr;
    }
    file_object_ptr<i_dir> special(shell->open_special_dir(kind));
    if (!special) {
        // The shell root's error becomes this folder's own error.
        folder.last_error = shell->take_error();
        return nullptr;
    }
    const std::wstring path = special->system_path();
    // Only the path is kept, and the special folder object is released before the path is reopened
    // through the computer root.
    special.reset();
    if (path.empty()) {
        folder.store_error(kSpecialNoShellPath, kModuleId, Common::OpenError);
        return nullptr;
    }
    // The same name open_special_dir uses for the computer entry.
    file_object_ptr<rio_dir> computer(folder.open_dir_by_name(L"C:\\.."));
    if (!computer) return nullptr;
    i_dir* opened = computer->open_dir_by_name(path.c_str());
    // The computer root's error is taken whether or not the open succeeded.
    folder.last_error = computer->take_error();
    return opened;
}

}  // namespace

// Zero until fs/system fills it in; without an initialiser of its own, so
// that nothing resets it after that.
win32_system_hooks system_hooks;

// Null when no root hook is set.
win32_dir* new_root_dir() { return system_hooks.new_root_dir ? system_hooks.new_root_dir() : nullptr; }

// No owner window is ever set, so network prompts have none.
HWND owner_window() { return nullptr; }

const wchar_t* win32_identifier_name(const file_identifier* identifier) {
    // Only identifiers of this layer's own type carry a name; any other kind answers null.
    const auto* own = dynamic_cast<const the_identifier*>(identifier);
    return own ? own->name() : nullptr;
}

i_dir* windows_dir::open_dir_by_identifier(const file_identifier* identifier) {
    const wchar_t* name = win32_identifier_name(identifier);
    if (!name) {
        store_error(kOpenDirNoIdentifier, kWindowsDirModuleId, Common::OpenError);
        return nullptr;
    }
    return open_dir_by_name(name);
}

bool win32_dir::resolve(std::wstring& out, const wchar_t* path) const { return resolve_path(path_, out, path); }

rio_dir* win32_dir::open_dir_by_name(const wchar_t* path) { return new_dir_object(path); }

rio_dir* win32_dir::open_path_parent(const wchar_t** path) { return open_path_parent_by_name(*this, path); }

i_dir* win32_dir::open_dir_by_iterator(i_dir::iterator* entry) {
    if (!usable_entry(entry)) {
        store_error(kOpenDirNoEntry, kModuleId, Common::OpenError);
        return nullptr;
    }
    return open_dir_by_name(entry->name());
}

void win32_dir::watch(dir_change_callback* callback) {
    if (!callback) {
        // A null callback stops watching: the cookie is handed back with no handle, object or
        // callback, and whatever comes back is kept.
        watch_cookie_ = watch_update(watch_cookie_, nullptr, nullptr, nullptr);
        clear_error();
        return;
    }
    // An existing watch keeps its handle and only changes the callback. If report returns true for
    // a change missed in the meantime, the method ends without touching the error again.
    if (watch_cookie_ != 0) {
        watch_cookie_ = watch_update(watch_cookie_, nullptr, this, callback);
        if (watch_take_lost_change(watch_cookie_).report(*this, kWatchLostChange, kModuleId)) return;
    } else {
        // An empty path has no folder handle to watch.
        if (path_.empty()) {
            store_error(kWatchRoot, kModuleId, Common::OpenError);
            return;
        }
        const HANDLE handle = change_handle();
        if (!handle) return;
        watch_cookie_ = watch_update(0, handle, this, callback);
    }
    // A zero cookie means the watcher refused, which is stored as a read error.
    if (watch_cookie_ != 0)
        clear_error();
    else
        store_error(kWatchRefused, kModuleId, Common::ReadError);
}

// Rearms first and then reports any change missed before the rearm.
void win32_dir::rearm_watch() {
    watch_rearm(watch_cookie_);
    watch_take_lost_change(watch_cookie_).report(*this, kRearmLostChange, kModuleId);
}

win32_file* win32_dir::open_file(const wchar_t* name, security_provider* security, DWORD access, bool shared,
                                 DWORD disposition) {
    // The scoped handle closes the handle on every early return until release hands it to the
    // file.
    Windows::ScopedHandle handle(
        native_open(name, security, access, share_mode(access, shared), disposition, FILE_ATTRIBUTE_NORMAL));
    if (!handle.get()) return nullptr;
    auto* file = new (std::nothrow) win32_file(handle.get());
    if (!file) {
        store_error(kFileNoMemory, kModuleId, Common::OutOfMemory);
        return nullptr;
    }
    // Released only after the file exists, so an allocation failure above still closes the handle.
    handle.release();  // the file's now
    clear_error();
    return file;
}

win32_file* win32_dir::open_iterator_file(i_dir::iterator* entry, DWORD access, bool shared) {
    if (!usable_entry(entry)) {
        store_error(kOpenNoEntry, kModuleId, Common::OpenError);
        return nullptr;
    }
    // Entry names are opened relative to this folder and must already exist.
    return open_file(entry->name(), nullptr, access, shared, OPEN_EXISTING);
}

win32_file* win32_dir::open_identifier_file(const file_identifier* identifier, DWORD access, bool shared) {
    const wchar_t* name = win32_identifier_name(identifier);
    if (!name) {
        store_error(kOpenNoEntry, kModuleId, Common::OpenError);
        return nullptr;
    }
    return open_file(name, nullptr, access, shared, OPEN_EXISTING);
}

// The public opens below differ only in access and in where the name comes from. Create is the
// only one using CREATE_ALWAYS, which replaces an existing file.
i_file* win32_dir::open_file_by_identifier(const file_identifier* identifier, bool shared) {
    return open_identifier_file(identifier, GENERIC_READ, shared);
}

i_file* win32_dir::open_file_by_iterator(i_dir::iterator* entry, bool shared) {
    return open_iterator_file(entry, GENERIC_READ, shared);
}

i_file* win32_dir::open_file_by_name(const wchar_t* name, bool shared) {
    return open_file(name, nullptr, GENERIC_READ, shared, OPEN_EXISTING);
}

o_file* win32_dir::open_write_by_name(const wchar_t* name, bool shared) {
    return open_file(name, nullptr, GENERIC_WRITE, shared, OPEN_EXISTING);
}

ro_file* win32_dir::open_write_by_identifier(const file_identifier* identifier, bool shared) {
    return open_identifier_file(identifier, GENERIC_WRITE, shared);
}

ro_file* win32_dir::open_write_by_iterator(i_dir::iterator* entry, bool shared) {
    return open_iterator_file(entry, GENERIC_WRITE, shared);
}

rio_file* win32_dir::open_read_write_by_identifier(const file_identifier* identifier, bool shared) {
    return open_identifier_file(identifier, GENERIC_READ | GENERIC_WRITE, shared);
}

rio_file* win32_dir::open_read_write_by_iterator(i_dir::iterator* entry, bool shared) {
    return open_iterator_file(entry, GENERIC_READ | GENERIC_WRITE, shared);
}

rio_file* win32_dir::open_read_write_by_name(const wchar_t* name, bool shared) {
    return open_file(name, nullptr, GENERIC_READ | GENERIC_WRITE, shared, OPEN_EXISTING);
}

rio_file* win32_dir::create_file(const wchar_t* name, bool shared, security_provider* security) {
    return open_file(name, security, GENERIC_READ | GENERIC_WRITE, shared, CREATE_ALWAYS);
}

win32_nocache_file* win32_dir::create_nocache_file(const wchar_t* name) {
    // Unbuffered I/O needs the sector size for alignment. Zero means it is unknown, so the request
    // is refused, as is any name that is_valid_entry_name rejects.
    if (sector_size_ == 0 || !is_valid_entry_name(name, path_.empty())) {
        store_error(kNoCacheRefused, kModuleId, Common::NotSupported);
        return nullptr;
    }
    // Share mode 0 shuts out other openers. FILE_FLAG_NO_BUFFERING bypasses the system cache, so
    // reads and writes must cover whole sectors.
    Windows::ScopedHandle handle(native_open(name, nullptr, GENERIC_READ | GENERIC_WRITE, 0, CREATE_ALWAYS,
                                             FILE_FLAG_NO_BUFFERING | FILE_ATTRIBUTE_NORMAL));
    if (!handle.get()) return nullptr;
    auto* file = new (std::nothrow) win32_nocache_file(handle.get(), sector_size_);
    if (!file) {
        store_error(kNoCacheNoMemory, kModuleId, Common::OutOfMemory);
        return nullptr;
    }
    handle.release();  // the file's now
    clear_error();
    return file;
}

i_dir* win32_dir::open_special_dir(int kind) {
    switch (kind) {
    case entry_kind::computer: return open_dir_by_name(L"C:\\..");
    case entry_kind::common_app_data:
    case entry_kind::app_data:
    case entry_kind::local_app_data:
        // Wrapped in reporting_out_of_memory with its own site, kSpecialNoMemory.
        return reporting_out_of_memory(kSpecialNoMemory, kModuleId,
                                       [&] { return open_shell_special_dir(*this, kind); });
    default: store_error(kSpecialNotServed, kModuleId, Common::NotSupported); return nullptr;
    }
}

// Answers 0 for the same folder, 1 when other lies below this one, and 2 when other is unrelated
// or null. For this path C:\a (n=4) and other C:\a\b, the first 4 units match without case and
// text[4] is a backslash, so the answer is 1. For other C:\a, text[4] is 0, so the answer is 0.
int win32_dir::relation_to(const i_dir* other) {
    if (!other) return 2;
    if (other == this) return 0;
    const wchar_t* text = other->system_path();
    const size_t n = path_.size();
    // A folder without a system path matches only an empty path.
    if (!text) return n != 0 ? 2 : 0;
    if (n != 0) {
        const size_t text_length = std::char_traits<wchar_t>::length(text);
        // The length is checked first so that text[n] below stays within the string.
        if (text_length < n || !names_equal(path_.c_str(), text, static_cast<uint32_t>(n))) return 2;
    }
    return text[n] != 0 ? 1 : 0;
}

void win32_dir::control(control_request& request) {
    switch (request.code) {
    case control_code::set_credentials: {
        auto& r = static_cast<set_credentials_request&>(request);
        // With no path, this folder connects itself. Otherwise a temporary folder object for the
        // path connects, and its error becomes this folder's before the object is deleted.
        if (!r.path) {
            connect_network(r.user, r.password, owner_window());
            return;
        }
        win32_dir* sub = new_dir_object(r.path);
        if (!sub) return;
        sub->connect_network(r.user, r.password, owner_window());
        last_error = sub->take_error();
        delete sub;
        return;
    }
    case control_code::get_system_path:
        static_cast<system_path_request&>(request).result = system_path();
        clear_error();
        return;
    case control_code::get_nocache_dir:
        // This folder serves unbuffered files itself, through create_nocache_file.
        static_cast<nocache_dir_request&>(request).result = this;
        clear_error();
        return;
    // Other codes go to the base class.
    default: rio_dir::control(request);
    }
}

win32_dir::letter_iterator* win32_dir::new_letter_iterator() { return new (std::nothrow) letter_iterator(); }

// Null means allocation failed. Otherwise the iterator's error moves to this folder, and the
// iterator is kept only when that leaves no error.
i_dir::iterator* win32_dir::adopt_found(i_dir::iterator* made, uint32_t no_memory_site, uint32_t module_id) {
    if (!made) {
        store_error(no_memory_site, module_id, Common::OutOfMemory);
        return nullptr;
    }
    last_error = made->take_error();
    if (is_ok()) return made;
    delete made;
    return nullptr;
}

// Unlike adopt_found, an iterator already at its end is accepted, so an empty listing counts as
// success.
i_dir::iterator* win32_dir::adopt_listing(iterator* made, uint32_t no_memory_site, uint32_t module_id) {
    if (!made) {
        store_error(no_memory_site, module_id, Common::OutOfMemory);
        return nullptr;
    }
    if (!made->is_ok_or_end()) {
        last_error = made->take_error();
        delete made;
        return nullptr;
    }
    clear_error();
    return made;
}

i_dir::iterator* win32_dir::find_drive_entry(wchar_t letter, uint32_t no_memory_site, uint32_t module_id) {
    letter_iterator* drives = new_letter_iterator();
    // Positioning on an absent letter stores EndOfFile, which adopt_found treats as a failure.
    if (drives) drives->position(letter);
    return adopt_found(drives, no_memory_site, module_id);
}

i_dir::iterator* win32_dir::list_drives(uint32_t no_memory_site, uint32_t module_id) {
    letter_iterator* drives = new_letter_iterator();
    if (!drives) {
        store_error(no_memory_site, module_id, Common::OutOfMemory);
        return nullptr;
    }
    // The first next() moves from before 'A' to the first present drive. With no drives, the
    // listing starts at its end, which is still a success here.
    drives->next();
    clear_error();
    return drives;
}

// ---------------------------------------------------------------------------

const wchar_t* win32_dir::iterator::name() { return has_entry() ? find_data_.cFileName : nullptr; }

// An empty alternate name means the entry has no short name, so the answer is null.
const wchar_t* win32_dir::iterator::short_name() {
    return has_entry() && find_data_.cAlternateFileName[0] ? find_data_.cAlternateFileName : nullptr;
}

uint64_t win32_dir::iterator::size() {
    // Joins the two 32-bit halves: high 1 and low 5 give 4294967301.
    return has_entry() ? static_cast<uint64_t>(find_data_.nFileSizeHigh) << 32 | find_data_.nFileSizeLow : 0;
}

int64_t win32_dir::iterator::last_write_time() {
    return has_entry() ? filetime_to_ms(find_data_.ftLastWriteTime) : 0;
}

int64_t win32_dir::iterator::creation_time() { return has_entry() ? filetime_to_ms(find_data_.ftCreationTime) : 0; }

int64_t win32_dir::iterator::last_access_time() {
    return has_entry() ? filetime_to_ms(find_data_.ftLastAccessTime) : 0;
}

// With no entry, all bits are set, the same value as INVALID_FILE_ATTRIBUTES.
uint32_t win32_dir::iterator::attributes() { return has_entry() ? find_data_.dwFileAttributes : 0xFFFFFFFF; }

bool win32_dir::iterator::is_hidden() {
    // With no entry, the iterator counts as hidden, so callers that filter hidden entries skip it.
    return !has_entry() || (find_data_.dwFileAttributes & FILE_ATTRIBUTE_HIDDEN);
}

bool win32_dir::iterator::is_dot_entry() const {
    const wchar_t* n = find_data_.cFileName;
    // Only "." and ".." match; "..." and ".x" do not.
    return n[0] == L'.' && (n[1] == 0 || (n[1] == L'.' && n[2] == 0));
}

// EndOfFile is how iterators mark the end, so it is not a failure here.
bool win32_dir::iterator::is_ok_or_end() const { return is_ok() || last_error.Code() == Common::EndOfFile; }

// ---------------------------------------------------------------------------

win32_dir::letter_iterator::letter_iterator() : drive_mask_(GetLogicalDrives()), name_{kBeforeFirstDrive, L':', 0} {}

bool win32_dir::letter_iterator::drive_present(wchar_t letter) const {
    // Bit 0 of the mask is A and bit 25 is Z. With mask 0b1100 (C and D), 'C' shifts by 2 and the
    // low bit is 1.
    return letter >= L'A' && letter <= L'Z' && (drive_mask_ >> (letter - L'A') & 1) != 0;
}

void win32_dir::letter_iterator::position(wchar_t letter) {
    // Clearing bit 0x20 uppercases an ASCII letter: 'c' (0x63) becomes 'C' (0x43).
    name_[0] = static_cast<wchar_t>(letter & ~0x20);
    // The cached kind belonged to the old letter.
    kind_cache_ = 0;
    // A unit outside A-Z names no drive: it must not shift the mask.
    if (drive_present(name_[0]))
        clear_error();
    else
        store_error(kLetterPosition, kModuleId, Common::EndOfFile);
}

void win32_dir::letter_iterator::next() {
    // A pending error, including the end, makes further calls do nothing.
    if (has_error()) return;
    kind_cache_ = 0;
    // Scans from the letter after the current one, raising a value below the start to the start.
    // From 'C' with D absent and E present, the loop tries D and then stops at E.
    for (wchar_t letter = name_[0] < kBeforeFirstDrive ? kBeforeFirstDrive : name_[0]; letter < L'Z';) {
        ++letter;
        if (drive_present(letter)) {
            name_[0] = letter;
            return;
        }
    }
    // No later drive is present, so the listing ends.
    store_error(kLetterEnd, kModuleId, Common::EndOfFile);
}

const wchar_t* win32_dir::letter_iterator::name() { return is_ok() ? name_ : nullptr; }

file_identifier* win32_dir::letter_iterator::identifier() {
    if (has_error()) return nullptr;
    // The identifier also carries a narrow copy "X:" of the name, three bytes with its NUL.
    const char raw[3] = {static_cast<char>(name_[0]), ':', 0};
    return the_identifier::make(name_, raw, sizeof raw);
}

int win32_dir::letter_iterator::kind() {
    if (has_error()) return entry_kind::unknown_drive;
    // Zero marks a kind not yet asked for, so the drive type is queried once per position, using
    // the root form X:\.
    if (kind_cache_ == 0) {
        const char root[4] = {static_cast<char>(name_[0]), ':', '\\', 0};
        kind_cache_ = drive_type_to_kind(GetDriveTypeA(root));
    }
    return kind_cache_;
}

win32_dir::share_iterator::share_iterator(const std::wstring& long_path) : name_(base_name(long_path.c_str())) {}

void win32_dir::share_iterator::next() {
    // A share listing cannot step. The first next() stores NotSupported, and later calls keep that
    // error.
    if (is_ok()) store_error(kShareNextNotSupported, kShareModuleId, Common::NotSupported);
}

// ---------------------------------------------------------------------------

// The computer has one entry; stepping past it ends the listing like every
// other iterator, so loops that run until an error is pending end.
void windows_dir::root_iterator::next() {
    // Only the first step past the entry stores the end; later calls keep that error.
    if (is_ok()) store_error(kRootEnd, kModuleId, Common::EndOfFile);
}
