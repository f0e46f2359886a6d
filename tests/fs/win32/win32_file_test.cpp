#include "fs/win32/win32_file.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "fs/win32/win32_path.h"
#include "fs/win32/write_loops.h"
#include "tests/fs/win32_fixtures.h"

namespace {

using fs_fixtures::CodeOf;
using fs_fixtures::LabelOf;
using fs_fixtures::OpenFolder;
using fs_fixtures::replace_entry;
using fs_fixtures::ScratchPath;

class Win32FileTest : public fs_fixtures::ScratchFolderTest {
protected:
    file_object_ptr<rio_file> Create(const wchar_t* name, const std::string& content = "", bool shared = false) {
        file_object_ptr<rio_file> file(folder->create_file(name, shared, nullptr));
        EXPECT_TRUE(file) << CodeOf(*folder);
        if (file && !content.empty()) {
            uint32_t written = 0;
            file->write(content.data(), static_cast<uint32_t>(content.size()), &written);
            EXPECT_EQ(written, content.size());
        }
        return file;
    }

    std::string ReadAll(i_file& file) {
        std::string out;
        char buffer[7];
        for (uint32_t got = 1; got != 0;) {
            file.read(buffer, sizeof buffer, &got);
            out.append(buffer, got);
        }
        return out;
    }
};

TEST_F(Win32FileTest, WritesReadsSeeksAndTruncates) {
    auto file = Create(L"data.bin", "hello, world");
    ASSERT_TRUE(file);
    EXPECT_EQ(file->size(), 12u);
    EXPECT_EQ(file->seek_from_current(0), 12);  // size leaves the position where it was
    file->rewind();
    EXPECT_EQ(ReadAll(*file), "hello, world");
    EXPECT_EQ(file->seek_from_end(-5), 7);
    EXPECT_EQ(ReadAll(*file), "world");
    EXPECT_EQ(file->seek_from_begin(3), 3);
    EXPECT_EQ(file->seek_from_current(2), 5);
    file->set_end_of_file(5);
    EXPECT_EQ(file->size(), 5u);
    file->flush();
    EXPECT_TRUE(file->is_ok());

    // A read at the end answers 0 bytes and no error.
    uint32_t got = 99;
    char byte;
    file->seek_from_end(0);
    file->read(&byte, 1, &got);
    EXPECT_EQ(got, 0u);
    EXPECT_TRUE(file->is_ok());

    file.reset();
    file_object_ptr<i_file> again(folder->open_file_by_name(L"data.bin", false));
    ASSERT_TRUE(again);
    EXPECT_EQ(ReadAll(*again), "hello");
}

TEST_F(Win32FileTest, PendingErrorStopsEverythingButTheSeeks) {
    auto file = Create(L"kept.bin", "abcdef");
    ASSERT_TRUE(file);
    file->store_error(1, 2, Common::ReadError);

    uint32_t count = 77;
    char buffer[4];
    file->seek_from_begin(0);
    file->read(buffer, sizeof buffer, &count);
    EXPECT_EQ(count, 0u);
    file->write("xy", 2, &count);
    EXPECT_EQ(count, 0u);
    file->set_end_of_file(1);
    EXPECT_EQ(CodeOf(*file), Common::ReadError);

    // The seeks still move the pointer and keep the error when they succeed ...
    EXPECT_EQ(file->seek_from_begin(4), 4);
    EXPECT_EQ(file->size(), 6u);
    EXPECT_EQ(CodeOf(*file), Common::ReadError);
    // ... and replace it when they fail.
    EXPECT_EQ(file->seek_from_begin(-10), 0);
    EXPECT_EQ(CodeOf(*file), Common::SeekError);
    EXPECT_STREQ(LabelOf(file->last_error), "SetFilePointer");

    file.reset();
    file_object_ptr<i_file> reader(folder->open_file_by_name(L"kept.bin", true));
    ASSERT_TRUE(reader);
    EXPECT_EQ(ReadAll(*reader), "abcdef");
}

TEST_F(Win32FileTest, ShareModesFollowAccessAndTheSharedFlag) {
    auto writer = Create(L"shared.bin", "abc", true);
    ASSERT_TRUE(writer);
    // A shared writer lets readers in but no second writer.
    EXPECT_FALSE(file_object_ptr<rio_file>(folder->open_read_write_by_name(L"shared.bin", true)));
    EXPECT_EQ(CodeOf(*folder), Common::AccessDenied);
    file_object_ptr<i_file> reader(folder->open_file_by_name(L"shared.bin", true));
    EXPECT_TRUE(reader);
    // A reader that does not share refuses the writer already there.
    EXPECT_FALSE(file_object_ptr<i_file>(folder->open_file_by_name(L"shared.bin", false)));
    writer.reset();
    reader.reset();
    auto exclusive = Create(L"alone.bin", "abc", false);
    EXPECT_FALSE(file_object_ptr<i_file>(folder->open_file_by_name(L"alone.bin", true)));
    EXPECT_STREQ(LabelOf(folder->last_error), "OpenFileW");
}

TEST_F(Win32FileTest, LocksConflictBetweenHandles) {
    auto first = Create(L"locked.bin", "0123456789", true);
    ASSERT_TRUE(first);
    file_object_ptr<i_file> reader(folder->open_file_by_name(L"locked.bin", true));
    ASSERT_TRUE(reader) << CodeOf(*folder);
    auto* second = dynamic_cast<ri_file*>(reader.get());
    ASSERT_NE(second, nullptr);

    first->lock_exclusive(0, 4, false);
    ASSERT_TRUE(first->is_ok());
    second->lock_shared(2, 2, false);
    EXPECT_EQ(CodeOf(*second), Common::LockFailed);
    EXPECT_STREQ(LabelOf(second->last_error), "LockFileEx");
    second->take_error();
    second->lock_shared(4, 4, false);
    EXPECT_TRUE(second->is_ok());

    first->unlock(0, 4);
    EXPECT_TRUE(first->is_ok());
    second->lock_shared(0, 2, false);
    EXPECT_TRUE(second->is_ok());
    first->unlock(0, 4);  // no longer locked
    EXPECT_EQ(CodeOf(*first), Common::LockFailed);
    EXPECT_STREQ(LabelOf(first->last_error), "UnlockFileEx");
}

TEST_F(Win32FileTest, SetsFileTimes) {
    auto file = Create(L"timed.bin", "x");
    ASSERT_TRUE(file);
    file_times_request request{};
    request.code = control_code::set_file_times;
    request.last_write_time = 1262304000000;   // 2010-01-01
    request.last_access_time = 1293840000000;  // 2011-01-01
    file->control(request);
    ASSERT_TRUE(file->is_ok());
    file.reset();

    file_object_ptr<i_dir::iterator> entry(folder->find_by_name(L"timed.bin"));
    ASSERT_TRUE(entry);
    EXPECT_EQ(entry->last_write_time(), 1262304000000);
    EXPECT_EQ(entry->last_access_time(), 1293840000000);
}

// ---------------------------------------------------------------------------
// Control requests whose system side is reached through the entry table.

struct captured_control {
    DWORD code = 0;
    std::vector<unsigned char> input;
    BOOL answer = TRUE;
    DWORD error = 0;
    std::vector<unsigned char> output;
    bool more_data_when_short = false;  // answer ERROR_MORE_DATA to a small buffer
};
captured_control captured;

BOOL WINAPI fake_device_io_control(HANDLE, DWORD code, LPVOID input, DWORD input_size, LPVOID output,
                                   DWORD output_size, LPDWORD returned, LPOVERLAPPED) {
    captured.code = code;
    if (captured.more_data_when_short && output_size < captured.output.size()) {
        *returned = 0;
        SetLastError(ERROR_MORE_DATA);
        return FALSE;
    }
    const auto* in = static_cast<const unsigned char*>(input);
    captured.input.assign(in, in + input_size);
    const DWORD n = output_size < captured.output.size() ? output_size : static_cast<DWORD>(captured.output.size());
    if (n) std::memcpy(output, captured.output.data(), n);
    *returned = n;
    SetLastError(captured.error);
    return captured.answer;
}

FILE_FS_SIZE_INFORMATION fake_volume;

NTSTATUS NTAPI fake_query_volume(HANDLE, PIO_STATUS_BLOCK, PVOID out, ULONG, FS_INFORMATION_CLASS) {
    std::memcpy(out, &fake_volume, sizeof fake_volume);
    return 0;
}

std::vector<unsigned char> retrieval_answer(int64_t starting_vcn, int64_t next_vcn, int64_t lcn) {
    std::vector<unsigned char> out(32, 0);
    const uint32_t count = 1;
    std::memcpy(&out[0], &count, 4);
    std::memcpy(&out[8], &starting_vcn, 8);
    std::memcpy(&out[16], &next_vcn, 8);
    std::memcpy(&out[24], &lcn, 8);
    return out;
}

class Win32FileControlTest : public Win32FileTest {
protected:
    void SetUp() override {
        Win32FileTest::SetUp();
        captured = captured_control{};
        fake_volume = FILE_FS_SIZE_INFORMATION{};
        fake_volume.BytesPerSector = 512;
        fake_volume.SectorsPerAllocationUnit = 8;
    }

    disk_offset_request DiskOffset(rio_file& file) {
        disk_offset_request request{};
        request.code = control_code::get_disk_offset;
        request.sector = 1234;  // stale values the answer must replace
        request.valid = 1;
        file.control(request);
        return request;
    }

    nt_entry_points& nt = nt_entry();
};

TEST_F(Win32FileControlTest, DiskOffsetOfTheCurrentPosition) {
    auto replace_control = replace_entry(nt.device_io_control, &fake_device_io_control);
    auto replace_volume = replace_entry(nt.nt_query_volume_information_file, &fake_query_volume);
    auto file = Create(L"sector.bin", std::string(8192, 'x'));
    ASSERT_TRUE(file);

    // Position 4608 is sector 9, cluster 1, which the extent [0, 2) maps to
    // clusters 100 and 101.
    file->seek_from_begin(4608);
    captured.output = retrieval_answer(0, 2, 100);
    disk_offset_request answer = DiskOffset(*file);
    EXPECT_EQ(captured.code, static_cast<DWORD>(FSCTL_GET_RETRIEVAL_POINTERS));
    EXPECT_EQ(answer.valid, 1);
    EXPECT_EQ(answer.sector, 101 * 8 + 1);
    EXPECT_TRUE(file->is_ok());

    struct {
        const char* what;
        std::vector<unsigned char> extent;
        int64_t position;
        ULONG bytes_per_sector;
        ULONG sectors_per_cluster;
    } const failures[] = {
        {"unallocated extent", retrieval_answer(0, 2, -1), 4608, 512, 8},
        {"cluster past the extent", retrieval_answer(0, 1, 100), 4608, 512, 8},
        {"short answer", std::vector<unsigned char>(16, 0), 4608, 512, 8},
        {"not sector aligned", retrieval_answer(0, 2, 100), 4609, 512, 8},
        {"zero sector size", retrieval_answer(0, 2, 100), 4608, 0, 8},
        {"zero cluster size", retrieval_answer(0, 2, 100), 4608, 512, 0},
    };
    for (const auto& c : failures) {
        captured.output = c.extent;
        fake_volume.BytesPerSector = c.bytes_per_sector;
        fake_volume.SectorsPerAllocationUnit = c.sectors_per_cluster;
        file->seek_from_begin(c.position);
        answer = DiskOffset(*file);
        EXPECT_EQ(answer.valid, 0) << c.what;
        EXPECT_EQ(answer.sector, 0) << c.what;
        EXPECT_EQ(CodeOf(*file), Common::EndOfFile) << c.what;
        file->take_error();
    }
}

TEST_F(Win32FileControlTest, RequestsOnAFileInErrorAnswerNothing) {
    auto file = Create(L"stale.bin", "x");
    ASSERT_TRUE(file);
    file->store_error(1, 2, Common::ReadError);

    EXPECT_EQ(DiskOffset(*file).valid, 0);

    device_io_control_request io{};
    io.code = control_code::device_io_control;
    io.bytes_returned = 5;
    io.win32_error = 0;
    file->control(io);
    EXPECT_EQ(io.bytes_returned, 0u);
    EXPECT_NE(io.win32_error, 0u);

    allocated_ranges_request ranges{};
    ranges.code = control_code::query_allocated_ranges;
    ranges.result = reinterpret_cast<allocated_range_list*>(&ranges);
    file->control(ranges);
    EXPECT_EQ(ranges.result, nullptr);
    EXPECT_EQ(CodeOf(*file), Common::ReadError);
}

TEST_F(Win32FileControlTest, DeviceControlReportsInTheRequestOnly) {
    auto file = Create(L"ioctl.bin", "x");
    ASSERT_TRUE(file);
    device_io_control_request io{};
    io.code = control_code::device_io_control;
    io.io_control_code = 0x12345678;  // no device answers this
    io.bytes_returned = 5;
    file->control(io);
    EXPECT_NE(io.win32_error, 0u);
    EXPECT_EQ(io.bytes_returned, 0u);
    EXPECT_TRUE(file->is_ok());

    auto replace_control = replace_entry(nt.device_io_control, &fake_device_io_control);
    captured.output = {1, 2, 3};
    unsigned char out[8] = {};
    io.io_control_code = FSCTL_GET_OBJECT_ID;
    io.output = out;
    io.output_size = sizeof out;
    file->control(io);
    EXPECT_EQ(io.win32_error, 0u);
    EXPECT_EQ(io.bytes_returned, 3u);
    EXPECT_EQ(out[2], 3);
}

TEST_F(Win32FileControlTest, CompressionPassesTheStateAndKeepsTheResult) {
    auto replace_control = replace_entry(nt.device_io_control, &fake_device_io_control);
    auto file = Create(L"packed.bin", "x");
    ASSERT_TRUE(file);
    compression_request request{};
    request.code = control_code::set_compression;
    for (uint8_t compress : {uint8_t{7}, uint8_t{0}}) {
        request.compress = compress;
        file->control(request);
        EXPECT_EQ(captured.code, static_cast<DWORD>(FSCTL_SET_COMPRESSION));
        ASSERT_EQ(captured.input.size(), 2u);
        EXPECT_EQ(captured.input[0] | captured.input[1] << 8, compress ? 1 : 0);
        EXPECT_TRUE(file->is_ok());
    }
    captured.answer = FALSE;
    captured.error = ERROR_INVALID_FUNCTION;
    file->control(request);
    EXPECT_EQ(CodeOf(*file), Common::NotSupported);
    EXPECT_STREQ(LabelOf(file->last_error), "FSCTL_SET_COMPRESSION");
}

TEST_F(Win32FileControlTest, AllocatedRangesGrowUntilTheyFit) {
    auto replace_control = replace_entry(nt.device_io_control, &fake_device_io_control);
    auto file = Create(L"sparse.bin", "x");
    ASSERT_TRUE(file);
    // Two ranges: the first answer (room for one) asks for more.
    std::vector<unsigned char> two(32, 0);
    two[0] = 0x10;
    two[8] = 0x20;
    two[16] = 0x40;
    two[24] = 0x08;
    captured.output = two;
    captured.more_data_when_short = true;
    allocated_ranges_request request{};
    request.code = control_code::query_allocated_ranges;
    request.length = 0x100;
    file->control(request);
    ASSERT_NE(request.result, nullptr);
    EXPECT_EQ(request.result->count, 2u);
    EXPECT_EQ(request.result->ranges[0].FileOffset.QuadPart, 0x10);
    EXPECT_EQ(request.result->ranges[1].Length.QuadPart, 0x08);
    std::free(request.result);

    captured.output.resize(20);  // not whole ranges
    file->control(request);
    EXPECT_EQ(request.result, nullptr);
    EXPECT_EQ(CodeOf(*file), Common::NotSupported);
}

// ---------------------------------------------------------------------------
// The write loops against a medium that takes what the test allows.

class scripted_writer : public chunk_writer {
public:
    // Accepts at most `capacity` bytes in all; refuses the rest with `refusal`.
    scripted_writer(uint32_t capacity, DWORD refusal) : capacity_(capacity), refusal_(refusal) {}

    result write(const void*, DWORD length) override {
        chunks.push_back(length);
        if (!shortages.empty()) {
            const DWORD error = shortages.front();
            shortages.erase(shortages.begin());
            return {false, 0, error};
        }
        if (length > capacity_) return {false, 0, refusal_};
        capacity_ -= length;
        return {true, length, 0};
    }
    bool grow_working_set(DWORD bytes) override {
        grown.push_back(bytes);
        return true;
    }

    std::vector<DWORD> chunks;
    std::vector<DWORD> shortages;  // errors answered first, one per write
    std::vector<DWORD> grown;

private:
    uint32_t capacity_;
    DWORD refusal_;
};

TEST(WriteLoops, BufferedWriteHalvesOnRefusal) {
    const char data[100] = {};
    uint32_t written = 1;
    DWORD error = 0;

    scripted_writer full(0, ERROR_DISK_FULL);
    EXPECT_TRUE(buffered_write(full, data, 100, &written, error));
    EXPECT_EQ(written, 0u);
    EXPECT_EQ(full.chunks, (std::vector<DWORD>{100, 50, 25, 13, 7, 4, 2, 1}));

    scripted_writer half(50, ERROR_DISK_FULL);
    EXPECT_TRUE(buffered_write(half, data, 100, &written, error));
    EXPECT_EQ(written, 50u);

    // A medium that takes 50 of 100 at once, then everything.
    class after_half : public scripted_writer {
    public:
        after_half() : scripted_writer(1000, 0) {}
        result write(const void* d, DWORD length) override {
            result r = scripted_writer::write(d, length);
            if (chunks.size() == 1) return {false, 0, ERROR_DISK_FULL};
            return r;
        }
    } medium;
    EXPECT_TRUE(buffered_write(medium, data, 100, &written, error));
    EXPECT_EQ(written, 100u);
    EXPECT_EQ(medium.chunks, (std::vector<DWORD>{100, 50, 25, 13, 6, 3, 2, 1}));

    scripted_writer broken(0, ERROR_INVALID_HANDLE);
    EXPECT_FALSE(buffered_write(broken, data, 100, &written, error));
    EXPECT_EQ(error, static_cast<DWORD>(ERROR_INVALID_HANDLE));
}

TEST(WriteLoops, SectorWriteKeepsWholeSectors) {
    std::vector<char> data(4096);
    uint32_t written = 0, largest = 0xFFFFFFFF;
    DWORD error = 0;

    scripted_writer medium(100000, ERROR_DISK_FULL);
    EXPECT_TRUE(sector_write(medium, data.data(), 1000, 512, largest, &written, error));
    EXPECT_EQ(written, 512u);
    EXPECT_EQ(medium.chunks, (std::vector<DWORD>{512}));

    EXPECT_TRUE(sector_write(medium, data.data(), 100, 512, largest, &written, error));
    EXPECT_EQ(written, 0u);
    EXPECT_TRUE(sector_write(medium, data.data(), 1024, 0, largest, &written, error));
    EXPECT_EQ(written, 0u);
}

TEST(WriteLoops, SectorWriteGrowsTheWorkingSetOnceThenHalves) {
    std::vector<char> data(4096);
    uint32_t written = 0, largest = 0xFFFFFFFF;
    DWORD error = 0;
    scripted_writer medium(100000, ERROR_DISK_FULL);
    medium.shortages = {ERROR_WORKING_SET_QUOTA, ERROR_WORKING_SET_QUOTA, ERROR_NO_SYSTEM_RESOURCES};
    EXPECT_TRUE(sector_write(medium, data.data(), 4096, 512, largest, &written, error));
    EXPECT_EQ(written, 4096u);
    EXPECT_EQ(medium.grown, (std::vector<DWORD>{4096}));
    // 4096 (grow), 4096 (halve to 2304 -> 2048), 2048 (halve to 1280 -> 1024).
    EXPECT_EQ(medium.chunks[0], 4096u);
    EXPECT_EQ(medium.chunks[1], 4096u);
    EXPECT_EQ(medium.chunks[2], 2048u);
    EXPECT_EQ(medium.chunks[3], 1024u);
    EXPECT_EQ(largest, 1280u);  // kept for the file's later writes

    scripted_writer starved(100000, ERROR_DISK_FULL);
    starved.shortages = {ERROR_NO_SYSTEM_RESOURCES};
    largest = 512;
    EXPECT_FALSE(sector_write(starved, data.data(), 512, 512, largest, &written, error));
    EXPECT_EQ(error, static_cast<DWORD>(ERROR_NO_SYSTEM_RESOURCES));
}

}  // namespace
