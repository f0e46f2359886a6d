// A folder held from its creation to its removal: made and opened in one
// native call, located by what its handle names, its volume asked through
// the handle, and removed through what the handle holds.  A process that
// renames the folders above it or puts links in their place leads none of
// these steps elsewhere.
#pragma once

#include <string>

#include "core/base/scoped_handle.h"
#include "platform/win32.h"

// What create_held_folder did.
enum class held_folder { made, exists, failed, not_available };

// Creates the folder at `path` (absolute) with `descriptor` (null for the
// system's default) and opens it in the same native call, so that the folder
// never exists unheld.  The handle, put in `held`, shares reading and writing
// but not deleting: while it is held no other open may rename or remove the
// folder, and a program may still work in it.  not_available where the
// system has no native create (the 9x family); the folder is then made by
// path.
held_folder create_held_folder(const std::wstring& path, PSECURITY_DESCRIPTOR descriptor,
                               Windows::ScopedHandle& held);

// Puts in `path` where the held folder lies, as its handle tells it, ending
// in '\' and in the long form: a path with no link on the way, whose folders
// cannot be renamed while it is held.  Where the volume has no DOS name (one
// that the mount manager does not know), the drive letter whose
// QueryDosDeviceW target is exactly the folder's device, then the folder's
// path on the volume.  Leaves `path` alone where the system has no final-path
// call (the 9x family, NT before Vista); false where it has one but no path
// can be had.  Throws std::bad_alloc.
bool locate_held_folder(HANDLE held, std::wstring& path);

// Whether a folder's descriptor guards what it holds.
enum class volume_guard {
    guards,                // a local volume that keeps descriptors
    keeps_no_descriptors,  // FAT, exFAT: anyone may rewrite what it holds
    remote,                // a share, whose server serves what it likes
    unknown,               // the volume did not answer
    not_available,         // the system has no volume query
};

// What the volume of the held folder at `path` (as located) is.  A UNC path,
// or a drive that the system calls remote, is remote whatever the volume
// says of itself.
volume_guard held_folder_volume(HANDLE held, const std::wstring& path);

// Ends the hold and removes the folder that it held, wherever it lies by
// then, reached through the hold and never by a path; the folder must be
// empty.  False when the folder stays.
bool remove_held_folder(Windows::ScopedHandle& held);
