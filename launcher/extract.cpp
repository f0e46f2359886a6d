#include "launcher/extract.h"

#include "launcher/link_entry.h"

namespace {

bool is_separator(wchar_t c) { return c == L'\\' || c == L'/'; }

// "..", and forms that Win32 turns into it: it strips trailing dots and
// blanks from a path component, so ". ." or "..." may climb as well.
bool is_climbing_component(const std::wstring& component) {
    int dots = 0;
    for (wchar_t c : component) {
        if (c == L'.') {
            ++dots;
        } else if (c != L' ') {
            return false;
        }
    }
    return dots >= 2;
}

// An entry that is a folder and no reparse point of any kind.
bool is_plain_folder(rio_dir& folder, const std::wstring& name) {
    file_object_ptr<i_dir::iterator> entry(folder.find_by_name(name.c_str()));
    folder.take_error();
    return entry && entry->is_ok() && entry->kind() == entry_kind::dir && !is_link_entry(*entry, entry_kind::dir);
}

// Creates each folder part of `name` inside `folder`, with `security`, and
// answers the folder that holds the file and the file's own name (null:
// `folder` itself).  A part that exists must be a plain folder: a file of
// that name fails it, and a link would lead the member out of the folder.
bool make_folder_parts(const std::wstring& name, rio_dir& folder, security_provider* security,
                       file_object_ptr<rio_dir>& innermost, std::wstring& leaf) {
    rio_dir* parent = &folder;
    size_t start = 0;
    for (size_t end = 0; end < name.size(); ++end) {
        if (!is_separator(name[end])) continue;
        const std::wstring part = name.substr(start, end - start);
        start = end + 1;
        if (part.empty() || part == L".") continue;
        parent->create_dir(part.c_str(), security);
        const Common::Error error = parent->take_error();
        if (error.IsError() && (error.Code() != Common::AlreadyExists || !is_plain_folder(*parent, part)))
            return false;
        innermost.reset(parent->open_dir_by_name(part.c_str()));
        if (!innermost) return false;
        parent = innermost.get();
    }
    leaf = name.substr(start);
    return true;
}

// The path of the file that `folder` made for `leaf`: its own path and the
// name that it lists for the entry.
bool made_file_path(rio_dir& folder, const std::wstring& leaf, std::wstring& path) {
    const wchar_t* folder_path = folder.system_path();
    file_object_ptr<i_dir::iterator> entry(folder.find_by_name(leaf.c_str()));
    folder.take_error();
    if (!folder_path || !entry || !entry->is_ok() || !entry->name()) return false;
    path = std::wstring(folder_path) + entry->name();
    return true;
}

}  // namespace

bool is_contained_member_name(const std::wstring& name) {
    if (name.empty() || is_separator(name[0])) return false;
    if (name.find(L':') != std::wstring::npos) return false;
    size_t start = 0;
    while (start <= name.size()) {
        size_t end = start;
        while (end < name.size() && !is_separator(name[end])) ++end;
        if (is_climbing_component(name.substr(start, end - start))) return false;
        start = end + 1;
    }
    return true;
}

bool extract_member(const std::wstring& name, rio_dir& folder, package_services& package, folder_services& folders,
                    std::wstring* made_path) {
    if (!package.has_package() || !is_contained_member_name(name)) return false;
    security_provider* security = folders.folder_security();
    file_object_ptr<rio_dir> innermost;
    std::wstring leaf;
    if (!make_folder_parts(name, folder, security, innermost, leaf)) return false;
    rio_dir& parent = innermost ? *innermost : folder;
    // With the folder's own security, whose owner is the trustee and not the
    // token's default owner.
    file_object_ptr<rio_file> output(parent.create_file(leaf.c_str(), false, security));
    if (!output || (made_path && !made_file_path(parent, leaf, *made_path))) return false;
    return package.read_member(name, [&](i_file& member) { return folders.copy_stream(*output, member); });
}
