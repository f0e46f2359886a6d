// Where tests find the programs and files that the build made, and a fresh
// scratch folder per test.
#pragma once

#include <string>

namespace fixtures {

// A path that the build wrote with '/' separators, with '\' ones.
std::string WindowsPath(std::string path);

std::string ChildProbePath();       // the child program that records its start
std::string MessageCataloguePath(); // the catalogue that the build generated

// A new empty folder for the running test, named after it (Windows path with
// '\' separators, no trailing separator).
std::string ScratchFolder();

}  // namespace fixtures
