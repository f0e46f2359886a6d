#include "fs/services/copy_stream.h"

#include <memory>
#include <new>

#include "core/base/message_table.h"

namespace Processor {

namespace {

// Catalogue entries of the copy's texts.
constexpr uint32_t kCopyingText = 749;
constexpr uint32_t kReadReason = 350;
constexpr uint32_t kReadFailure = 352;
constexpr uint32_t kWriteReason = 353;
constexpr uint32_t kWriteFailure = 355;

constexpr uint32_t kReadProblem = 0x1006F;
constexpr uint32_t kWriteProblem = 0x10070;
constexpr uint32_t kCopyProblemKind = 0x80000031;

constexpr uint32_t kModuleId = 0x5c0b7e11;
constexpr uint32_t kNoBufferSite = 0x5c0b0001;

void report_progress(CopyProgress& progress) {
    if (!progress.sink) return;
    progress.info.flags = ProgressInfo::TextSet;
    if (progress.total != 0) {
        progress.info.flags = ProgressInfo::PercentageSet;
        progress.info.percentage = static_cast<uint32_t>(progress.done * 100 / progress.total);
    }
    progress.sink->Progress(progress.info);
}

// The failure texts have no placeholders, so they are used as they stand.
void report_problem(ProblemSink& problems, uint32_t id, uint32_t failure, uint32_t reason) {
    ProblemInfo info;
    info.id = id;
    info.failure = String(Common::CatalogueText(failure));
    info.reason = String(Common::CatalogueText(reason));
    info.kind = kCopyProblemKind;
    problems.Problem(info);
}

}  // namespace

CopyResult CopyStreamChunks(o_file& output, i_file& input, CopyProgress& progress) {
    const std::unique_ptr<unsigned char[]> buffer(new (std::nothrow) unsigned char[kCopyBlockSize]);
    if (!buffer) {
        output.store_error_if_none(kNoBufferSite, kModuleId, Common::OutOfMemory);
        return CopyNoMemory;
    }
    for (;;) {
        if (progress.cancel && progress.cancel->ShouldCancel()) return CopyCancelled;
        uint32_t got = 0;
        input.read(buffer.get(), kCopyBlockSize, &got);
        if (input.has_error()) return CopyReadFailed;
        if (got == 0) return CopyDone;
        uint32_t written = 0;
        output.write(buffer.get(), got, &written);
        if (written < got || output.has_error()) return CopyWriteFailed;
        if (progress.total != 0) progress.done += written;
        report_progress(progress);
    }
}

bool CopyStream(o_file& output, i_file& input, uint32_t, ProblemSink* problems, ProgressSink* sink,
                CancelCheck* cancel) {
    CopyProgress progress;
    progress.sink = sink;
    progress.cancel = cancel;
    progress.info.text = String(Common::CatalogueText(kCopyingText));
    report_progress(progress);
    const CopyResult result = CopyStreamChunks(output, input, progress);
    if (problems && result == CopyReadFailed) report_problem(*problems, kReadProblem, kReadFailure, kReadReason);
    if (problems && result == CopyWriteFailed) report_problem(*problems, kWriteProblem, kWriteFailure, kWriteReason);
    return result == CopyDone;
}

}  // namespace Processor
