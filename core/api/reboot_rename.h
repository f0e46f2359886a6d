// The 9x family's list of renames and deletions that it carries out at its
// next start.
#pragma once

#include "platform/win32.h"

namespace Windows {

// Where a request to rename or delete a file at the next start stopped.
enum class RebootRenameStep { Done, ShortSource, ShortTarget, RenameList };
// Adds the line "short target=short source" (target null: "NUL", which
// deletes the source) to the [rename] section of the Windows folder's
// wininit.ini, which the 9x family carries out at its next start.  Both
// files must exist.  The lines already there stay, also those with the
// same key; a section that cannot be read whole is left as it is and the
// request fails.  Requests from any thread of any process take turns with
// the list.  On failure the thread's last error tells why.
RebootRenameStep AddRebootRename(const char* source, const char* target);

// The profile calls through which the list is read and written; a plain
// table so that a test can replace an entry.
struct RenameListCalls {
    decltype(&GetPrivateProfileSectionA) readSection;
    decltype(&WritePrivateProfileSectionA) writeSection;
};
extern RenameListCalls RenameListFunctions;

}  // namespace Windows
