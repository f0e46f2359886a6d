// The launcher's run: read the manifest, make the folder, extract every
// listed member, run the marked programs one after another, remove the
// folder.
#pragma once

#include <memory>
#include <string>

#include "launcher/readers/xml_document.h"
#include "launcher/services.h"

// The launcher's own failures; any other exit code is a program's.
enum launcher_exit_code : int {
    exit_no_file_list = -1,      // no manifest, or not a document with a root
    exit_no_temp_folder = -2,    // the folder could not be made
    exit_no_extract_files = -3,  // the root has no child named extract_files
    exit_extract_failed = -4,    // an entry without a name, a member not extracted, or a
                                 // program's parameters that narrow to a NUL
};

// The package member `name` read as a document; null when it is missing or
// malformed.
std::unique_ptr<xml_document> load_package_xml(package_services& package, const std::wstring& name);

// The whole run, with the launcher's argument count and 8-bit argument
// vector.  Answers the exit code: 0, the first non-zero code of a program,
// a system error code, or one of launcher_exit_code.
int run_launcher(launcher_services& services, int argc, char** argv);
