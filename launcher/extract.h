// Extraction of package members into the run's folder.
#pragma once

#include <string>

#include "fs/interfaces/file_object.h"
#include "launcher/services.h"

// True when a file of that name would lie inside the folder it is created
// in: not empty, no leading '\' or '/' (root, UNC), no ':' (drive, stream)
// and no component that climbs out of the folder.
bool is_contained_member_name(const std::wstring& name);

// Copies the package member `name` into a new file of that name in
// `folder`, replacing one that exists; the folders that the name passes
// through ('\' and '/' both separate) are made first.  The file and the
// folders are made with the services' folder security.  Where `made_path`
// is given, it gets the path of the file that the folder made: the path of
// the folder that holds it, then the file's name as that folder lists it
// (its case, with no trailing dot or blank); that costs a lookup, which only
// a caller that needs the path asks for.  By design a file created for a
// member that cannot be read is not deleted here: it stays, empty, and the
// run's end removes it with the folder.
bool extract_member(const std::wstring& name, rio_dir& folder, package_services& package, folder_services& folders,
                    std::wstring* made_path = nullptr);
