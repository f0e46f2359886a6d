// ICU's data, read through the launcher's resource lookup: ICU's own file
// mapping is not linked; ICU calls uprv_mapFile/uprv_unmapFile, which forward
// to these.  ICU's data folder is "." so that ICU asks for ".\<data name>.dat"
// and ".\<data name>\<item>".
#pragma once

struct UDataMemory;

// Reads the data file of an ICU path into a heap block described by
// `memory`; false for a path of any other form, a file under 24 bytes or
// over 2 GiB, or a failed read.
bool map_icu_data_file(UDataMemory* memory, const char* path);
void unmap_icu_data_file(UDataMemory* memory);

// Points ICU at the launcher's data folder.
void use_icu_data_folder();
