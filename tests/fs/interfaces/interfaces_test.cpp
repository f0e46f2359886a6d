// The defaults and shared machinery of the file-object interfaces, exercised
// through the in-memory folder, which overrides none of the defaults.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <functional>
#include <set>
#include <string>
#include <vector>

#include "fs/interfaces/file_object.h"
#include "tests/support/memory_dir.h"

namespace {

using fixtures::memory_dir;
using fixtures::memory_volume;

constexpr uint32_t kTestModule = 0x7e577e57;

class InterfacesTest : public ::testing::Test {
protected:
    void SetUp() override {
        volume->add_file(L"M:\\data\\abc.txt", "abc");
        folder.reset(volume->open(L"M:\\data\\"));
        ASSERT_TRUE(folder);
    }

    // Opens abc.txt afresh for reading and writing each time; the owning pointer deletes the file
    // when it goes out of scope.
    file_object_ptr<rio_file> OpenFile() {
        return file_object_ptr<rio_file>(folder->open_read_write_by_name(L"abc.txt", false));
    }

    std::shared_ptr<memory_volume> volume = std::make_shared<memory_volume>();
    file_object_ptr<rio_dir> folder;
};

struct DefaultCase {
    const char* operation;
    std::function<void(rio_dir&)> call;
};

TEST_F(InterfacesTest, FolderDefaultsReplaceAPendingErrorWithNotSupported) {
    control_request request{control_code::get_disk_offset};
    uint64_t total = 1, total_free = 1, available = 1;
    wchar_t label[4] = L"xyz";
    const std::vector<DefaultCase> cases = {
        {"open_special_dir", [](rio_dir& d) { EXPECT_EQ(d.open_special_dir(entry_kind::temp), nullptr); }},
        {"i_dir::open_special_dir", [](rio_dir& d) { EXPECT_EQ(d.i_dir::open_special_dir(149), nullptr); }},
        {"si_dir::open_special_dir", [](rio_dir& d) { EXPECT_EQ(d.si_dir::open_special_dir(149), nullptr); }},
        {"ri_dir::open_special_dir", [](rio_dir& d) { EXPECT_EQ(d.ri_dir::open_special_dir(149), nullptr); }},
        {"watch", [](rio_dir& d) { d.watch(nullptr); }},
        {"control", [&](rio_dir& d) { d.control(request); }},
        {"o_dir::control", [&](rio_dir& d) { d.o_dir::control(request); }},
        {"create_hard_link", [](rio_dir& d) { d.create_hard_link(L"new", L"abc.txt"); }},
        {"create_junction", [](rio_dir& d) { d.create_junction(L"j", L"M:\\", 0, 0); }},
        {"set_security", [](rio_dir& d) { d.set_security(L"abc.txt", nullptr); }},
        {"set_attributes", [](rio_dir& d) { d.set_attributes(L"abc.txt", FILE_ATTRIBUTE_HIDDEN); }},
        {"reserved_9", [](rio_dir& d) { d.reserved_9(0, 0); }},
        {"reserved_10", [](rio_dir& d) { d.reserved_10(0, 0, 0); }},
        {"reserved_11", [](rio_dir& d) { d.reserved_11(0, 0, 0, 0, 0); }},
        {"disk_space", [&](rio_dir& d) { d.disk_space(&total, &total_free, &available); }},
        {"volume_label", [&](rio_dir& d) { d.volume_label(label, 4); }},
    };
    // An OpenError is stored before each call, and every folder default must replace it with
    // NotSupported; the file defaults further down keep a pending error instead.
    std::set<uint64_t> sites;
    for (const DefaultCase& c : cases) {
        SCOPED_TRACE(c.operation);
        folder->store_error(1, kTestModule, Common::OpenError);
        c.call(*folder);
        EXPECT_EQ(folder->last_error.Code(), Common::NotSupported);
        // Tags are gathered in a set, so two defaults that raise from the same site number would
        // collapse into one entry and fail the count below.
        sites.insert(folder->last_error.Tag());
    }
    EXPECT_EQ(sites.size(), cases.size()) << "every default raises from a site of its own";
    // The disk-space outputs all started at 1, so a sum of 0 shows that the default zeroes each of
    // them; the label is emptied as well.
    EXPECT_EQ(total + total_free + available, 0u);
    EXPECT_EQ(label[0], L'\0');
}

TEST_F(InterfacesTest, FolderConstantDefaultsLeaveTheSlotAlone) {
    folder->store_error(1, kTestModule, Common::OpenError);
    wchar_t label[2] = L"x";
    folder->volume_label(label, 0);
    EXPECT_EQ(label[0], L'x') << "size 0 writes nothing";
    // The error is stored again, so the final check covers only the constant answers below and not
    // volume_label.
    folder->store_error(1, kTestModule, Common::OpenError);
    EXPECT_EQ(folder->volume_kind(), entry_kind::unknown_drive);
    // Both slash forms count as separators, but the drive colon does not; separator() answers the
    // backslash.
    EXPECT_TRUE(folder->is_separator(L'/'));
    EXPECT_TRUE(folder->is_separator(L'\\'));
    EXPECT_FALSE(folder->is_separator(L':'));
    EXPECT_EQ(folder->separator(), L'\\');
    EXPECT_FALSE(folder->is_win32_backed());
    EXPECT_EQ(folder->last_error.Code(), Common::OpenError);
}

struct FileDefaultCase {
    const char* operation;
    std::function<void(rio_file&)> call;
};

TEST_F(InterfacesTest, FileDefaultsStoreNotSupportedOnlyWhenNothingIsPending) {
    control_request request{control_code::set_credentials};
    const std::vector<FileDefaultCase> cases = {
        {"lock_shared", [](rio_file& f) { f.lock_shared(0, 1, false); }},
        {"lock_exclusive", [](rio_file& f) { f.lock_exclusive(0, 1, true); }},
        {"unlock", [](rio_file& f) { f.unlock(0, 1); }},
        {"control", [&](rio_file& f) { f.control(request); }},
    };
    // Each case runs on a fresh file: with nothing pending it stores NotSupported, and run again
    // with a ReadError pending it must leave that ReadError in place.
    for (const FileDefaultCase& c : cases) {
        SCOPED_TRACE(c.operation);
        file_object_ptr<rio_file> file = OpenFile();
        c.call(*file);
        EXPECT_EQ(file->last_error.Code(), Common::NotSupported);

        file->store_error(1, kTestModule, Common::ReadError);
        c.call(*file);
        EXPECT_EQ(file->last_error.Code(), Common::ReadError);
    }
}

TEST_F(InterfacesTest, ReadExactReportsShortReadsAndKeepsTheReadsOwnError) {
    char buffer[8] = {};
    {
        file_object_ptr<rio_file> file = OpenFile();
        // abc.txt holds 3 bytes, so reads of 0 and of 2 succeed, while the read of 4 in the next
        // block runs past the end and reports EndOfFile.
        file->read_exact(buffer, 0);
        EXPECT_TRUE(file->is_ok());
        file->read_exact(buffer, 2);
        EXPECT_TRUE(file->is_ok());
        EXPECT_EQ(std::string(buffer, 2), "ab");
    }
    {
        file_object_ptr<rio_file> file = OpenFile();
        file->read_exact(buffer, 4);
        EXPECT_EQ(file->last_error.Code(), Common::EndOfFile);
    }
    // The hook fails every "read" and returns 0 (no fault) for anything else, so the read's own
    // ReadError must survive rather than be replaced by EndOfFile.
    volume->fault = [](const std::string& operation, const std::wstring&) {
        return operation == "read" ? Common::ReadError : 0u;
    };
    file_object_ptr<rio_file> file = OpenFile();
    file->read_exact(buffer, 4);
    EXPECT_EQ(file->last_error.Code(), Common::ReadError);
}

// A stream that hands out at most `piece` bytes per read, as a pipe or a
// network container does long before its end.
class trickling_stream : public i_file {
public:
    trickling_stream(std::string bytes, uint32_t piece) : bytes_(std::move(bytes)), piece_(piece) {}
    // Copies the smallest of length, piece and the bytes left, then advances at_. A pending error,
    // or reaching the end, yields 0 bytes without storing an error.
    void read(void* buffer, uint32_t length, uint32_t* got) override {
        *got = 0;
        if (has_error()) return;
        const size_t n = std::min<size_t>({length, piece_, bytes_.size() - at_});
        std::memcpy(buffer, bytes_.data() + at_, n);
        at_ += n;
        *got = static_cast<uint32_t>(n);
    }

private:
    std::string bytes_;
    uint32_t piece_;
    size_t at_ = 0;
};

TEST(ReadExact, ReadsOnUntilTheCountOrTheEnd) {
    char buffer[8] = {};
    // At one byte per read, read_exact must loop five times to fill "abcde"; the next request for
    // 2 finds only "f" and reports EndOfFile.
    trickling_stream slow("abcdef", 1);
    slow.read_exact(buffer, 5);
    EXPECT_TRUE(slow.is_ok());
    EXPECT_EQ(std::string(buffer, 5), "abcde");
    slow.read_exact(buffer, 2);
    EXPECT_EQ(slow.last_error.Code(), Common::EndOfFile);

    // In pieces of 4, read_full asks for 8, gets 4, then 2, then 0, and returns the 6 it got
    // without storing an error.
    trickling_stream pieces("abcdef", 4);
    EXPECT_EQ(pieces.read_full(buffer, 8), 6u);
    EXPECT_TRUE(pieces.is_ok());
    EXPECT_EQ(std::string(buffer, 6), "abcdef");
}

// A file whose seeks fail at the chosen kind of seek.
class failing_seek_file : public raccess_file {
public:
    // failing picks which seek kind fails: 0 from the start, 1 from the current position, 2 from
    // the end; -1 fails none. Seen from the end the file is 100 bytes long, and it starts at
    // position 40.
    explicit failing_seek_file(int failing) : failing_(failing) {}
    int64_t seek_from_begin(int64_t offset) override { return move(0, offset); }
    int64_t seek_from_current(int64_t offset) override { return move(1, position + offset); }
    int64_t seek_from_end(int64_t offset) override { return move(2, 100 + offset); }

    int64_t position = 40;

private:
    // A failing kind stores SeekError and returns 0 without moving; any other kind moves the
    // position to the target and returns it.
    int64_t move(int kind, int64_t to) {
        if (kind == failing_) {
            store_error(9, kTestModule, Common::SeekError);
            return 0;
        }
        position = to;
        return position;
    }
    int failing_;
};

TEST(SizeBySeeking, AFailedSeekLeavesThePositionWhereItWas) {
    // Whether the seek from the current position or the seek to the end fails, size() answers 0,
    // keeps SeekError and leaves the position at 40.
    for (int failing : {1, 2}) {
        SCOPED_TRACE(failing);
        failing_seek_file file(failing);
        EXPECT_EQ(file.size(), 0u);
        EXPECT_EQ(file.position, 40);
        EXPECT_EQ(file.last_error.Code(), Common::SeekError);
    }
    // With no seek failing, size() answers 100 and puts the position back to 40.
    failing_seek_file sound(-1);
    EXPECT_EQ(sound.size(), 100u);
    EXPECT_EQ(sound.position, 40);
}

TEST_F(InterfacesTest, TakeErrorHandsOverThePendingErrorAndClearsTheSlot) {
    // With nothing pending, take_error answers a non-error twice in a row and leaves the folder
    // ok.
    EXPECT_FALSE(folder->take_error().IsError());
    EXPECT_FALSE(folder->take_error().IsError());
    EXPECT_TRUE(folder->is_ok());

    folder->store_error(1, kTestModule, Common::AlreadyExists);
    EXPECT_TRUE(folder->has_error());
    const Common::Error taken = folder->take_error();
    EXPECT_EQ(taken.Code(), Common::AlreadyExists);
    EXPECT_EQ(folder->last_error.Record(), nullptr);
    EXPECT_TRUE(folder->is_ok());
}

TEST_F(InterfacesTest, SizeIsMeasuredBySeekingAndKeepsThePosition) {
    file_object_ptr<rio_file> file = OpenFile();
    // After seeking to 1, size() reports 3 and the position is back at 1; rewind then returns it
    // to 0.
    file->seek_from_begin(1);
    EXPECT_EQ(file->size(), 3u);
    EXPECT_EQ(file->seek_from_current(0), 1);
    file->rewind();
    EXPECT_EQ(file->seek_from_current(0), 0);
}

// An identifier whose copies cannot be made, as when memory runs out.
class uncopyable_identifier : public file_identifier {
public:
    // Answers null, as a failed copy would.
    file_identifier* clone() const override { return nullptr; }
};

TEST_F(InterfacesTest, DefaultResolveLinkAnswersTheEntryWhereItStands) {
    // With no identifier, the default answers a new reference to this folder and a null
    // identifier. Both results are owned by the caller, so they are wrapped in owning pointers.
    dir_entry_location plain = folder->resolve_link(nullptr, 0);
    file_object_ptr<i_dir> copy(plain.folder);
    ASSERT_TRUE(copy);
    EXPECT_STREQ(copy->system_path(), L"M:\\data\\");
    EXPECT_EQ(plain.identifier, nullptr);

    const the_identifier named(L"abc.txt");
    dir_entry_location resolved = folder->resolve_link(&named, 7);
    file_object_ptr<i_dir> resolved_folder(resolved.folder);
    std::unique_ptr<file_identifier> resolved_identifier(resolved.identifier);
    ASSERT_TRUE(resolved_identifier);
    EXPECT_STREQ(static_cast<the_identifier*>(resolved_identifier.get())->name(), L"abc.txt");

    uncopyable_identifier uncopyable;
    // When the identifier cannot be cloned, both results are null and OutOfMemory is stored.
    dir_entry_location failed = folder->resolve_link(&uncopyable, 0);
    EXPECT_EQ(failed.folder, nullptr);
    EXPECT_EQ(failed.identifier, nullptr);
    EXPECT_EQ(folder->last_error.Code(), Common::OutOfMemory);
}

// Null and empty names share one static blob across instances and rounds, so its name stays
// readable after every holder is destroyed; data() answers null for it.
TEST(TheIdentifier, EmptyNamesShareOneBlobThatOutlivesEveryHolder) {
    const wchar_t* shared_name = nullptr;
    for (int round = 0; round < 3; ++round) {
        the_identifier from_null(nullptr);
        the_identifier from_empty(L"");
        EXPECT_EQ(from_null.name(), from_empty.name());
        EXPECT_STREQ(from_null.name(), L"");
        EXPECT_EQ(from_null.data(), nullptr);
        if (shared_name) {
            EXPECT_EQ(from_null.name(), shared_name);
        }
        shared_name = from_null.name();
    }
    EXPECT_STREQ(shared_name, L"") << "the static blob was never freed";
}

// The clone shares the original's name storage, so the name and all five raw bytes, including the
// zero in the middle, stay valid after the original is deleted.
TEST(TheIdentifier, ClonesShareTheBlobAndOutliveTheOriginal) {
    const unsigned char raw[] = {1, 2, 3, 0, 5};
    auto* original = new the_identifier(L"entry", raw, sizeof(raw));
    std::unique_ptr<the_identifier> clone(original->clone());
    ASSERT_TRUE(clone);
    EXPECT_EQ(clone->name(), original->name());
    delete original;
    EXPECT_STREQ(clone->name(), L"entry");
    ASSERT_NE(clone->data(), nullptr);
    EXPECT_EQ(std::memcmp(clone->data(), raw, sizeof(raw)), 0);

    // Two raw bytes without a name get a blob of their own rather than the shared empty one.
    the_identifier raw_only(nullptr, raw, 2);
    EXPECT_STREQ(raw_only.name(), L"");
    ASSERT_NE(raw_only.data(), nullptr) << "raw bytes without a name get a blob of their own";
}

// A folder double for the parent split: records what it was asked to open.
struct parent_recorder : file_object {
    bool opens = true;
    std::wstring opened;
    int folder = 0;
    // Records the text it was asked to open and answers the address of its own int, or null, which
    // is what open_path_parent_by_name gives back.
    int* open_dir_by_name(const wchar_t* path) {
        opened = path;
        return opens ? &folder : nullptr;
    }
};

TEST(OpenPathParent, OpensTheTextUpToTheLastSeparatorAndAdvancesPastIt) {
    struct Case {
        const wchar_t* path;
        bool opens;
        const wchar_t* opened;
        const wchar_t* rest;
    };
    // The text up to and including the last slash or backslash, or a bare "C:" prefix, is opened;
    // with neither, "." is opened. When the open fails, the path is left at its start.
    const Case cases[] = {
        {L"C:\\a\\b.txt", true, L"C:\\a\\", L"b.txt"},
        {L"plain.txt", true, L".", L"plain.txt"},
        {L"C:x", true, L"C:", L"x"},
        {L"a/b\\c", true, L"a/b\\", L"c"},
        {L"C:\\a\\b.txt", false, L"C:\\a\\", L"C:\\a\\b.txt"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::PrintToString(std::wstring(c.path)));
        parent_recorder folder;
        folder.opens = c.opens;
        const wchar_t* path = c.path;
        int* parent = open_path_parent_by_name(folder, &path);
        EXPECT_EQ(parent != nullptr, c.opens);
        EXPECT_EQ(folder.opened, c.opened);
        EXPECT_STREQ(path, c.rest);
    }

    // No path, or no text: nothing is opened, and the folder says why.
    const wchar_t* no_text = nullptr;
    // A null pointer-to-path and a null path both fail before any open, leaving OpenError on the
    // folder.
    for (const wchar_t** path : {static_cast<const wchar_t**>(nullptr), &no_text}) {
        parent_recorder folder;
        EXPECT_EQ(open_path_parent_by_name(folder, path), nullptr);
        EXPECT_EQ(folder.opened, L"");
        EXPECT_EQ(folder.last_error.Code(), Common::OpenError);
    }
}

TEST_F(InterfacesTest, BothFacesOfAReadWriteFolderAnswerTheSameObjects) {
    volume->add_dir(L"M:\\data\\sub\\");
    // The o_dir face is used for both opens, and what it answers must be the same read-write
    // object, which the dynamic_cast back to rio_dir checks.
    o_dir& write_face = *folder;
    file_object_ptr<o_dir> sub(write_face.open_dir_by_name(L"sub"));
    ASSERT_TRUE(sub);
    EXPECT_STREQ(dynamic_cast<rio_dir&>(*sub).system_path(), L"M:\\data\\sub\\");
    EXPECT_EQ(write_face.open_dir_by_name(L"missing"), nullptr) << "null stays null through the face";

    const wchar_t* path = L"sub\\new.txt";
    file_object_ptr<o_dir> parent(write_face.open_path_parent(&path));
    ASSERT_TRUE(parent);
    // open_path_parent has moved path past "sub\", so create_file receives just "new.txt".
    file_object_ptr<o_file> created(parent->create_file(path, false, nullptr));
    ASSERT_TRUE(created);
    EXPECT_TRUE(volume->exists(L"M:\\data\\sub\\new.txt"));

    file_object_ptr<i_dir> system(folder->system_dir());
    ASSERT_TRUE(system);
    EXPECT_STREQ(system->system_path(), L"M:\\data\\");
}

// Counts its destructions, to see what the owning pointer deletes.
class counted_object : public virtual file_object {
public:
    // Holds the caller's counter by reference and increments it on destruction.
    explicit counted_object(int& deleted) : deleted_(deleted) {}
    ~counted_object() override { ++deleted_; }

private:
    int& deleted_;
};

TEST(FileObjectPtr, DeletesTheOldObjectUnlessItIsTheNewOne) {
    int deleted = 0;
    {
        file_object_ptr<counted_object> held(new counted_object(deleted));
        // Resetting to the pointer already held must not delete it; resetting to a new object
        // deletes the old one, and the move leaves held empty.
        held.reset(held.get());
        EXPECT_EQ(deleted, 0);
        held.reset(new counted_object(deleted));
        EXPECT_EQ(deleted, 1);
        file_object_ptr<counted_object> moved(std::move(held));
        EXPECT_FALSE(held);
        EXPECT_EQ(deleted, 1);
    }
    EXPECT_EQ(deleted, 2);
}

TEST(ControlCodes, PackTheirLettersFirstLetterLowest) {
    const std::pair<uint32_t, uint32_t> codes[] = {
        {control_code::set_credentials, 0x44575053},   {control_code::get_system_path, 0x50595347},
        {control_code::get_nocache_dir, 0x5244434E},   {control_code::get_disk_offset, 0x43455347},
        {control_code::device_io_control, 0x434F4957}, {control_code::query_allocated_ranges, 0x4D434C41},
        {control_code::set_file_times, 0x4D544653},    {control_code::set_compression, 0x52504D43},
        {control_code::rename_at_reboot, 0x4E524450},  {control_code::get_file_system_name, 0x54534647},
        {control_code::backup_item, 0x50554B42},       {control_code::restore_item, 0x52545352},
        {control_code::set_security_blob, 0x51535253}, {control_code::set_encryption, 0x54505243},
        {control_code::get_security_blob, 0x51535247},
    };
    // Each control code constant must equal its listed packed value exactly.
    for (const auto& code : codes) EXPECT_EQ(code.first, code.second);
}

}  // namespace
