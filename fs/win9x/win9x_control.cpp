// The control requests that the 9x folder answers itself.
#include "fs/win9x/win9x_dir.h"

#include "core/api/reboot_rename.h"
#include "fs/interfaces/fs_errors.h"
#include "fs/win9x/win9x_dir_sites.h"

using namespace win9x_sites;

namespace {

constexpr DWORD kFileSystemNameBytes = 261;

// A path for the rename list.  UNC paths are refused, and so are the
// computer root and drive roots: the list cannot rename a drive.
bool reboot_path(const win9x_dir& folder, std::string& out, const wchar_t* name) {
    if (!folder.ansi_path(out, name) || out[0] == '\\') return false;
    const bool drive_root = out.size() == 3 && out[1] == ':';
    return !drive_root;
}

}  // namespace

// Every request reports through the slot: running out of memory on the way
// (the paths are strings) is an error record, never an exception.
void win9x_dir::control(control_request& request) {
    reporting_out_of_memory(kControlNoMemory, kModuleId, [&] { answer_control(request); });
}

void win9x_dir::answer_control(control_request& request) {
    switch (request.code) {
    case control_code::rename_at_reboot: rename_at_reboot(request); return;
    case control_code::get_file_system_name: read_file_system_name(request); return;
    default: win32_dir::control(request);
    }
}

void win9x_dir::rename_at_reboot(const control_request& request) {
    const auto& r = static_cast<const rename_at_reboot_request&>(request);
    std::string from, to;
    if (!reboot_path(*this, from, r.from) || (r.to && !reboot_path(*this, to, r.to))) {
        store_error(kRenameBadPath, kModuleId, Common::RenameError);
        return;
    }
    switch (Windows::AddRebootRename(from.c_str(), r.to ? to.c_str() : nullptr)) {
    case Windows::RebootRenameStep::Done: clear_error(); return;
    case Windows::RebootRenameStep::ShortSource:
        last_error = last_error_record_ansi(kRenameShortFrom, "GetShortPathNameA", from, Common::RenameError);
        return;
    case Windows::RebootRenameStep::ShortTarget:
        last_error = last_error_record_ansi(kRenameShortTo, "GetShortPathNameA", to, Common::RenameError);
        return;
    case Windows::RebootRenameStep::RenameList:
        last_error =
            last_error_record(kRenameWriteFailed, kModuleId, "WritePrivateProfileSectionA", Common::RenameError);
        return;
    }
}

void win9x_dir::read_file_system_name(control_request& request) {
    auto& r = static_cast<file_system_name_request&>(request);
    const int capacity = static_cast<int>(sizeof r.name / sizeof r.name[0]);
    r.name[0] = 0;
    std::string root;
    if (!ansi_root_path(root)) {
        store_error(kFileSystemBadPath, kModuleId, Common::OpenError);
        return;
    }
    if (!allow_path(root)) return;
    char name[kFileSystemNameBytes];
    DWORD maximum_component = 0, flags = 0;
    if (!GetVolumeInformationA(root.c_str(), nullptr, 0, nullptr, &maximum_component, &flags, name,
                               kFileSystemNameBytes)) {
        last_error = last_error_record_ansi(kFileSystemFailed, "GetVolumeInformationA", root, Common::OpenError);
        return;
    }
    name[kFileSystemNameBytes - 1] = 0;
    if (!MultiByteToWideChar(CP_ACP, 0, name, -1, r.name, capacity)) {
        store_error(kFileSystemBadText, kModuleId, Common::OpenError);
        r.name[0] = 0;
        return;
    }
    clear_error();
}
