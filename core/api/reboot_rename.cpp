#include "core/api/reboot_rename.h"

#include <algorithm>
#include <string>
#include <vector>

#include "core/api/ansi_text.h"
#include "core/base/scoped_handle.h"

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
// The 9x family's profile functions read at most this many characters of a
// section; a larger buffer would not show that the section was cut.
constexpr DWORD kRenameSectionLimit = 32767;
// The 9x family has one name space for all processes, without prefixes.
constexpr const char* kRenameListTurn = "RebootRenameListTurn";

// The turn with the list of every thread of every process that adds to it:
// the list is read and written back whole, and two requests at once would
// each write back what they read, the other's line missing.
class RenameListTurn {
public:
    RenameListTurn() : mutex_(CreateMutexA(nullptr, FALSE, kRenameListTurn)) {
        if (!mutex_) return;
        // An owner that ended without releasing it left the list as its last
        // whole write.
        const DWORD wait = WaitForSingleObject(mutex_.get(), INFINITE);
        held_ = wait == WAIT_OBJECT_0 || wait == WAIT_ABANDONED;
    }
    ~RenameListTurn() {
        if (held_) ReleaseMutex(mutex_.get());
    }
    RenameListTurn(const RenameListTurn&) = delete;
    RenameListTurn& operator=(const RenameListTurn&) = delete;

    bool held() const { return held_; }

private:
    ScopedHandle mutex_;
    bool held_ = false;
};

// The section's lines, each with its NUL.  False when the section could not
// be read whole: a read that failed, or one that filled the largest buffer
// (its answer is then the buffer's size less two).  A file that does not
// exist yet holds no lines.
bool ReadRenameSection(std::string& lines) {
    std::vector<char> section(4096);
    for (;;) {
        const DWORD size = static_cast<DWORD>(section.size());
        SetLastError(ERROR_SUCCESS);
        const DWORD length = RenameListFunctions.readSection(kRenameSection, section.data(), size, kRenameFile);
        if (length + 2 < size) {
            const DWORD failure = GetLastError();
            if (length == 0 && failure != ERROR_SUCCESS && failure != ERROR_FILE_NOT_FOUND) return false;
            lines.assign(section.data(), length);
            return true;
        }
        if (size == kRenameSectionLimit) {
            SetLastError(ERROR_MORE_DATA);
            return false;
        }
        section.resize(std::min(2 * size, kRenameSectionLimit));
    }
}

// The profile functions keep one line per key, but every request is a line
// of its own (several deletions all have the key NUL): the section is read
// whole and written back whole with the new line behind the others.
bool AppendRenameLine(const std::string& line) {
    const RenameListTurn turn;
    if (!turn.held()) return false;
    std::string lines;
    if (!ReadRenameSection(lines)) return false;
    // Each line ends in its NUL; the section in one more.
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
