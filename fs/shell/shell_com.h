// The calls into shell and COM code: each one guarded against structured
// exceptions in shell extensions, COM given to the calling thread on
// demand, and failures turned into error records.
#pragma once

#include <cstdint>

#include "core/base/error.h"
#include "platform/win32.h"

// Every call into shell code goes through one of these.
HRESULT safe_query_interface(IUnknown* object, REFIID iid, void** out);
HRESULT safe_release(IUnknown* object);
HRESULT safe_parse_display_name(IShellFolder* folder, HWND owner, const wchar_t* name, ITEMIDLIST** out);
HRESULT safe_enum_objects(IShellFolder* folder, HWND owner, DWORD flags, IEnumIDList** out);
HRESULT safe_bind_to_object(IShellFolder* folder, const ITEMIDLIST* list, REFIID iid, void** out);
HRESULT safe_compare_ids(IShellFolder* folder, LPARAM how, const ITEMIDLIST* a, const ITEMIDLIST* b);
HRESULT safe_get_attributes_of(IShellFolder* folder, UINT count, const ITEMIDLIST** lists, ULONG* attributes);
HRESULT safe_get_ui_object_of(IShellFolder* folder, HWND owner, const ITEMIDLIST* list, REFIID iid, void** out);
HRESULT safe_get_display_name_of(IShellFolder* folder, const ITEMIDLIST* list, DWORD flags, STRRET* out);
HRESULT safe_enum_next(IEnumIDList* enumerator, ITEMIDLIST** out);

// COM for the calling thread, once, kept until the thread ends; false when
// this thread was given it before or it cannot be had.
bool initialise_thread_com();
// Runs `call`; when the thread has no COM, gives it COM and runs it again.
template <class Call>
HRESULT call_with_com(Call&& call) {
    HRESULT result = call();
    if (result == CO_E_NOTINITIALIZED && initialise_thread_com()) result = call();
    return result;
}

// Binds without a bind context, giving the thread COM when it lacks it.
HRESULT bind_shell_folder(IShellFolder* parent, const ITEMIDLIST* list, REFIID iid, void** out);

// A record of `default_code`, or of the mapped Win32 code inside the
// HRESULT, with the HRESULT as its cause.
Common::Error hresult_error(uint32_t location_id, HRESULT result, uint32_t default_code);
