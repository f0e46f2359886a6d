// The texts that the shell's libraries carry as string resources.
#pragma once

#include <string>

// The name of the common application-data folder as the shfolder library
// carries it, in the language of the shell's own resources; false when the
// library or the text is missing or damaged.
bool shfolder_common_data_name(std::wstring& out);
