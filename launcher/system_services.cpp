#include "launcher/system_services.h"

#include "fs/system/process_dirs.h"
#include "fs/system/temp_utils.h"
#include "fs/win32/copy_stream.h"
#include "fs/win32/file_identifier.h"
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

bool system_folder_services::copy_stream(o_file& output, i_file& input) {
    return Processor::CopyStream(output, input, 0, nullptr, nullptr, nullptr);
}
