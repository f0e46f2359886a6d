// The launcher's run over in-memory doubles of the package, the file system
// and the program starts, and the real program start under Wine.
#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <string>
#include <utility>
#include <vector>

#include "fs/win32/nt_native.h"
#include "launcher/command_line.h"
#include "launcher/extract.h"
#include "launcher/manifest.h"
#include "launcher/program_start.h"
#include "launcher/run.h"
#include "launcher/system_services.h"
#include "launcher/temp_folder.h"
#include "tests/fs/win32_fixtures.h"
#include "tests/support/bytes.h"
#include "tests/support/host_link.h"
#include "tests/support/memory_dir.h"
#include "tests/support/test_paths.h"

namespace {

using fixtures::memory_volume;

// The package: its members are files of an in-memory volume, so that names
// match without ASCII case and with '\' for '/', as in the archive.
class memory_package : public package_services {
public:
    memory_package() { volume->add_dir(L"P:\\"); }

    // Content goes in byte for byte as given. A name with '/' is reached through the same folder
    // walk as one with '\', so a test can add "bin/a.exe" and list "bin\a.exe" in the manifest.
    void add(const std::wstring& name, const std::string& content) { volume->add_file(L"P:\\" + name, content); }

    bool has_package() override { return present; }
    bool read_member(const std::wstring& name, const member_reader& read) override {
        if (!present) return false;
        if (loads_without_reading) return true;
        // The root is opened again on each call, so a member added after an earlier read is still
        // found.
        file_object_ptr<rio_dir> root(volume->open(L"P:\\"));
        file_object_ptr<i_file> member(root->open_file_by_name(name.c_str(), false));
        return member && read(*member);
    }

    // Shared, so that the volume stays alive as long as anything opened from it.
    std::shared_ptr<memory_volume> volume = std::make_shared<memory_volume>(L"P:\\");
    bool present = true;
    bool loads_without_reading = false;  // a reader that "succeeds" with no tree
};

// What a held folder made in one of the places answers.
struct place_answers {
    bool locates = true;  // false: the held folder's path cannot be read
    // guards is a verdict under which a folder held in the place serves even on an elevated run.
    // The elevated cases below show it.
    volume_verdict volume = volume_verdict::guards;
    bool redirected = false;  // under WOW64 inside the system folder
};

class memory_folders;

// A held folder of the in-memory volume: an event stands for its hold, and
// the folder goes with it, wherever it lies by then, when it is empty.
class memory_held_folder : public held_folder {
public:
    // The hold starts here: an unsignalled manual-reset event is made, and its handle is published
    // through the folders' hold, so that is_held can later tell whether the hold is still open.
    memory_held_folder(memory_folders& folders, std::shared_ptr<fixtures::memory_node> node,
                       const place_answers& answers);
    // Ends the hold, then removes the folder's node only if it has no children left. The counter
    // goes up either way.
    ~memory_held_folder() override;

    const std::wstring& path() const override { return path_; }
    volume_verdict volume() const override { return answers_.volume; }
    bool redirected_for_programs() const override { return answers_.redirected; }

private:
    memory_folders& folders_;
    std::shared_ptr<fixtures::memory_node> node_;
    // The event that stands for the hold. While this handle is open, the folder counts as held.
    Windows::ScopedHandle hold_;
    place_answers answers_;
    // Computed once, from the node itself, when the folder is made. It names where the folder lay
    // then, not the path through a link that led there, so a later link change does not alter what
    // the run is told.
    std::wstring path_;
};

class memory_folders : public folder_services {
public:
    memory_folders() {
        volume->add_dir(temp_path);
        volume->add_dir(windows_temp_path);
        volume->add_dir(L"M:\\work\\");
        current.reset(volume->open(L"M:\\work\\"));
    }

    // has_temp false answers null, which is how a case with no temporary folder is arranged.
    file_object_ptr<i_dir> open_temp_directory() override {
        return file_object_ptr<i_dir>(has_temp ? volume->open(temp_path) : nullptr);
    }
    file_object_ptr<i_dir> open_windows_temp_directory() override {
        return file_object_ptr<i_dir>(has_windows_temp ? volume->open(windows_temp_path) : nullptr);
    }
    // With a guids list, answers its entries in order and repeats the last once they run out. A
    // one-entry list therefore answers the same text to every retry. Without a list it writes a
    // text from the call count: call 0 gives "A0000000-0000-4000-8000-000000000000" and call 1
    // gives "A0000001-0000-4000-8000-000000000000". Either way guids_taken counts the calls, which
    // tests read as the number of folder names tried.
    std::wstring make_guid_text() override {
        // Post-increment: the index used is the count before this call, capped at the last entry.
        if (!guids.empty()) return guids[std::min(guids_taken++, guids.size() - 1)];
        wchar_t text[40];
        // %012X with 0u writes twelve zeros, so each text is 36 characters, dashes included.
        swprintf(text, 40, L"%08X-0000-4000-8000-%012X", 0xA0000000u + guids_taken++, 0u);
        return text;
    }
    rio_dir* current_dir() override { return current.get(); }
    security_provider* folder_security() override { return security; }
    bool folder_must_keep_the_user_out() override { return must_keep_the_user_out; }
    // With `holds`, the folder is made on the volume and held; else the run
    // makes it by path.
    held_folder_creation create_held_folder(const std::wstring& path, std::unique_ptr<held_folder>& made) override {
        if (!holds) return held_folder_creation::not_available;
        current->create_dir(path.c_str(), security);
        const Common::Error error = current->take_error();
        if (error.IsError())
            return error.Code() == Common::AlreadyExists ? held_folder_creation::exists
                                                         : held_folder_creation::failed;
        // Paths starting with windows_temp_path take that place's answers. Every other path takes
        // the temporary folder's answers.
        const bool in_windows_temp = path.compare(0, windows_temp_path.size(), windows_temp_path) == 0;
        const place_answers& answers = in_windows_temp ? windows_temp_answers : temp_answers;
        auto folder = std::make_unique<memory_held_folder>(*this, volume->node_at(path), answers);
        // Recorded before the locates check, so a folder that is made and then refused is still
        // counted among the held ones.
        held_paths.push_back(path);
        // Runs after the folder exists and is held but before the run sees it, the moment at which
        // tests retarget a link on the way.
        if (after_create) after_create();
        if (!answers.locates) return held_folder_creation::failed;
        made = std::move(folder);
        return held_folder_creation::made;
    }
    // hold is the handle most recently handed out. GetHandleInformation fails on a handle that has
    // been closed, so this turns false once that folder's destructor has reset its event.
    bool is_held() const {
        DWORD flags = 0;
        return hold && GetHandleInformation(hold, &flags);
    }
    // Copies seven bytes at a time until a read gives 0 bytes. Any read or write error, or a write
    // that takes fewer bytes than given, fails the copy. A 100-byte member takes 15 reads with
    // data (14 full blocks and then 2 bytes) plus a final empty read.
    bool copy_stream(o_file& output, i_file& input) override {
        char block[7];  // small, so that members take several blocks
        for (;;) {
            uint32_t got = 0;
            input.read(block, sizeof(block), &got);
            if (input.has_error()) return false;
            if (got == 0) return true;
            uint32_t written = 0;
            output.write(block, got, &written);
            if (output.has_error() || written != got) return false;
        }
    }

    // The entries below a place, by their paths inside it.
    std::vector<std::wstring> entries_of(const std::wstring& place) {
        std::vector<std::wstring> entries;
        // Each call walks every path of the volume, so the answer reflects the volume at the
        // moment of the call.
        for (const std::wstring& path : volume->all_paths()) {
            if (path.size() > place.size() && path.compare(0, place.size(), place) == 0) {
                entries.push_back(path.substr(place.size()));
            }
        }
        return entries;
    }
    std::vector<std::wstring> temp_entries() { return entries_of(temp_path); }
    std::vector<std::wstring> windows_temp_entries() { return entries_of(windows_temp_path); }

    std::shared_ptr<memory_volume> volume = std::make_shared<memory_volume>(L"M:\\");
    std::wstring temp_path = L"M:\\Temp\\";
    std::wstring windows_temp_path = L"M:\\Windows\\Temp\\";
    // false makes open_temp_directory answer null, the case of a machine without that place.
    bool has_temp = true;
    bool has_windows_temp = true;
    std::vector<std::wstring> guids;  // answered in order, the last one repeated
    size_t guids_taken = 0;
    file_object_ptr<rio_dir> current;
    // Null unless a test sets it. Whatever is here is passed to every create_dir of a held folder
    // and is what nodes record as created_with.
    security_provider* security = nullptr;
    // false makes create_held_folder answer not_available, so the run makes its folder by path.
    // true routes creation through the held path here.
    bool holds = false;
    HANDLE hold = nullptr;                 // the last one handed out
    std::function<void()> after_create;    // runs when a held folder has been made
    // true marks the run as elevated: the volume verdicts keeps_no_descriptors, remote and unknown
    // then make a held folder unfit.
    bool must_keep_the_user_out = false;   // an elevated run
    place_answers temp_answers;            // of a folder held in the temporary folder
    place_answers windows_temp_answers;    // of one held in the Windows folder's Temp
    std::vector<std::wstring> held_paths;  // where held folders were made, in order
    // Counts every held folder destroyed, whether or not its node could be detached because it
    // still had entries.
    int removed_through_hold = 0;
};

// node is moved into node_ before path_ is initialized. That order is safe because members are
// initialized in declaration order and node_ is declared before path_.
memory_held_folder::memory_held_folder(memory_folders& folders, std::shared_ptr<fixtures::memory_node> node,
                                       const place_answers& answers)
    : folders_(folders),
      node_(std::move(node)),
      hold_(CreateEventW(nullptr, TRUE, FALSE, nullptr)),
      answers_(answers),
      path_(folders.volume->path_of(*node_)) {
    // Overwrites the previous value, so is_held always looks at the newest held folder.
    folders_.hold = hold_.get();
}

memory_held_folder::~memory_held_folder() {
    // The hold ends before the node goes. detach acts on the node itself rather than on a path, so
    // the folder goes wherever a rename or a link has put it by then.
    hold_.reset();
    // A folder that still has entries, such as a file held open, stays in place.
    if (node_->children.empty()) detach(*node_);
    ++folders_.removed_through_hold;
}

// Records every start in order and runs on_start while the extracted files are still there. It
// answers the listed exit code for the nth start: with exit_codes {7, 0}, the first start answers
// 7. Starts beyond the list answer 0.
class recording_programs : public program_runner {
public:
    uint32_t run(const program_start& start) override {
        started.push_back(start);
        if (on_start) on_start(start);
        // started.size() is at least 1 here, after the push_back, so the index never underflows.
        return started.size() <= exit_codes.size() ? exit_codes[started.size() - 1] : 0;
    }

    std::vector<program_start> started;
    std::vector<uint32_t> exit_codes;
    std::function<void(const program_start&)> on_start;
};

// The folder name made from the first written GUID text "A0000000-0000-4000-8000-000000000000"
// with its dashes dropped: 32 hex digits.
const std::wstring kFirstFolder = L"A0000000000040008000000000000000";

// One launcher with its doubles.
struct Launcher {
    // A manifest whose extract_files holds the given entries.
    void Manifest(const std::string& entries) {
        package.add(L"files_ext.xml", "<?xml version=\"1.0\"?>\n<velmora_launcher><extract_files>" + entries +
                                          "</extract_files></velmora_launcher>");
    }

    // argv[0] is always "launcher.exe", so the arguments passed here are those that follow it.
    // argv points into the strings of the by-value parameter, which live until run_launcher
    // returns. Each call builds new services over the same doubles, so a second Launch sees the
    // volume as the first left it.
    int Launch(std::vector<std::string> arguments = {}) {
        arguments.insert(arguments.begin(), "launcher.exe");
        std::vector<char*> argv;
        // &argument[0] gives the writable char* that the argv convention expects.
        for (std::string& argument : arguments) argv.push_back(&argument[0]);
        launcher_services services{package, folders, programs};
        return run_launcher(services, static_cast<int>(argv.size()), argv.data());
    }

    // Records the paths of the files that extraction creates, on top of the
    // faults arranged before.
    void RecordCreatedFiles() {
        // Copied before being replaced, so the wrapper can go on answering with it.
        const auto arranged = folders.volume->fault;
        // The wrapper returns the arranged code, so a file whose creation then fails is still
        // recorded. on_first_file runs when the first create_file is asked for, before that file
        // exists.
        folders.volume->fault = [this, arranged](const std::string& operation, const std::wstring& path) {
            if (operation == "create_file") {
                if (created.empty() && on_first_file) on_first_file();
                created.push_back(path);
            }
            return arranged ? arranged(operation, path) : 0u;
        };
    }

    memory_package package;
    memory_folders folders;
    recording_programs programs;
    std::vector<std::wstring> created;
    std::function<void()> on_first_file;  // runs as extraction makes its first file
};

// Gives each TEST_F a fresh Launcher, whose members the test body reaches by name.
class RunTest : public ::testing::Test, public Launcher {};

using Paths = std::vector<std::wstring>;

TEST(Run, ManifestThatCannotBeReadEndsTheRunBeforeAnyFolderIsMade) {
    struct Case {
        const char* what;
        std::function<void(Launcher&)> arrange;
    };
    // Every case ends while the manifest is read. The last one refers to a character NUL in
    // parameters, which is refused at that stage, not at extraction.
    const Case cases[] = {
        {"no package", [](Launcher& l) { l.package.present = false; }},
        {"no files_ext.xml", [](Launcher&) {}},
        {"not well formed", [](Launcher& l) { l.package.add(L"files_ext.xml", "<a><extract_files></a>"); }},
        {"loaded without a root", [](Launcher& l) { l.package.loads_without_reading = true; }},
        {"a NUL in a program's parameters",
         [](Launcher& l) { l.Manifest("<file name=\"a.exe\" exe=\"true\" parameters=\"-x&#0;-y\"/>"); }},
    };
    // A fresh Launcher per case, so no state leaks between them.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Launcher launcher;
        c.arrange(launcher);
        EXPECT_EQ(launcher.Launch(), exit_no_file_list);
        EXPECT_EQ(launcher.folders.temp_entries(), Paths());
        // Each folder name starts with a GUID request, so zero requests proves that no folder was
        // tried.
        EXPECT_EQ(launcher.folders.guids_taken, 0u);
    }
}

// Where neither place gives a folder, the run ends before anything is
// extracted.
TEST(Run, FolderThatCannotBeMadeInEitherPlaceEndsTheRunWithMinusTwo) {
    struct Case {
        const char* what;
        std::function<void(memory_folders&)> arrange;
        Paths left_behind;  // in each place
    };
    // The form in which entries_of lists a folder: its name and a trailing '\'.
    const std::wstring first = kFirstFolder + L"\\";
    const Case cases[] = {
        {"no temporary folders",
         [](memory_folders& f) {
             f.has_temp = false;
             f.has_windows_temp = false;
         },
         {}},
        {"create fails",
         [](memory_folders& f) {
             f.volume->fault = [](const std::string& op, const std::wstring&) {
                 return op == "create_dir" ? Common::AccessDenied : 0u;
             };
         },
         {}},
        {"created but not opened, removed again",
         [](memory_folders& f) {
             f.volume->fault = [](const std::string& op, const std::wstring&) {
                 return op == "open_dir" ? Common::AccessDenied : 0u;
             };
         },
         {}},
        {"GUID text of the wrong length", [](memory_folders& f) { f.guids = {L"{" + kFirstFolder + L"}"}; }, {}},
        {"every GUID name exists",
         [](memory_folders& f) {
             // One text for every call, so both places meet the same existing folder on each
             // attempt.
             f.guids = {L"A0000000-0000-4000-8000-000000000000"};
             f.volume->add_dir(f.temp_path + kFirstFolder + L"\\");
             f.volume->add_dir(f.windows_temp_path + kFirstFolder + L"\\");
         },
         {first}},
    };
    for (const Case& c : cases) {
        // Each case runs twice: once with the run making its folder by path itself, and once
        // through create_held_folder.
        for (bool holds : {false, true}) {
            SCOPED_TRACE(std::string(c.what) + (holds ? ", created held" : ", created by path"));
            Launcher launcher;
            launcher.folders.holds = holds;
            c.arrange(launcher.folders);
            // Spies on remove_dir on top of the arranged fault, whose code the spy still returns.
            bool removed_by_path = false;
            const auto arranged = launcher.folders.volume->fault;
            launcher.folders.volume->fault = [&](const std::string& operation, const std::wstring& path) {
                if (operation == "remove_dir") removed_by_path = true;
                return arranged ? arranged(operation, path) : 0u;
            };
            launcher.Manifest("<file name=\"a.exe\" exe=\"true\"/>");
            launcher.package.add(L"a.exe", "MZ");
            EXPECT_EQ(launcher.Launch(), exit_no_temp_folder);
            // Only folders that existed before the run may remain. The case in which every name
            // exists leaves the two pre-made ones, one in each place.
            EXPECT_EQ(launcher.folders.temp_entries(), c.left_behind);
            EXPECT_EQ(launcher.folders.windows_temp_entries(), c.left_behind);
            // At most temp_folder_max_attempts names per place, and there are two places.
            EXPECT_LE(launcher.folders.guids_taken, static_cast<size_t>(2 * temp_folder_max_attempts));
            EXPECT_TRUE(launcher.programs.started.empty());
            // A held folder must be removed by its destructor, never by a remove_dir on its path.
            EXPECT_FALSE(holds && removed_by_path) << "a held folder goes through its hold";
        }
    }
}

// The user's temporary folder serves unless a folder cannot be made there,
// or the one made cannot be used: the run then goes to the Windows folder's
// Temp, and the folder made first is removed through its hold before
// anything is extracted.  A run without elevation takes any volume.
TEST(Run, TemporaryFolderThatCannotServeSendsTheRunToTheWindowsTemp) {
    struct Case {
        const char* what;
        std::function<void(memory_folders&)> arrange;
        bool to_windows_temp;
        Paths left_behind;  // in the temporary folder
    };
    // Fails the given operation only on paths under the temporary folder, so the Windows folder's
    // Temp still works. f is captured by reference and the lambda is stored inside f, so it never
    // outlives it.
    const auto fault_in_temp = [](memory_folders& f, const char* failing) {
        f.volume->fault = [&f, failing](const std::string& op, const std::wstring& path) {
            return op == failing && path.compare(0, f.temp_path.size(), f.temp_path) == 0 ? Common::AccessDenied : 0u;
        };
    };
    // Marks the run as elevated and gives the temporary folder's held folders the given verdict.
    // The Windows folder's Temp keeps its default, guards.
    const auto elevated_on = [](volume_verdict volume) {
        return [volume](memory_folders& f) {
            f.must_keep_the_user_out = true;
            f.temp_answers.volume = volume;
        };
    };
    const Case cases[] = {
        {"no temporary folder", [](memory_folders& f) { f.has_temp = false; }, true, {}},
        {"create fails there", [&](memory_folders& f) { fault_in_temp(f, "create_dir"); }, true, {}},
        {"every GUID name taken there",
         [](memory_folders& f) {
             f.guids = {L"A0000000-0000-4000-8000-000000000000"};
             f.volume->add_dir(f.temp_path + kFirstFolder + L"\\");
         },
         true,
         {kFirstFolder + L"\\"}},
        {"not located", [](memory_folders& f) { f.temp_answers.locates = false; }, true, {}},
        {"inside the system folder under WOW64",
         [](memory_folders& f) { f.temp_answers.redirected = true; },
         true,
         {}},
        {"elevated, no descriptors kept", elevated_on(volume_verdict::keeps_no_descriptors), true, {}},
        {"elevated, remote", elevated_on(volume_verdict::remote), true, {}},
        {"elevated, the volume does not answer", elevated_on(volume_verdict::unknown), true, {}},
        {"elevated, a volume that guards", elevated_on(volume_verdict::guards), false, {}},
        {"elevated, no volume query", elevated_on(volume_verdict::not_asked), false, {}},
        {"not elevated, no descriptors kept",
         [](memory_folders& f) { f.temp_answers.volume = volume_verdict::keeps_no_descriptors; },
         false,
         {}},
        {"not elevated, remote",
         [](memory_folders& f) { f.temp_answers.volume = volume_verdict::remote; },
         false,
         {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Launcher launcher;
        memory_folders& folders = launcher.folders;
        // Every case goes through held folders, so that the first folder's removal can be counted
        // through its hold.
        folders.holds = true;
        c.arrange(folders);
        launcher.Manifest("<file name=\"a.exe\" exe=\"true\"/>");
        launcher.package.add(L"a.exe", "MZ");
        launcher.RecordCreatedFiles();
        // A placeholder that stays where nothing is extracted, so a run that extracts nothing
        // cannot pass as one that left the place empty.
        Paths temp_at_extraction = {L"<nothing extracted>"};
        // Taken when the first file is about to be made. It proves that the folder made in the
        // temporary folder had gone before extraction began.
        launcher.on_first_file = [&] { temp_at_extraction = folders.temp_entries(); };

        EXPECT_EQ(launcher.Launch(), 0);

        const std::wstring& place = c.to_windows_temp ? folders.windows_temp_path : folders.temp_path;
        ASSERT_EQ(launcher.created.size(), 1u);
        // The one file extracted lies under the place that the case says serves.
        EXPECT_EQ(launcher.created[0].compare(0, place.size(), place), 0) << "extracted in the place that serves";
        ASSERT_EQ(launcher.programs.started.size(), 1u);
        EXPECT_EQ(launcher.programs.started[0].application, launcher.created[0]) << "and started from there";
        if (c.to_windows_temp) {
            EXPECT_EQ(temp_at_extraction, c.left_behind) << "the folder made first went before";
        }
        EXPECT_EQ(folders.temp_entries(), c.left_behind);
        EXPECT_EQ(folders.windows_temp_entries(), Paths());
        // Each held folder made was destroyed, including those refused before extraction.
        EXPECT_EQ(folders.removed_through_hold, static_cast<int>(folders.held_paths.size()));
    }
}

// Where the Windows folder's Temp cannot serve either, the run ends, and the
// folders made in both places go through their holds.
TEST(Run, NeitherPlaceServingEndsTheRunWithMinusTwoAndRemovesBothFolders) {
    Launcher launcher;
    memory_folders& folders = launcher.folders;
    folders.holds = true;
    folders.must_keep_the_user_out = true;
    // The temporary folder is refused because it is redirected. The Windows folder's Temp is
    // refused because of its verdict, which counts since the run is elevated.
    folders.temp_answers.redirected = true;
    folders.windows_temp_answers.volume = volume_verdict::keeps_no_descriptors;
    launcher.Manifest("<file name=\"a.exe\" exe=\"true\"/>");
    launcher.package.add(L"a.exe", "MZ");
    launcher.RecordCreatedFiles();

    EXPECT_EQ(launcher.Launch(), exit_no_temp_folder);

    EXPECT_EQ(folders.held_paths.size(), 2u) << "one in each place";
    EXPECT_EQ(folders.removed_through_hold, 2);
    EXPECT_EQ(launcher.created, Paths()) << "nothing is extracted";
    EXPECT_TRUE(launcher.programs.started.empty());
    EXPECT_EQ(folders.temp_entries(), Paths());
    EXPECT_EQ(folders.windows_temp_entries(), Paths());
}

TEST_F(RunTest, HeldFolderIsHeldWhileItsProgramsRunAndRemovedThroughItsHold) {
    folders.holds = true;
    // The first name is taken, so the run's folder gets the second text, A0000001....
    folders.volume->add_dir(folders.temp_path + kFirstFolder + L"\\");
    Manifest("<file name=\"bin\\a.exe\" exe=\"true\"/>");
    package.add(L"bin/a.exe", "MZ");
    bool held_at_start = false;
    // Samples the hold while the program runs.
    programs.on_start = [&](const program_start&) { held_at_start = folders.is_held(); };
    std::vector<std::pair<std::wstring, bool>> removals;  // path, held then
    // Notes each remove_dir with whether the hold was still open then.
    folders.volume->fault = [&](const std::string& operation, const std::wstring& path) {
        if (operation == "remove_dir") removals.emplace_back(path, folders.is_held());
        return 0u;
    };

    EXPECT_EQ(Launch(), 0);

    EXPECT_TRUE(held_at_start);
    const std::wstring folder = L"M:\\Temp\\A0000001000040008000000000000000\\";
    // Only the bin folder is removed by path, and that happens while the hold is still open. The
    // run's folder itself never goes by remove_dir.
    const std::vector<std::pair<std::wstring, bool>> by_path = {{folder + L"bin\\", true}};
    EXPECT_EQ(removals, by_path);
    EXPECT_EQ(folders.removed_through_hold, 1);
    // The pre-made folder of the first name is left as it was.
    EXPECT_EQ(folders.temp_entries(), Paths{kFirstFolder + L"\\"});
}

// Once the hold ends the folders above the run's folder may be renamed and a
// link put in their place, leading its path to a folder of the run's name
// elsewhere: that one stays, and the run's own folder goes.
TEST_F(RunTest, HeldFolderIsRemovedThroughItsHoldWhereverItsPathLeadsThen) {
    folders.holds = true;
    folders.temp_path = L"M:\\Real\\";
    folders.volume->add_dir(folders.temp_path);
    const std::wstring decoy = L"M:\\Decoy\\" + kFirstFolder + L"\\";
    folders.volume->add_dir(decoy);
    Manifest("<file name=\"a.exe\" exe=\"true\"/>");
    package.add(L"a.exe", "MZ");
    // The run's folder loses its last entry at this point. Real is renamed Moved, and a link named
    // Real is put up that leads to Decoy, where a folder of the run's name waits.
    folders.volume->fault = [&](const std::string& operation, const std::wstring&) {
        if (operation == "delete_file") {  // the folder's last entry
            folders.volume->node_at(L"M:\\Real\\")->name = L"Moved";
            folders.volume->add_link(L"M:\\Real\\", L"M:\\Decoy\\");
        }
        return 0u;
    };

    EXPECT_EQ(Launch(), 0);

    EXPECT_TRUE(folders.volume->exists(decoy)) << "the folder behind the link is untouched";
    // The run's folder went from where it lay, below Moved, because its node was detached
    // directly.
    EXPECT_FALSE(folders.volume->exists(L"M:\\Moved\\" + kFirstFolder + L"\\")) << "the run's own folder is removed";
}

// A link on the temporary folder's path, retargeted as soon as the folder is
// made, to a folder that holds one of the run's name with a program of the
// run's: the run extracts into, starts from and removes its own folder.
TEST_F(RunTest, HeldFolderIsReachedByItsOwnPathNotByALinkRetargetedLater) {
    folders.holds = true;
    folders.temp_path = L"M:\\Link\\";
    folders.volume->add_dir(L"M:\\Real\\");
    // The temporary folder is reached through a link that leads to M:\Real\.
    folders.volume->add_link(folders.temp_path, L"M:\\Real\\");
    const std::wstring decoy = L"M:\\Decoy\\" + kFirstFolder + L"\\";
    folders.volume->add_file(decoy + L"a.exe", "MZ planted");
    folders.after_create = [&] {
        // The link target is set to a node, not a path, so the link leads to Decoy at once.
        folders.volume->node_at(folders.temp_path)->link_target = folders.volume->node_at(L"M:\\Decoy\\");
    };
    Manifest("<file name=\"a.exe\" exe=\"true\"/>");
    package.add(L"a.exe", "MZ real");
    std::string started;
    // Reads what lies at the application path when the program starts, so a start of the planted
    // file would show as "MZ planted".
    programs.on_start = [&](const program_start& start) { started = folders.volume->content(start.application); };

    EXPECT_EQ(Launch(), 0);

    const std::wstring own = L"M:\\Real\\" + kFirstFolder + L"\\";
    ASSERT_EQ(programs.started.size(), 1u);
    // The path is the one the held folder reports, which names Real and not Link.
    EXPECT_EQ(programs.started[0].application, own + L"a.exe");
    EXPECT_EQ(programs.started[0].command_line, own + L"a.exe");
    EXPECT_EQ(programs.started[0].folder, own);
    EXPECT_EQ(started, "MZ real");
    EXPECT_EQ(folders.volume->content(decoy + L"a.exe"), "MZ planted") << "nothing behind the link is touched";
    EXPECT_FALSE(folders.volume->exists(own)) << "the run's own folder is removed";
}

// Where the system can tell the held folder's path but fails to, the run
// does not go on by a path that may lead elsewhere, and the folder goes
// through its hold: the candidate's path leads elsewhere by then.
TEST_F(RunTest, HeldFolderThatCannotBeLocatedInEitherPlaceEndsTheRunWithMinusTwo) {
    folders.holds = true;
    // Neither place can tell its held folder's path.
    folders.temp_answers.locates = false;
    folders.windows_temp_answers.locates = false;
    folders.temp_path = L"M:\\Link\\";
    folders.volume->add_dir(L"M:\\Real\\");
    folders.volume->add_link(folders.temp_path, L"M:\\Real\\");
    const std::wstring decoy = L"M:\\Decoy\\" + kFirstFolder + L"\\";
    folders.volume->add_dir(decoy);
    // After creation, the temporary folder's link leads to Decoy, where a folder of the run's name
    // exists.
    folders.after_create = [&] {
        folders.volume->node_at(folders.temp_path)->link_target = folders.volume->node_at(L"M:\\Decoy\\");
    };
    Manifest("<file name=\"a.exe\" exe=\"true\"/>");
    package.add(L"a.exe", "MZ");

    EXPECT_EQ(Launch(), exit_no_temp_folder);

    EXPECT_TRUE(programs.started.empty());
    EXPECT_FALSE(folders.volume->exists(L"M:\\Real\\" + kFirstFolder + L"\\")) << "the folder made is removed again";
    EXPECT_TRUE(folders.volume->exists(decoy)) << "the candidate's folder is untouched";
    // The folder held in the Windows folder's Temp was refused too, and removed with its hold.
    EXPECT_EQ(folders.windows_temp_entries(), Paths());
}

TEST_F(RunTest, ExistingGuidNameIsRetriedWithANewGuid) {
    // The first GUID name is taken, so the run must ask for a second text.
    folders.volume->add_dir(folders.temp_path + kFirstFolder + L"\\");
    Manifest("<file name=\"a.exe\" exe=\"true\"/>");
    package.add(L"a.exe", "MZ");
    EXPECT_EQ(Launch(), 0);
    ASSERT_EQ(programs.started.size(), 1u);
    EXPECT_EQ(programs.started[0].folder, L"M:\\Temp\\A0000001000040008000000000000000\\");
    // The pre-existing folder survives the run's cleanup.
    EXPECT_EQ(folders.temp_entries(), Paths{kFirstFolder + L"\\"}) << "only the run's own folder is removed";
}

TEST_F(RunTest, ManifestWithoutExtractFilesEndsWithMinusThreeAndRemovesTheFolder) {
    package.add(L"files_ext.xml",
                "<velmora_launcher><Extract_Files><file name=\"a.exe\" exe=\"1\"/>"
                "</Extract_Files></velmora_launcher>");
    EXPECT_EQ(Launch(), exit_no_extract_files);
    // This failure comes after the folder was made: one name was asked for, and the folder is
    // removed before the run ends.
    EXPECT_EQ(folders.guids_taken, 1u) << "the folder was made";
    EXPECT_EQ(folders.temp_entries(), Paths());
}

TEST_F(RunTest, EveryMemberIsExtractedBeforeTheFirstProgramStarts) {
    // The listed names show several rules. exe="TRUE" counts as true. Comments and elements other
    // than file are skipped. Blanks around a name are dropped. A file nested in a file is not
    // extracted. exe="1" marks a program.
    Manifest(
        "<file name=\"SETUP.EXE\" exe=\"TRUE\"/>"
        "<!-- a comment --><other name=\"skipped.bin\"/>"
        "<file name=\"  firmware.bin  \" exe=\"false\"><file name=\"nested.bin\"/></file>"
        "<file name=\"tool.exe\" exe=\"1\"/>");
    package.add(L"setup.exe", "MZ setup program");
    package.add(L"firmware.bin", std::string(100, '\x5a'));
    package.add(L"tool.exe", "MZ tool");
    package.add(L"skipped.bin", "x");
    package.add(L"nested.bin", "x");
    std::vector<Paths> seen_at_start;
    // Lists the folder at each start, so both starts must see every member already there.
    programs.on_start = [&](const program_start&) { seen_at_start.push_back(folders.temp_entries()); };

    EXPECT_EQ(Launch(), 0);

    const std::wstring folder = kFirstFolder + L"\\";
    // The files take the manifest's spelling, such as SETUP.EXE, while the package holds
    // setup.exe.
    const Paths extracted = {folder, folder + L"SETUP.EXE", folder + L"firmware.bin", folder + L"tool.exe"};
    ASSERT_EQ(seen_at_start.size(), 2u);
    EXPECT_EQ(seen_at_start[0], extracted);
    EXPECT_EQ(seen_at_start[1], extracted);
    EXPECT_EQ(programs.started[0].application, L"M:\\Temp\\" + folder + L"SETUP.EXE");
    EXPECT_EQ(programs.started[1].application, L"M:\\Temp\\" + folder + L"tool.exe");
    // Nothing is left after the last program ends.
    EXPECT_EQ(folders.temp_entries(), Paths());
}

TEST_F(RunTest, ExtractedMembersKeepTheirContent) {
    Manifest("<file name=\"firmware.bin\"/><file name=\"run.exe\" exe=\"true\"/>");
    std::string image;
    // The bytes are i*7 truncated to char over 1000 bytes. copy_stream moves them in 143 blocks:
    // 142 of seven bytes and one of six.
    for (int i = 0; i < 1000; ++i) image.push_back(static_cast<char>(i * 7));
    package.add(L"firmware.bin", image);
    package.add(L"run.exe", "MZ");
    std::string extracted;
    programs.on_start = [&](const program_start& start) {
        // The content is read while the program runs, since the folder is gone afterwards.
        extracted = folders.volume->content(start.folder + L"firmware.bin");
    };
    EXPECT_EQ(Launch(), 0);
    EXPECT_EQ(extracted, image);
}

TEST_F(RunTest, NoProgramMarkedExtractsEverythingAndEndsWithZero) {
    // yes, 0 and the empty value are all not true, so no entry is a program.
    Manifest("<file name=\"a.bin\" exe=\"yes\"/><file name=\"b.bin\" exe=\"0\"/><file name=\"c.bin\" exe=\"\"/>");
    for (const wchar_t* name : {L"a.bin", L"b.bin", L"c.bin"}) package.add(name, "data");
    RecordCreatedFiles();
    EXPECT_EQ(Launch(), 0);
    // Every entry is extracted even though none is started.
    EXPECT_EQ(created.size(), 3u);
    EXPECT_TRUE(programs.started.empty());
    EXPECT_EQ(folders.temp_entries(), Paths());
}

TEST(Run, EntryThatCannotBeExtractedEndsWithMinusFourBeforeAnyStart) {
    struct Case {
        const char* what;
        std::string third_entry;
        // This is the operation that fails on the file made for c.exe. Where it is null,
        // RecordCreatedFiles records instead.
        const char* failing_operation;  // on the file made for c.exe; null for none
        uint32_t code;
    };
    // Each third entry fails at extraction after a.exe and b.bin. The last case carries U+0100,
    // whose low byte is zero. Unlike the &#0; case above, it ends at extraction rather than at
    // reading.
    const Case cases[] = {
        {"empty name", "<file name=\"\" exe=\"true\"/>", nullptr, 0},
        {"no name", "<file exe=\"true\"/>", nullptr, 0},
        {"member not in the package", "<file name=\"missing.exe\" exe=\"true\"/>", nullptr, 0},
        {"output file not created", "<file name=\"c.exe\" exe=\"true\"/>", "create_file", Common::AccessDenied},
        {"copy fails", "<file name=\"c.exe\" exe=\"true\"/>", "write", Common::DiskFull},
        {"parameters whose low bytes hold a NUL", "<file name=\"c.exe\" exe=\"true\" parameters=\"-x &#x100; -y\"/>",
         nullptr, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Launcher launcher;
        launcher.Manifest("<file name=\"a.exe\" exe=\"true\"/><file name=\"b.bin\"/>" + c.third_entry);
        // c.exe is always in the package, so a case fails for its listed reason and not for a
        // missing member.
        for (const wchar_t* name : {L"a.exe", L"b.bin", L"c.exe"}) launcher.package.add(name, "content");
        if (c.failing_operation) {
            launcher.folders.volume->fault = [&c](const std::string& operation, const std::wstring& path) {
                // The size test comes first, so compare never gets a start before the string's
                // beginning.
                const bool is_c = path.size() >= 5 && path.compare(path.size() - 5, 5, L"c.exe") == 0;
                return operation == c.failing_operation && is_c ? c.code : 0u;
            };
        } else {
            launcher.RecordCreatedFiles();
        }

        EXPECT_EQ(launcher.Launch(), exit_extract_failed);
        if (!c.failing_operation) {
            // With no failing operation, the two entries before the third must have been made.
            EXPECT_GE(launcher.created.size(), 2u) << "the entries before were extracted";
        }
        // a.exe, the first entry listed, is a program, yet it is not started because extraction is
        // not complete.
        EXPECT_TRUE(launcher.programs.started.empty()) << "not even the program listed first";
        EXPECT_EQ(launcher.folders.temp_entries(), Paths());
    }
}

TEST_F(RunTest, MembersListedWithFolderPartsAreExtractedIntoThoseFolders) {
    // '\' and '/' separate parts alike. A '.' part and an empty part between two '\' are dropped,
    // so "a\b/.\c\\data.bin" becomes a\b\c\data.bin.
    Manifest(
        "<file name=\"bin\\tool.exe\" exe=\"true\"/><file name=\"bin/lib.dll\"/>"
        "<file name=\"a\\b/.\\c\\\\data.bin\"/>");
    package.add(L"bin/tool.exe", "MZ tool");
    package.add(L"bin/lib.dll", "MZ lib");
    package.add(L"a/b/c/data.bin", "data");
    Paths seen_at_start;
    std::string tool;
    programs.on_start = [&](const program_start& start) {
        seen_at_start = folders.temp_entries();
        tool = folders.volume->content(start.application);
    };

    EXPECT_EQ(Launch(), 0);

    const std::wstring folder = kFirstFolder + L"\\";
    EXPECT_EQ(seen_at_start,
              (Paths{folder, folder + L"bin\\", folder + L"bin\\tool.exe", folder + L"bin\\lib.dll", folder + L"a\\",
                     folder + L"a\\b\\", folder + L"a\\b\\c\\", folder + L"a\\b\\c\\data.bin"}));
    ASSERT_EQ(programs.started.size(), 1u);
    EXPECT_EQ(programs.started[0].application, L"M:\\Temp\\" + folder + L"bin\\tool.exe");
    // A program starts in the run's folder, not in the folder part that holds it.
    EXPECT_EQ(programs.started[0].folder, L"M:\\Temp\\" + folder);
    EXPECT_EQ(tool, "MZ tool");
    EXPECT_EQ(folders.temp_entries(), Paths());
}

// The folder's security names its owner: every folder and file that the
// run makes gets it, not the token's default.
TEST_F(RunTest, FolderPartsAndFilesAreMadeWithTheFolderSecurity) {
    // Only its address matters: the volume records that pointer per node as created_with.
    security_provider security{};
    folders.security = &security;
    folders.holds = true;
    Manifest("<file name=\"bin\\a.exe\" exe=\"true\"/><file name=\"b.bin\"/>");
    package.add(L"bin/a.exe", "MZ");
    package.add(L"b.bin", "data");
    std::vector<std::pair<std::wstring, security_provider*>> made;
    // Records, for each entry, the security it was made with while the files are still there.
    programs.on_start = [&](const program_start&) {
        for (const std::wstring& entry : folders.temp_entries())
            made.emplace_back(entry, folders.volume->node_at(folders.temp_path + entry)->created_with);
    };

    EXPECT_EQ(Launch(), 0);

    const std::wstring folder = kFirstFolder + L"\\";
    const std::vector<std::pair<std::wstring, security_provider*>> expected = {{folder, &security},
                                                                               {folder + L"bin\\", &security},
                                                                               {folder + L"bin\\a.exe", &security},
                                                                               {folder + L"b.bin", &security}};
    EXPECT_EQ(made, expected);
}

TEST(Run, FolderPartThatIsNoPlainFolderEndsWithMinusFour) {
    struct Case {
        const char* what;
        std::string first_entry;
        std::function<void(memory_folders&)> arrange;
    };
    const Case cases[] = {
        {"a member extracted as a file", "<file name=\"bin\"/>", [](memory_folders&) {}},
        {"a link where the folder should be", "",
         [](memory_folders& f) {
             f.volume->add_dir(L"M:\\outside\\");
             f.volume->fault = [&f](const std::string& operation, const std::wstring& path) {
                 if (operation == "create_dir" && path == f.temp_path + kFirstFolder + L"\\bin")
                     f.volume->add_link(path, L"M:\\outside\\", entry_kind::dir);
                 return 0u;
             };
         }},
        {"a folder part that cannot be made", "",
         [](memory_folders& f) {
             f.volume->fault = [](const std::string& operation, const std::wstring& path) {
                 // Fails every create_dir for a path that contains bin.
                 return operation == "create_dir" && path.find(L"bin") != std::wstring::npos ? Common::AccessDenied
                                                                                             : 0u;
             };
         }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Launcher launcher;
        launcher.Manifest(c.first_entry + "<file name=\"bin\\tool.exe\" exe=\"true\"/>");
        // The member bin is in the package in every case but is only listed in the first.
        launcher.package.add(L"bin", "a file");
        launcher.package.add(L"bin/tool.exe", "MZ");
        c.arrange(launcher.folders);
        EXPECT_EQ(launcher.Launch(), exit_extract_failed);
        EXPECT_TRUE(launcher.programs.started.empty());
        EXPECT_EQ(launcher.folders.temp_entries(), Paths());
        // Nothing was written through the link.
        EXPECT_FALSE(launcher.folders.volume->exists(L"M:\\outside\\tool.exe"));
    }
}

TEST_F(RunTest, NamesThatLeaveTheFolderAreRefusedAndNothingIsWrittenOutside) {
    // Each name leaves the folder in its own way: a parent part, a root, a drive, a server share,
    // a stream, a part of dots with a blank, or a part of three dots.
    const char* names[] = {
        "..\\evil.exe", "sub\\..\\..\\evil.exe",       "\\evil.exe",      "/evil.exe",     "M:\\evil.exe",
        "M:evil.exe",   "\\\\server\\share\\evil.exe", "evil.exe:stream", ".. \\evil.exe", "...\\evil.exe",
    };
    package.add(L"evil.exe", "MZ");
    package.add(L"first.bin", "data");
    for (const char* name : names) {
        SCOPED_TRACE(name);
        // A new recorder per name, so each name's starts are counted from zero.
        programs = recording_programs();
        // The whole volume before the run. The run must leave it as it was, which means first.bin
        // and the run's folder are removed again as well.
        const Paths before = folders.volume->all_paths();
        Manifest(std::string("<file name=\"first.bin\"/><file name=\"") + name + "\" exe=\"true\"/>");
        EXPECT_EQ(Launch(), exit_extract_failed);
        EXPECT_EQ(folders.volume->all_paths(), before);
        EXPECT_TRUE(programs.started.empty());
    }
}

TEST(MemberNames, OnlyNamesInsideTheFolderAreAccepted) {
    // A name is refused if it is empty, has a leading separator, has a ':' anywhere, or has a part
    // that is "..", "..." or ". .". Dots inside a part, as in "..name", and a single "." part are
    // accepted.
    const std::pair<const wchar_t*, bool> cases[] = {
        {L"setup.exe", true}, {L"dos\\tool.exe", true}, {L"dos/tool.exe", true},
        {L"..name", true},    {L"name..", true},        {L"a\\.\\b", true},
        {L"", false},         {L"..", false},           {L"a\\..", false},
        {L"a/../b", false},   {L"\\a", false},          {L"/a", false},
        {L"C:\\a", false},    {L"C:a", false},          {L"\\\\server\\share", false},
        {L"a:b", false},      {L"a\\. .\\b", false},    {L"...", false},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(is_contained_member_name(c.first), c.second) << testing::PrintToString(std::wstring(c.first));
    }
}

TEST_F(RunTest, CommandLineIsThePathThenParametersThenTheLaunchersArguments) {
    // flash.exe gets parameters, check.exe has none, and wide.exe's parameters hold U+0416.
    Manifest(
        "<file name=\"flash.exe\" exe=\"true\" parameters=\"-a -b\"/>"
        "<file name=\"check.exe\" exe=\"true\"/>"
        "<file name=\"wide.exe\" exe=\"true\" parameters=\"&#x416;x\"/>");
    for (const wchar_t* name : {L"flash.exe", L"check.exe", L"wide.exe"}) package.add(name, "MZ");

    // "y z" is passed as one argument and reaches the command line unquoted.
    EXPECT_EQ(Launch({"x", "y z"}), 0);

    const std::wstring folder = L"M:\\Temp\\" + kFirstFolder + L"\\";
    ASSERT_EQ(programs.started.size(), 3u);
    // The path, then the parameters, then the launcher's arguments from argv[1] on, each separated
    // by one blank.
    EXPECT_EQ(programs.started[0].command_line, folder + L"flash.exe -a -b x y z");
    EXPECT_EQ(programs.started[0].application, folder + L"flash.exe");
    EXPECT_EQ(programs.started[0].folder, folder);
    // Without parameters no blank is doubled.
    EXPECT_EQ(programs.started[1].command_line, folder + L"check.exe x y z");
    EXPECT_EQ(programs.started[2].command_line, folder + L"wide.exe \x16x x y z") << "low byte of U+0416";
}

TEST_F(RunTest, ProgramPathWithABlankIsQuotedAndTheRestIsNot) {
    // The temporary folder's name contains a blank, so every program path does.
    folders.temp_path = L"M:\\Temp Files\\";
    folders.volume->add_dir(folders.temp_path);
    Manifest("<file name=\"flash.exe\" exe=\"true\" parameters=\"-a -b\"/>");
    package.add(L"flash.exe", "MZ");

    EXPECT_EQ(Launch({"x"}), 0);

    const std::wstring program = L"M:\\Temp Files\\" + kFirstFolder + L"\\flash.exe";
    ASSERT_EQ(programs.started.size(), 1u);
    EXPECT_EQ(programs.started[0].command_line, L"\"" + program + L"\" -a -b x");
    EXPECT_EQ(programs.started[0].application, program);
}

// argc 1 appends no arguments, since argv[0] is never used. argc 2 appends "a\"b" as it is, quote
// included. An empty parameters string adds no blank.
TEST(CommandLine, QuotesOnlyAPathWithABlankOrATab) {
    char program[] = "launcher.exe";
    char argument[] = "a\"b";
    char* argv[] = {program, argument};
    EXPECT_EQ(build_command_line(L"C:\\t\\p.exe", L"", 1, argv), L"C:\\t\\p.exe");
    // A tab quotes the path just as a blank does.
    EXPECT_EQ(build_command_line(L"C:\\t\tx\\p.exe", L"", 1, argv), L"\"C:\\t\tx\\p.exe\"");
    EXPECT_EQ(build_command_line(L"C:\\t\\p.exe", L"-q", 2, argv), L"C:\\t\\p.exe -q a\"b");
}

TEST(ManifestValues, TrueIsTrueOrOneInAnyLetterCase) {
    // Only "true" in any ASCII letter case, or "1", is true. Blanks are not trimmed and no other
    // value counts.
    const std::pair<const char*, bool> cases[] = {
        {"true", true},   {"TRUE", true}, {"tRuE", true}, {"1", true},  {" true", false},
        {"true ", false}, {"yes", false}, {"", false},    {"0", false}, {"truee", false},
    };
    for (const auto& c : cases) EXPECT_EQ(is_true_value(c.first), c.second) << '"' << c.first << '"';
    // '@' and '[' lie just outside A to Z, and byte 0xC4 is above ASCII. All three stay as they
    // are.
    EXPECT_EQ(to_lower_copy("AbZ@[\xC4"), "abz@[\xC4") << "only A to Z change";
}

TEST_F(RunTest, FirstNonZeroExitCodeEndsTheRun) {
    struct Case {
        std::vector<uint32_t> codes;
        int result;
        size_t started;
    };
    // A nonzero code ends the run at once: {7, 0} starts one program. The code is returned as an
    // int, so 0xFFFFFFFF comes back as -1.
    const Case cases[] = {
        {{0, 5}, 5, 2},
        {{7, 0}, 7, 1},
        {{193}, 193, 1},        // a start that failed with ERROR_BAD_EXE_FORMAT
        {{0xFFFFFFFF}, -1, 1},  // a program's own code, read as the two's complement
    };
    Manifest("<file name=\"one.exe\" exe=\"true\"/><file name=\"two.exe\" exe=\"true\"/>");
    package.add(L"one.exe", "MZ");
    package.add(L"two.exe", "MZ");
    for (const Case& c : cases) {
        // A new recorder per case. The same volume is reused, and each run has removed its folder
        // before the next one.
        programs = recording_programs();
        programs.exit_codes = c.codes;
        EXPECT_EQ(Launch(), c.result);
        EXPECT_EQ(programs.started.size(), c.started);
        EXPECT_EQ(folders.temp_entries(), Paths());
    }
}

TEST_F(RunTest, FileHeldOpenByAProgramKeepsOnlyItselfAndItsFolders) {
    Manifest("<file name=\"a.exe\" exe=\"true\"/><file name=\"b.bin\"/>");
    package.add(L"a.exe", "MZ");
    package.add(L"b.bin", "data");
    // Declared in the test's scope, so the file stays open through the run's cleanup.
    file_object_ptr<rio_file> held;
    // The program adds files at several depths and keeps one of them open.
    programs.on_start = [&](const program_start& start) {
        auto* volume = folders.volume.get();
        volume->add_file(start.folder + L"logs\\deep\\held.log", "log");
        volume->add_file(start.folder + L"logs\\deep\\other.log", "log");
        volume->add_file(start.folder + L"logs\\note.txt", "x");
        volume->add_file(start.folder + L"sibling\\x.txt", "x");
        file_object_ptr<rio_dir> deep(volume->open(start.folder + L"logs\\deep\\"));
        // Opens held.log read-write through its folder, so that file cannot be removed.
        held.reset(deep->open_read_write_by_name(L"held.log", false));
    };

    EXPECT_EQ(Launch(), 0);

    const std::wstring folder = kFirstFolder + L"\\";
    // Everything else is removed: other.log beside the open file, note.txt above it, and the whole
    // sibling folder.
    EXPECT_EQ(folders.temp_entries(),
              (Paths{folder, folder + L"logs\\", folder + L"logs\\deep\\", folder + L"logs\\deep\\held.log"}));
}

TEST_F(RunTest, LinksInsideTheFolderAreRemovedAsLinksNeverEntered) {
    folders.volume->add_file(L"M:\\outside\\keep.txt", "keep");
    folders.volume->add_dir(L"M:\\outside\\inner\\");
    Manifest("<file name=\"a.exe\" exe=\"true\"/>");
    package.add(L"a.exe", "MZ");
    programs.on_start = [&](const program_start& start) {
        auto* volume = folders.volume.get();
        // A junction, a folder symbolic link and a reparse point that lists as a plain folder all
        // lead to M:\outside\.
        volume->add_link(start.folder + L"junction", L"M:\\outside\\");
        volume->add_link(start.folder + L"dirlink", L"M:\\outside\\", entry_kind::dir_symlink);
        // A reparse point that the folder lists as a plain folder.
        volume->add_link(start.folder + L"sub\\mount", L"M:\\outside\\", entry_kind::dir);
    };

    EXPECT_EQ(Launch(), 0);

    // All three links went, and nothing of what they lead to.
    EXPECT_EQ(folders.temp_entries(), Paths());
    EXPECT_EQ(folders.volume->content(L"M:\\outside\\keep.txt"), "keep");
    EXPECT_TRUE(folders.volume->exists(L"M:\\outside\\inner\\"));
}

TEST(RemoveFolderTree, EmptiesADeepTreeWithoutRecursion) {
    auto volume = std::make_shared<memory_volume>();
    std::wstring path = L"M:\\top\\";
    // 2000 levels of d below top, with one file at the bottom.
    for (int depth = 0; depth < 2000; ++depth) path += L"d\\";
    volume->add_file(path + L"leaf.txt", "x");
    remove_folder_tree(file_object_ptr<rio_dir>(volume->open(L"M:\\top\\")));
    // The volume is empty, top included, so the call also removes the folder it was given.
    EXPECT_EQ(volume->all_paths(), Paths());
}

// ---------------------------------------------------------------------------
// The real program start.

using fixtures::Widen;

class ProgramStartTest : public ::testing::Test {
protected:
    // The folder's name contains a blank, so the probe's path is quoted. The variable
    // CHILD_PROBE_RECORD names the file that the probe writes its record to.
    void SetUp() override {
        folder = fixtures::ScratchFolder() + "\\with blank";
        ASSERT_TRUE(CreateDirectoryA(folder.c_str(), nullptr));
        record = folder + "\\record.txt";
        SetEnvironmentVariableA("CHILD_PROBE_RECORD", record.c_str());
    }
    // Cleared, so later tests start probes without a record file.
    void TearDown() override { SetEnvironmentVariableA("CHILD_PROBE_RECORD", nullptr); }

    std::string folder;
    std::string record;
};

TEST_F(ProgramStartTest, StartsTheProgramInItsFolderAndAnswersItsExitCode) {
    const std::string program = folder + "\\probe.exe";
    ASSERT_TRUE(CopyFileA(fixtures::ChildProbePath().c_str(), program.c_str(), FALSE));
    char launcher[] = "launcher.exe";
    // exit=3 makes the probe end with code 3, as the run's answer below shows.
    char exit_argument[] = "exit=3";
    char* argv[] = {launcher, exit_argument};
    program_start start;
    start.application = Widen(program);
    start.command_line = build_command_line(start.application, L"-p", 2, argv);
    start.folder = Widen(folder + "\\");

    layer_program_runner runner;
    EXPECT_EQ(runner.run(start), 3u);

    std::string recorded;
    ASSERT_TRUE(fixtures::ReadFile(record, recorded));
    // The probe's record is its command line, a tab and its working folder without the trailing
    // '\' given in start.folder, then a newline.
    EXPECT_EQ(recorded, "\"" + program + "\" -p exit=3\t" + folder + "\n");
}

TEST_F(ProgramStartTest, FileThatIsNoProgramAnswersTheSystemErrorCode) {
    const std::string program = folder + "\\not_a_program.exe";
    // Six hundred bytes of 'x', which the system cannot load as a program.
    ASSERT_TRUE(fixtures::WriteFile(program, std::string(600, 'x')));
    program_start start;
    start.application = Widen(program);
    start.command_line = L"\"" + start.application + L"\"";
    start.folder = Widen(folder + "\\");

    layer_program_runner runner;
    // Cleared first, so that a stale error cannot pass for the one the run answers.
    SetLastError(0);
    const uint32_t code = runner.run(start);
    // A start that fails answers the system's error code in place of an exit code.
    EXPECT_EQ(code, static_cast<uint32_t>(ERROR_BAD_EXE_FORMAT));
}

// WM_USER answers 42, so the sender can tell the message was served by this procedure.
LRESULT CALLBACK CountingWindowProc(HWND window, UINT message, WPARAM wparam, LPARAM lparam) {
    if (message == WM_USER) return 42;
    return DefWindowProcW(window, message, wparam, lparam);
}

struct SendingThread {
    HWND window;
    HANDLE done;
    DWORD_PTR answer = 0;
    LRESULT sent = 0;
};

// The send blocks until the window's thread serves the message or 10 seconds pass. On success it
// returns nonzero and stores 42 in answer. The event is set either way.
DWORD WINAPI SendThenSignal(void* argument) {
    auto* state = static_cast<SendingThread*>(argument);
    state->sent = SendMessageTimeoutW(state->window, WM_USER, 0, 0, SMTO_BLOCK, 10000, &state->answer);
    SetEvent(state->done);
    return 0;
}

// A message sent from another thread to this thread's window is delivered only while this thread
// serves sent messages. A plain wait would let the send time out, return 0, and still set the
// event, so the check on sent tells the two apart.
TEST(WaitServingSentMessages, AnswersMessagesSentToThisThreadWhileItWaits) {
    WNDCLASSW window_class = {};
    window_class.lpfnWndProc = CountingWindowProc;
    window_class.hInstance = GetModuleHandleW(nullptr);
    window_class.lpszClassName = L"RunTestHiddenWindow";
    RegisterClassW(&window_class);
    HWND window = CreateWindowExW(0, window_class.lpszClassName, L"", WS_OVERLAPPED, 0, 0, 10, 10, nullptr, nullptr,
                                  window_class.hInstance, nullptr);
    // Without a display no window can be made, and the test is skipped rather than failed.
    if (!window) GTEST_SKIP() << "CreateWindowExW failed (no display): " << GetLastError();

    SendingThread state{window, CreateEventW(nullptr, TRUE, FALSE, nullptr)};
    HANDLE thread = CreateThread(nullptr, 0, SendThenSignal, &state, 0, nullptr);
    ASSERT_NE(thread, nullptr);
    // Waits on the sending thread's event while serving the message that thread sent.
    EXPECT_TRUE(wait_serving_sent_messages(state.done));
    WaitForSingleObject(thread, INFINITE);
    EXPECT_NE(state.sent, 0) << "the message was answered while the waiter waited";
    EXPECT_EQ(state.answer, 42u);

    CloseHandle(thread);
    CloseHandle(state.done);
    DestroyWindow(window);
    UnregisterClassW(window_class.lpszClassName, window_class.hInstance);
}

TEST(WaitServingSentMessages, FailedWaitIsReported) {
    SetLastError(0);
    // A null handle makes the wait fail. It answers false with a nonzero last error.
    EXPECT_FALSE(wait_serving_sent_messages(nullptr));
    EXPECT_NE(GetLastError(), 0u);
}

}  // namespace

// ---------------------------------------------------------------------------
// The folder over the real file system.

using fixtures::Exists;

bool MakeFile(const std::wstring& path) {
    // CREATE_NEW fails where the file already exists, so a true answer means this call made the
    // file.
    HANDLE file = CreateFileW(path.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_NEW, 0, nullptr);
    if (file == INVALID_HANDLE_VALUE) return false;
    CloseHandle(file);
    return true;
}

// A folder's path as the system resolves it (short names made long, links
// followed), ending in '\'; the path itself where the system cannot tell.
std::wstring FinalFolderPath(const std::wstring& path) {
    // FILE_FLAG_BACKUP_SEMANTICS lets CreateFileW open a folder. Where the handle or its final
    // path cannot be had, the path comes back unchanged.
    Windows::ScopedHandle folder(CreateFileW(path.c_str(), FILE_READ_ATTRIBUTES, FILE_SHARE_READ | FILE_SHARE_WRITE,
                                             nullptr, OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr));
    std::wstring final_path;
    if (!folder || !final_path_of_handle(folder.get(), final_path)) return path;
    return final_path + L'\\';
}

TEST(SystemTempFolder, IsAGuidFolderOfTheTemporaryFolderRemovedWithWhatItHolds) {
    system_folder_services services;
    std::wstring path;
    HANDLE held = INVALID_HANDLE_VALUE;
    {
        // The folder lives for this block. Leaving the block removes it with what it holds.
        temp_folder folder(services);
        ASSERT_FALSE(folder.empty());
        path = folder.get()->system_path();
        file_object_ptr<i_dir> temp = services.open_temp_directory();
        ASSERT_TRUE(temp);
        const std::wstring temp_path = FinalFolderPath(temp->system_path());
        const std::wstring own = FinalFolderPath(path);
        // The GUID folder adds 32 hex digits and a '\' to the temporary folder's final path.
        ASSERT_EQ(own.size(), temp_path.size() + 33) << "a folder of the temporary folder";
        EXPECT_EQ(own.compare(0, temp_path.size(), temp_path), 0);
        // The first character that is not a hex digit is the closing '\', so the name is all hex
        // digits.
        EXPECT_EQ(own.find_first_not_of(L"0123456789ABCDEF", temp_path.size()), own.size() - 1);

        ASSERT_TRUE(CreateDirectoryW((path + L"sub").c_str(), nullptr));
        ASSERT_TRUE(CreateDirectoryW((path + L"sub\\deep").c_str(), nullptr));
        ASSERT_TRUE(MakeFile(path + L"top.bin"));
        ASSERT_TRUE(MakeFile(path + L"sub\\deep\\other.bin"));
        ASSERT_TRUE(CreateDirectoryW((path + L"open").c_str(), nullptr));
        // Share mode 0 with the handle kept open, so that file cannot be deleted.
        held = CreateFileW((path + L"open\\held.log").c_str(), GENERIC_WRITE, 0, nullptr, CREATE_NEW, 0, nullptr);
        ASSERT_NE(held, INVALID_HANDLE_VALUE);
    }
    EXPECT_FALSE(Exists(path + L"top.bin"));
    EXPECT_FALSE(Exists(path + L"sub"));
    // The file held open stays, with its folder open and the run's folder above it.
    EXPECT_TRUE(Exists(path + L"open\\held.log")) << "a file held open stays, with its folders";

    CloseHandle(held);
    // With the handle closed, what is left is removed through the working folder.
    remove_folder_tree(file_object_ptr<rio_dir>(services.current_dir()->open_dir_by_name(path.c_str())));
    EXPECT_FALSE(Exists(path));
}

// The real services with GUIDs of the test's choosing, the run's temporary
// folder a scratch folder of its own.
class chosen_guid_services : public system_folder_services {
public:
    // The same rule as memory_folders: the list in order, then the last entry repeated.
    std::wstring make_guid_text() override { return guids[std::min(taken++, guids.size() - 1)]; }

    std::vector<std::wstring> guids;
    size_t taken = 0;
};

TEST(SystemTempFolder, ExistingNameIsRetriedAndTheFolderCannotBeRenamedWhileHeld) {
    const std::string scratch_folder = fixtures::ScratchFolder();
    // While this lives, the services' temporary folder is the scratch folder, as the expected path
    // below shows.
    const fixtures::TemporaryFolderAt temp(scratch_folder);
    const std::wstring scratch = fixtures::Widen(scratch_folder);
    // The folder of the first text's name exists beforehand, so the run must take the second.
    const std::wstring taken = scratch + L"\\A0000000000040008000000000000000";
    ASSERT_TRUE(CreateDirectoryW(taken.c_str(), nullptr));
    chosen_guid_services services;
    services.guids = {L"A0000000-0000-4000-8000-000000000000", L"A0000001-0000-4000-8000-000000000000"};
    std::wstring path;
    {
        temp_folder folder(services);
        ASSERT_FALSE(folder.empty());
        path = folder.get()->system_path();
        // Drops the trailing '\' so that the path names the folder for MoveFileW.
        path.pop_back();
        EXPECT_EQ(path, scratch + L"\\A0000001000040008000000000000000");
        EXPECT_FALSE(MoveFileW(path.c_str(), (path + L".moved").c_str()));
        // The hold refuses a rename of the folder with a sharing violation.
        EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_SHARING_VIOLATION));
        ASSERT_TRUE(MakeFile(path + L"\\inside.bin")) << "the hold keeps nothing from being made inside";
    }
    EXPECT_FALSE(Exists(path));
    // Only the run's folder was removed. The one already there before the run stays.
    EXPECT_TRUE(Exists(taken)) << "only the run's own folder is removed";
}

// The run with the real program start, its package the child probe as its
// one program.
int RunTheProbe(folder_services& folders) {
    memory_package package;
    package.add(L"files_ext.xml", "<l><extract_files><file name=\"probe.exe\" exe=\"true\"/></extract_files></l>");
    std::string probe;
    EXPECT_TRUE(fixtures::ReadFile(fixtures::ChildProbePath(), probe));
    package.add(L"probe.exe", probe);
    // The real program start: the probe is extracted and runs as a process.
    layer_program_runner programs;
    launcher_services services{package, folders, programs};
    char launcher[] = "launcher.exe";
    char* argv[] = {launcher};
    return run_launcher(services, 1, argv);
}

// The working folder that the probe recorded on its first line.
std::string RecordedFolder(const std::string& record) {
    // The first line is the command line, a tab, then the folder. For "\"C:\x\probe.exe\"\tC:\x\n"
    // the answer is "C:\x". Without a tab before the first newline, or without any newline, the
    // answer is empty.
    const size_t tab = record.find('\t');
    const size_t end = record.find('\n');
    return tab < end && end != std::string::npos ? record.substr(tab + 1, end - tab - 1) : "";
}

// A folder's path as the run hands it to programs: its final path, without
// the long-form prefix and the closing separator.
std::string AsProgramsSeeIt(const std::wstring& folder) {
    std::wstring path = FinalFolderPath(folder);
    if (path.compare(0, 4, L"\\\\?\\") == 0 && path.compare(4, 4, L"UNC\\") != 0) path.erase(0, 4);
    path.pop_back();
    return std::string(path.begin(), path.end());
}

// The names of the entries of a folder.
Paths EntriesOf(const std::wstring& folder) {
    Paths names;
    WIN32_FIND_DATAW entry;
    const Windows::ScopedFindHandle listing(FindFirstFileW((folder + L"\\*").c_str(), &entry));
    // A folder that cannot be listed answers a placeholder, so it never compares equal to an empty
    // folder.
    if (!listing) return {L"<not listed>"};
    do {
        const std::wstring name = entry.cFileName;
        if (name != L"." && name != L"..") names.push_back(name);
    } while (FindNextFileW(listing.get(), &entry));
    return names;
}

// Under WOW64 a temporary folder inside the system folder, named in any case
// or reached through a link, sends the run to the Windows folder's Temp: the
// probe starts there, and neither place keeps anything.  Without WOW64 the
// same folder serves.  The machine's folders are the test's own.
TEST(SystemTempFolder, UnderWow64ATemporaryFolderInTheSystemFolderSendsTheRunToTheWindowsTemp) {
    // The run needs the system to tell a held folder's final path. Without that call the test is
    // skipped.
    if (!nt_entry().get_final_path_name_by_handle) GTEST_SKIP() << "GetFinalPathNameByHandleW is missing";
    const std::string scratch = fixtures::ScratchFolder();
    const std::string windows = scratch + "\\Windows";
    const std::string config = windows + "\\System32\\config";
    // A machine's tree of its own below scratch: a Windows folder with System32, config\Temp
    // inside it, and a Temp of its own.
    for (const std::string& folder : {windows, windows + "\\System32", config, config + "\\Temp", windows + "\\Temp"})
        ASSERT_TRUE(CreateDirectoryA(folder.c_str(), nullptr)) << folder;
    fixtures::HostLink link(scratch + "\\link");
    // The link leads to the config folder. It may fail on hosts where no link can be made.
    const bool linked = link.PointAt(config);
    const struct {
        const char* what;
        std::string temp;
        BOOL wow64;
        std::string served;
    } cases[] = {
        {"inside the system folder", config + "\\Temp", TRUE, windows + "\\Temp"},
        {"named in another case", scratch + "\\WINDOWS\\system32\\CONFIG\\temp", TRUE, windows + "\\Temp"},
        {"reached through a link", scratch + "\\link\\Temp", TRUE, windows + "\\Temp"},
        {"without WOW64", config + "\\Temp", FALSE, config + "\\Temp"},
    };
    int run = 0;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        // Only the link row is skipped when the link failed. The skip is reported after the loop,
        // so the other rows still run.
        if (!linked && c.temp.find("\\link\\") != std::string::npos) continue;  // said as a skip below
        const fixtures::TemporaryFolderAt temp(c.temp);
        // For this row the machine's Windows folder is the scratch one, with WOW64 on or off as
        // the row says.
        const fs_fixtures::FakeMachine machine(Widen(windows), c.wow64);
        const fixtures::ChildProbeRecord record(scratch + "\\record" + std::to_string(++run) + ".txt");
        system_folder_services folders;

        EXPECT_EQ(RunTheProbe(folders), 0);

        const std::string served = AsProgramsSeeIt(Widen(c.served));
        const std::string started = RecordedFolder(record.Read());
        // The probe started in a folder directly below the place that served.
        EXPECT_EQ(started.compare(0, served.size() + 1, served + "\\"), 0) << started;
        // One '\' and 32 hex digits beyond the place.
        EXPECT_EQ(started.size(), served.size() + 33) << "a GUID folder: " << started;
        // Neither place keeps anything after the run, including the folder made and refused in the
        // system folder.
        EXPECT_EQ(EntriesOf(Widen(config + "\\Temp")), Paths());
        EXPECT_EQ(EntriesOf(Widen(windows + "\\Temp")), Paths());
    }
    if (!linked)
        GTEST_SKIP() << "the row reached through a link: no link of the host can be made here, and "
                        "CreateSymbolicLinkW makes none under Wine";
}

// Where this build runs under WOW64 for real, a temporary folder in the
// prefix's system folder: the probe, started from the folder that the run
// made there, would be looked for in the 32-bit system folder.
TEST(SystemTempFolder, UnderRealWow64ATemporaryFolderInTheSystemFolderSendsTheRunToTheWindowsTemp) {
    BOOL wow64 = FALSE;
    // Runs only where the process really is under WOW64. Elsewhere nothing is redirected.
    if (!nt_entry().is_wow64_process || !nt_entry().is_wow64_process(GetCurrentProcess(), &wow64) || !wow64)
        GTEST_SKIP() << "IsWow64Process answers FALSE: this build runs without WOW64 here (a 64-bit build, or a "
                        "32-bit prefix), where nothing is redirected";
    wchar_t system_folder[MAX_PATH];
    wchar_t windows_folder[MAX_PATH];
    ASSERT_GT(GetSystemDirectoryW(system_folder, MAX_PATH), 0u);
    ASSERT_GT(GetSystemWindowsDirectoryW(windows_folder, MAX_PATH), 0u);
    // The process id and tick count keep this folder apart from another run's.
    const std::wstring temp = std::wstring(system_folder) + L"\\launcher-test-" +
                              std::to_wstring(GetCurrentProcessId()) + L"-" + std::to_wstring(GetTickCount());
    {
        // The folder is made through the guard's view, the one used again below to check and
        // remove it.
        const wow64_redirection_guard native_view;
        ASSERT_TRUE(CreateDirectoryW(temp.c_str(), nullptr));
    }
    const std::string scratch = fixtures::ScratchFolder();
    const fixtures::ChildProbeRecord record(scratch + "\\record.txt");
    int exit_code = -100;
    {
        // The real system folder is the temporary folder only for the run, and the checks follow
        // once the run is over.
        const fixtures::TemporaryFolderAt at(std::string(temp.begin(), temp.end()));
        system_folder_services folders;
        exit_code = RunTheProbe(folders);
    }

    const wow64_redirection_guard native_view;
    // The message names the code that a start from the system folder would have answered.
    EXPECT_EQ(exit_code, 0) << "the system's error for a program not found in the 32-bit system folder";
    const std::string served = AsProgramsSeeIt(std::wstring(windows_folder) + L"\\Temp");
    const std::string started = RecordedFolder(record.Read());
    EXPECT_EQ(started.compare(0, served.size() + 1, served + "\\"), 0) << started;
    EXPECT_EQ(EntriesOf(temp), Paths()) << "the folder made in the system folder is gone";
    // RemoveDirectoryW succeeds only on an empty folder, so this also confirms that the run left
    // nothing there.
    EXPECT_TRUE(RemoveDirectoryW(temp.c_str()));
}

// The real services, the temporary folder reached through a link of the
// host that is retargeted as soon as the run's folder is made.
class retargeting_services : public chosen_guid_services {
public:
    // The link is kept by reference and must outlive these services.
    retargeting_services(fixtures::HostLink& link, std::string new_target)
        : link_(link), new_target_(std::move(new_target)) {}

    // Only a folder actually made and held moves the link. An existing name or a failure leaves
    // the link as it was.
    held_folder_creation create_held_folder(const std::wstring& path, std::unique_ptr<held_folder>& folder) override {
        const held_folder_creation made = system_folder_services::create_held_folder(path, folder);
        // Records whether the host could retarget the link, so the test can tell the retarget
        // happened.
        if (made == held_folder_creation::made) retargeted = link_.PointAt(new_target_);
        return made;
    }

    bool retargeted = false;

private:
    fixtures::HostLink& link_;
    std::string new_target_;
};

// The link's new target holds a folder of the run's name with a file under
// the program's name: the run extracts into, starts from and removes only
// its own folder, and leaves the other one as it was.
TEST(SystemTempFolder, RunKeepsToItsOwnFolderWhenALinkOnTheWayIsRetargeted) {
    if (!nt_entry().get_final_path_name_by_handle) GTEST_SKIP() << "GetFinalPathNameByHandleW is missing";
    const std::string scratch = fixtures::ScratchFolder();
    const std::string real = scratch + "\\real";
    const std::string other = scratch + "\\other";
    const std::string name = "A0000000000040008000000000000000";
    ASSERT_TRUE(CreateDirectoryA(real.c_str(), nullptr));
    ASSERT_TRUE(CreateDirectoryA(other.c_str(), nullptr));
    // A folder of the run's first name lies under the link's next target, with a file named like
    // the program.
    ASSERT_TRUE(CreateDirectoryA((other + "\\" + name).c_str(), nullptr));
    ASSERT_TRUE(fixtures::WriteFile(other + "\\" + name + "\\probe.exe", "planted"));
    fixtures::HostLink link(scratch + "\\link");
    if (!link.PointAt(real))
        GTEST_SKIP() << "no link of the host can be made here, and CreateSymbolicLinkW makes none under Wine";
    const fixtures::TemporaryFolderAt temp(scratch + "\\link");
    const fixtures::ChildProbeRecord record(scratch + "\\record.txt");
    retargeting_services folders(link, other);
    // One text only, so the run's name is the same as the folder planted under other.
    folders.guids = {L"A0000000-0000-4000-8000-000000000000"};

    EXPECT_EQ(RunTheProbe(folders), 0);

    EXPECT_TRUE(folders.retargeted);
    const std::string own = real + "\\" + name;
    const std::string recorded = record.Read();
    // The record names the probe's path in the run's own folder under real.
    EXPECT_NE(recorded.find(own + "\\probe.exe"), std::string::npos) << recorded;
    EXPECT_NE(recorded.find("\t" + own + "\n"), std::string::npos) << "started in its own folder: " << recorded;
    // The run's own folder is removed once the probe has ended.
    EXPECT_FALSE(Exists(Widen(own))) << "removed";
    std::string planted;
    EXPECT_TRUE(fixtures::ReadFile(other + "\\" + name + "\\probe.exe", planted));
    EXPECT_EQ(planted, "planted");
}

// The path of the file made for a member names the file as its folder lists
// it: the name rules drop a trailing dot or blank, and a file that is there
// already keeps its own case.
TEST(ExtractMember, MadePathIsTheFileAsItsFolderListsIt) {
    system_folder_services services;
    const std::wstring scratch = Widen(fixtures::ScratchFolder()) + L"\\";
    // The extracted files go straight into the scratch folder, opened through the working folder.
    file_object_ptr<rio_dir> folder(services.current_dir()->open_dir_by_name(scratch.c_str()));
    ASSERT_TRUE(folder && folder->system_path());
    const std::wstring folder_path = folder->system_path();
    memory_package package;
    // The package holds dot.exe. and blank.exe  with their trailing characters, and tool.exe both
    // at the top and below bin.
    for (const wchar_t* member : {L"dot.exe.", L"blank.exe ", L"tool.exe", L"bin/tool.exe"})
        package.add(member, "MZ");
    const struct {
        const char* what;
        const wchar_t* made_before;  // null: none
        const wchar_t* name;
        const wchar_t* listed;
    } cases[] = {
        {"a trailing dot", nullptr, L"dot.exe.", L"dot.exe"},
        {"a trailing blank", nullptr, L"blank.exe ", L"blank.exe"},
        {"a file there in another case", L"Tool.exe", L"TOOL.EXE", L"Tool.exe"},
        {"the same in a folder part", L"bin\\Tool.exe", L"bin\\TOOL.EXE", L"bin\\Tool.exe"},
    };
    // The cases share the scratch folder, so a file made by an earlier case is still there for the
    // later ones.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        if (c.made_before) {
            // Makes the file first, in the case given here, from member tool.exe, which matches
            // Tool.exe without letter case.
            ASSERT_TRUE(extract_member(c.made_before, *folder, package, services));
        }
        std::wstring made;
        ASSERT_TRUE(extract_member(c.name, *folder, package, services, &made));
        // The path answered names the file as the folder lists it: trailing dots and blanks are
        // dropped, and an existing file's case is kept.
        EXPECT_EQ(made, folder_path + c.listed);
        std::string content;
        // Reads the file through the answered path, so that path must really lead to the extracted
        // content.
        EXPECT_TRUE(fixtures::ReadFile(std::string(made.begin(), made.end()), content));
        EXPECT_EQ(content, "MZ");
    }
}

// Entries that the Win32 name rules would miss or that refuse a plain
// delete: read-only files, and names that end in a dot or a blank, made
// through the long form.
TEST(SystemTempFolder, ReadOnlyEntriesAndNamesWithTrailingDotsOrBlanksAreRemoved) {
    system_folder_services services;
    std::wstring path;
    {
        temp_folder folder(services);
        ASSERT_FALSE(folder.empty());
        path = folder.get()->system_path();
        // The long form keeps a trailing dot or blank that the Win32 name rules would drop.
        const std::wstring exact = L"\\\\?\\" + path;
        ASSERT_TRUE(MakeFile(path + L"read-only.txt"));
        ASSERT_TRUE(SetFileAttributesW((path + L"read-only.txt").c_str(), FILE_ATTRIBUTE_READONLY));
        ASSERT_TRUE(MakeFile(exact + L"trail."));
        // trail and trail. exist side by side. Removing one by a path that the name rules rewrite
        // would reach the other.
        ASSERT_TRUE(MakeFile(path + L"trail")) << "the name that the name rules make of it";
        ASSERT_TRUE(CreateDirectoryW((exact + L"a...").c_str(), nullptr));
        ASSERT_TRUE(CreateDirectoryW((exact + L"a...\\deep.").c_str(), nullptr));
        ASSERT_TRUE(MakeFile(exact + L"a...\\deep.\\blank "));
        // A read-only file in folders whose names end in dots, which refuses a plain delete.
        ASSERT_TRUE(SetFileAttributesW((exact + L"a...\\deep.\\blank ").c_str(), FILE_ATTRIBUTE_READONLY));
    }
    // Everything went, read-only entries and long-form names included, along with the run's
    // folder.
    EXPECT_FALSE(Exists(path));
}
