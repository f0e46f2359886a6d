#include "fs/shell/shell_links.h"

#include <new>

#include "fs/shell/item_ids.h"
#include "fs/shell/shell_com.h"
#include "fs/shell/shell_dir.h"
#include "fs/shell/shell_globals.h"
#include "fs/shell/shell_library.h"
#include "fs/shell/shell_sites.h"
#include "fs/win32/win32_dir.h"

using namespace shell_sites;

namespace {

constexpr UINT kPathUnits = MAX_PATH;

// The path that a link reports, wide; empty when it reports none.
template <class Link, class Char>
std::wstring link_path(Link* link) {
    Char path[kPathUnits] = {};
    if (FAILED(link->GetPath(path, kPathUnits, nullptr, 0))) return std::wstring();
    if constexpr (sizeof(Char) == sizeof(wchar_t)) {
        return path;
    } else {
        return ansi_shell_text(path);
    }
}

// The path of a folder that is a shell link (its target); false when the
// folder is no link of this kind.
template <class Link, class Char>
bool link_folder_path(IShellFolder* folder, std::wstring& out) {
    Link* link = nullptr;
    if (FAILED(safe_query_interface(folder, __uuidof(Link), reinterpret_cast<void**>(&link))) || !link) return false;
    const std::wstring path = link_path<Link, Char>(link);
    if (!path.empty()) out = path;
    safe_release(link);
    return true;
}

// The link object of a shell entry, through the folder or else loaded from
// the entry's file; null when it has none of this kind.
template <class Link>
Link* open_link_object(IShellFolder* folder, const ITEMIDLIST* entry, const std::wstring& parsing_name) {
    Link* link = nullptr;
    if (SUCCEEDED(
            safe_get_ui_object_of(folder, owner_window(), entry, __uuidof(Link), reinterpret_cast<void**>(&link))) &&
        link)
        return link;
    link = nullptr;
    if (!shell_calls.CoCreateInstance ||
        FAILED(shell_calls.CoCreateInstance(__uuidof(ShellLink), nullptr, CLSCTX_INPROC_SERVER, __uuidof(Link),
                                            reinterpret_cast<void**>(&link))) ||
        !link)
        return nullptr;
    IPersistFile* file = nullptr;
    const bool loaded =
        SUCCEEDED(safe_query_interface(link, __uuidof(IPersistFile), reinterpret_cast<void**>(&file))) && file &&
        SUCCEEDED(file->Load(parsing_name.c_str(), 0));
    if (file) safe_release(file);
    if (loaded) return link;
    safe_release(link);
    return nullptr;
}

// The link's target list (shell-allocated), or null.  Resolving asks the
// link to find a moved target and prefers the path it then reports.
template <class Link, class Char>
ITEMIDLIST* link_target(Link* link, int flags) {
    ITEMIDLIST* target = nullptr;
    if ((flags & 1) == 0) {
        if (FAILED(link->GetIDList(&target))) target = nullptr;
        return target;
    }
    if (FAILED(link->Resolve(owner_window(), 0))) return nullptr;
    const std::wstring path = link_path<Link, Char>(link);
    if (!path.empty() &&
        FAILED(safe_parse_display_name(shell_desktop_folder(), owner_window(), path.c_str(), &target)))
        target = nullptr;
    if (!target && FAILED(link->GetIDList(&target))) target = nullptr;
    return target;
}

template <class Link, class Char>
ITEMIDLIST* resolve_link_target(IShellFolder* folder, const ITEMIDLIST* entry, const std::wstring& parsing_name,
                                int flags, bool& found) {
    Link* link = open_link_object<Link>(folder, entry, parsing_name);
    if (!link) return nullptr;
    found = true;
    ITEMIDLIST* target = link_target<Link, Char>(link, flags);
    safe_release(link);
    return target;
}

}  // namespace

void read_link_folder_path(IShellFolder* folder, std::wstring& out) {
    if (!link_folder_path<IShellLinkW, wchar_t>(folder, out)) link_folder_path<IShellLinkA, char>(folder, out);
}

dir_entry_location win32_shell_dir::resolve_link(const file_identifier* identifier, int flags) {
    const ITEMIDLIST* entry = identifier_list(identifier);
    ULONG attributes = SFGAO_LINK;
    if (!entry || FAILED(safe_get_attributes_of(folder_, 1, &entry, &attributes)) || !(attributes & SFGAO_LINK))
        return i_dir::resolve_link(identifier, flags);
    const std::wstring parsing_name = parsing_name_of(folder_, entry);
    bool found = false;
    ITEMIDLIST* target = resolve_link_target<IShellLinkW, wchar_t>(folder_, entry, parsing_name, flags, found);
    if (!found) target = resolve_link_target<IShellLinkA, char>(folder_, entry, parsing_name, flags, found);
    if (!target) return i_dir::resolve_link(identifier, flags);

    dir_entry_location result{open_parent_shell_dir(target, *this), nullptr};
    if (result.folder) {
        result.identifier = new_list_identifier(list_bytes(last_item_id(target)));
        if (!result.identifier) {
            delete static_cast<file_object*>(result.folder);
            result.folder = nullptr;
            store_error(kLinkNoMemory, kShellModuleId, Common::OutOfMemory);
        }
    }
    free_shell_memory(target);
    return result;
}
