#include "launcher/system_services.h"

#include "fs/nt/winnt_dir.h"
#include "fs/services/copy_stream.h"
#include "fs/services/file_identifier.h"
#include "fs/services/temp_utils.h"
#include "fs/system/process_dirs.h"
#include "fs/win32/nt_native.h"
#include "launcher/held_folder.h"
#include "launcher/package.h"
#include "launcher/readers/zip_file.h"

bool package_archive_services::has_package() { return get_package() != nullptr; }

bool package_archive_services::read_member(const std::wstring& name, const member_reader& read) {
    zip_file* package = get_package();
    if (!package) return false;
    Processor::FileIdentifier identifier(package, Processor::String(name.c_str()));
    file_object_ptr<i_file> member(identifier.OpenRead());
    return member && read(*member);
}

file_object_ptr<i_dir> system_folder_services::open_temp_directory() {
    return file_object_ptr<i_dir>(Processor::OpenTempDirectory());
}

std::wstring system_folder_services::make_guid_text() {
    Processor::String text;
    Processor::MakeGuidText(text);
    return Processor::AsWide(text.getTerminatedBuffer());
}

rio_dir* system_folder_services::current_dir() { return ::current_dir(); }

security_provider* system_folder_services::folder_security() {
    if (!has_protected_folder_security()) return nullptr;
    if (!folder_security_) folder_security_ = std::make_unique<owner_and_system_security>();
    return folder_security_.get();
}

held_folder system_folder_services::create_held_folder(const std::wstring& path, Windows::ScopedHandle& held) {
    // The 9x folder has no native calls.
    const auto* nt_folder = dynamic_cast<const winnt_dir*>(::current_dir());
    if (!nt_folder) return held_folder::not_available;
    std::wstring long_form;
    if (!nt_folder->long_path(long_form, path.c_str())) return held_folder::failed;
    PSECURITY_DESCRIPTOR descriptor = nullptr;
    if (folder_security()) {
        // No folder is made with less than the security asked for.
        SECURITY_ATTRIBUTES* attributes = folder_security_->attributes();
        if (!attributes) return held_folder::failed;
        descriptor = attributes->lpSecurityDescriptor;
    }
    return create_held_nt_folder(native_path(long_form), descriptor, held);
}

// Without the final-path call (9x, NT before Vista) there is no elevation
// either, and so no process of less rights to lead the run elsewhere.
bool system_folder_services::held_folder_path(HANDLE held, std::wstring& path) {
    if (!nt_entry().get_final_path_name_by_handle) return true;
    std::wstring final_path;
    if (!final_path_of_handle(held, final_path)) return false;
    path = final_path + L'\\';
    return true;
}

bool system_folder_services::copy_stream(o_file& output, i_file& input) {
    return Processor::CopyStream(output, input, 0, nullptr, nullptr, nullptr);
}
