// What names the shell folder's error records: the module id, and the
// error sites that its files share under it.
#pragma once

#include <cstdint>

// The module id of the shell folder's error records.
constexpr uint32_t kShellModuleId = 0xE7E1FEA8;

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
