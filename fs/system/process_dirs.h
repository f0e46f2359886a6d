// The process-wide computer root, current directory and module path, of
// the platform's flavour (the NT folder, or the 9x folder on the 9x family).
#pragma once

#include "fs/win32/win32_dir.h"

// The computer root, made on first use and deleted at exit; null when it
// cannot be allocated (the next call tries again).  Its first use makes
// critical errors fail without a dialog, for this process and its children.
win32_dir* root_dir();
// The process's current directory at first use, else the Windows folder,
// else the root itself.
win32_dir* current_dir();
// The program's full path; empty when it cannot be read whole.
const wchar_t* module_path();
// What module_path reads once: the program's full path through `root`, in
// a buffer grown until the path fits it whole (delete[] it); null when it
// cannot be read whole.
wchar_t* read_module_path(win32_dir& root);
