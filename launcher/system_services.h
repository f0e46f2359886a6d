// The launcher's run services over the real package, file system and
// operating system.
#pragma once

#include <memory>

#include "launcher/folder_security.h"
#include "launcher/services.h"

// The program's own package (get_package), members opened by identifier.
class package_archive_services : public package_services {
public:
    bool has_package() override;
    bool read_member(const std::wstring& name, const member_reader& read) override;
};

// The system's temporary folders, GUIDs, the current-directory object, the
// held folder and the stream copy of the file-system library; the run's
// folder is open to the trustee of owner_and_system_security and to SYSTEM
// alone (and its owners may read its descriptor), where the system has such
// security.
class system_folder_services : public folder_services {
public:
    file_object_ptr<i_dir> open_temp_directory() override;
    file_object_ptr<i_dir> open_windows_temp_directory() override;
    std::wstring make_guid_text() override;
    rio_dir* current_dir() override;
    security_provider* folder_security() override;
    bool folder_must_keep_the_user_out() override;
    held_folder_creation create_held_folder(const std::wstring& path, std::unique_ptr<held_folder>& folder) override;
    bool copy_stream(o_file& output, i_file& input) override;

private:
    std::unique_ptr<owner_and_system_security> folder_security_;
};
