// The error sites of the 9x folder and its iterators, which share one
// module id.
#pragma once

#include <cstdint>

namespace win9x_sites {

constexpr uint32_t kModuleId = 0xCC94A88E;
constexpr uint32_t kLocationBase = 0x62100000;

enum Site : uint32_t {
    kOpenBadName = kLocationBase + 1,
    kOpenFailed,
    kCreateFailed,
    kChangeBadPath,
    kChangeFailed,
    kSpaceBadPath,
    kSpaceFailed,
    kLabelBadPath,
    kLabelFailed,
    kLabelBadText,
    kConnectBadCredentials,
    kConnectBadPath,
    kConnectQueryFailed,
    kConnectFailed,
    kRenameBadPath,
    kRenameShortFrom,
    kRenameShortTo,
    kRenameWriteFailed,
    kFileSystemBadPath,
    kFileSystemFailed,
    kFileSystemBadText,
    // iterators and the operations that make them
    kFindEmpty,
    kFindFirstFailed,
    kNextNoSearch,
    kNextFailed,
    kCompareForeign,
    kOpenNoMemory,
    kChangeNoMemory,
    kNextNoMemory,
    kSpaceNoMemory,
    kLabelNoMemory,
    kControlNoMemory,
    kConnectNoMemory,
    kNamesNoMemory,
    kCompareNoMemory,
};

}  // namespace win9x_sites
