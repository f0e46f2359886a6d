// The error sites of the NT folder and its iterators, which share one
// module id.
#pragma once

#include <cstdint>

namespace winnt_sites {

constexpr uint32_t kModuleId = 0xF35F747B;
constexpr uint32_t kLocationBase = 0x61f00000;

enum Site : uint32_t {
    kNewDirBadPath = kLocationBase + 1,
    kNewDirNoMemory,
    kOpenBadName,
    kOpenNoSecurity,
    kOpenSecurityRefused,
    kOpenFailed,
    kCreateFailed,
    kChangeBadPath,
    kChangeFailed,
    kTempPathFailed,
    kTempPathBad,
    kCompareForeign,
    kDeleteBadName,
    kDeleteFailed,
    kRemoveBadName,
    kRemoveFailed,
    kAttributesBadName,
    kAttributesFailed,
    kCreateDirNoSecurity,
    kCreateDirSecurityRefused,
    kCreateDirBadName,
    kCreateDirFailed,
    kSecurityNoProvider,
    kSecurityNoAttributes,
    kSecurityRefused,
    kSecurityBadName,
    kSecurityFailed,
    kMoveBadName,
    kMoveFailed,
    kHardLinkBadName,
    kHardLinkNativeFailed,
    kHardLinkFailed,
    kJunctionBadName,
    kJunctionTooLong,
    kJunctionCreateDir,
    kJunctionOpenDir,
    kJunctionSetReparse,
    // iterators and the operations that make them
    kFindAllowRefused,
    kFindShareRootDenied,
    kFindFirstFailed,
    kFindEmpty,
    kNextNoSearch,
    kNextFailed,
    kOwnerNoSearch,
    kOwnerSecurityFailed,
    kOwnerNoMemory,
    kOwnerNoDescriptorOwner,
    kOwnerSidText,
    kFileInfoNoSearch,
    kFileInfoOpenFailed,
    kFileInfoFailed,
    kReparseNoSearch,
    kReparseNotALink,
    kReparseOpenFailed,
    kReparseGetFailed,
    kReparseBadData,
    kListBadPath,
    kListNoMemory,
    kFindBadName,
    kFindBadPath,
    kFindNoMemory,
    kFindForeignIdentifier,
    kSelfVolumeMissing,
    kSelfBadPath,
    kVolumeEnd,
    kSecurityBlobNoMemory,
    kStoredSizeNoMemory,
    kFileInfoNoMemory,
    kReparseNoMemory,
    kSelfNoMemory,
    kOpenNoMemory,
    kChangeNoMemory,
    kTempPathNoMemory,
    kWriteNoMemory,
    kMoveNoMemory,
    kHardLinkNoMemory,
    kJunctionNoMemory,
};

constexpr uint32_t kShareModuleId = 0x23B85D65;
constexpr uint32_t kShareNextNotSupported = 0x62000001;

}  // namespace winnt_sites
