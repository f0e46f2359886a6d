// What the two flavours of the Win32 folder do alike: the write operations,
// the temporary folder, the module path, new folder objects and the
// operations that make iterators.  The flavours differ only in the form of
// the paths they hand the system (the NT folder's long UTF-16 paths, the 9x
// folder's ANSI paths), in the calls that take them and in the records that
// report those calls' failures; each flavour supplies these to one body.
#pragma once

#include <cstdint>
#include <memory>
#include <new>
#include <string>
#include <type_traits>

#include "fs/interfaces/fs_errors.h"
#include "fs/win32/win32_dir.h"
#include "fs/win32/win32_path.h"

// What a flavour hands the shared operations: where its records say they
// come from, its system calls on its paths, each with the label that the
// record of its failure carries (the SDK's wide calls for wchar_t text, its
// ANSI calls for char), and how it reports and reads its system text.
template <class Char>
struct flavour_calls {
    using text = std::basic_string<Char>;
    template <class Wide, class Ansi>
    using call_of = std::conditional_t<std::is_same_v<Char, wchar_t>, Wide, Ansi>;
    template <class Wide, class Ansi>
    struct labelled {
        call_of<Wide, Ansi> function;
        const char* label;
    };

    uint32_t module_id;
    uint32_t location_base;  // of the shared operations' sites
    // The system error that a move's refused name carries as its cause;
    // NO_ERROR for none.
    DWORD refused_move_cause;
    labelled<decltype(&::DeleteFileW), decltype(&::DeleteFileA)> delete_file;
    labelled<decltype(&::RemoveDirectoryW), decltype(&::RemoveDirectoryA)> remove_directory;
    labelled<decltype(&::SetFileAttributesW), decltype(&::SetFileAttributesA)> set_file_attributes;
    labelled<decltype(&::CreateDirectoryW), decltype(&::CreateDirectoryA)> create_directory;
    labelled<decltype(&::MoveFileW), decltype(&::MoveFileA)> move_file;
    labelled<decltype(&::GetTempPathW), decltype(&::GetTempPathA)> get_temp_path;
    call_of<decltype(&::GetModuleFileNameW), decltype(&::GetModuleFileNameA)> get_module_file_name;

    // The record of a failed call on a path.
    Common::Error (*path_failure)(uint32_t location_id, const char* label, const text& path, uint32_t code);
    // System text as terminated UTF-16 in `out`: its units, 0 when it does
    // not fit or does not convert.
    int (*widen)(const Char* system_text, int length, wchar_t* out, int capacity);
    // Whether a path is exactly the root of a share (\\server\share).
    bool (*is_share_root)(const text& path);
};

// The call guard of a flavour whose calls need none.
struct no_call_guard {};

// The sites of the shared operations' records, after each flavour's
// location base.
namespace flavoured_sites {

enum Site : uint32_t {
    kNewDirBadPath = 0x800,
    kNewDirNoMemory,
    kTempPathFailed,
    kTempPathBad,
    kTempPathNoMemory,
    kDeleteBadName,
    kDeleteFailed,
    kRemoveBadName,
    kRemoveFailed,
    kAttributesBadName,
    kAttributesFailed,
    kCreateDirBadName,
    kCreateDirFailed,
    kWriteNoMemory,
    kMoveBadName,
    kMoveFailed,
    kMoveNoMemory,
    kListBadPath,
    kListNoMemory,
    kFindBadName,
    kFindBadPath,
    kFindNoMemory,
    kFindForeignIdentifier,
    kSelfBadPath,
    kSelfNoMemory,
};

}  // namespace flavoured_sites

// The base of a flavour's folder class `Flavour`, whose system paths are
// text of `Char`; the flavour derives from it and supplies:
//   calls()                      its flavour_calls<Char>;
//   call_guard                   what each call on a path runs inside;
//   system_path(out, name)       the system form of a name of the folder,
//   system_folder_path(out)      of the folder itself, ending in '\',
//   identifier_path(out, id)     and of an identifier's entry;
//   allow_path(path)             the gate asked before every call on a path;
//   iterator(folder, pattern), share_iterator(path)
//                                the iterators that list and find entries.
// Every operation that reports through the slot stores out of memory when
// memory runs out on the way.
template <class Flavour, class Char>
class flavoured_dir : public win32_dir {
public:
    win32_dir* new_dir_object(const wchar_t* path) override;
    // The temporary folder (149) as the system names it; the other special
    // folders as every Win32 folder opens them.
    i_dir* open_special_dir(int kind) override;
    int module_file_name(wchar_t* buffer, int size) override;

    void delete_file(const wchar_t* name) override;
    void remove_dir(const wchar_t* name) override;
    void set_attributes(const wchar_t* name, uint32_t attributes) override;
    // Without security: the flavour that has it passes its provider's
    // attributes to create_directory.
    void create_dir(const wchar_t* name, security_provider*) override { create_directory(name, nullptr); }
    void move(const wchar_t* existing, const wchar_t* new_name) override;

    i_dir::iterator* list_entries() override;
    i_dir::iterator* find_by_name(const wchar_t* name) override;
    i_dir::iterator* find_by_identifier(const file_identifier* identifier) override;
    i_dir::iterator* self_entry() override;

protected:
    using system_text = std::basic_string<Char>;

    explicit flavoured_dir(std::wstring path) : win32_dir(std::move(path)) {}

    static uint32_t site(flavoured_sites::Site shared) { return Flavour::calls().location_base + shared; }
    static uint32_t module_id() { return Flavour::calls().module_id; }

    // The single-name operations: system path, gate, guarded call, result.
    template <class Call>
    void run_on_path(const wchar_t* name, uint32_t bad_name_site, uint32_t bad_name_code, uint32_t failure_site,
                     const char* label, uint32_t failure_code, Call call);
    void create_directory(const wchar_t* name, SECURITY_ATTRIBUTES* attributes);

    // A found entry: the iterator, or null with its error in the slot.
    i_dir::iterator* adopt(i_dir::iterator* made) {
        return adopt_found(made, site(flavoured_sites::kFindNoMemory), module_id());
    }

private:
    Flavour& flavour() { return static_cast<Flavour&>(*this); }
    // run_on_path with one of the flavour's labelled calls.
    template <class Function, class... Arguments>
    void run_call(const wchar_t* name, flavoured_sites::Site bad_name_site, uint32_t bad_name_code,
                  flavoured_sites::Site failure_site, uint32_t failure_code, const Function& call,
                  Arguments... arguments);
    i_dir::iterator* find_drive(wchar_t letter) {
        return find_drive_entry(letter, site(flavoured_sites::kFindNoMemory), module_id());
    }
    i_dir::iterator* find_by_path(const system_text& path);
};

// ---------------------------------------------------------------------------

template <class Flavour, class Char>
win32_dir* flavoured_dir<Flavour, Char>::new_dir_object(const wchar_t* path) {
    using namespace flavoured_sites;
    return reporting_out_of_memory(site(kNewDirNoMemory), module_id(), [&]() -> win32_dir* {
        std::wstring resolved;
        if (!resolve(resolved, path)) {
            store_error(site(kNewDirBadPath), module_id(), Common::OpenError);
            return nullptr;
        }
        auto* made = new Flavour(std::move(resolved));
        clear_error();
        return made;
    });
}

template <class Flavour, class Char>
i_dir* flavoured_dir<Flavour, Char>::open_special_dir(int kind) {
    using namespace flavoured_sites;
    if (kind != entry_kind::temp) return win32_dir::open_special_dir(kind);
    constexpr DWORD kTempPathUnits = MAX_PATH;
    Char buffer[kTempPathUnits];
    const auto& get_temp_path = Flavour::calls().get_temp_path;
    const DWORD length = get_temp_path.function(kTempPathUnits, buffer);
    if (length == 0) {
        last_error = last_error_record(site(kTempPathFailed), module_id(), get_temp_path.label, Common::OpenError);
        return nullptr;
    }
    return reporting_out_of_memory(site(kTempPathNoMemory), module_id(), [&]() -> i_dir* {
        // A path that needs more room than the buffer is not in it.
        wchar_t wide[kTempPathUnits];
        std::wstring resolved;
        if (length >= kTempPathUnits ||
            !Flavour::calls().widen(buffer, static_cast<int>(length), wide, static_cast<int>(kTempPathUnits)) ||
            !resolve_path(std::wstring(), resolved, wide)) {
            store_error(site(kTempPathBad), module_id(), Common::OpenError);
            return nullptr;
        }
        return new_dir_object(resolved.c_str());
    });
}

template <class Flavour, class Char>
int flavoured_dir<Flavour, Char>::module_file_name(wchar_t* buffer, int size) {
    if (size <= 0) return 0;
    buffer[0] = 0;
    std::unique_ptr<Char[]> text(new (std::nothrow) Char[size]);
    if (!text) return 0;
    const DWORD length = Flavour::calls().get_module_file_name(nullptr, text.get(), static_cast<DWORD>(size));
    // A path cut to the buffer is not the program's path.
    if (length == 0 || length >= static_cast<DWORD>(size)) return 0;
    return Flavour::calls().widen(text.get(), static_cast<int>(length), buffer, size);
}

// ---------------------------------------------------------------------------
// Writing.

template <class Flavour, class Char>
template <class Call>
void flavoured_dir<Flavour, Char>::run_on_path(const wchar_t* name, uint32_t bad_name_site, uint32_t bad_name_code,
                                               uint32_t failure_site, const char* label, uint32_t failure_code,
                                               Call call) {
    reporting_out_of_memory(site(flavoured_sites::kWriteNoMemory), module_id(), [&] {
        system_text path;
        if (!flavour().system_path(path, name)) {
            store_error(bad_name_site, module_id(), bad_name_code);
            return;
        }
        if (!flavour().allow_path(path)) return;
        bool ok;
        {
            [[maybe_unused]] typename Flavour::call_guard guard;
            ok = call(path.c_str());
        }
        if (ok)
            clear_error();
        else
            last_error = Flavour::calls().path_failure(failure_site, label, path, failure_code);
    });
}

template <class Flavour, class Char>
template <class Function, class... Arguments>
void flavoured_dir<Flavour, Char>::run_call(const wchar_t* name, flavoured_sites::Site bad_name_site,
                                            uint32_t bad_name_code, flavoured_sites::Site failure_site,
                                            uint32_t failure_code, const Function& call, Arguments... arguments) {
    run_on_path(name, site(bad_name_site), bad_name_code, site(failure_site), call.label, failure_code,
                [&](const Char* path) { return call.function(path, arguments...) != 0; });
}

template <class Flavour, class Char>
void flavoured_dir<Flavour, Char>::delete_file(const wchar_t* name) {
    using namespace flavoured_sites;
    run_call(name, kDeleteBadName, Common::DeleteError, kDeleteFailed, Common::DeleteError,
             Flavour::calls().delete_file);
}

template <class Flavour, class Char>
void flavoured_dir<Flavour, Char>::remove_dir(const wchar_t* name) {
    using namespace flavoured_sites;
    run_call(name, kRemoveBadName, Common::DeleteError, kRemoveFailed, Common::DeleteError,
             Flavour::calls().remove_directory);
}

template <class Flavour, class Char>
void flavoured_dir<Flavour, Char>::set_attributes(const wchar_t* name, uint32_t attributes) {
    using namespace flavoured_sites;
    run_call(name, kAttributesBadName, Common::CreateError, kAttributesFailed, Common::WriteError,
             Flavour::calls().set_file_attributes, static_cast<DWORD>(attributes));
}

template <class Flavour, class Char>
void flavoured_dir<Flavour, Char>::create_directory(const wchar_t* name, SECURITY_ATTRIBUTES* attributes) {
    using namespace flavoured_sites;
    run_call(name, kCreateDirBadName, Common::CreateError, kCreateDirFailed, Common::CreateError,
             Flavour::calls().create_directory, attributes);
}

template <class Flavour, class Char>
void flavoured_dir<Flavour, Char>::move(const wchar_t* existing, const wchar_t* new_name) {
    using namespace flavoured_sites;
    reporting_out_of_memory(site(kMoveNoMemory), module_id(), [&] {
        system_text from, to;
        if (!flavour().system_path(from, existing) || !flavour().system_path(to, new_name)) {
            store_error(site(kMoveBadName), module_id(), Common::RenameError);
            const DWORD cause = Flavour::calls().refused_move_cause;
            if (cause != NO_ERROR) last_error.SetWin32Cause(static_cast<int32_t>(cause));
            return;
        }
        if (!flavour().allow_path(from) || !flavour().allow_path(to)) return;
        const auto& call = Flavour::calls().move_file;
        bool ok;
        {
            [[maybe_unused]] typename Flavour::call_guard guard;
            ok = call.function(from.c_str(), to.c_str()) != 0;
        }
        if (ok)
            clear_error();
        else
            last_error = Flavour::calls().path_failure(site(kMoveFailed), call.label, from, Common::RenameError);
    });
}

// ---------------------------------------------------------------------------
// The operations that make iterators.

template <class Flavour, class Char>
i_dir::iterator* flavoured_dir<Flavour, Char>::find_by_path(const system_text& path) {
    if (Flavour::calls().is_share_root(path)) return adopt(new (std::nothrow) typename Flavour::share_iterator(path));
    return adopt(new (std::nothrow) typename Flavour::iterator(flavour(), path));
}

template <class Flavour, class Char>
i_dir::iterator* flavoured_dir<Flavour, Char>::list_entries() {
    using namespace flavoured_sites;
    return reporting_out_of_memory(site(kListNoMemory), module_id(), [&]() -> i_dir::iterator* {
        if (path_.empty()) return list_drives(site(kListNoMemory), module_id());
        system_text pattern;
        if (!flavour().system_folder_path(pattern)) {
            store_error(site(kListBadPath), module_id(), Common::OpenError);
            return nullptr;
        }
        pattern.push_back('*');
        // An empty folder gives an iterator already at its end.
        return adopt_listing(new (std::nothrow) typename Flavour::iterator(flavour(), pattern), site(kListNoMemory),
                             module_id());
    });
}

template <class Flavour, class Char>
i_dir::iterator* flavoured_dir<Flavour, Char>::find_by_name(const wchar_t* name) {
    using namespace flavoured_sites;
    return reporting_out_of_memory(site(kFindNoMemory), module_id(), [&]() -> i_dir::iterator* {
        if (!is_valid_entry_name(name, path_.empty())) {
            store_error(site(kFindBadName), module_id(), Common::OpenError);
            return nullptr;
        }
        if (path_.empty()) return find_drive(name[0]);
        system_text path;
        if (!flavour().system_path(path, name)) {
            store_error(site(kFindBadPath), module_id(), Common::OpenError);
            return nullptr;
        }
        return find_by_path(path);
    });
}

// In the computer root the identifier's first character is the drive letter.
template <class Flavour, class Char>
i_dir::iterator* flavoured_dir<Flavour, Char>::find_by_identifier(const file_identifier* identifier) {
    using namespace flavoured_sites;
    return reporting_out_of_memory(site(kFindNoMemory), module_id(), [&]() -> i_dir::iterator* {
        const auto* own = dynamic_cast<const the_identifier*>(identifier);
        if (!own) {
            store_error(site(kFindForeignIdentifier), module_id(), Common::OpenError);
            return nullptr;
        }
        if (path_.empty()) return find_drive(own->name()[0]);
        system_text path;
        if (!flavour().identifier_path(path, *own)) {
            store_error(site(kFindBadPath), module_id(), Common::OpenError);
            return nullptr;
        }
        return find_by_path(path);
    });
}

template <class Flavour, class Char>
i_dir::iterator* flavoured_dir<Flavour, Char>::self_entry() {
    using namespace flavoured_sites;
    return reporting_out_of_memory(site(kSelfNoMemory), module_id(), [&]() -> i_dir::iterator* {
        if (path_.empty()) return new (std::nothrow) root_iterator();
        if (path_.size() == 3) return find_drive(path_[0]);
        system_text path;
        if (!flavour().system_path(path, L".")) {
            store_error(site(kSelfBadPath), module_id(), Common::OpenError);
            return nullptr;
        }
        return find_by_path(path);
    });
}
