// The registry's disk device-interface class key, seeded by tests with
// interfaces of their own.  The key belongs to the system: tests touch it
// only under Wine, in the test prefix, and even there they clear what lies
// below it and never delete the key itself.
#pragma once

#include <gtest/gtest.h>

#include <string>

#include "platform/win32.h"

namespace trelvane_test {

constexpr char kDiskClassKey[] =
    "SYSTEM\\CurrentControlSet\\Control\\DeviceClasses\\"
    "{53f56307-b6bf-11d0-94f2-00a0c91efb8b}";

// Wine's ntdll exports its version; Windows' does not.
inline bool running_under_wine() {
    const HMODULE ntdll = GetModuleHandleA("ntdll.dll");
    return ntdll && GetProcAddress(ntdll, "wine_get_version");
}

// Deletes a key through its handle, so that a registry link goes as itself
// (RegDeleteKey and RegDeleteTree would open it, and follow it).  The DDK
// alone declares the call.
inline LONG delete_open_key(HKEY key) {
    using nt_delete_key = NTSTATUS(NTAPI*)(HANDLE);
    const auto delete_key = reinterpret_cast<nt_delete_key>(
        reinterpret_cast<void*>(GetProcAddress(GetModuleHandleA("ntdll.dll"), "NtDeleteKey")));
    if (!delete_key) return ERROR_PROC_NOT_FOUND;
    return delete_key(key) == 0 ? ERROR_SUCCESS : ERROR_ACCESS_DENIED;
}

// Deletes every sub-key and value below `key`, opening links as themselves.
inline bool clear_below(HKEY key) {
    for (;;) {
        char name[256];
        DWORD length = sizeof name;
        if (RegEnumKeyExA(key, 0, name, &length, nullptr, nullptr, nullptr, nullptr) != ERROR_SUCCESS) break;
        HKEY sub_key = nullptr;
        if (RegOpenKeyExA(key, name, REG_OPTION_OPEN_LINK, KEY_ALL_ACCESS, &sub_key) != ERROR_SUCCESS) return false;
        const bool cleared = clear_below(sub_key) && delete_open_key(sub_key) == ERROR_SUCCESS;
        RegCloseKey(sub_key);
        if (!cleared) return false;
    }
    for (;;) {
        char name[16384];
        DWORD length = sizeof name;
        if (RegEnumValueA(key, 0, name, &length, nullptr, nullptr, nullptr, nullptr) != ERROR_SUCCESS) return true;
        if (RegDeleteValueA(key, name) != ERROR_SUCCESS) return false;
    }
}

// Opens (or makes) the class key and empties it; only under Wine.
inline bool clear_disk_class_key() {
    if (!running_under_wine()) return false;
    HKEY key = nullptr;
    if (RegCreateKeyExA(HKEY_LOCAL_MACHINE, kDiskClassKey, 0, nullptr, 0, KEY_ALL_ACCESS, nullptr, &key, nullptr) !=
        ERROR_SUCCESS)
        return false;
    const bool cleared = clear_below(key);
    RegCloseKey(key);
    return cleared;
}

// `path` is below the class key, e.g. "iface\\#".
inline void set_class_value(const std::string& path, const char* name, DWORD type, const std::string& data) {
    HKEY key = nullptr;
    const std::string full = std::string(kDiskClassKey) + "\\" + path;
    ASSERT_EQ(
        RegCreateKeyExA(HKEY_LOCAL_MACHINE, full.c_str(), 0, nullptr, 0, KEY_ALL_ACCESS, nullptr, &key, nullptr),
        ERROR_SUCCESS);
    EXPECT_EQ(RegSetValueExA(key, name, 0, type, reinterpret_cast<const BYTE*>(data.data()),
                             static_cast<DWORD>(data.size())),
              ERROR_SUCCESS);
    RegCloseKey(key);
}

inline std::string dword_data(DWORD value) {
    return std::string(reinterpret_cast<const char*>(&value), sizeof value);
}

inline std::string text_data(const std::string& value) { return value + '\0'; }

// An interface laid out as the system does: the link in "#", the flag in
// "#\Control".
inline void add_disk_interface(const std::string& name, const std::string& link, DWORD linked) {
    set_class_value(name + "\\#", "SymbolicLink", REG_SZ, text_data(link));
    set_class_value(name + "\\#\\Control", "Linked", REG_DWORD, dword_data(linked));
}

// For fixtures that seed the class key: skips the test outside Wine and
// empties the key before and after it.
#define SEED_DISK_CLASS_KEY_OR_SKIP()                                                   \
    do {                                                                                \
        if (!::trelvane_test::running_under_wine())                                     \
            GTEST_SKIP() << "writes the system's disk class key: runs only under Wine"; \
        ASSERT_TRUE(::trelvane_test::clear_disk_class_key());                           \
    } while (0)

}  // namespace trelvane_test
