#include "launcher/system_services.h"

#include "fs/services/copy_stream.h"
#include "fs/services/file_identifier.h"
#include "fs/services/held_folder.h"
#include "fs/services/temp_utils.h"
#include "fs/system/process_dirs.h"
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

file_object_ptr<i_dir> system_folder_services::open_windows_temp_directory() {
    return file_object_ptr<i_dir>(Processor::OpenWindowsTempDirectory());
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

bool system_folder_services::folder_must_keep_the_user_out() {
    return folder_security() && folder_security_->trustee_is_administrators();
}

held_folder_creation system_folder_services::create_held_folder(const std::wstring& path,
                                                                std::unique_ptr<held_folder>& folder) {
    PSECURITY_DESCRIPTOR descriptor = nullptr;
    if (folder_security()) {
        // No folder is made with less than the security asked for.
        SECURITY_ATTRIBUTES* attributes = folder_security_->attributes();
        if (!attributes) return held_folder_creation::failed;
        descriptor = attributes->lpSecurityDescriptor;
    }
    return make_held_folder(path, descriptor, folder);
}

bool system_folder_services::copy_stream(o_file& output, i_file& input) {
    return Processor::CopyStream(output, input, 0, nullptr, nullptr, nullptr);
}
