// A folder held from its creation to its removal: made and opened in one
// native call, located by what its handle names, its volume asked through
// the handle, and removed through what the handle holds.  A process that
// renames the folders above it or puts links in their place leads none of
// these steps elsewhere.
#pragma once

#include <memory>
#include <string>

#include "platform/win32.h"

// What a held folder's volume makes of the folder's descriptor.
enum class volume_verdict {
    guards,                // a local volume that keeps descriptors
    keeps_no_descriptors,  // FAT, exFAT: anyone may rewrite what it holds
    remote,                // a share, whose server serves what it likes
    unknown,               // the volume did not answer
    not_asked,             // the system has no volume query
};

class held_folder {
public:
    // Ends the hold and removes the folder that it held, wherever it lies by
    // then, reached through the hold and never by a path; a folder that is
    // not empty by then stays.  Throws nothing.
    virtual ~held_folder() = default;

    // Where the folder lies, ending in '\': as its handle tells it, in the
    // long form, a path with no link on the way whose folders cannot be
    // renamed while it is held.  Where the volume has no DOS name (one that
    // the mount manager does not know), the drive letter whose
    // QueryDosDeviceW target is exactly the folder's device, then the
    // folder's path on the volume.  The path it was made at where the system
    // has no final-path call (NT before Vista).
    virtual const std::wstring& path() const = 0;
    // What its volume is, asked through the hold.  A UNC path, or a drive
    // that the system calls remote, is remote whatever the volume says of
    // itself.
    virtual volume_verdict volume() const = 0;
    // True for a 32-bit process on 64-bit Windows (WOW64) where the folder
    // lies inside the system folder, or where that cannot be told: the
    // system redirects a path there to the 32-bit system folder unless the
    // caller turns the redirection off, as this library does.  A program
    // started from such a folder is looked for, and works, in another folder
    // under the same path.
    virtual bool redirected_for_programs() const = 0;
};

// What make_held_folder did.
enum class held_folder_creation {
    made,           // `folder` holds it
    exists,         // the name is taken
    failed,         // not made, or made but not located and removed again
    not_available,  // the system has no native create (the 9x family)
};

// Creates the folder at `path` (absolute) with `descriptor` (null for the
// system's default) and opens it in the same native call, so that the folder
// never exists unheld, then locates it.  The hold shares reading and writing
// but not deleting: while it lasts no other open may rename or remove the
// folder, and a program may still work in it.  Throws std::bad_alloc; a
// folder made by then is removed again through its hold.
held_folder_creation make_held_folder(const std::wstring& path, PSECURITY_DESCRIPTOR descriptor,
                                      std::unique_ptr<held_folder>& folder);
