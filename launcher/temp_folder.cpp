#include "launcher/temp_folder.h"

#include <deque>
#include <string>
#include <utility>
#include <vector>

#include "fs/win32/win32_path.h"
#include "launcher/link_entry.h"

namespace {

// The 32 digits of a GUID text in its 8-4-4-4-12 form; false for a text of
// any other length.
bool guid_digits(const std::wstring& guid_text, std::wstring& digits) {
    if (guid_text.size() != 36) return false;
    digits.clear();
    for (wchar_t c : guid_text) {
        if (c != L'-' && c != L'{' && c != L'}') digits.push_back(c);
    }
    return true;
}

struct pending_folder {
    file_object_ptr<rio_dir> folder;
    bool emptied;
};

// An entry of a folder by its name exactly as listed: the long form of its
// path, to which the Win32 name rules do not apply, so that a name that
// ends in a dot or a blank is not cut to another entry's name.
std::wstring listed_entry_path(rio_dir& folder, const wchar_t* name) {
    const wchar_t* folder_path = folder.system_path();
    if (!folder_path) return name;
    std::wstring path = std::wstring(folder_path) + name;
    to_long_path_form(path);
    return path;
}

struct listed_file {
    std::wstring path;
    uint32_t attributes;
};

// A read-only file refuses its delete: it loses the attribute and is
// deleted again.
void delete_listed_file(rio_dir& folder, const listed_file& file) {
    folder.delete_file(file.path.c_str());
    if (!folder.take_error().IsError()) return;
    if (file.attributes == 0xFFFFFFFF || (file.attributes & FILE_ATTRIBUTE_READONLY) == 0) return;
    folder.set_attributes(file.path.c_str(), FILE_ATTRIBUTE_NORMAL);
    if (folder.take_error().IsError()) return;
    folder.delete_file(file.path.c_str());
    folder.take_error();
}

// Deletes the folder's files and puts its sub-folders in front of the work
// list (links already marked emptied, so that only the link is removed).
void empty_folder(rio_dir& folder, std::deque<pending_folder>& work) {
    file_object_ptr<i_dir::iterator> entries(folder.list_entries());
    if (!entries) return;
    std::vector<listed_file> files;
    for (; entries->is_ok(); entries->next()) {
        const wchar_t* name = entries->name();
        if (!name) continue;
        const int kind = entries->kind();
        if (kind == entry_kind::dir || kind == entry_kind::junction || kind == entry_kind::dir_symlink) {
            const bool link = is_link_entry(*entries, kind);  // removed as a link, never entered
            file_object_ptr<rio_dir> sub(folder.open_dir_by_name(listed_entry_path(folder, name).c_str()));
            if (sub) work.push_front({std::move(sub), link});
        } else if (entry_kind::is_file(kind)) {
            files.push_back({listed_entry_path(folder, name), entries->attributes()});
        }
    }
    entries.reset();
    for (const listed_file& file : files) delete_listed_file(folder, file);
}

// Creates the candidate by path, for services that cannot hold it.
held_folder_creation create_by_path(folder_services& services, rio_dir& current, const std::wstring& candidate) {
    current.create_dir(candidate.c_str(), services.folder_security());
    const Common::Error error = current.take_error();
    if (!error.IsError()) return held_folder_creation::made;
    return error.Code() == Common::AlreadyExists ? held_folder_creation::exists : held_folder_creation::failed;
}

// The folder made by path, opened; one that does not open is removed again.
rio_dir* open_made_by_path(rio_dir& current, const std::wstring& candidate) {
    rio_dir* folder = current.open_dir_by_name(candidate.c_str());
    if (folder) return folder;
    current.remove_dir(candidate.c_str());
    current.take_error();
    return nullptr;
}

}  // namespace

temp_folder::temp_folder(folder_services& services) : services_(services) {
    rio_dir* current = services.current_dir();
    if (!current) return;
    for (const auto open_place :
         {&folder_services::open_temp_directory, &folder_services::open_windows_temp_directory}) {
        const file_object_ptr<i_dir> place = (services.*open_place)();
        if (place && place->system_path() && make_in(*current, place->system_path())) return;
    }
}

bool temp_folder::make_in(rio_dir& current, const std::wstring& place) {
    std::wstring digits;
    for (int attempt = 0; attempt < temp_folder_max_attempts; ++attempt) {
        if (!guid_digits(services_.make_guid_text(), digits)) return false;
        const std::wstring candidate = place + digits + L'\\';
        std::unique_ptr<held_folder> held;
        held_folder_creation made = services_.create_held_folder(candidate, held);
        // The 9x family, which has neither holds nor elevation nor WOW64.
        if (made == held_folder_creation::not_available) made = create_by_path(services_, current, candidate);
        if (made == held_folder_creation::exists) continue;
        if (made == held_folder_creation::failed) return false;
        if (!held) {
            folder_.reset(open_made_by_path(current, candidate));
            return !empty();
        }
        // A held folder that the run cannot use goes with `held`, now.
        if (!serves(*held)) return false;
        folder_.reset(current.open_dir_by_name(held->path().c_str()));
        if (empty()) return false;
        held_ = std::move(held);
        return true;
    }
    return false;
}

bool temp_folder::serves(const held_folder& folder) {
    if (folder.redirected_for_programs()) return false;
    if (!services_.folder_must_keep_the_user_out()) return true;
    const volume_verdict volume = folder.volume();
    return volume == volume_verdict::guards || volume == volume_verdict::not_asked;
}

temp_folder::~temp_folder() {
    std::function<void()> through_the_hold;
    if (held_) through_the_hold = [this] { held_.reset(); };
    try {
        remove_folder_tree(std::move(folder_), through_the_hold);
    } catch (const Common::Error&) {
        // The removal is best effort; what stays, stays.
    }
}

void remove_folder_tree(file_object_ptr<rio_dir> folder, const std::function<void()>& remove_itself) {
    if (!folder) return;
    std::deque<pending_folder> work;
    work.push_front({std::move(folder), false});
    while (!work.empty()) {
        pending_folder& front = work.front();
        if (front.emptied) {
            // The folder itself is the last entry of the list.
            if (work.size() == 1 && remove_itself) {
                remove_itself();
            } else {
                front.folder->remove_dir(L".");
            }
            work.pop_front();
            continue;
        }
        front.emptied = true;
        // The entry stays in place while its sub-folders go in front of it.
        rio_dir& current = *front.folder;
        empty_folder(current, work);
    }
}
