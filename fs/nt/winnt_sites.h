// The error sites of the NT folder and its iterators, which share one
// module id.
#pragma once

#include <cstdint>

namespace winnt_sites {

// One module id for every site of the NT folder and its iterators; winnt_volume.cpp reports under
// it too, numbering its own sites from another base.
constexpr uint32_t kModuleId = 0xF35F747B;
// Sites count up from base plus one, so the base itself never names a site.
constexpr uint32_t kLocationBase = 0x61f00000;

enum Site : uint32_t {
    // Each site is one more than the one before (kOpenNoSecurity is base + 2). New sites go at the
    // end, since an insertion renumbers every site that follows.
    kOpenBadName = kLocationBase + 1,
    kOpenNoSecurity,
    kOpenSecurityRefused,
    kOpenFailed,
    kCreateFailed,
    kChangeBadPath,
    kChangeFailed,
    kCompareForeign,
    kCreateDirNoSecurity,
    kCreateDirSecurityRefused,
    kSecurityNoProvider,
    kSecurityNoAttributes,
    kSecurityRefused,
    kSecurityBadName,
    kSecurityFailed,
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
    kSelfVolumeMissing,
    kVolumeEnd,
    kSecurityBlobNoMemory,
    kStoredSizeNoMemory,
    kFileInfoNoMemory,
    kReparseNoMemory,
    kSelfNoMemory,
    kOpenNoMemory,
    kChangeNoMemory,
    kHardLinkNoMemory,
    kJunctionNoMemory,
};

}  // namespace winnt_sites
