// The launcher's package and named resources.
//
// The package is a ZIP archive behind the program image, or in a ".dat" file
// beside the program, which wins.  Resources (the message catalogue, ICU's
// data) are looked up as files in the current folder, then in the program's
// folder, then as package members; the first lookup decides whether later
// ones still try the folders.
#pragma once

#include <string>

#include "fs/interfaces/file_object.h"

class zip_file;

// The program's package, opened on first use and kept until exit; not owned
// by the caller.  Null when neither file opens.
zip_file* get_package();

// The opener behind get_package, with its two caches passed in (owning
// pointers, null at first): a cached archive is answered as it is; else the
// ".dat" file of `path`, or `path` itself, is opened once and wrapped, and
// the archive is cached even when it holds an error.  An empty path (the
// program's path could not be had) opens nothing.  The caches are plain
// pointers so that the process-wide ones need no destructor of their own:
// release_package destroys them at its place in the exit order.
zip_file* open_package(const wchar_t* path, zip_file*& zip_cache, ri_file*& stream_cache);

// `path` cut at its last '.' (unless that is its first character) with
// ".dat" appended; the search does not stop at folder separators.
std::wstring dat_path_for(const std::wstring& path);

// A file relative to the current folder, or an absolute one; null when it
// does not open.
ri_file* open_input_file(const wchar_t* path);
// The package member of that name; null without a package or member.
si_file* open_package_member(const wchar_t* name);

enum class resource_lookup { undecided = 0, files_first = 1, package_only = 2 };

// The resource of that 8-bit name (bytes widened one to one), owned by the
// caller; null when it is nowhere.  The first lookup of the process decides
// the lookup mode.
si_file* open_resource(const char* name);
// The same with the lookup mode passed in: an undecided mode is decided by
// this lookup.
si_file* open_resource(const char* name, resource_lookup& mode);
using resource_opener = si_file* (*)(const char* name);
extern resource_opener const open_resource_hook;

resource_lookup resource_lookup_mode();

// Destroys the package's archive, then its stream, and clears the caches.
void release_package(zip_file*& zip_cache, ri_file*& stream_cache);
void release_package();
