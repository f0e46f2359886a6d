/*
 * Joins the path, the parameters and argv[1] onward into one string in that order; only the path
 * is tested for a blank or tab.
 */
#include "launcher/command_line.h"

#include "launcher/manifest.h"

std::wstring build_command_line(const std::wstring& program_path, const std::wstring& parameters, int argc,
                                char** argv) {
    std::wstring line;
    if (program_path.find_first_of(L" \t") != std::wstring::npos) {
        line = L'"' + program_path + L'"';
    } else {
        line = program_path;
    }
    if (!parameters.empty()) line += L' ' + parameters;
    for (int i = 1; i < argc; ++i) line += L' ' + widen_bytes(argv[i]);
    return line;
}
