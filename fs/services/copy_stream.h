// Copies a readable stream into a writable one in large blocks, with
// optional progress reports, cancellation and problem reports.
#pragma once

#include <cstdint>
#include <map>
#include <string>

#include "core/base/string.h"
#include "fs/interfaces/file_object.h"

namespace Processor {

// What a progress sink receives.
struct ProgressInfo {
    enum : uint32_t { TextSet = 1, PercentageSet = 0x43 };
    uint32_t flags = 0;
    uint32_t percentage = 0;  // with PercentageSet
    String title;             // left empty by the copy
    String text;
};

// What a problem sink receives, for the length of the report.
struct ProblemInfo {
    uint32_t reserved = 0;
    uint32_t id = 0;  // facility 1 in the high half, a number in the low
    String failure;
    String reason;
    uint32_t kind = 0;
    String detail;
    String hint;
    std::map<std::string, String> values;
};

// The caller's sinks; the library implements none of them.
class ProgressSink {
public:
    virtual void Progress(const ProgressInfo& info) = 0;

protected:
    ~ProgressSink() = default;
};

class ProblemSink {
public:
    virtual void Problem(const ProblemInfo& info) = 0;

protected:
    ~ProblemSink() = default;
};

class CancelCheck {
public:
    // True to cancel the copy.
    virtual bool ShouldCancel() = 0;

protected:
    ~CancelCheck() = default;
};

// The state of one copy: bytes done against a total (0: unknown), where
// progress goes and who may cancel.
struct CopyProgress {
    uint64_t done = 0;
    uint64_t total = 0;
    ProgressSink* sink = nullptr;
    CancelCheck* cancel = nullptr;
    ProgressInfo info;
};

// Out of memory is neither stream's failure: it is no read or write problem,
// and the output's slot holds it.
enum CopyResult : int { CopyDone = 0, CopyCancelled = 1, CopyReadFailed = 2, CopyWriteFailed = 3, CopyNoMemory = 4 };

constexpr uint32_t kCopyBlockSize = 102400;

// The block loop; the failing stream keeps its error in its slot.
CopyResult CopyStreamChunks(o_file& output, i_file& input, CopyProgress& progress);

// True only when everything was copied; a read or write failure is also
// reported to `problems` when given.  By design `unused` is not read: the
// copy's signature keeps the argument that its callers pass (the launcher
// passes 0).
bool CopyStream(o_file& output, i_file& input, uint32_t unused, ProblemSink* problems, ProgressSink* progress,
                CancelCheck* cancel);

}  // namespace Processor
