// Not-supported defaults of the folder interfaces, and the parent split that
// the Win32 and shell folders share.  Folder operations never keep an
// earlier error, so these replace whatever was pending.
#include "fs/interfaces/file_object.h"

namespace {

constexpr uint32_t kModuleId = 0xf2244744;
constexpr uint32_t kLocationBase = 0x7a190000;

// Location ids run on from kLocationBase + 1, one per default, so a stored record tells which
// default failed; a new member inserted in the middle changes the ids of every later one.
enum Site : uint32_t {
    kSpecialDir = kLocationBase + 1,
    kSpecialDirSized,
    kSpecialDirRandom,
    kSpecialDirReadWrite,
    kWatch,
    kReadControl,
    kHardLink,
    kJunction,
    kSecurity,
    kAttributes,
    kReserved9,
    kReserved10,
    kReserved11,
    kWriteControl,
    kPathParentNoPath,
    kPathParentNoMemory,
};

}  // namespace

// The last separator wins: "a\b:c" gives parent "a\b:" and last "c", "name" gives "." and "name",
// and "a\" gives "a\" with last on the empty rest.
bool split_path_parent(file_object& folder, const wchar_t* const* path, std::wstring& parent, const wchar_t*& last) {
    // Both a null pointer and a null string replace any pending error, by the folder rule.
    if (!path || !*path) {
        folder.store_error(kPathParentNoPath, kModuleId, Common::OpenError);
        return false;
    }
    const wchar_t* text = *path;
    const wchar_t* last_separator = nullptr;
    for (const wchar_t* at = text; *at; ++at) {
        if (*at == L'/' || *at == L'\\' || *at == L':') last_separator = at;
    }
    if (!last_separator) {
        parent = L".";
        last = text;
        return true;
    }
    // A failed copy turns into out of memory and false, and `last` is then left untouched.
    return folder.reporting_out_of_memory(kPathParentNoMemory, kModuleId, [&] {
        parent.assign(text, last_separator + 1);
        last = last_separator + 1;
        return true;
    });
}

// Each level stores its own site, so the record tells through which class the call was answered.
i_dir* i_dir::open_special_dir(int) {
    store_error(kSpecialDir, kModuleId, Common::NotSupported);
    return nullptr;
}

i_dir* si_dir::open_special_dir(int) {
    store_error(kSpecialDirSized, kModuleId, Common::NotSupported);
    return nullptr;
}

i_dir* ri_dir::open_special_dir(int) {
    store_error(kSpecialDirRandom, kModuleId, Common::NotSupported);
    return nullptr;
}

i_dir* rio_dir::open_special_dir(int) {
    store_error(kSpecialDirReadWrite, kModuleId, Common::NotSupported);
    return nullptr;
}

void i_dir::watch(dir_change_callback*) { store_error(kWatch, kModuleId, Common::NotSupported); }

// This does not pass the code to file_object::control, which would keep a pending error; folders
// replace it instead.
void i_dir::control(control_request&) { store_error(kReadControl, kModuleId, Common::NotSupported); }

void o_dir::create_hard_link(const wchar_t*, const wchar_t*) {
    store_error(kHardLink, kModuleId, Common::NotSupported);
}

void o_dir::create_junction(const wchar_t*, const wchar_t*, uintptr_t, uintptr_t) {
    store_error(kJunction, kModuleId, Common::NotSupported);
}

void o_dir::set_security(const wchar_t*, security_provider*) {
    store_error(kSecurity, kModuleId, Common::NotSupported);
}

void o_dir::set_attributes(const wchar_t*, uint32_t) { store_error(kAttributes, kModuleId, Common::NotSupported); }

void o_dir::reserved_9(uintptr_t, uintptr_t) { store_error(kReserved9, kModuleId, Common::NotSupported); }

void o_dir::reserved_10(uintptr_t, uintptr_t, uintptr_t) {
    store_error(kReserved10, kModuleId, Common::NotSupported);
}

void o_dir::reserved_11(uintptr_t, uintptr_t, uintptr_t, uintptr_t, uintptr_t) {
    store_error(kReserved11, kModuleId, Common::NotSupported);
}

// o_dir stores its own site, which tells the write face apart from the read face.
void o_dir::control(control_request&) { store_error(kWriteControl, kModuleId, Common::NotSupported); }
