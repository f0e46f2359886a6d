// What the launcher's run needs from the package, the file system and the
// operating system.  The run reaches every service through these interfaces,
// so the program wires the real ones and tests put small doubles in their
// place.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>

#include "fs/interfaces/file_object.h"
#include "fs/services/held_folder.h"

// Reads one package member; answers whether what it did succeeded.
using member_reader = std::function<bool(i_file& member)>;

class package_services {
public:
    virtual ~package_services() = default;
    virtual bool has_package() = 0;
    // Opens the member of that name (the archive's lookup decides how names
    // match), hands it to `read` and closes it again.  False when there is
    // no package or no such readable member; else the reader's answer.
    virtual bool read_member(const std::wstring& name, const member_reader& read) = 0;
};

class folder_services {
public:
    virtual ~folder_services() = default;
    // The places for the run's folder, in the order they are tried: the
    // user's temporary folder, then the Windows folder's Temp; null when the
    // system has none.
    virtual file_object_ptr<i_dir> open_temp_directory() = 0;
    virtual file_object_ptr<i_dir> open_windows_temp_directory() = 0;
    // The text of a fresh GUID, 8-4-4-4-12 upper-case hexadecimal digits.
    virtual std::wstring make_guid_text() = 0;
    // The folder object through which absolute paths are created and
    // opened, not owned by the caller; null when it cannot be had.
    virtual rio_dir* current_dir() = 0;
    // The security with which the run's folder is created, owned by the
    // services; null for the system's default.
    virtual security_provider* folder_security() = 0;
    // Whether the folder must keep out the user's processes without
    // elevation: the run is elevated, and its folder's security grants
    // Administrators and SYSTEM alone.  Such a run takes a place only where
    // the volume guards the folder's descriptor as well (temp_folder.h).
    virtual bool folder_must_keep_the_user_out() = 0;
    // The folder at `path` made with the folder security, held and located
    // (fs/services/held_folder.h).
    virtual held_folder_creation create_held_folder(const std::wstring& path,
                                                    std::unique_ptr<held_folder>& folder) = 0;
    // Copies the whole input into the output; true only on success.
    virtual bool copy_stream(o_file& output, i_file& input) = 0;
};

struct program_start {
    std::wstring application;   // full path of the program file
    std::wstring command_line;  // begins with the (possibly quoted) program path
    std::wstring folder;        // working directory
};

class program_runner {
public:
    virtual ~program_runner() = default;
    // Starts the program and waits until it ends.  Answers its exit code,
    // or the system error code when it could not be started, waited for or
    // asked for its exit code.
    virtual uint32_t run(const program_start& start) = 0;
};

struct launcher_services {
    package_services& package;
    folder_services& folders;
    program_runner& programs;
};
