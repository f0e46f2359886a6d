// The process-wide shell objects: the allocator, the desktop folder and the
// shell folder's root (shell_root_dir, fs/shell/shell_dir.h), made at the
// root's first use and released at exit.
#pragma once

#include "platform/win32.h"

// Releases the shell folder's root and the objects it stands on (at exit);
// the next shell_root_dir makes them again.  The entry points stay bound.
// Nothing is released while the notification thread outlives its stop.
void release_shell_globals();

// The shell allocator and the desktop folder, null before the root exists.
IMalloc* shell_allocator();
IShellFolder* shell_desktop_folder();
// Frees memory that the shell allocated (lists, texts); null does nothing.
void free_shell_memory(void* block);
// The deleter of an owner of such memory.
struct shell_memory_free {
    void operator()(void* block) const { free_shell_memory(block); }
};
