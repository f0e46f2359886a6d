// The run's folder created and opened in one native call, so that no other
// process can rename it away and put one of its own in its place.
#pragma once

#include <string>

#include "core/base/scoped_handle.h"
#include "launcher/services.h"

// Creates the folder of that NT native path (\??\C:\...) with `descriptor`
// (null for the system's default) and hands back its handle, which shares
// reading and writing but not deleting.  not_available without the native
// create.
held_folder create_held_nt_folder(const std::wstring& native_path, PSECURITY_DESCRIPTOR descriptor,
                                  Windows::ScopedHandle& held);
