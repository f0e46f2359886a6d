// The run's folder inside the system's temporary folder, and its removal.
#pragma once

#include <functional>

#include "core/base/scoped_handle.h"
#include "fs/interfaces/file_object.h"
#include "launcher/services.h"

// Tries at most this many GUID names before it gives up: a GUID source that
// keeps answering names that exist would otherwise keep the launcher
// spinning.
constexpr int temp_folder_max_attempts = 1024;

class temp_folder {
public:
    // Creates a folder named by the 32 hexadecimal digits of a fresh GUID in
    // the temporary folder and opens it; a name that exists already is
    // retried with a new GUID, and it is made with the services' folder
    // security.  Where the services can, it is created held and held until
    // its removal, and opened by the path that its handle tells; a folder
    // that must keep the user out is refused on a volume that cannot (see
    // folder_services).  Stays empty when no folder could be made, located,
    // accepted or opened; a held folder made for nothing is removed again
    // through its hold.
    explicit temp_folder(folder_services& services);
    // Removes the folder with everything in it; a held folder goes through
    // its hold.
    ~temp_folder();

    temp_folder(const temp_folder&) = delete;
    temp_folder& operator=(const temp_folder&) = delete;

    bool empty() const { return !folder_; }
    rio_dir* get() const { return folder_.get(); }

private:
    folder_services& services_;
    file_object_ptr<rio_dir> folder_;
    Windows::ScopedHandle held_;
};

// Removes a folder with everything in it, depth-first without recursion.
// Entries are reached by their names exactly as listed, and a read-only
// file loses that attribute when it refuses its delete.  Junctions,
// directory links and any other reparse point are removed as links, never
// entered.  Entries that cannot be deleted stay, with the folders above
// them.  When everything below the folder has gone, `remove_itself` removes
// the folder; without it the folder removes itself by its own path.
void remove_folder_tree(file_object_ptr<rio_dir> folder, const std::function<void()>& remove_itself = {});
