// The run's folder inside a temporary folder of the system, and its removal.
#pragma once

#include <functional>
#include <memory>
#include <string>

#include "fs/interfaces/file_object.h"
#include "launcher/services.h"

// Tries at most this many GUID names before it gives up: a GUID source that
// keeps answering names that exist would otherwise keep the launcher
// spinning.
constexpr int temp_folder_max_attempts = 1024;

class temp_folder {
public:
    // Makes the run's folder, named by the 32 hexadecimal digits of a fresh
    // GUID (a name that exists is retried with a new GUID) and made with the
    // services' folder security, in the first of the services' places where
    // a folder made serves the run: the user's temporary folder, then the
    // Windows folder's Temp.  Where the services can, the folder is created
    // held, held until its removal and opened by the path that its hold
    // tells; such a folder serves where
    //   - the programs started from it find it (not so inside the system
    //     folder under WOW64, held_folder::redirected_for_programs), and
    //   - where it must keep the user out (folder_services), its volume
    //     guards its descriptor, or the system cannot be asked.
    // A held folder that cannot be used is removed through its hold, while
    // it is empty, before the next place is tried.  Stays empty when no
    // place gives a folder.
    explicit temp_folder(folder_services& services);
    // Removes the folder with everything in it; a held folder goes through
    // its hold.
    ~temp_folder();

    temp_folder(const temp_folder&) = delete;
    temp_folder& operator=(const temp_folder&) = delete;

    bool empty() const { return !folder_; }
    rio_dir* get() const { return folder_.get(); }

private:
    // Makes the folder in the place whose path is `place`; false when none
    // was made there that serves.
    bool make_in(rio_dir& current, const std::wstring& place);
    bool serves(const held_folder& folder);

    folder_services& services_;
    std::unique_ptr<held_folder> held_;
    file_object_ptr<rio_dir> folder_;
};

// Removes a folder with everything in it, depth-first without recursion.
// Entries are reached by their names exactly as listed, and a read-only
// file loses that attribute when it refuses its delete.  Junctions,
// directory links and any other reparse point are removed as links, never
// entered.  Entries that cannot be deleted stay, with the folders above
// them.  When everything below the folder has gone, `remove_itself` removes
// the folder; without it the folder removes itself by its own path.
void remove_folder_tree(file_object_ptr<rio_dir> folder, const std::function<void()>& remove_itself = {});
