// Error records of failed system calls in the file-system library: the
// "function" kind names the failed call, the "function,filename" kind also
// the path, with the message "File I/O error".  The system's own error is
// attached as the cause, and the record's code comes from map_system_error.
#pragma once

#include <cstdint>
#include <string>

#include "core/base/error.h"

extern const Common::ErrorRecordOps function_error_record_ops;
extern const Common::ErrorRecordOps function_filename_error_record_ops;

// Code 0 gives the empty handle.  Any text may be null and is then absent.
Common::Error make_function_error(uint32_t location_id, uint32_t module_id, uint32_t code, const char* label);
Common::Error make_function_filename_error(uint32_t location_id, uint32_t module_id, uint32_t code,
                                           const wchar_t* message, const char* label, const wchar_t* file_name);

// Both read the thread's last Win32 error before anything else can change it.
Common::Error last_error_record(uint32_t location_id, uint32_t module_id, const char* label, uint32_t default_code);
Common::Error last_error_record_with_path(uint32_t location_id, uint32_t module_id, const char* label,
                                          const std::wstring& path, uint32_t default_code);

// The file-system code for a Win32 error; errors without an entry give the
// caller's default (read, write, open, ... per operation).
uint32_t map_system_error(uint32_t win32_error, uint32_t default_code);
