#include "fs/shell/shell_com.h"

#include "fs/interfaces/fs_errors.h"
#include "fs/shell/shell_guard.h"
#include "fs/shell/shell_library.h"
#include "fs/shell/shell_sites.h"

// ---------------------------------------------------------------------------
// Guarded shell calls: a structured exception raised in shell code answers
// its code as the call's result.

HRESULT safe_query_interface(IUnknown* object, REFIID iid, void** out) {
    *out = nullptr;
    return guarded_shell_call([&] { return object->QueryInterface(iid, out); });
}

HRESULT safe_release(IUnknown* object) {
    return guarded_shell_call([&] {
        object->Release();
        return S_OK;
    });
}

HRESULT safe_parse_display_name(IShellFolder* folder, HWND owner, const wchar_t* name, ITEMIDLIST** out) {
    *out = nullptr;
    return guarded_shell_call(
        [&] { return folder->ParseDisplayName(owner, nullptr, const_cast<wchar_t*>(name), nullptr, out, nullptr); });
}

HRESULT safe_enum_objects(IShellFolder* folder, HWND owner, DWORD flags, IEnumIDList** out) {
    *out = nullptr;
    return guarded_shell_call([&] { return folder->EnumObjects(owner, flags, out); });
}

HRESULT safe_bind_to_object(IShellFolder* folder, const ITEMIDLIST* list, REFIID iid, void** out) {
    *out = nullptr;
    return guarded_shell_call([&] { return folder->BindToObject(list, nullptr, iid, out); });
}

HRESULT safe_compare_ids(IShellFolder* folder, LPARAM how, const ITEMIDLIST* a, const ITEMIDLIST* b) {
    return guarded_shell_call([&] { return folder->CompareIDs(how, a, b); });
}

HRESULT safe_get_attributes_of(IShellFolder* folder, UINT count, const ITEMIDLIST** lists, ULONG* attributes) {
    return guarded_shell_call([&] { return folder->GetAttributesOf(count, lists, attributes); });
}

HRESULT safe_get_ui_object_of(IShellFolder* folder, HWND owner, const ITEMIDLIST* list, REFIID iid, void** out) {
    *out = nullptr;
    return guarded_shell_call([&] { return folder->GetUIObjectOf(owner, 1, &list, iid, nullptr, out); });
}

HRESULT safe_get_display_name_of(IShellFolder* folder, const ITEMIDLIST* list, DWORD flags, STRRET* out) {
    return guarded_shell_call([&] { return folder->GetDisplayNameOf(list, flags, out); });
}

HRESULT safe_enum_next(IEnumIDList* enumerator, ITEMIDLIST** out) {
    *out = nullptr;
    return guarded_shell_call([&] { return enumerator->Next(1, out, nullptr); });
}

Common::Error hresult_error(uint32_t location_id, HRESULT result, uint32_t default_code) {
    const auto value = static_cast<uint32_t>(result);
    const uint32_t code = (value >> 16) == 0x8007 ? map_system_error(value & 0xFFFF, default_code) : default_code;
    Common::Error error(location_id, kShellModuleId, code);
    error.SetHResultCause(value);
    return error;
}

bool initialise_thread_com() {
    // Once per thread: the apartment stays for the objects made in it, which
    // may be released at any time later; it ends with the thread.
    static thread_local bool initialised = false;
    if (initialised) return false;
    initialised = shell_calls.CoInitialize && SUCCEEDED(shell_calls.CoInitialize(nullptr));
    return initialised;
}

HRESULT bind_shell_folder(IShellFolder* parent, const ITEMIDLIST* list, REFIID iid, void** out) {
    return call_with_com([&] { return safe_bind_to_object(parent, list, iid, out); });
}
