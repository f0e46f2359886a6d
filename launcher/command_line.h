// The command line of a program that the launcher starts.
#pragma once

#include <string>

// The program's path, then one blank and the parameters when there are
// any, then one blank and each of the launcher's arguments argv[1] to
// argv[argc-1] with every byte as one UTF-16 unit.  The path is put in
// double quotes when it holds a blank or a tab, so that it stays one
// argument; parameters and arguments are passed as they stand, unquoted.
std::wstring build_command_line(const std::wstring& program_path, const std::wstring& parameters, int argc,
                                char** argv);
