#include "fs/nt/winnt_dir.h"

#include <cstddef>
#include <cstring>
#include <cwchar>
#include <new>
#include <vector>

#include "core/base/scoped_handle.h"
#include "fs/interfaces/fs_errors.h"
#include "fs/interfaces/security_provider.h"
#include "fs/nt/winnt_sites.h"
#include "fs/win32/nt_native.h"
#include "fs/win32/win32_path.h"

using namespace winnt_sites;

namespace {

constexpr DWORD kChangeFilter = FILE_NOTIFY_CHANGE_FILE_NAME | FILE_NOTIFY_CHANGE_DIR_NAME | FILE_NOTIFY_CHANGE_SIZE |
                                FILE_NOTIFY_CHANGE_LAST_WRITE;
constexpr size_t kReparseBufferSize = 0x4000;

// The attributes of a caller's security provider for the length of one call.
class provided_security {
public:
    explicit provided_security(security_provider* provider)
        : provider_(provider), attributes_(provider ? provider->get_attributes(provider) : nullptr) {}
    ~provided_security() {
        if (attributes_) provider_->release(provider_, attributes_);
    }
    provided_security(const provided_security&) = delete;
    provided_security& operator=(const provided_security&) = delete;

    bool unavailable() const { return provider_ && !attributes_; }
    // 0 when the attributes may be used; a refusal releases them.
    DWORD check() {
        if (!attributes_) return 0;
        const DWORD refusal = provider_->check(provider_, attributes_);
        if (refusal != 0) {
            provider_->release(provider_, attributes_);
            attributes_ = nullptr;
        }
        return refusal;
    }
    SECURITY_ATTRIBUTES* attributes() const { return attributes_; }

private:
    security_provider* provider_;
    SECURITY_ATTRIBUTES* attributes_;
};

// Whether the provider's attributes may be used; else the reason is stored
// in the folder, with a refusal as the cause.
bool accept_security(file_object& folder, provided_security& provided, uint32_t no_memory_site,
                     uint32_t refused_site) {
    if (provided.unavailable()) {
        folder.store_error(no_memory_site, kModuleId, Common::OutOfMemory);
        return false;
    }
    if (const DWORD refusal = provided.check()) {
        SetLastError(refusal);
        folder.last_error = last_error_record(refused_site, kModuleId, "GetSecurityAttributes", Common::AccessDenied);
        return false;
    }
    return true;
}

// A resolved path that is the root folder of a volume, C:\ or
// \\?\Volume{...}\: without its '\' the name is the volume device.
bool is_volume_root(const std::wstring& resolved) {
    return (resolved.size() == 3 && resolved[1] == L':') || is_volume_name_path(resolved);
}

void put_u16(unsigned char* at, size_t value) {
    const uint16_t v = static_cast<uint16_t>(value);
    std::memcpy(at, &v, sizeof v);
}

void put_u32(unsigned char* at, uint32_t value) { std::memcpy(at, &value, sizeof value); }

// Mount-point reparse data: header, name offsets, then the substitute name
// and the print name, each with a terminating 0.
std::vector<unsigned char> mount_point_data(const std::wstring& substitute, const std::wstring& print, size_t size) {
    std::vector<unsigned char> data(kReparseBufferSize, 0);
    const size_t substitute_bytes = substitute.size() * sizeof(wchar_t);
    put_u32(&data[0], IO_REPARSE_TAG_MOUNT_POINT);
    put_u16(&data[4], size - 8);
    put_u16(&data[8], 0);
    put_u16(&data[10], substitute_bytes);
    put_u16(&data[12], substitute_bytes + sizeof(wchar_t));
    put_u16(&data[14], print.size() * sizeof(wchar_t));
    std::memcpy(&data[16], substitute.c_str(), substitute_bytes);
    std::memcpy(&data[16 + substitute_bytes + sizeof(wchar_t)], print.c_str(), print.size() * sizeof(wchar_t));
    return data;
}

}  // namespace

// ---------------------------------------------------------------------------
// Long paths.

bool winnt_dir::long_path(std::wstring& out, const wchar_t* name) const {
    std::wstring path;
    if (!resolve(path, name) || path.empty()) return false;
    // A volume root keeps its '\': without it the name is the volume device.
    if (!is_volume_root(path)) path.pop_back();
    to_long_path_form(path);
    out = path;
    return true;
}

bool winnt_dir::long_folder_path(std::wstring& out) const {
    if (!long_path(out, L"x")) return false;
    out.pop_back();
    return true;
}

std::wstring native_path(const std::wstring& long_path) {
    std::wstring native = long_path;
    if (native.size() > 1) native[1] = L'?';
    return native;
}

bool winnt_dir::allow_path(const std::wstring&) { return true; }

bool is_volume_name_path(const std::wstring& resolved) {
    if (resolved.compare(0, 4, L"\\\\?\\") != 0) return false;
    const size_t separator = resolved.find(L'\\', 4);
    return separator != std::wstring::npos && separator == resolved.size() - 1;
}

bool is_share_root_path(const std::wstring& long_path) {
    if (long_path.compare(0, 8, L"\\\\?\\UNC\\") != 0) return false;
    const size_t separator = long_path.find(L'\\', 8);
    return separator != std::wstring::npos && long_path.find(L'\\', separator + 1) == std::wstring::npos;
}

// ---------------------------------------------------------------------------
// The flavour's part of the operations shared with the 9x folder.

namespace {

Common::Error long_path_failure(uint32_t location_id, const char* label, const std::wstring& path, uint32_t code) {
    return last_error_record_with_path(location_id, kModuleId, label, path, code);
}

// Long paths are UTF-16 already.
int copy_wide(const wchar_t* text, int length, wchar_t* out, int capacity) {
    if (length >= capacity) return 0;
    std::wmemcpy(out, text, static_cast<size_t>(length));
    out[length] = 0;
    return length;
}

DWORD WINAPI module_file_name_entry(HMODULE module, LPWSTR path, DWORD units) {
    return nt_entry().get_module_file_name(module, path, units);
}

}  // namespace

const flavour_calls<wchar_t>& winnt_dir::calls() {
    static const flavour_calls<wchar_t> table = {
        kModuleId,
        kLocationBase,
        ERROR_INVALID_NAME,
        {&DeleteFileW, "DeleteFileW"},
        {&RemoveDirectoryW, "RemoveDirectoryW"},
        {&SetFileAttributesW, "SetFileAttributesW"},
        {&CreateDirectoryW, "CreateDirectoryW"},
        {&MoveFileW, "MoveFileW"},
        {&GetTempPathW, "GetTempPathW"},
        &module_file_name_entry,
        &long_path_failure,
        &copy_wide,
        &is_share_root_path,
    };
    return table;
}

// ---------------------------------------------------------------------------
// Opening.

winnt_dir::~winnt_dir() { end_watch(); }

HANDLE winnt_dir::native_open(const wchar_t* name, security_provider* security, DWORD access, DWORD share,
                              DWORD disposition, DWORD flags) {
    return reporting_out_of_memory(kOpenNoMemory, kModuleId, [&]() -> HANDLE {
        const bool creating = disposition == CREATE_ALWAYS;
        std::wstring path;
        if (!long_path(path, name)) {
            store_error(kOpenBadName, kModuleId, creating ? Common::CreateError : Common::OpenError);
            return nullptr;
        }
        if (!allow_path(path)) return nullptr;
        provided_security provided(security);
        if (provided.unavailable()) {
            store_error(kOpenNoSecurity, kModuleId, Common::OutOfMemory);
            return nullptr;
        }
        if (provided.check() != 0) {
            store_error(kOpenSecurityRefused, kModuleId, Common::AccessDenied);
            return nullptr;
        }
        HANDLE handle;
        {
            wow64_redirection_guard guard;
            handle = CreateFileW(path.c_str(), access, share, provided.attributes(), disposition, flags, nullptr);
        }
        if (handle != INVALID_HANDLE_VALUE) return handle;
        if (!creating)
            last_error = last_error_record_with_path(kOpenFailed, kModuleId, "OpenFileW", path, Common::OpenError);
        else if (flags & FILE_FLAG_NO_BUFFERING)
            last_error = last_error_record_with_path(kCreateFailed, kModuleId, "CreateFileNoCacheW", path,
                                                     Common::CreateError);
        else
            last_error =
                last_error_record_with_path(kCreateFailed, kModuleId, "CreateFileW", path, Common::CreateError);
        return nullptr;
    });
}

HANDLE winnt_dir::change_handle() {
    return reporting_out_of_memory(kChangeNoMemory, kModuleId, [&]() -> HANDLE {
        std::wstring path;
        if (!long_folder_path(path)) {
            store_error(kChangeBadPath, kModuleId, Common::OpenError);
            return nullptr;
        }
        if (!allow_path(path)) return nullptr;
        HANDLE handle;
        {
            wow64_redirection_guard guard;
            handle = FindFirstChangeNotificationW(path.c_str(), FALSE, kChangeFilter);
        }
        if (handle != INVALID_HANDLE_VALUE) return handle;
        last_error = last_error_record_with_path(kChangeFailed, kModuleId, "FindFirstChangeNotificationW", path,
                                                 Common::OpenError);
        return nullptr;
    });
}

// ---------------------------------------------------------------------------
// Names.

// Names that cannot be upper-cased for want of memory are not equal.
bool winnt_dir::names_equal(const wchar_t* a, const wchar_t* b, uint32_t n) {
    if (std::memcmp(a, b, n * sizeof(wchar_t)) == 0) return true;
    if (n >= 0x40000000) return false;
    try {
        std::wstring upper_a(a, n), upper_b(b, n);
        CharUpperBuffW(&upper_a[0], n);
        CharUpperBuffW(&upper_b[0], n);
        return upper_a == upper_b;
    } catch (const std::bad_alloc&) {
        return false;
    }
}

int winnt_dir::compare_identifiers(const file_identifier* a, const file_identifier* b) {
    const wchar_t* name_a = win32_identifier_name(a);
    const wchar_t* name_b = win32_identifier_name(b);
    if (!name_a || !name_b) {
        store_error(kCompareForeign, kModuleId, Common::OpenError);
        return -2;
    }
    return CompareStringW(LOCALE_SYSTEM_DEFAULT, NORM_IGNORECASE, name_a, -1, name_b, -1) - 2;
}

// ---------------------------------------------------------------------------
// Writing.

void winnt_dir::create_dir(const wchar_t* name, security_provider* security) {
    provided_security provided(security);
    if (!accept_security(*this, provided, kCreateDirNoSecurity, kCreateDirSecurityRefused)) return;
    create_directory(name, provided.attributes());
}

void winnt_dir::set_security(const wchar_t* name, security_provider* security) {
    // Without a provider there is no descriptor to apply; the system must
    // not be handed a null one.
    if (!security) {
        store_error(kSecurityNoProvider, kModuleId, Common::NotSupported);
        return;
    }
    provided_security provided(security);
    if (!accept_security(*this, provided, kSecurityNoAttributes, kSecurityRefused)) return;
    PSECURITY_DESCRIPTOR descriptor = provided.attributes()->lpSecurityDescriptor;
    run_on_path(name, kSecurityBadName, Common::CreateError, kSecurityFailed, "SetFileSecurityW", Common::WriteError,
                [descriptor](const wchar_t* path) {
                    return SetFileSecurityW(path, DACL_SECURITY_INFORMATION, descriptor) != 0;
                });
}

void winnt_dir::create_hard_link(const wchar_t* new_name, const wchar_t* existing) {
    reporting_out_of_memory(kHardLinkNoMemory, kModuleId, [&] {
        std::wstring link, target;
        if (!long_path(link, new_name) || !long_path(target, existing)) {
            store_error(kHardLinkBadName, kModuleId, Common::CreateError);
            return;
        }
        if (!allow_path(link) || !allow_path(target)) return;
        const auto create = nt_entry().create_hard_link;
        if (!create) {
            // Systems before Windows 2000 link through the native calls.
            if (nt_create_hard_link(native_path(link).c_str(), native_path(target).c_str()))
                clear_error();
            else
                store_error(kHardLinkNativeFailed, kModuleId, Common::CreateError);
            return;
        }
        bool ok;
        {
            wow64_redirection_guard guard;
            ok = create(link.c_str(), target.c_str(), nullptr) != 0;
        }
        if (ok)
            clear_error();
        else
            last_error =
                last_error_record_with_path(kHardLinkFailed, kModuleId, "CreateHardLinkW", link, Common::CreateError);
    });
}

bool nt_create_hard_link(const wchar_t* new_native, const wchar_t* existing_native) {
    const nt_entry_points& nt = nt_entry();
    if (!nt.nt_create_file || !nt.nt_set_information_file || !nt.nt_close) return false;
    const std::wstring existing = existing_native;
    native_object_name object(existing);
    if (!object.fits()) return false;

    // Made before the entry is opened, so that running out of memory leaves
    // no handle behind.
    const size_t new_units = std::wcslen(new_native);
    const size_t name_at = offsetof(FILE_LINK_INFORMATION, FileName);
    const size_t block_size = name_at + (new_units + 1) * sizeof(wchar_t);
    std::vector<unsigned char> block(block_size < sizeof(FILE_LINK_INFORMATION) ? sizeof(FILE_LINK_INFORMATION)
                                                                                : block_size);
    auto* link = reinterpret_cast<FILE_LINK_INFORMATION*>(block.data());
    link->ReplaceIfExists = FALSE;
    link->RootDirectory = nullptr;
    link->FileNameLength = static_cast<ULONG>(new_units * sizeof(wchar_t));
    std::memcpy(block.data() + name_at, new_native, (new_units + 1) * sizeof(wchar_t));

    IO_STATUS_BLOCK status_block{};
    scoped_native_handle handle;
    if (nt.nt_create_file(handle.receive(), SYNCHRONIZE, object.attributes(), &status_block, nullptr, 0, 0, FILE_OPEN,
                          FILE_SYNCHRONOUS_IO_NONALERT, nullptr, 0) < 0)
        return false;
    return nt.nt_set_information_file(handle.get(), &status_block, block.data(), static_cast<ULONG>(block.size()),
                                      FileLinkInformation) >= 0;
}

void winnt_dir::create_junction(const wchar_t* name, const wchar_t* target, uintptr_t, uintptr_t) {
    reporting_out_of_memory(kJunctionNoMemory, kModuleId, [&] {
        std::wstring folder, substitute, print;
        if (!long_path(folder, name) || !long_path(substitute, target) || !resolve(print, target)) {
            store_error(kJunctionBadName, kModuleId, Common::CreateError);
            return;
        }
        // A volume root keeps its '\' in both names (\??\D:\ and D:\), as its
        // long path does.
        if (!is_volume_root(print)) print.pop_back();
        const size_t size = 2 * (substitute.size() + print.size()) + 20;
        if (size > kReparseBufferSize) {
            store_error(kJunctionTooLong, kModuleId, Common::CreateError);
            return;
        }
        // Made before the folder, which must not stay behind half-made.
        std::vector<unsigned char> data = mount_point_data(native_path(substitute), print, size);
        wow64_redirection_guard guard;
        if (!CreateDirectoryW(folder.c_str(), nullptr)) {
            last_error = last_error_record_with_path(kJunctionCreateDir, kModuleId, "CreateDirectoryW", folder,
                                                     Common::CreateError);
            return;
        }
        Windows::ScopedHandle handle(CreateFileW(folder.c_str(), GENERIC_WRITE, 0, nullptr, OPEN_EXISTING,
                                                 FILE_FLAG_BACKUP_SEMANTICS | FILE_FLAG_OPEN_REPARSE_POINT, nullptr));
        if (handle.get() == INVALID_HANDLE_VALUE) {
            last_error = last_error_record_with_path(kJunctionOpenDir, kModuleId, "OpenDirectoryW", folder,
                                                     Common::CreateError);
            RemoveDirectoryW(folder.c_str());
            return;
        }
        DWORD returned = 0;
        if (!nt_entry().device_io_control(handle.get(), FSCTL_SET_REPARSE_POINT, data.data(),
                                          static_cast<DWORD>(size), nullptr, 0, &returned, nullptr)) {
            last_error = last_error_record_with_path(kJunctionSetReparse, kModuleId, "FSCTL_SET_REPARSE_POINT",
                                                     folder, Common::CreateError);
            handle.reset();  // the folder goes only once nothing holds it open
            RemoveDirectoryW(folder.c_str());
            return;
        }
        handle.reset();
        clear_error();
    });
}
