// The error sites of the shell folder, which its files share under
// kShellModuleId (fs/shell/shell_dir.h).
#pragma once

#include <cstdint>

namespace shell_sites {

constexpr uint32_t kLocationBase = 0x5e170000;

enum Site : uint32_t {
    kOpenFileNotSupported = kLocationBase + 1,
    kOpenDirNoIdentifier,
    kOpenDirBind,
    kOpenDirNoMemory,
    kOpenDirNoEntry,
    kParentBind,
    kParentNoMemory,
    kParse,
    kParseBind,
    kParseNoMemory,
    kSystemDirNoRoot,
    kSpecialNotServed,
    kSpecialNoFolderPath,
    kSpecialFolderPath,
    kAllUsersProfile,
    kAllUsersProfileLong,
    kAllUsersNoComponent,
    kAllUsersNoText,
    kAllUsersLong,
    kFindNoIdentifier,
    kFindParse,
    kFindNoMemory,
    kSelfNoMemory,
    kCompareNoList,
    kLinkNoMemory,
    kOpenDirNoName,
    kListNoMemory,
};

}  // namespace shell_sites
