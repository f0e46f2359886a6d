// Values of the manifest "files_ext.xml" as the run reads them.
#pragma once

#include <string>

// Every byte through the C library's tolower in its default locale, which
// the program never changes: only 'A' to 'Z' change.
std::string to_lower_copy(const std::string& text);

// True when the whole text, lower-cased, is "true" or "1".
bool is_true_value(const std::string& text);

// Each byte as one UTF-16 unit of the same unsigned value.
std::wstring widen_bytes(const std::string& text);
