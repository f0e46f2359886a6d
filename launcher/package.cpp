#include "launcher/package.h"

#include "fs/system/process_dirs.h"
#include "launcher/readers/zip_file.h"

namespace {

zip_file* package_zip = nullptr;
ri_file* package_stream = nullptr;
resource_lookup lookup_mode = resource_lookup::undecided;

// Adopts a file opened through the read face as the random-access stream
// that the archive needs; every Win32 file is one.
template <class Face>
Face* adopt_as(i_file* file) {
    Face* face = dynamic_cast<Face*>(file);
    if (!face) delete file;
    return face;
}

si_file* open_from_folders(const std::wstring& name) {
    win32_dir* current = current_dir();
    if (!current) return nullptr;
    if (si_file* file = adopt_as<si_file>(current->open_file_by_name(name.c_str(), false))) return file;
    const wchar_t* program = module_path();
    if (!*program) return nullptr;
    file_object_ptr<i_dir> program_folder(current->open_path_parent(&program));
    if (!program_folder) return nullptr;
    return adopt_as<si_file>(program_folder->open_file_by_name(name.c_str(), false));
}

}  // namespace

std::wstring dat_path_for(const std::wstring& path) {
    const size_t dot = path.rfind(L'.');
    const size_t cut = dot == std::wstring::npos || dot == 0 ? path.size() : dot;
    return path.substr(0, cut) + L".dat";
}

zip_file* open_package(const wchar_t* path, zip_file*& zip_cache, ri_file*& stream_cache) {
    if (zip_cache) return zip_cache;
    if (!stream_cache) {
        // Without the program's path, ".dat" would name a file of the
        // current folder.
        if (!*path) return nullptr;
        stream_cache = open_input_file(dat_path_for(path).c_str());
        if (!stream_cache) stream_cache = open_input_file(path);
        if (!stream_cache) return nullptr;
    }
    zip_cache = new (std::nothrow) zip_file(stream_cache);
    return zip_cache;
}

zip_file* get_package() { return open_package(module_path(), package_zip, package_stream); }

ri_file* open_input_file(const wchar_t* path) {
    win32_dir* current = current_dir();
    return current ? adopt_as<ri_file>(current->open_file_by_name(path, false)) : nullptr;
}

si_file* open_package_member(const wchar_t* name) {
    zip_file* package = get_package();
    return package ? adopt_as<si_file>(package->open_file_by_name(name, false)) : nullptr;
}

si_file* open_resource(const char* name, resource_lookup& mode) {
    std::wstring wide;
    for (const char* at = name; *at; ++at) wide.push_back(static_cast<unsigned char>(*at));

    si_file* found = nullptr;
    if (mode != resource_lookup::package_only) found = open_from_folders(wide);
    if (mode == resource_lookup::undecided)
        mode = found ? resource_lookup::files_first : resource_lookup::package_only;
    return found ? found : open_package_member(wide.c_str());
}

si_file* open_resource(const char* name) { return open_resource(name, lookup_mode); }

resource_opener const open_resource_hook = open_resource;

resource_lookup resource_lookup_mode() { return lookup_mode; }

void release_package(zip_file*& zip_cache, ri_file*& stream_cache) {
    delete zip_cache;
    zip_cache = nullptr;
    delete static_cast<file_object*>(stream_cache);
    stream_cache = nullptr;
}

void release_package() { release_package(package_zip, package_stream); }
