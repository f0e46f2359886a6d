// The [rename] section of the Windows folder's wininit.ini, which the 9x
// family carries out at its next start (and so does Wine, at the next start
// of its prefix).
#pragma once

#include <string>
#include <vector>

#include "platform/win32.h"

namespace fixtures {

// The section's lines ("target=source"), in file order.
inline std::vector<std::string> RenameLines() {
    std::vector<char> section(1 << 16);
    const DWORD length =
        GetPrivateProfileSectionA("rename", section.data(), static_cast<DWORD>(section.size()), "wininit.ini");
    std::vector<std::string> lines;
    for (DWORD at = 0; at < length; at += static_cast<DWORD>(lines.back().size()) + 1)
        lines.emplace_back(section.data() + at);
    return lines;
}

// Puts the section back as it was when the scope began, so that no test's
// request is ever carried out.  Test programs that run side by side take
// their turns with the section.
class SavedRenameList {
public:
    SavedRenameList() : turn_(CreateMutexA(nullptr, FALSE, "RenameListTestTurn")) {
        if (turn_) WaitForSingleObject(turn_, INFINITE);
        lines_ = RenameLines();
    }
    ~SavedRenameList() {
        Restore();
        if (turn_) {
            ReleaseMutex(turn_);
            CloseHandle(turn_);
        }
    }
    SavedRenameList(const SavedRenameList&) = delete;
    SavedRenameList& operator=(const SavedRenameList&) = delete;

private:
    void Restore() const {
        if (lines_.empty()) {
            WritePrivateProfileStringA("rename", nullptr, nullptr, "wininit.ini");
            return;
        }
        std::string section;
        for (const std::string& line : lines_) section += line + '\0';
        section += '\0';
        WritePrivateProfileSectionA("rename", section.data(), "wininit.ini");
    }

    HANDLE turn_;
    std::vector<std::string> lines_;
};

}  // namespace fixtures
