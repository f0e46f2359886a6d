// The system's temporary folders and fresh GUID texts, for the launcher's
// temporary folder.
#pragma once

#include "core/base/string.h"
#include "fs/interfaces/file_object.h"

namespace Processor {

// Replaces text with a new GUID in the form 8-4-4-4-12 of upper-case
// hexadecimal digits; answers the text's length.
int MakeGuidText(String& text);

// The system's temporary folder as a folder object owned by the caller;
// null when the system has no temporary path that fits.
i_dir* OpenTempDirectory();

// The Temp folder of the machine's Windows folder (GetSystemWindowsDirectoryW),
// as a folder object owned by the caller; null where the system has no such
// call (the 9x family, NT 4) or its answer does not fit.  The folder itself
// may not exist.
i_dir* OpenWindowsTempDirectory();

}  // namespace Processor
