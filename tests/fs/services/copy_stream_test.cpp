/*
 * Tests CopyStream and CopyStreamChunks, which move an i_file into an o_file in blocks of
 * kCopyBlockSize. The tests cover progress reports, read and write problems reported with
 * catalogue texts, a cancel check, and a buffer that cannot be allocated. byte_source and
 * byte_sink are in-memory streams that count reads and record the length of each write.
 * recording_sinks captures every progress and problem report and answers the cancel check. The
 * last test checks that a FileIdentifierI keeps a folder of its own and can still find and open
 * its entry after the original folder is gone.
 */
#include "fs/services/copy_stream.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "fs/services/file_identifier.h"
#include "fs/win32/win32_path.h"
#include "tests/core/message_table_fixture.h"
#include "tests/fs/failing_allocator.h"
#include "tests/fs/win32_fixtures.h"

namespace {

using namespace Processor;

class byte_source : public i_file {
public:
    explicit byte_source(std::string data) : data_(std::move(data)) {}
    // Counts every call and zeroes got first. It then reads nothing if the slot already holds an
    // error, stores ReadError when fail is set, and otherwise copies up to length of the bytes
    // left; a read at the end answers 0.
    void read(void* buffer, uint32_t length, uint32_t* got) override {
        ++reads;
        *got = 0;
        if (has_error()) return;
        if (fail) {
            store_error(1, 1, Common::ReadError);
            return;
        }
        *got = static_cast<uint32_t>(std::min<size_t>(length, data_.size() - at_));
        std::memcpy(buffer, data_.data() + at_, *got);
        at_ += *got;
    }
    int reads = 0;
    bool fail = false;

private:
    std::string data_;
    size_t at_ = 0;
};

class byte_sink : public o_file {
public:
    explicit byte_sink(size_t room = SIZE_MAX) : room_(room) {}
    // Takes at most room minus what it already holds, so a 1000-byte copy into room 600 gets a
    // short write, which CopyStream treats as a write failure.
    void write(const void* buffer, uint32_t length, uint32_t* written) override {
        writes.push_back(length);
        *written = static_cast<uint32_t>(std::min<size_t>(length, room_ - data.size()));
        data.append(static_cast<const char*>(buffer), *written);
    }
    std::string data;
    std::vector<uint32_t> writes;

private:
    size_t room_;
};

// One object serves as progress sink, problem sink and cancel check.
struct recording_sinks : ProgressSink, ProblemSink, CancelCheck {
    void Progress(const ProgressInfo& info) override { progress.push_back(info); }
    void Problem(const ProblemInfo& info) override { problems.push_back(info); }
    bool ShouldCancel() override { return cancel; }
    std::vector<ProgressInfo> progress;
    std::vector<ProblemInfo> problems;
    bool cancel = false;
};

// The build's catalogue fills the message table, so the texts that the copy
// takes from it are the real ones.
class CopyStreamTest : public testing::Test {
protected:
    fixtures::MessageTableFill table_{fixtures::BuildCatalogue()};
};

// An empty stream takes one read that answers 0 and no write. Exactly one block takes a second
// read to see the end. Two blocks and 5 bytes take four reads and writes of block, block, 5.
TEST_F(CopyStreamTest, CopiesInBlocksAndReportsProgress) {
    struct {
        size_t size;
        int reads;
        std::vector<uint32_t> writes;
    } const cases[] = {
        {0, 1, {}},
        {kCopyBlockSize, 2, {kCopyBlockSize}},
        {kCopyBlockSize * 2 + 5, 4, {kCopyBlockSize, kCopyBlockSize, 5}},
    };
    for (const auto& c : cases) {
        std::string data(c.size, '\0');
        // A repeating pattern, so bytes copied to the wrong place show up in the comparison.
        for (size_t i = 0; i < data.size(); ++i) data[i] = static_cast<char>(i * 7);
        byte_source input(data);
        byte_sink output;
        recording_sinks sinks;
        EXPECT_TRUE(CopyStream(output, input, 0, &sinks, &sinks, &sinks));
        EXPECT_EQ(output.data, data);
        EXPECT_EQ(input.reads, c.reads);
        EXPECT_EQ(output.writes, c.writes);
        // Once before copying, then once per block.
        ASSERT_EQ(sinks.progress.size(), c.writes.size() + 1);
        for (const ProgressInfo& info : sinks.progress) {
            EXPECT_EQ(info.flags, ProgressInfo::TextSet);
            EXPECT_EQ(info.text, String(L"File copying..."));
            EXPECT_TRUE(info.title.isEmpty());
        }
        EXPECT_TRUE(sinks.problems.empty());
    }
}

// A failed read gives one problem with the read texts and leaves ReadError on the source. A short
// write gives a second problem with the write texts. With no sinks at all the copy still answers
// false.
TEST_F(CopyStreamTest, FailuresAreReportedAndAnswerFalse) {
    recording_sinks sinks;
    byte_source failing("abc");
    failing.fail = true;
    byte_sink output;
    EXPECT_FALSE(CopyStream(output, failing, 0, &sinks, nullptr, nullptr));
    ASSERT_EQ(sinks.problems.size(), 1u);
    EXPECT_EQ(sinks.problems[0].id, 0x1006Fu);
    EXPECT_EQ(sinks.problems[0].kind, 0x80000031u);
    EXPECT_EQ(sinks.problems[0].failure, String(L"Failed to read file."));
    EXPECT_EQ(sinks.problems[0].reason, String(L"Cannot read from file, a possible reason might be you do not have "
                                               L"permission to perform this operation."));
    EXPECT_EQ(failing.last_error.Code(), Common::ReadError);

    byte_source input(std::string(1000, 'x'));
    byte_sink cramped(600);
    EXPECT_FALSE(CopyStream(cramped, input, 0, &sinks, nullptr, nullptr));
    ASSERT_EQ(sinks.problems.size(), 2u);
    EXPECT_EQ(sinks.problems[1].id, 0x10070u);
    EXPECT_EQ(sinks.problems[1].failure, String(L"Failed to write file."));
    EXPECT_EQ(sinks.problems[1].reason, String(L"Cannot write to file, a possible reason might be you do not have "
                                               L"permission to perform this operation. "));

    byte_sink quiet(600);
    byte_source again(std::string(1000, 'x'));
    EXPECT_FALSE(CopyStream(quiet, again, 0, nullptr, nullptr, nullptr));
}

// Without its buffer the copy fails, but neither stream did: no read or
// write problem is reported, and the output's slot says why.
TEST_F(CopyStreamTest, NoBufferIsOutOfMemory) {
    recording_sinks sinks;
    byte_source input("abc");
    byte_sink output;
    // Zero allowed allocations refuses the copy buffer; the count going negative afterwards shows
    // the request was made.
    allocations_left() = 0;
    const bool copied = CopyStream(output, input, 0, &sinks, nullptr, nullptr);
    const bool buffer_refused = allocations_left().load() < 0;
    // Restored before any ASSERT can return early.
    allocations_left() = -1;
    ASSERT_TRUE(buffer_refused);
    EXPECT_FALSE(copied);
    EXPECT_TRUE(sinks.problems.empty());
    EXPECT_EQ(input.reads, 0);
    EXPECT_EQ(output.last_error.Code(), Common::OutOfMemory);
    EXPECT_FALSE(input.has_error());
}

// A cancel that is already true stops the copy before any read and reports no problem;
// CopyStreamChunks answers CopyCancelled in the same case.
TEST(CopyStream, CancelBeforeAnythingIsRead) {
    recording_sinks sinks;
    sinks.cancel = true;
    byte_source input("abc");
    byte_sink output;
    EXPECT_FALSE(CopyStream(output, input, 0, &sinks, &sinks, &sinks));
    EXPECT_EQ(input.reads, 0);
    EXPECT_TRUE(sinks.problems.empty());

    CopyProgress progress;
    progress.cancel = &sinks;
    EXPECT_EQ(CopyStreamChunks(output, input, progress), CopyCancelled);
}

// The input is one block plus 100 bytes against a total of two blocks, giving one report per
// block. The first report is 1 block of 2, so 50 percent, with only PercentageSet in its flags.
// done adds up to kCopyBlockSize + 100.
TEST(CopyStream, PercentageWithAKnownTotal) {
    byte_source input(std::string(kCopyBlockSize + 100, 'x'));
    byte_sink output;
    recording_sinks sinks;
    CopyProgress progress;
    progress.total = kCopyBlockSize * 2;
    progress.sink = &sinks;
    EXPECT_EQ(CopyStreamChunks(output, input, progress), CopyDone);
    ASSERT_EQ(sinks.progress.size(), 2u);
    EXPECT_EQ(sinks.progress[0].flags, static_cast<uint32_t>(ProgressInfo::PercentageSet));
    EXPECT_EQ(sinks.progress[0].percentage, 50u);
    EXPECT_EQ(progress.done, kCopyBlockSize + 100u);
}

// The identifier keeps working after the folder it was made from is released. Clone() gives a
// separate folder object, and the clone alone can still find and open the entry. A FileIdentifier
// with no folder keeps its name but answers null for folder, entry and open.
TEST(FileIdentifierTest, OpensItsEntryThroughItsOwnFolder) {
    file_object_ptr<win32_dir> folder = fs_fixtures::OpenFolder(fs_fixtures::ScratchPath());
    ASSERT_TRUE(folder);
    fs_fixtures::MakeFile(*folder, L"member.txt", "content");

    auto identifier = std::make_unique<FileIdentifierI>(folder.get(), String(L"member.txt"));
    folder.reset();  // the identifier keeps a folder object of its own
    EXPECT_EQ(identifier->GetName(), String(L"member.txt"));
    ASSERT_NE(identifier->GetDirectory(), nullptr);
    std::unique_ptr<FileIdentifierI> copy(identifier->Clone());
    ASSERT_TRUE(copy);
    EXPECT_NE(copy->GetDirectory(), identifier->GetDirectory());
    identifier.reset();

    file_object_ptr<i_dir::iterator> entry(copy->FindEntry());
    ASSERT_TRUE(entry);
    EXPECT_STREQ(entry->name(), L"member.txt");
    file_object_ptr<i_file> file(copy->OpenRead());
    ASSERT_TRUE(file);
    char buffer[16];
    uint32_t got = 0;
    file->read(buffer, sizeof buffer, &got);
    EXPECT_EQ(std::string(buffer, got), "content");

    FileIdentifier outer(nullptr, String(L"member.txt"));
    EXPECT_EQ(outer.GetDirectory(), nullptr);
    EXPECT_EQ(outer.FindEntry(), nullptr);
    EXPECT_EQ(outer.OpenRead(), nullptr);
    EXPECT_EQ(outer.GetName(), String(L"member.txt"));
}

}  // namespace
