#include "core/api/reboot_rename.h"

#include <string>
#include <vector>

#include "core/api/ansi_text.h"

namespace Windows {

RenameListCalls RenameListFunctions = {GetPrivateProfileSectionA, WritePrivateProfileSectionA};

namespace {

bool ShortPathOf(const char* path, char (&out)[kAnsiPathBytes]) {
    const DWORD length = GetShortPathNameA(path, out, kAnsiPathBytes);
    if (length == 0) return false;
    if (length < kAnsiPathBytes) return true;
    SetLastError(ERROR_FILENAME_EXCED_RANGE);
    return false;
}

constexpr const char* kRenameSection = "rename";
constexpr const char* kRenameFile = "wininit.ini";
constexpr DWORD kRenameSectionLimit = 1u << 20;

// The profile functions keep one line per key, but every request is a line
// of its own (several deletions all have the key NUL): the section is read
// whole and written back whole with the new line behind the others.
bool AppendRenameLine(const std::string& line) {
    std::vector<char> section(4096);
    DWORD length = 0;
    for (;;) {
        length = RenameListFunctions.readSection(kRenameSection, section.data(), static_cast<DWORD>(section.size()),
                                                 kRenameFile);
        if (length + 2 < section.size()) break;
        if (section.size() >= kRenameSectionLimit) {
            SetLastError(ERROR_MORE_DATA);
            return false;
        }
        section.resize(section.size() * 2);
    }
    // Each line ends in its NUL; the section in one more.
    std::string lines(section.data(), length);
    lines += line;
    lines.append(2, '\0');
    return RenameListFunctions.writeSection(kRenameSection, lines.data(), kRenameFile) != 0;
}

}  // namespace

RebootRenameStep AddRebootRename(const char* source, const char* target) {
    char shortSource[kAnsiPathBytes], shortTarget[kAnsiPathBytes] = "NUL";
    if (!ShortPathOf(source, shortSource)) return RebootRenameStep::ShortSource;
    if (target && !ShortPathOf(target, shortTarget)) return RebootRenameStep::ShortTarget;
    if (!AppendRenameLine(std::string(shortTarget) + "=" + shortSource)) return RebootRenameStep::RenameList;
    return RebootRenameStep::Done;
}

}  // namespace Windows
