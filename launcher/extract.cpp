#include "launcher/extract.h"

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

bool extract_member(const std::wstring& name, rio_dir& folder, package_services& package, folder_services& folders) {
    if (!package.has_package() || !is_contained_member_name(name)) return false;
    file_object_ptr<rio_file> output(folder.create_file(name.c_str(), false, nullptr));
    if (!output) return false;
    return package.read_member(name, [&](i_file& member) { return folders.copy_stream(*output, member); });
}
