// A child program for the rename-list tests: adds the deletion at the next
// start of the files "FOLDER\PREFIXi.txt", i from 0 to COUNT-1, to the 9x
// rename list, one request per file.  Usage: rename_list_writer FOLDER
// PREFIX COUNT.  Its exit code is the number of requests that failed (-1
// for a bad command line).
#include <cstdlib>
#include <string>

#include "core/api/reboot_rename.h"

int main(int argc, char** argv) {
    if (argc != 4) return -1;
    const std::string stem = std::string(argv[1]) + "\\" + argv[2];
    const int count = std::atoi(argv[3]);
    int failures = 0;
    for (int i = 0; i < count; ++i) {
        const std::string file = stem + std::to_string(i) + ".txt";
        if (Windows::AddRebootRename(file.c_str(), nullptr) != Windows::RebootRenameStep::Done) ++failures;
    }
    return failures;
}
