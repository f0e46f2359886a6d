// Where tests find the programs and files that the build made, and a fresh
// scratch folder per test.
#pragma once

#include <cstdint>
#include <string>

#include "platform/win32.h"

namespace fixtures {

// A path that the build wrote with '/' separators, with '\' ones.
std::string WindowsPath(std::string path);

std::string ChildProbePath();        // the child program that records its start
std::string RenameListWriterPath();  // the child program that adds to the 9x rename list
std::string MessageCataloguePath();  // the catalogue that the build generated

// A new empty folder for the running test, named after it (Windows path with
// '\' separators, no trailing separator).
std::string ScratchFolder();

// The wide form of a path made of ASCII, as the build's and the tests' are.
inline std::wstring Widen(const std::string& text) { return std::wstring(text.begin(), text.end()); }

bool Exists(const std::wstring& path);

// Points the child probe's record (CHILD_PROBE_RECORD) at a file for the
// scope.
class ChildProbeRecord {
public:
    explicit ChildProbeRecord(std::string path);
    ~ChildProbeRecord();
    ChildProbeRecord(const ChildProbeRecord&) = delete;
    ChildProbeRecord& operator=(const ChildProbeRecord&) = delete;

    // What the children wrote; empty when none did.
    std::string Read() const;

private:
    std::string path_;
};

// Points the system's temporary folder (TMP and TEMP) at `folder` for the
// scope.
class TemporaryFolderAt {
public:
    explicit TemporaryFolderAt(const std::string& folder);
    ~TemporaryFolderAt();
    TemporaryFolderAt(const TemporaryFolderAt&) = delete;
    TemporaryFolderAt& operator=(const TemporaryFolderAt&) = delete;
};

// Waits up to a minute for a started child, closes its handles and answers
// its exit code; STILL_ACTIVE when it did not end.
uint32_t WaitForExitCode(PROCESS_INFORMATION& process);

}  // namespace fixtures
