// Restore of one file or folder from the sub-streams of a backup
// (fs/backup/backup_stream.h), read from a container that the caller supplies.
#pragma once

#include "core/base/error.h"
#include "fs/backup/backup_stream.h"

// "RSTR": restores the entry at `path` (a long path) from
// parameters.container.restore.  Empty handle on success; otherwise the
// first error met, what was written so far staying on disk.
Common::Error restore_item(const wchar_t* path, const backup_parameters& parameters);
