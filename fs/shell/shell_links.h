// Shell links: the target of a folder that is a link, and of a link entry
// (the shell folder's resolve_link, fs/shell/shell_links.cpp).
#pragma once

#include <string>

#include "platform/win32.h"

// The target path of a folder that is a shell link, wide or ANSI, in `out`;
// `out` is left alone when the folder is no link or gives no path.
void read_link_folder_path(IShellFolder* folder, std::wstring& out);
