// The process-wide root, current directory and module path, and the choice
// of the flavour that they and every new root are of.
//
// Their first use comes during the message catalogue load, before this
// library's own static initialisers have run, so everything here lives in
// zero-initialised storage and is built on demand.  Each object registers
// its release with the run time's exit list at its first call, so they are
// deleted in the reverse order of those calls.
#include "fs/system/process_dirs.h"

#include <cstdlib>
#include <new>

#include "core/api/layer.h"
#include "core/base/init_order.h"
#include "core/base/platform_family.h"
#include "fs/nt/winnt_dir.h"
#include "fs/shell/shell_dir.h"
#include "fs/win9x/win9x_dir.h"

namespace {

constexpr DWORD kPathUnits = 261;

win32_dir* the_root;
bool root_release_registered;
win32_dir* the_current_dir;
bool current_release_registered;
// Grown until the program's path fits; an NT path has at most 32,767 units.
constexpr int kLongestPathUnits = 32768;
wchar_t* the_module_path;
bool module_path_read;

void release_root() {
    delete the_root;
    the_root = nullptr;
}

void release_current_dir() {
    delete the_current_dir;
    the_current_dir = nullptr;
}

// The folder that current_dir opens: the current directory, else the
// Windows folder; false when neither fits the buffer.  Read through the API
// layer, whose 9x flavour gives the wide answers that the 9x family's own
// wide functions lack.
bool read_start_folder(wchar_t (&buffer)[kPathUnits]) {
    DWORD length = Windows::TheLayer->GetCurrentDirectory(kPathUnits, buffer);
    if (length != 0 && length < kPathUnits) return true;
    length = Windows::TheLayer->GetWindowsDirectory(buffer, kPathUnits);
    return length != 0 && length < kPathUnits;
}

// Every folder opened from a root is of the root's flavour.  The 9x family's
// file functions then take the ANSI code page, the one the 9x folder
// converts its paths to.
win32_dir* new_flavour_root_dir() {
    if (!Windows::IsWin9x()) return new (std::nothrow) winnt_dir(std::wstring());
    SetFileApisToANSI();
    return new (std::nothrow) win9x_dir(std::wstring());
}

// The Win32 folders below reach the flavours and the shell through these.
// Only roots made for other code (new_root_dir) and the application-data
// folders need them, never the catalogue load.
struct system_hooks_installation {
    system_hooks_installation() { system_hooks = {new_flavour_root_dir, new_shell_root_dir}; }
} installed_hooks INIT_STAGE(InitOrder::FileSystem);

}  // namespace

win32_dir* root_dir() {
    if (!root_release_registered) {
        root_release_registered = true;
        std::atexit(release_root);
    }
    if (!the_root) {
        // Programs that this process starts inherit the error mode.
        SetErrorMode(SEM_FAILCRITICALERRORS);
        the_root = new_flavour_root_dir();
    }
    return the_root;
}

win32_dir* current_dir() {
    if (!current_release_registered) {
        current_release_registered = true;
        std::atexit(release_current_dir);
    }
    if (the_current_dir) return the_current_dir;
    win32_dir* root = root_dir();
    if (!root) return nullptr;
    wchar_t buffer[kPathUnits];
    // Errors of these opens stay in the root's slot.
    if (read_start_folder(buffer)) the_current_dir = root->new_dir_object(buffer);
    if (!the_current_dir) the_current_dir = root->new_dir_object(L".");
    return the_current_dir;
}

wchar_t* read_module_path(win32_dir& root) {
    wchar_t* path = nullptr;
    for (int units = kPathUnits; !path && units < 2 * kLongestPathUnits; units *= 2) {
        path = new (std::nothrow) wchar_t[units];
        if (path && root.module_file_name(path, units) == 0) {
            delete[] path;
            path = nullptr;
        }
    }
    return path;
}

const wchar_t* module_path() {
    if (!module_path_read) {
        win32_dir* root = root_dir();
        if (root) {
            module_path_read = true;
            the_module_path = read_module_path(*root);
        }
    }
    return the_module_path ? the_module_path : L"";
}
