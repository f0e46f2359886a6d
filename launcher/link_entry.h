// Entries of the run's folder that lead elsewhere.
#pragma once

#include "fs/interfaces/file_object.h"

// A junction, a directory link or any other reparse point, whichever kind
// the folder lists it as: entering it would reach what lies behind it,
// possibly outside the run's folder.  `kind` is the entry's kind.
inline bool is_link_entry(i_dir::iterator& entry, int kind) {
    if (kind == entry_kind::junction || kind == entry_kind::dir_symlink) return true;
    const uint32_t attributes = entry.attributes();
    return attributes != 0xFFFFFFFF && (attributes & FILE_ATTRIBUTE_REPARSE_POINT) != 0;
}
