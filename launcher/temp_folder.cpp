#include "launcher/temp_folder.h"

#include <deque>
#include <string>
#include <utility>
#include <vector>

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

// The same folder object through its write face, or null (the object
// deleted) when it has none.
file_object_ptr<rio_dir> read_write_face(i_dir* opened) {
    rio_dir* folder = dynamic_cast<rio_dir*>(opened);
    if (!folder) delete static_cast<file_object*>(opened);
    return file_object_ptr<rio_dir>(folder);
}

struct pending_folder {
    file_object_ptr<rio_dir> folder;
    bool emptied;
};

// A reparse point of any kind is removed as a link: entering it would delete
// what lies behind it, possibly outside the tree.
bool is_link(i_dir::iterator& entry, int kind) {
    if (kind == entry_kind::junction || kind == entry_kind::dir_symlink) return true;
    const uint32_t attributes = entry.attributes();
    return attributes != 0xFFFFFFFF && (attributes & FILE_ATTRIBUTE_REPARSE_POINT) != 0;
}

// Deletes the folder's files and puts its sub-folders in front of the work
// list (links already marked emptied, so that only the link is removed).
void empty_folder(rio_dir& folder, std::deque<pending_folder>& work) {
    file_object_ptr<i_dir::iterator> entries(folder.list_entries());
    if (!entries) return;
    std::vector<std::wstring> file_names;
    for (; entries->is_ok(); entries->next()) {
        const int kind = entries->kind();
        if (kind == entry_kind::dir || kind == entry_kind::junction || kind == entry_kind::dir_symlink) {
            const bool link = is_link(*entries, kind);
            file_object_ptr<rio_dir> sub = read_write_face(folder.open_dir_by_iterator(entries.get()));
            if (sub) work.push_front({std::move(sub), link});
        } else if (entry_kind::is_file(kind)) {
            if (const wchar_t* name = entries->name()) file_names.emplace_back(name);
        }
    }
    entries.reset();
    for (const std::wstring& name : file_names) folder.delete_file(name.c_str());
}

}  // namespace

namespace {

enum class creation { made, exists, failed };

// Creates the candidate, held where the services can, else by path.
creation create_candidate(folder_services& services, rio_dir& current, const std::wstring& candidate,
                          Windows::ScopedHandle& held) {
    switch (services.create_held_folder(candidate, held)) {
    case held_folder::made: return creation::made;
    case held_folder::exists: return creation::exists;
    case held_folder::failed: return creation::failed;
    case held_folder::not_available: break;
    }
    current.create_dir(candidate.c_str(), services.folder_security());
    const Common::Error error = current.take_error();
    if (!error.IsError()) return creation::made;
    return error.Code() == Common::AlreadyExists ? creation::exists : creation::failed;
}

}  // namespace

temp_folder::temp_folder(folder_services& services) {
    file_object_ptr<i_dir> temp = services.open_temp_directory();
    rio_dir* current_dir = services.current_dir();
    if (!temp || !temp->system_path() || !current_dir) return;
    const std::wstring temp_path = temp->system_path();
    rio_dir& current = *current_dir;
    std::wstring digits;
    for (int attempt = 0; attempt < temp_folder_max_attempts; ++attempt) {
        if (!guid_digits(services.make_guid_text(), digits)) return;
        const std::wstring candidate = temp_path + digits + L'\\';
        Windows::ScopedHandle held;
        const creation made = create_candidate(services, current, candidate, held);
        if (made == creation::exists) continue;
        if (made == creation::failed) return;
        folder_.reset(current.open_dir_by_name(candidate.c_str()));
        // Without its object the run could not remove it later.
        if (!folder_) {
            held.reset();
            current.remove_dir(candidate.c_str());
            current.take_error();
            return;
        }
        held_ = std::move(held);
        return;
    }
}

temp_folder::~temp_folder() {
    try {
        remove_folder_tree(std::move(folder_), [this] { held_.reset(); });
    } catch (const Common::Error&) {
        // The removal is best effort; what stays, stays.
    }
}

void remove_folder_tree(file_object_ptr<rio_dir> folder, const std::function<void()>& before_own_removal) {
    if (!folder) return;
    std::deque<pending_folder> work;
    work.push_front({std::move(folder), false});
    while (!work.empty()) {
        pending_folder& front = work.front();
        if (front.emptied) {
            // The folder itself is the last entry of the list.
            if (work.size() == 1 && before_own_removal) before_own_removal();
            front.folder->remove_dir(L".");
            work.pop_front();
            continue;
        }
        front.emptied = true;
        // The entry stays in place while its sub-folders go in front of it.
        rio_dir& current = *front.folder;
        empty_folder(current, work);
    }
}
